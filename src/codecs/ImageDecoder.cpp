/*
 * Picks a codec by sniffing the bytes, then probes the header, checks the size budget and decodes
 * the pixels, in that order, so an oversized header is refused before any pixels are decoded.
 * decodeAt holds this path, and the public decode functions are thin layers over it that either
 * let its errors through or turn them into an absent result.
 */
#include "codecs/ImageDecoder.hpp"

#include "base/McpToolError.hpp"
#include "codecs/CodecSupport.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <cmath>

namespace corvane {

const std::vector<const ImageCodec*>& imageCodecs() {
    // Explicit registration, in sniffing order.
    static const std::vector<const ImageCodec*> codecs{&codec::pngCodec(), &codec::jpegCodec(), &codec::webpCodec(), &codec::heifCodec(),
                                                       &codec::tiffCodec(), &codec::gifCodec(), &codec::bmpCodec()};
    return codecs;
}

const ImageCodec* codecFor(std::span<const std::uint8_t> bytes) {
    // The first codec whose sniff accepts the bytes wins, so the list order matters if two could
    // accept the same file.
    for (const ImageCodec* c : imageCodecs())
        if (c->sniff(bytes)) return c;
    return nullptr;
}

std::optional<ImageInfo> probeImage(std::span<const std::uint8_t> bytes) {
    const ImageCodec* codec = codecFor(bytes);
    if (!codec) return std::nullopt;
    return codec->probe(bytes);
}

std::optional<std::string> decodeBudgetError(std::int64_t width, std::int64_t height) {
    if (withinDecodeBudget(width, height)) return std::nullopt;
    const std::string size = "Image too large: " + std::to_string(width) + "x" + std::to_string(height);
    // Sides come first: past this check both are small enough that the product below cannot
    // overflow. 12000x10000 passes it and is refused as ~120 MP.
    if (width > maxCanvasSide || height > maxCanvasSide)
        return size + " (max " + std::to_string(maxCanvasSide) + " per side)";
    return size + " is ~" + std::to_string(width * height / 1'000'000) + " MP (max " +
           std::to_string(maxCanvasPixels / 1'000'000) + " MP)";
}

namespace {

DecodedImage decodeAt(std::span<const std::uint8_t> bytes, double scale) {
    const ImageCodec* codec = codecFor(bytes);
    std::optional<ImageInfo> info = codec ? codec->probe(bytes) : std::nullopt;
    if (!info || info->width <= 0 || info->height <= 0) throw McpToolError("Not a readable image");
    if (std::optional<std::string> refusal = decodeBudgetError(info->width, info->height)) throw McpToolError(*refusal);
    std::optional<DecodedImage> decoded;
    try {
        decoded = scale < 1 ? codec->decodeReduced(bytes, *info, scale) : codec->decode(bytes, *info);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like an undecodable file, through the empty result
        // checked below.
        decoded.reset();
    }
    if (!decoded || decoded->pixels.empty()) throw McpToolError("Not a readable image");
    return std::move(*decoded);
}

} // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> bytes) { return decodeAt(bytes, 1); }

std::optional<DecodedImage> tryDecodeImage(std::span<const std::uint8_t> bytes, double scale) {
    try {
        // A scale that is NaN, infinite, zero or negative falls back to a full decode.
        return decodeAt(bytes, std::isfinite(scale) && scale > 0 ? scale : 1);
    } catch (const McpToolError&) {
        return std::nullopt;
    }
}

Image imageFromDecoded(DecodedImage decoded) { return imageFromBitmap(std::move(decoded.pixels), AlphaMode::straight); }

// A JPEG is decoded at one eighth here. Codecs that keep the base class's decodeReduced still do a
// full decode, and the pixels are dropped on return.
ImageInfo checkDecodable(std::span<const std::uint8_t> bytes) { return decodeAt(bytes, 1.0 / 8).info; }

std::optional<Image> imageFromEncodedData(std::span<const std::uint8_t> bytes) {
    auto decoded = tryDecodeImage(bytes);
    if (!decoded) return std::nullopt;
    return imageFromDecoded(std::move(*decoded));
}

std::string formatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::webp: return "webp";
    case ImageFormat::heic: return "heic";
    case ImageFormat::tiff: return "tiff";
    case ImageFormat::gif: return "gif";
    case ImageFormat::bmp: return "bmp";
    }
    return "unknown";
}

} // namespace corvane
