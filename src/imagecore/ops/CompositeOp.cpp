/*
 * Runs the subclass's combine row by row over a tile. When the subclass allows it and the source
 * does not cover the whole tile, the background is copied first and combine runs on the covered
 * part alone.
 */
#include "imagecore/ops/CompositeOp.hpp"

namespace corvane {

CompositeOp::CompositeOp(const OpInfo& info, Image source, Image background, const OpParameters& parameters)
    : ImageOp(info, {source, background}, parameters) {
    setExtent(source.extent().united(background.extent()));
}

void CompositeOp::compute(InputPixels& in, Tile& dst) const {
    if (keepsBackgroundUnderClearSource()) {
        const PixelRect covered = dst.rect.intersected(pixelsCovered(input(0).extent()));
        if (!(covered == dst.rect)) {
            const Tile& b = in.tile(1);
            // This must precede combine, which overwrites the covered pixels. It reads the
            // background from b, not dst, so its output aliases no input.
            dst.copyFrom(b);
            if (covered.isEmpty()) return;
            const Tile s = in.fetch(0, covered);
            for (int y = covered.y; y < covered.maxY(); ++y)
                combine(s.at(covered.x, y), b.at(covered.x, y), dst.at(covered.x, y), covered.width);
            return;
        }
    }
    const Tile& s = in.tile(0);
    const Tile& b = in.tile(1);
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y)
        combine(s.at(dst.rect.x, y), b.at(dst.rect.x, y), dst.row(y), dst.rect.width);
}

} // namespace corvane
