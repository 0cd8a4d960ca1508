// Pixellate: square cells of `scale` pixels, one of them centred on the
// centre point, each filled with the mean of the input pixels whose centres
// lie in it. Only pixels inside the input's extent are averaged, so the cells
// cut by the image's edge keep the image's opacity; the output keeps the
// input's extent.
//
// Cell of a pixel centre coordinate u along an axis: floor((u - centre) / scale + 1/2).
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

// Larger cells are drawn at this size; every tile reads whole cells.
constexpr double kMaxScale = 4096;

class Pixellate final : public ImageOp {
public:
    Pixellate(Image in, double scale, Point center)
        : ImageOp(photoops::pixellateInfo(), {in}, {{"inputCenter", point(center)}, {"inputScale", scale}}),
          scale_(std::min(scale, kMaxScale)), center_(center) {
        setExtent(in.extent());
    }

    long cellX(int x) const { return static_cast<long>(std::floor((x + 0.5 - center_.x) / scale_ + 0.5)); }
    long cellY(int y) const { return static_cast<long>(std::floor((y + 0.5 - center_.y) / scale_ + 0.5)); }

    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        const int grow = static_cast<int>(std::ceil(scale_)) + 1;
        return withinInput(input(0), out.grownBy(grow, grow));
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        const long cx0 = cellX(dst.rect.x), cx1 = cellX(dst.rect.maxX() - 1);
        const long cy0 = cellY(dst.rect.y), cy1 = cellY(dst.rect.maxY() - 1);
        const std::size_t nx = static_cast<std::size_t>(cx1 - cx0 + 1), ny = static_cast<std::size_t>(cy1 - cy0 + 1);
        std::vector<double> sums(nx * ny * 4, 0.0);
        std::vector<double> counts(nx * ny, 0.0);
        std::vector<long> colCell(static_cast<std::size_t>(std::max(0, src.rect.width)));
        for (int x = src.rect.x; x < src.rect.maxX(); ++x) colCell[static_cast<std::size_t>(x - src.rect.x)] = cellX(x);
        for (int y = src.rect.y; y < src.rect.maxY(); ++y) {
            const long cy = cellY(y);
            if (cy < cy0 || cy > cy1) continue;
            const float* p = src.row(y);
            for (int i = 0; i < src.rect.width; ++i, p += 4) {
                const long cx = colCell[static_cast<std::size_t>(i)];
                if (cx < cx0 || cx > cx1) continue;
                const std::size_t cell = static_cast<std::size_t>(cy - cy0) * nx + static_cast<std::size_t>(cx - cx0);
                for (int c = 0; c < 4; ++c) sums[cell * 4 + static_cast<std::size_t>(c)] += p[c];
                counts[cell] += 1;
            }
        }
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const std::size_t row = static_cast<std::size_t>(cellY(y) - cy0) * nx;
            float* o = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, o += 4) {
                const std::size_t cell = row + static_cast<std::size_t>(cellX(x) - cx0);
                if (counts[cell] == 0) continue;
                for (int c = 0; c < 4; ++c) o[c] = static_cast<float>(sums[cell * 4 + static_cast<std::size_t>(c)] / counts[cell]);
            }
        }
    }

private:
    double scale_;
    Point center_;
};

} // namespace

const OpInfo& photoops::pixellateInfo() {
    static const OpInfo info{"CIPixellate",
                             "square cells filled with the mean of their pixels, one cell centred on the centre",
                             {{"inputCenter", "vector", "x, y; default the centre of the extent"},
                              {"inputScale", "number", "cell side, pixels"}},
                             {"inputImage"}};
    return info;
}

Image pixellate(const Image& image, double scale, std::optional<Point> center) {
    if (!finite(scale) || scale < 1) return image;
    const Point c = center.value_or(centreOf(image.extent()));
    if (!finite(c)) return image;
    return make<Pixellate>(image, scale, c);
}

} // namespace corvane
