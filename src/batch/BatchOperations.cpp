/*
 * Carries out one batch operation on one source file and writes one output file.
 * performBatchOperation picks the function for the operation; all but the DPI change decode the
 * source through loadOrFail, make the new picture and hand it to write, while the DPI change works
 * on the file's bytes. Load and export failures become a CorvaneError with the operation's domain
 * and a code for the stage that failed. Writing is the last step, so a source that cannot be
 * loaded leaves the output path untouched.
 */
#include "batch/BatchOperations.hpp"

#include "base/AtomicFile.hpp"
#include "batch/BatchFileReader.hpp"
#include "batch/BatchResolution.hpp"
#include "codecs/CairoHandles.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/SizeLimits.hpp"
#include "render/ExportEngine.hpp"
#include "render/DesignEngineSupport.hpp"
#include "render/ExportVariant.hpp"
#include "render/FontRegistry.hpp"
#include "render/GradientBackground.hpp"
#include "render/PangoHandles.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <pango/pangocairo.h>

namespace corvane {

namespace {

// Lossy outputs get the tool's quality, never a lower library default.
constexpr std::int64_t kLossyQuality = 90;
// A picture the batch makes stays within the canvas limits.

std::string lowerExtension(const std::filesystem::path& url) {
    std::string e = url.extension().string();
    // extension() includes the dot, which the format names lack.
    if (!e.empty()) e.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for negative char values, which
    // bytes above 127 can be.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// Turns both ways loadBatchImage can fail, an empty result and an exception, into one
// imageLoadFailed with code 1. An exception's own text replaces the general reason.
LoadedBatchImage loadOrFail(const std::filesystem::path& source, const char* domain,
                            const std::function<double(const ImageInfo&)>& decodeScale = {}) {
    std::string reason = "the image cannot be read";
    try {
        if (auto loaded = loadBatchImage(source, decodeScale)) return std::move(*loaded);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    throw CorvaneError::imageLoadFailed(source, {domain, 1, reason});
}

// Multiplies colour by alpha, as resampling, cairo and the writer are given it here. Adding 127
// rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque pixels
// would not change and are skipped.
Bitmap premultiplied(const Bitmap& straight) {
    Bitmap out = straight;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        unsigned a = out.pixels[i + 3];
        if (a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) out.pixels[i + c] = static_cast<std::uint8_t>((out.pixels[i + c] * a + 127) / 255);
    }
    return out;
}

// The shared last step of the operations that make a picture. Null `metadata` means none is to be
// kept. `failureCode` differs between operations, since some use 3 or 4 for other stages or number
// their steps differently, so keep each caller's value stable.
void write(const Bitmap& picture, const std::filesystem::path& output, ExportFormat format, std::int64_t quality,
           const ImageMetadata* metadata, const char* domain, const std::string& formatText, std::int64_t failureCode = 3) {
    ExportSettings settings;
    settings.format = format;
    settings.quality = std::clamp<std::int64_t>(quality, 1, 100);
    settings.preserveMetadata = metadata != nullptr;
    try {
        ExportEngine().exportImage(picture, output, settings, metadata);
    } catch (const CorvaneError& e) {
        throw CorvaneError::exportFailed(formatText, {domain, failureCode, e.message()});
    } catch (const std::exception& e) {
        throw CorvaneError::exportFailed(formatText, {domain, failureCode, e.what()});
    }
}

void requireCanvas(std::int64_t width, std::int64_t height, const char* domain, std::int64_t code, const std::string& formatText) {
    if (!withinCanvasLimits(width, height))
        throw CorvaneError::exportFailed(formatText, {domain, code,
                                                      "the output would be " + std::to_string(width) + " x " +
                                                          std::to_string(height) + " pixels (at most 16384 a side and 100 MP)"});
}

} // namespace

// Probes the header before decoding, so that a picture over the decode budget is refused before
// its pixels are unpacked. Returns nullopt for unreadable or oversized pictures, but lets
// readBatchFile's exceptions through. `decodeScale` sees the probed size and returns the fraction
// of it the caller needs; without it the scale is 1.
std::optional<LoadedBatchImage> loadBatchImage(const std::filesystem::path& url,
                                               const std::function<double(const ImageInfo&)>& decodeScale) {
    const std::string bytes = readBatchFile(url, kMaxBatchSourceBytes);
    // A view into `bytes`, which must stay alive and unchanged until decoding is over.
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::optional<ImageInfo> info = probeImage(view);
    if (!info || !withinDecodeBudget(info->width, info->height)) return std::nullopt;
    std::optional<DecodedImage> decoded = tryDecodeImage(view, decodeScale ? decodeScale(*info) : 1);
    if (!decoded) return std::nullopt;
    return LoadedBatchImage{std::move(*decoded), ImageMetadata::fromBytes(bytes)};
}

ImageMetadata batchWriteProperties(const ImageMetadata& source) { return metadataForExport(source, MetadataRules{}); }

Bitmap scaleImageHighQuality(const Bitmap& image, std::int64_t width, std::int64_t height) {
    // The check comes before the casts, so an oversized 64-bit side is refused instead of being
    // narrowed to int.
    requireCanvas(width, height, "BatchResize", 5, "resize");
    return lanczosResize(image, static_cast<int>(width), static_cast<int>(height));
}

// Takes the smaller of the two ratios so that both sides fit: 4000 x 3000 in a box of 1000 x 1000
// has ratios 1/3 and 1/4, giving 1000 x 750. A box larger than the picture enlarges it. The source
// sides must not be zero, as they are divisors.
std::pair<std::int64_t, std::int64_t> batchFittedSize(std::int64_t width, std::int64_t height, std::int64_t boxWidth,
                                                      std::int64_t boxHeight) {
    const double s = std::min(double(boxHeight) / double(height), double(boxWidth) / double(width));
    auto side = [s](std::int64_t v) {
        // Written as a negated "less than" so that NaN is caught too; converting NaN or a value
        // beyond int64 would be undefined.
        double scaled = s * double(v);
        // Far beyond any canvas: the size check refuses it either way.
        if (!(scaled < 1e15)) return std::int64_t{1'000'000'000'000'000};
        // The fraction is cut off, and a very thin picture keeps at least one pixel: 10000 x 10 in
        // a box of 100 x 100 scales by 0.01, so the height 0.1 becomes 1.
        return std::max<std::int64_t>(static_cast<std::int64_t>(scaled), 1);
    };
    return {side(width), side(height)};
}

// Maps the short spellings to the format names the enum table knows. An unknown or empty extension
// falls back to PNG.
ExportFormat batchFormatForExtension(const std::string& extension) {
    std::string e = extension;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e == "jpg") return ExportFormat::jpeg;
    if (e == "tif") return ExportFormat::tiff;
    if (e == "heif") return ExportFormat::heic;
    return enumFromName<ExportFormat>(e).value_or(ExportFormat::png);
}

void batchResize(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t targetWidth,
                 std::int64_t targetHeight, bool maintainAspectRatio) {
    // The output size comes from the full size; a JPEG then decodes at the
    // coarsest DCT reduction that still holds that many pixels on both
    // sides, which skips most of the decoding and resampling work.
    std::pair<std::int64_t, std::int64_t> size{targetWidth, targetHeight};
    // The callback also sets `size` by reference, so with the aspect ratio kept `size` is final
    // only once loadOrFail has returned.
    LoadedBatchImage loaded = loadOrFail(source, "BatchResize", [&](const ImageInfo& info) {
        const double fullWidth = info.uprightWidth(), fullHeight = info.uprightHeight();
        if (maintainAspectRatio)
            size = batchFittedSize(info.uprightWidth(), info.uprightHeight(), targetWidth, targetHeight);
        // The larger ratio keeps enough pixels on both sides: 4000 x 3000 stretched to 1000 x 1500
        // needs 0.25 and 0.5, so it asks for 0.5.
        return std::max(static_cast<double>(size.first) / fullWidth, static_cast<double>(size.second) / fullHeight);
    });
    // Premultiplied before resampling, or the hidden colour of transparent pixels would bleed into
    // the edges.
    Bitmap scaled = scaleImageHighQuality(premultiplied(loaded.decoded.pixels), size.first, size.second);
    write(scaled, output, batchFormatForExtension(lowerExtension(output)), kLossyQuality, &loaded.metadata, "BatchResize",
          lowerExtension(output));
}

// The format comes from the parameter here, not from the output's extension, and the quality is
// the caller's instead of kLossyQuality.
void batchConvert(const std::filesystem::path& source, const std::filesystem::path& output, ExportFormat format,
                  std::int64_t quality, bool preserveMetadata) {
    LoadedBatchImage loaded = loadOrFail(source, "BatchConvert");
    write(premultiplied(loaded.decoded.pixels), output, format, quality, preserveMetadata ? &loaded.metadata : nullptr,
          "BatchConvert", std::string(enumName(format)));
}

// Bypasses loadBatchImage and write: probeImage only finds the format, and withResolution returns
// the new file's bytes. Codes 1, 2 and 3 tell reading, rewriting and writing failures apart.
void batchChangeDPI(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t dpi) {
    std::string bytes;
    std::optional<ImageInfo> info;
    try {
        bytes = readBatchFile(source, kMaxBatchSourceBytes);
        info = probeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    } catch (const std::exception& e) {
        throw CorvaneError::imageLoadFailed(source, {"BatchDPI", 1, e.what()});
    }
    if (!info) throw CorvaneError::imageLoadFailed(source, {"BatchDPI", 1, "the image cannot be read"});
    std::string rewritten;
    try {
        rewritten = withResolution(bytes, info->format, dpi);
    } catch (const std::exception& e) {
        throw CorvaneError::exportFailed("dpi", {"BatchDPI", 2, e.what()});
    }
    try {
        writeFileAtomically(output, rewritten);
    } catch (const std::exception& e) {
        throw CorvaneError::exportFailed("dpi", {"BatchDPI", 3, e.what()});
    }
}

void batchBeautify(const std::filesystem::path& source, const std::filesystem::path& output, const BeautifyStyle& style) {
    LoadedBatchImage loaded = loadOrFail(source, "BatchBeautify");
    const std::string extension = lowerExtension(output);
    // The sides are taken now because `decoded` is moved away below.
    const std::int64_t w = loaded.decoded.pixels.width, h = loaded.decoded.pixels.height;
    // Padding is a fraction of each side, added at both ends: 1000 x 500 with 0.1 gives 1200 x
    // 600.
    const std::int64_t canvasW = std::llround(double(w) * (1 + 2 * style.padding));
    const std::int64_t canvasH = std::llround(double(h) * (1 + 2 * style.padding));
    // Refused before a single canvas pixel is allocated.
    requireCanvas(canvasW, canvasH, "BatchBeautify", 2, extension);
    Image composite = beautifyImage(imageFromDecoded(std::move(loaded.decoded)), style);
    Bitmap picture = RenderContext().render(composite, {0, 0, int(canvasW), int(canvasH)});
    write(picture, output, batchFormatForExtension(extension), kLossyQuality, &loaded.metadata, "BatchBeautify", extension, 4);
}

// Each case of the variant needs a line here; one without it would return with no output and no
// error.
void performBatchOperation(const BatchOperation& operation, const std::filesystem::path& source,
                           const std::filesystem::path& output) {
    if (const auto* p = std::get_if<BatchResizeParams>(&operation))
        return batchResize(source, output, p->targetWidth, p->targetHeight, p->maintainAspectRatio);
    if (const auto* p = std::get_if<BatchConvertParams>(&operation))
        return batchConvert(source, output, p->targetFormat, p->quality, p->preserveMetadata);
    if (const auto* p = std::get_if<BatchDPIParams>(&operation)) return batchChangeDPI(source, output, p->dpi);
    if (const auto* p = std::get_if<BatchBeautifyParams>(&operation)) return batchBeautify(source, output, p->style);
    if (const auto* p = std::get_if<BatchWatermarkParams>(&operation)) return batchWatermark(source, output, *p);
}

// A size estimate that never decodes pixels: it probes the first 4 MiB at most. Zero means the
// size is unknown, whether the file could not be read or the header was not understood.
std::int64_t batchSourcePixels(const std::filesystem::path& source) {
    try {
        const std::string head = readBatchFileHead(source, 4u << 20);
        auto info = probeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
        // Widened before multiplying, so that the product is not worked out in int.
        return info ? std::int64_t(info->width) * info->height : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Gives the lower-left corner of a w x h box with y running upwards, so callers must flip it for
// cairo. A 100 x 50 box at the top right of 1000 x 800 with margin 16 lands at (884, 734);
// flipped, its top is 800 - (734 + 50) = 16. The centre ignores the margin.
std::pair<double, double> watermarkCorner(WatermarkPosition position, double W, double H, double w, double h, double margin) {
    switch (position) {
    case WatermarkPosition::topLeft: return {margin, H - h - margin};
    case WatermarkPosition::topRight: return {W - w - margin, H - h - margin};
    case WatermarkPosition::bottomLeft: return {margin, margin};
    case WatermarkPosition::bottomRight: return {W - w - margin, margin};
    case WatermarkPosition::center: return {(W - w) / 2, (H - h) / 2};
    }
    return {margin, margin};
}

namespace {

// Premultiplied RGBA bytes painted onto the canvas at (0, 0).
void paintBitmap(cairo_t* cr, const Bitmap& rgba, double x, double y, double scaleX, double scaleY) {
    const CairoSurface owned = makeImageSurface(CAIRO_FORMAT_ARGB32, rgba.width, rgba.height);
    if (!owned) throw CorvaneError::exportFailed("watermark", {"BatchWatermark", 2, "the drawing surface cannot be made"});
    cairo_surface_t* surface = owned.get();
    // cairo asks for a flush before its pixels are touched directly and a mark_dirty after, or it
    // may draw from stale data.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < rgba.height; ++row) {
        // Rows are stepped by cairo's stride, which may exceed four bytes a pixel. ARGB32 is a
        // native-endian 32-bit word with alpha on top, so the RGBA bytes are reordered by shifts
        // and not copied.
        auto* words = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        const std::uint8_t* p = rgba.row(row);
        for (int col = 0; col < rgba.width; ++col, p += 4)
            words[col] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    // Translating before scaling keeps x and y in canvas pixels; the other way round they would be
    // scaled too.
    cairo_translate(cr, x, y);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void stampText(cairo_t* cr, const std::string& text, double W, double H, const BatchWatermarkParams& params) {
    // The font size also serves as the margin and sets the outline width: a 1000-pixel picture at
    // scale 0.1 gives 40 and an outline of 0.8.
    const double f = W * params.scale * 0.4;
    // Also stops on NaN, which a plain "f <= 0" would let through.
    if (!(f > 0)) return;
    // Held until the function returns, so it covers the font lookup, the layout and the path.
    const auto glyphs = FontRegistry::lockGlyphs();
    const PangoLayoutHandle layout(pango_cairo_create_layout(cr));
    const PangoFontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), FontRegistry::installedFamilyFor("Helvetica").c_str());
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(font.get(), f * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    // Line breaks in the text do not start new lines, so the stamp stays a single paragraph.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout.get(), &ink, &logical);
    // Placement goes by the ink box, the marks actually drawn, not the logical box with its line
    // spacing. The ink starts at an offset from the layout's origin, which is taken off again in
    // the move below.
    const double inkX = double(ink.x) / PANGO_SCALE, inkY = double(ink.y) / PANGO_SCALE;
    const double tw = std::ceil(double(ink.width) / PANGO_SCALE), th = std::ceil(double(ink.height) / PANGO_SCALE);
    auto [x, y] = watermarkCorner(params.position, W, H, tw, th, f);
    // The box's lower-left corner is in y-up pixels; the canvas runs top-down.
    const double top = H - (y + th);
    cairo_move_to(cr, x - inkX, top - inkY);
    pango_cairo_layout_path(cr, layout.get());
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    // Keeps the path, which the outline stroke below still needs.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 0.02 * f);
    cairo_stroke(cr);
}

} // namespace

// Draws the source on a canvas and the stamp over it. With neither text nor image the group stays
// empty and the picture is simply written again.
void batchWatermark(const std::filesystem::path& source, const std::filesystem::path& output, const BatchWatermarkParams& params) {
    LoadedBatchImage loaded = loadOrFail(source, "BatchWatermark");
    const Bitmap& pixels = loaded.decoded.pixels;
    const double W = pixels.width, H = pixels.height;
    std::optional<CairoCanvas> canvas = CairoCanvas::make(pixels.width, pixels.height);
    if (!canvas) throw CorvaneError::exportFailed("watermark", {"BatchWatermark", 2, "the drawing surface cannot be made"});
    cairo_t* cr = canvas->cr();
    paintBitmap(cr, premultiplied(pixels), 0, 0, 1, 1);
    const double opacity = std::clamp(double(params.opacity), 0.0, 1.0);
    // The stamp is drawn into a group so that the opacity applies once to the finished result;
    // applied to fill and outline separately, the fill would show through the outline.
    cairo_push_group(cr);
    if (params.text && !params.text->empty()) {
        stampText(cr, *params.text, W, H, params);
    } else if (params.imageURL) {
        std::optional<DecodedImage> stamp;
        try {
            const std::string bytes = readBatchFile(*params.imageURL, kMaxBatchSourceBytes);
            // An exception leaves `stamp` empty, so unreadable and undecodable stamp files meet in
            // the one check below.
            stamp = tryDecodeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } catch (const std::exception&) {
        }
        if (!stamp) {
            // Closes the group opened above before leaving; the popped pattern belongs to the
            // caller and has to be destroyed.
            cairo_pattern_destroy(cairo_pop_group(cr));
            throw CorvaneError::imageLoadFailed(*params.imageURL, {"BatchWatermark", 6, "the stamp image cannot be read"});
        }
        // The width is a fraction of the picture and the height follows the stamp's shape: a 200 x
        // 100 stamp at scale 0.1 on a 1000-pixel picture becomes 100 x 50.
        const double sw = W * params.scale, sh = sw * double(stamp->pixels.height) / double(stamp->pixels.width);
        auto [x, y] = watermarkCorner(params.position, W, H, sw, sh, 16);
        if (sw > 0 && sh > 0)
            paintBitmap(cr, premultiplied(stamp->pixels), x, H - (y + sh), sw / stamp->pixels.width, sh / stamp->pixels.height);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
    const std::string extension = lowerExtension(output);
    write(canvas->snapshot(), output, batchFormatForExtension(extension), kLossyQuality, &loaded.metadata, "BatchWatermark",
          "watermark", 5);
}

} // namespace corvane
