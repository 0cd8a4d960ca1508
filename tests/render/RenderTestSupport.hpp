/*
 * Shared helpers for render tests: one makes the bundled fonts available, the others reduce a
 * bitmap to what its alpha says, either the box around the drawn pixels or the sum of their
 * coverage.
 */
#pragma once
#include "imagecore/Bitmap.hpp"
#include "render/FontRegistry.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace corvane::test {

// The fonts the application ships, registered once per test program.
inline void registerTestFonts() {
    // A static's initialiser runs on the first call only, so tests can call this freely.
    static const bool done = [] {
        FontRegistry::registerFontDirectory(CORVANE_SOURCE_DIR "/resources/fonts");
        return true;
    }();
    (void)done;
}

inline std::uint8_t alphaAt(const Bitmap& b, int x, int y) { return b.at(x, y)[3]; }

// Rows and columns (top-down) that hold a pixel with alpha above `threshold`.
struct InkBounds {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    bool empty() const { return right < left; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
};

inline InkBounds inkBounds(const Bitmap& b, int threshold = 0) {
    InkBounds r;
    // Left and top start past the far edges so that the first inked pixel sets all four bounds. If
    // none is found, right is still -1 and the default empty box is returned.
    r.left = b.width;
    r.top = b.height;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (alphaAt(b, x, y) > threshold) {
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y);
            }
    if (r.right < 0) return InkBounds{};
    return r;
}

inline double totalAlpha(const Bitmap& b) {
    double sum = 0;
    // Alpha is the last of each pixel's four bytes.
    for (std::size_t i = 3; i < b.pixels.size(); i += 4) sum += b.pixels[i];
    return sum;
}

} // namespace corvane::test
