/*
 * Runs a subclass's colour kernel over a tile, row by row. Each row is unpremultiplied into a
 * scratch buffer, changed there by the kernel and written out premultiplied, so the shared input
 * tile is never modified.
 */
#include "imagecore/ops/PointOp.hpp"

namespace corvane {

PointOp::PointOp(const OpInfo& info, Image input, const OpParameters& parameters)
    : ImageOp(info, {input}, parameters) {
    setExtent(input.extent());
}

void PointOp::compute(InputPixels& in, Tile& dst) const {
    const Tile& src = in.tile(0);
    const int w = dst.rect.width;
    std::vector<float> row(static_cast<std::size_t>(w) * 4);
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
        const float* p = src.at(dst.rect.x, y);
        for (int i = 0; i < w; ++i) {
            float a = p[4 * i + 3];
            float* q = row.data() + 4 * i;
            // Guards the division: premultiplied red 0.25 at alpha 0.5 becomes straight 0.5, while
            // alpha 0 would divide by zero.
            if (a > 0) {
                q[0] = p[4 * i] / a;
                q[1] = p[4 * i + 1] / a;
                q[2] = p[4 * i + 2] / a;
                q[3] = a;
            } else {
                q[0] = q[1] = q[2] = q[3] = 0;
            }
        }
        kernel(row.data(), w);
        float* o = dst.row(y);
        for (int i = 0; i < w; ++i) {
            const float* q = row.data() + 4 * i;
            // Alpha is read after the kernel has run, so a kernel that changes it also rescales
            // the colour.
            float a = q[3];
            o[4 * i] = q[0] * a;
            o[4 * i + 1] = q[1] * a;
            o[4 * i + 2] = q[2] * a;
            o[4 * i + 3] = a;
        }
    }
}

} // namespace corvane
