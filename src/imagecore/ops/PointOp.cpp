#include "imagecore/ops/PointOp.hpp"

#include "imagecore/RenderContext.hpp"

#include <vector>

namespace corvane {

PointOp::PointOp(const OpInfo& info, Image input, nlohmann::ordered_json parameters)
    : ImageOp(info, {input}, std::move(parameters)) {
    setExtent(input.extent());
}

// A chain of point ops (a photo's adjustments) runs as one pass: the source
// below the chain is evaluated once and each kernel works on the same
// straight row, instead of every op making a tile and converting to and from
// premultiplied colour. Between kernels a pixel without alpha becomes
// (0, 0, 0, 0), as the premultiplied form in between would make it.
void PointOp::compute(InputPixels&, Tile& dst) const {
    std::vector<const PointOp*> chain{this};
    for (;;) {
        const auto* below = dynamic_cast<const PointOp*>(&chain.back()->input(0).op());
        if (!below) break;
        chain.push_back(below);
    }
    const Tile src = RenderContext::evaluate(chain.back()->input(0), dst.rect);
    const int w = dst.rect.width;
    std::vector<float> row(static_cast<std::size_t>(w) * 4);
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
        const float* p = src.at(dst.rect.x, y);
        for (int i = 0; i < w; ++i) {
            float a = p[4 * i + 3];
            float* q = row.data() + 4 * i;
            if (a > 0) {
                q[0] = p[4 * i] / a;
                q[1] = p[4 * i + 1] / a;
                q[2] = p[4 * i + 2] / a;
                q[3] = a;
            } else {
                q[0] = q[1] = q[2] = q[3] = 0;
            }
        }
        for (std::size_t k = chain.size(); k-- > 0;) {
            chain[k]->kernel(row.data(), w);
            if (k == 0) break;
            for (int i = 0; i < w; ++i) {
                float* q = row.data() + 4 * i;
                if (!(q[3] > 0)) q[0] = q[1] = q[2] = q[3] = 0;
            }
        }
        float* o = dst.row(y);
        for (int i = 0; i < w; ++i) {
            const float* q = row.data() + 4 * i;
            float a = q[3];
            o[4 * i] = q[0] * a;
            o[4 * i + 1] = q[1] * a;
            o[4 * i + 2] = q[2] * a;
            o[4 * i + 3] = a;
        }
    }
}

} // namespace corvane
