#pragma once
// Output colour spaces of exports: ICC profiles built with lcms2 from their
// primaries, white point and tone curve, and the conversion of rendered sRGB
// pixels into them.
#include "imagecore/Bitmap.hpp"
#include "model/Canvas.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The ICC bytes of a profile; empty for `system` (device RGB is written untagged).
const std::string& iccProfileBytes(ColorProfileType profile);
// The profile's description tag ("sRGB IEC61966-2.1", "Adobe RGB (1998)", "Display P3"), empty for `system`.
std::string_view profileDescription(ColorProfileType profile);

// 8-bit RGBA pixels as the encoders read them: rows top-down, `stride` bytes apart.
struct RasterView {
    int width = 0;
    int height = 0;
    const std::uint8_t* rgba = nullptr;
    std::size_t stride = 0;
    bool premultiplied = false;  // colour already multiplied by alpha
    bool opaque = true;          // every alpha is 255: encoders may drop the channel
    std::string_view icc;        // profile to embed; empty writes none
    double dpi = 72;             // pixels per inch written where the format has a field for it

    const std::uint8_t* row(int y) const { return rgba + static_cast<std::size_t>(y) * stride; }
};

// Pixels of a bitmap made ready for encoding in one colour space. `view()`
// points either into the bitmap it was made from or into its own buffer, so
// the bitmap must outlive it.
class RasterImage {
public:
    // `straightAlpha`: divide colour by alpha (formats that store alpha);
    // otherwise colour stays premultiplied, which is the picture over black
    // once alpha is dropped (JPEG).
    RasterImage(const Bitmap& bitmap, ColorProfileType profile, bool straightAlpha, double dpi = 72);
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    const RasterView& view() const { return view_; }

private:
    std::vector<std::uint8_t> own_;
    RasterView view_;
};

// True when every pixel of the bitmap is fully opaque.
bool isOpaque(const Bitmap& bitmap);

// The bitmap's own pixels as a view (nothing copied, `opaque` not worked out).
RasterView rasterViewOf(const Bitmap& bitmap, bool premultiplied);

} // namespace corvane
