/*
 * Copies the shared part of two tiles row by row, since their widths, and so their row strides,
 * can differ.
 */
#include "imagecore/Tile.hpp"

#include <cstring>

namespace corvane {

void Tile::copyFrom(const Tile& source) {
    PixelRect overlap = rect.intersected(source.rect);
    if (overlap.isEmpty()) return;
    for (int y = overlap.y; y < overlap.maxY(); ++y)
        std::memcpy(at(overlap.x, y), source.at(overlap.x, y), static_cast<std::size_t>(overlap.width) * 4 * sizeof(float));
}

} // namespace corvane
