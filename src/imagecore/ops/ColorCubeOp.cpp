/*
 * Replaces each pixel's colour by a blend of the eight cube entries around it. The kernel does no
 * bounds checks on the table: it relies on colorCube turning away a bad dimension, null data or a
 * wrong size, in which case the image comes back unchanged. The table is held through a shared
 * pointer, so its floats are not copied.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

#include <algorithm>

namespace corvane {
namespace {

class ColorCubeOp final : public PointOp {
public:
    // The base is initialised before the members, so data still points to the table when its size
    // is read; the move into data_ comes afterwards.
    ColorCubeOp(const Image& in, int n, std::shared_ptr<const std::vector<float>> data)
        : PointOp(opinfo::colorCube(), in, {{"inputCubeDimension", n}, {"inputCubeData", std::to_string(data->size() * 4) + " bytes"}}),
          n_(n), data_(std::move(data)) {}

    const std::vector<float>& data() const { return *data_; }

    void kernel(float* p, int count) const override {
        const float scale = static_cast<float>(n_ - 1);
        const float* cube = data_->data();
        const std::size_t n = static_cast<std::size_t>(n_);
        for (int i = 0; i < 4 * count; i += 4) {
            float f[3];
            std::size_t i0[3], i1[3];
            for (int c = 0; c < 3; ++c) {
                float v = std::clamp(p[i + c], 0.0f, 1.0f) * scale;
                // The cap keeps i1 inside the cube at full intensity. With N = 33, an input of 1
                // gives v = 32 and fl = 31, so i1 is 32 and f is 1, which takes the last entry
                // alone.
                float fl = std::min(std::floor(v), scale - 1);
                i0[c] = static_cast<std::size_t>(fl);
                i1[c] = i0[c] + 1;
                f[c] = v - fl;
            }
            float out[4] = {0, 0, 0, 0};
            // Bits 0, 1 and 2 of corner pick the upper neighbour in red, green and blue. The eight
            // weights add up to 1, apart from rounding.
            for (int corner = 0; corner < 8; ++corner) {
                std::size_t r = corner & 1 ? i1[0] : i0[0];
                std::size_t g = corner & 2 ? i1[1] : i0[1];
                std::size_t b = corner & 4 ? i1[2] : i0[2];
                float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
                // For n = 2 with r = 1, g = 0 and b = 1 the entry starts at float 20.
                const float* e = cube + ((b * n + g) * n + r) * 4;
                for (int c = 0; c < 4; ++c) out[c] += w * e[c];
            }
            p[i] = out[0];
            p[i + 1] = out[1];
            p[i + 2] = out[2];
            // The table's alpha scales the pixel's own, so a table with alpha 1 throughout keeps
            // the input's alpha.
            p[i + 3] = p[i + 3] * out[3];
        }
    }

private:
    int n_;
    std::shared_ptr<const std::vector<float>> data_;
};

} // namespace

const OpInfo& opinfo::colorCube() {
    static const OpInfo info{"CIColorCube", "trilinear lookup of straight colour in an N^3 RGBA float cube, red fastest",
                             {{"inputCubeDimension", "integer", "N"}, {"inputCubeData", "data", "4 N^3 floats"}}, {"inputImage"}};
    return info;
}

Image colorCube(const Image& image, int dimension, std::shared_ptr<const std::vector<float>> data) {
    if (dimension < 2 || dimension > 256 || !data) return image;
    const std::size_t n = static_cast<std::size_t>(dimension);
    // N = 2 needs exactly 32 floats; a shorter table would let the kernel read past its end.
    if (data->size() != n * n * n * 4) return image;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<ColorCubeOp>(image, dimension, std::move(data));
}

} // namespace corvane
