#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"
#include "model/SizeLimits.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

enum class ImageFormat { png, jpeg, webp, heic, tiff, gif, bmp };

// The one budget every decode is held to, whatever the container (a file,
// an asset, an image inside another document): the canvas limits, at most
// 16384 pixels a side and 100 MP in all. Headers past it are refused before
// any pixel memory is allocated.
constexpr bool withinDecodeBudget(std::int64_t width, std::int64_t height) {
    return withinCanvasLimits(width, height);
}

// Why a header of width x height (both at least 1) may not be decoded:
// "Image too large: WxH (max 16384 per side)" or "Image too large: WxH is
// ~M MP (max 100 MP)"; absent within the budget.
std::optional<std::string> decodeBudgetError(std::int64_t width, std::int64_t height);

// What the header says, without decoding pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::png;
    int width = 0;        // as stored, before orientation
    int height = 0;
    int orientation = 1;  // EXIF orientation 1...8 (1 when absent)
    bool hasAlpha = false;
    // Size after the orientation is applied (swapped for 5...8).
    int uprightWidth() const { return orientation >= 5 && orientation <= 8 ? height : width; }
    int uprightHeight() const { return orientation >= 5 && orientation <= 8 ? width : height; }
};

// Decoded pixels: upright (orientation applied), sRGB (an embedded ICC profile
// converted), 8-bit RGBA with straight alpha, rows top-down.
struct DecodedImage {
    ImageInfo info;
    Bitmap pixels;  // straight alpha here, unlike layer bitmaps
};

// One codec, behind one interface: sniffing by magic bytes, a header probe and
// a full decode.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    virtual ImageFormat format() const = 0;
    virtual bool sniff(std::span<const std::uint8_t> bytes) const = 0;
    // Absent when the header cannot be read.
    virtual std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const = 0;
    // Absent when the pixels cannot be decoded. Called only after the probe
    // passed the size check.
    virtual std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo& info) const = 0;
    // The pixels at `scale` (0...1] of the full size or somewhat more, for a
    // codec that can skip detail while decoding (JPEG's scaled inverse DCT);
    // the full decode for the others. The result's pixels say the size.
    virtual std::optional<DecodedImage> decodeReduced(std::span<const std::uint8_t> bytes, const ImageInfo& info,
                                                      double scale) const {
        (void)scale;
        return decode(bytes, info);
    }
    // The reduction decodeReduced makes of `scale`: asking for 0.27 and 0.3
    // of a JPEG gives the same pixels (3/8). 1 for codecs without reduction.
    virtual double reducedScale(double scale) const {
        (void)scale;
        return 1;
    }
};

// The codecs in sniffing order (explicitly registered, see ImageDecoder.cpp).
const std::vector<const ImageCodec*>& imageCodecs();
const ImageCodec* codecFor(std::span<const std::uint8_t> bytes);

// Header probe of any supported format; absent when no codec reads it.
std::optional<ImageInfo> probeImage(std::span<const std::uint8_t> bytes);

// Decodes upright sRGB pixels. Throws McpToolError decodeBudgetError's text
// when the header exceeds the budget (nothing allocated), and
// "Not a readable image" when the bytes do not decode.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes);
// The same without errors: absent for unreadable or oversized images. A
// `scale` below 1 allows a reduced decode of at least that fraction of each
// side (see ImageCodec::decodeReduced); `info` keeps the full size.
std::optional<DecodedImage> tryDecodeImage(std::span<const std::uint8_t> bytes, double scale = 1);

// Decoded bytes as an image source, extent (0, 0, upright width, upright
// height); absent when they do not decode. Never throws.
std::optional<Image> imageFromEncodedData(std::span<const std::uint8_t> bytes);
// The image of a decoded result.
Image imageFromDecoded(DecodedImage decoded);
// Checks the bytes as decodeImage would (its errors, the same texts) with a
// decode at the least detail the codec offers, keeping no pixels, and gives
// the header: for callers that decode later, so that an unreadable file
// fails at once and not as a blank picture.
ImageInfo checkDecodable(std::span<const std::uint8_t> bytes);

// The user-facing name of a format ("png", "jpeg" ...).
std::string formatName(ImageFormat format);

} // namespace corvane
