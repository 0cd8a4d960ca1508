/*
 * Encodes a bitmap into the requested file format, in memory first, and then writes the file.
 * exportImage leads the way: with a byte budget it first searches for a quality setting (JPEG,
 * WebP, HEIC) or a smaller picture (the other raster formats), then encodes, writes and reports
 * the outcome with any warnings. Raster steps signal trouble with the internal StepFailure, which
 * becomes a public exportFailed error at the edge, while the size searches read it as a size that
 * cannot be measured. The searches measure simplified encodings, so the final file is checked
 * against the budget once more.
 */
#include "render/ExportEngine.hpp"

#include "base/McpToolError.hpp"
#include "base/AtomicFile.hpp"
#include "codecs/BmpEncoder.hpp"
#include "codecs/ColorProfiles.hpp"
#include "codecs/GifEncoder.hpp"
#include "codecs/HeifEncoder.hpp"
#include "codecs/IcoEncoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PdfWriter.hpp"
#include "codecs/PngEncoder.hpp"
#include "codecs/TiffEncoder.hpp"
#include "codecs/WebpEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/SizeLimits.hpp"
#include "render/ExportVariant.hpp"
#include "vector/BitmapTracer.hpp"
#include "vector/TracedSvgWriter.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

constexpr const char* kDomain = "ExportEngine";
// Icons larger than this are no icons; the bound keeps a bad size list from allocating gigabytes.
constexpr std::int64_t kMaxIcoSize = 4096;

// A failed step of a raster encoding, turned into exportFailed by the caller.
struct StepFailure {
    // The code selects the generic wording in rasterDescription and is also passed on to the
    // caller in the public error.
    explicit StepFailure(int c, std::string text = {}) : code(c), description(std::move(text)) {}
    int code;
    std::string description;  // when empty, the step's generic text
};

CorvaneError failure(std::string_view format, int code, std::string description) {
    return CorvaneError::exportFailed(std::string(format), UnderlyingError{kDomain, code, std::move(description)});
}

std::string rasterDescription(const StepFailure& f) {
    // A specific text wins, so the reason given by a side limit or an encoder reaches the user
    // unchanged.
    if (!f.description.empty()) return f.description;
    switch (f.code) {
        case 1: return "Failed to create CGImage";
        case 2: return "Failed to create image destination";
        default: return "Failed to finalize export";
    }
}

bool usableBitmap(const Bitmap& image) {
    // The limits are tested before the buffer length. The sides are widened before multiplying, so
    // the product is not computed in int: a 10x10 image must hold exactly 400 bytes.
    return withinRenderLimits(image.width, image.height) &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

// Largest side each container can describe.
std::int64_t formatSideLimit(ExportFormat format) {
    // A picture 16384 px wide passes for JPEG and is refused for WebP, whose limit is one pixel
    // less.
    switch (format) {
        case ExportFormat::jpeg: return 65500;
        case ExportFormat::webp: return 16383;
        case ExportFormat::gif: return 65535;
        default: return maxCanvasSide;
    }
}

struct RasterOptions {
    // These defaults are also what encodeWithDefaults measures with, so changing one shifts the
    // results of the downscale search.
    int quality = 75;
    bool progressive = false;
    bool webpLossless = false;
    std::optional<int> tiffCompression;
    double dpi = 72;
    // Borrowed, so the object must live until encodeRaster returns. Null and empty both mean that
    // nothing is embedded.
    const ImageMetadata* metadata = nullptr;  // already made ready for this export
};

// Past this many pixels an export is compressed at level 4 instead of 6:
// at 100 MP that halves the compression time (the largest part of a PNG
// export there) for files about 15 % larger.
constexpr std::int64_t kQuickPngPixels = 25'000'000;

std::string pngFile(const Bitmap& image, ColorProfileType profile, double dpi) {
    PngFileOptions options;
    // Widened before multiplying to keep the product out of int. A 5000x5000 image is exactly at
    // the threshold and keeps the default level; 5001x5000 is past it.
    if (static_cast<std::int64_t>(image.width) * image.height > kQuickPngPixels) options.compressionLevel = 4;
    std::optional<std::string> png;
    // For these two profiles the pixels go through a RasterImage made for the profile. Otherwise
    // the view is made straight from the bitmap. In both cases the view is encoded while the
    // object it was made from is still in scope.
    if (profile == ColorProfileType::adobeRGB || profile == ColorProfileType::displayP3) {
        RasterImage raster(image, profile, true, dpi);
        RasterView view = raster.view();
        view.icc = iccProfileBytes(profile);
        view.dpi = dpi;
        png = encodePngFile(view, options);
    } else {
        RasterView view = rasterViewOf(image, true);
        view.icc = iccProfileBytes(profile);
        view.dpi = dpi;
        png = encodePngFile(view, options);
    }
    if (!png) throw StepFailure{3};
    return std::move(*png);
}

// Encodes one raster file in memory. Throws StepFailure.
std::string encodeRaster(const Bitmap& image, ExportFormat format, ColorProfileType profile, const RasterOptions& o) {
    if (!usableBitmap(image)) throw StepFailure{1};
    // Checked ahead of the encoder so that the user gets the limit and a way out, not the generic
    // text for a failed step.
    if (image.width > formatSideLimit(format) || image.height > formatSideLimit(format)) {
        const std::string name(utType(format).preferredExtension);
        throw StepFailure{2, name + " holds at most " + std::to_string(formatSideLimit(format)) +
                                 " px a side; this image is " + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + " \u2014 export it smaller or as png"};
    }
    std::optional<RasterImage> raster;
    try {
        // PNG leaves raster empty because pngFile prepares its own pixels, so the PNG case below
        // must not dereference it.
        if (format != ExportFormat::png) raster.emplace(image, profile, format != ExportFormat::jpeg, o.dpi);
    } catch (const std::exception&) {
        throw StepFailure{1};
    }
    // Empty metadata is treated like none, which skips the embedding step and leaves the encoder's
    // bytes untouched.
    const ImageMetadata* meta = o.metadata && !o.metadata->empty() ? o.metadata : nullptr;
    try {
        std::string bytes;
        switch (format) {
            case ExportFormat::png: bytes = pngFile(image, profile, o.dpi); break;
            case ExportFormat::jpeg: bytes = encodeJpeg(raster->view(), {o.quality, o.progressive}); break;
            case ExportFormat::webp: bytes = encodeWebp(raster->view(), {o.quality, o.webpLossless}); break;
            case ExportFormat::heic: {
                // HEIC takes Exif and XMP through its encoder options and returns directly, so
                // embedMetadata below is not run on it.
                HeifOptions heif{o.quality, meta ? meta->exif : std::string(), meta ? meta->xmp : std::string()};
                try {
                    return encodeHeic(raster->view(), heif);
                } catch (const McpToolError& e) {
                    throw StepFailure{3, e.message()};  // libheif itself could not be loaded
                } catch (const std::exception& e) {
                    // The HEVC encoder has limits of its own on shapes (very thin
                    // strips among them) that no header check can foresee.
                    throw StepFailure{3, "the HEIC encoder refused a " + std::to_string(image.width) + "x" +
                                             std::to_string(image.height) + " image (" + e.what() +
                                             ") \u2014 export it as png or webp, or at a less extreme shape"};
                }
            }
            case ExportFormat::tiff:
                try {
                    bytes = encodeTiff(raster->view(), {o.tiffCompression});
                } catch (const McpToolError& e) {
                    throw StepFailure{3, e.message()};  // libtiff itself could not be loaded
                }
                break;
            // GIF and BMP have no place for Exif, IPTC or XMP.
            case ExportFormat::gif: return encodeGif(raster->view());
            case ExportFormat::bmp: return encodeBmp(raster->view());
            // These three have writers of their own in the export methods, so arriving here is
            // reported as a failed step.
            case ExportFormat::ico:
            case ExportFormat::pdf:
            case ExportFormat::svg: throw StepFailure{2};
        }
        // Reached by PNG, JPEG, WebP and TIFF, whose metadata is inserted into the finished file
        // bytes.
        if (meta) bytes = embedMetadata(bytes, *meta);
        return bytes;
    } catch (const StepFailure&) {
        // Keeps the code and text chosen above, where the next handler would reduce a failure to
        // the generic code 3.
        throw;
    } catch (const std::exception&) {
        throw StepFailure{3};
    }
}

// An icon holding one PNG of the picture: how the downscale search measures an ICO candidate.
std::string singleIcon(const Bitmap& image) {
    if (!usableBitmap(image)) throw StepFailure{1};
    auto png = encodePng(image, AlphaMode::premultiplied, 6);
    if (!png) throw StepFailure{3};
    return buildIcoContainer({IcoImage{image.width, image.height, std::string(png->begin(), png->end())}});
}

std::string encodeWithDefaults(const Bitmap& image, ColorProfileType profile, ExportFormat format) {
    // An icon is measured as one frame at the candidate's own size, not as the set of sizes that
    // will be written.
    if (format == ExportFormat::ico) return singleIcon(image);
    return encodeRaster(image, format, profile, RasterOptions{});
}

// High-quality reduction: area averaging of premultiplied colour.
Bitmap scaledCopy(const Bitmap& image, int width, int height) {
    Bitmap out(width, height);
    // Both matrices wrap existing buffers without copying. The const_cast is there because cv::Mat
    // takes a mutable pointer; the source is only read.
    const cv::Mat src(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
    // The matrix already has the target size and type, so resize writes straight into out. With a
    // mismatch OpenCV would allocate a new buffer and out would stay unfilled.
    cv::Mat dst(height, width, CV_8UC4, out.pixels.data());
    cv::resize(src, dst, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return out;
}

std::string percentText(double value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the end comes from r.ptr. It also ignores the
    // locale, which keeps the decimal separator a point.
    return std::string(buf, r.ptr);
}

std::string budgetWarning(std::int64_t kb, std::int64_t budget, std::int64_t written) {
    // With a budget of 100000 bytes and 112500 written, the overshoot is 12500 bytes, shown as
    // 12.5%.
    const std::int64_t over = written - budget;
    return "WARNING: targetFileSizeKB " + std::to_string(kb) + " (" + std::to_string(budget) +
           " bytes) could not be met: the file is " + std::to_string(written) + " bytes, " + std::to_string(over) +
           " bytes (" + percentText(100.0 * static_cast<double>(over) / static_cast<double>(budget)) +
           "%) over the budget.";
}

// The export methods hand over complete bytes, so an encoding that fails has not touched the
// destination.
void writeOut(const std::filesystem::path& url, const std::string& bytes) { writeFileAtomically(url, bytes); }

} // namespace

const std::vector<std::int64_t>& defaultIcoSizes() {
    static const std::vector<std::int64_t> sizes{16, 32, 48, 64};
    return sizes;
}

std::optional<std::int64_t> ExportEngine::encodedSize(const Bitmap& image, ColorProfileType profile,
                                                      ExportFormat format) const {
    // These formats offer no raster encoding to measure, so the answer is empty, as it is for a
    // failed encoding.
    if (format == ExportFormat::pdf || format == ExportFormat::svg) return std::nullopt;
    try {
        return static_cast<std::int64_t>(encodeWithDefaults(image, profile, format).size());
    } catch (const StepFailure&) {
        return std::nullopt;
    }
}

// Binary search for the highest quality whose file fits, which relies on size growing with
// quality. If 60 is the highest that fits, the probes are 50, 75, 62, 56, 59, 60 and 61, and 60 is
// returned. The range of 1 to 100 takes at most seven encodings.
std::optional<int> ExportEngine::findQualityForTargetSize(const Bitmap& image, ExportFormat format,
                                                          ColorProfileType profile, std::int64_t budget,
                                                          std::vector<BudgetProbe>* probes) const {
    if (!usableBitmap(image)) throw CorvaneError::exportFailed(std::string(rawText(format)), UnderlyingError{kDomain, 3, ""});
    std::optional<RasterImage> raster;
    try {
        // Built once and shared by all probes, so the pixels are prepared a single time and not
        // per quality.
        raster.emplace(image, profile, format != ExportFormat::jpeg);
    } catch (const std::exception&) {
        throw CorvaneError::exportFailed(std::string(rawText(format)), UnderlyingError{kDomain, 3, ""});
    }
    int low = 1, high = 100;
    std::optional<int> best;
    while (low <= high) {
        const int mid = (low + high) / 2;
        // The first field holds the quality tried here; downscaleForTargetSize stores the scale
        // factor in the same place.
        BudgetProbe probe{static_cast<double>(mid), image.width, image.height, std::nullopt, false};
        std::optional<std::string> bytes;
        try {
            // Thrown into the handler below, so an oversized picture is handled like an encoder
            // failure.
            if (image.width > formatSideLimit(format) || image.height > formatSideLimit(format))
                throw std::runtime_error("too large");
            switch (format) {
                // Probes carry no metadata and are never progressive, so the final file can differ
                // in size from the probe of the same quality.
                case ExportFormat::jpeg: bytes = encodeJpeg(raster->view(), {mid, false}); break;
                case ExportFormat::webp: bytes = encodeWebp(raster->view(), {mid, false}); break;
                case ExportFormat::heic: bytes = encodeHeic(raster->view(), {mid, {}, {}}); break;
                default: throw std::runtime_error("no quality setting");
            }
        } catch (const std::exception&) {
        }
        // A failed encoding ends the search with the best quality so far, or nothing if it was the
        // first probe. In that case exportImage keeps the given quality, and the real encoding
        // reports the error.
        if (!bytes) {
            if (probes) probes->push_back(probe);
            return best;
        }
        probe.bytes = static_cast<std::int64_t>(bytes->size());
        probe.fits = *probe.bytes <= budget;
        if (probes) probes->push_back(probe);
        if (probe.fits) {
            // low only rises after a fit, so each later fit is a higher quality and may replace
            // best.
            best = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    // Nothing fitted, so the lowest quality is used and the caller warns about the excess. An
    // empty result is reserved for encoder failure.
    return best ? best : std::optional<int>(1);
}

Bitmap ExportEngine::downscaleForTargetSize(const Bitmap& image, ExportFormat format, ColorProfileType profile,
                                            std::int64_t budget, std::vector<BudgetProbe>* probes) const {
    {
        const auto full = encodedSize(image, profile, format);
        if (probes) probes->push_back({1.0, image.width, image.height, full, full && *full <= budget});
        // A picture that already fits is returned at full size, without entering the search.
        if (full && *full <= budget) return image;
    }
    double low = 0.05, high = 1.0;
    std::optional<Bitmap> best;
    const double w = image.width, h = image.height;
    // Eight halvings narrow the scale range from 0.95 to about 0.004. The first factor is 0.525;
    // if that fits, the next is 0.7625, so a width of 1000 is tried at 525 and then 762. An
    // unusable picture skips the loop and is returned as it is, which leaves the error to the
    // encoder.
    for (int i = 0; i < 8 && usableBitmap(image); ++i) {
        const double mid = (low + high) * 0.5;
        const int cw = static_cast<int>(std::floor(mid * w)), ch = static_cast<int>(std::floor(mid * h));
        BudgetProbe probe{mid, cw, ch, std::nullopt, false};
        // Rounding down can bring a thin picture to zero: a height of 1 at 0.525 gives 0. The
        // search stops there, before scaledCopy is asked for an empty bitmap.
        if (cw < 1 || ch < 1) {
            if (probes) probes->push_back(probe);
            break;
        }
        Bitmap candidate = scaledCopy(image, cw, ch);
        probe.bytes = encodedSize(candidate, profile, format);
        // A candidate that cannot be encoded says nothing about size, so the search ends with what
        // it has.
        if (!probe.bytes) {
            if (probes) probes->push_back(probe);
            break;
        }
        probe.fits = *probe.bytes <= budget;
        if (probes) probes->push_back(probe);
        if (probe.fits) {
            // Later factors lie above low, so a newer fit is never smaller than the one it
            // replaces.
            best = std::move(candidate);
            low = mid;
        } else {
            high = mid;
        }
    }
    if (best) return std::move(*best);
    if (!usableBitmap(image)) return image;
    // Nothing fitted: the smallest picture the search allows, whole.
    return scaledCopy(image, std::max(1, static_cast<int>(std::ceil(0.05 * w))),
                      std::max(1, static_cast<int>(std::ceil(0.05 * h))));
}

std::string ExportEngine::icoData(const Bitmap& image, const std::vector<std::int64_t>& unsorted) const {
    std::vector<std::int64_t> sizes = unsorted;
    // Frames are written from the smallest to the largest whatever order was given. Duplicates are
    // kept, so a size listed twice yields two frames.
    std::sort(sizes.begin(), sizes.end());
    // The container counts its images in 16 bits. The message names the first size that no longer
    // fits.
    if (sizes.size() > 0xFFFF) throw failure("ico", 1, "Failed to create CGImage for ICO size " + std::to_string(sizes[0xFFFF]));
    std::vector<IcoImage> images;
    for (std::int64_t s : sizes) {
        if (s < 1 || s > kMaxIcoSize || !usableBitmap(image))
            throw failure("ico", 1, "Failed to create CGImage for ICO size " + std::to_string(s));
        // Scales the longer side to s and keeps the proportions: 200x100 at size 32 has the factor
        // 0.16 and becomes 32x16. The frame is not padded to a square.
        const double factor = static_cast<double>(s) / std::max(image.width, image.height);
        const int side = static_cast<int>(s);
        // The lower clamp matters for thin pictures: 1000x10 at size 16 would round to a height of
        // 0 and gets 1 instead.
        const int w = std::clamp(static_cast<int>(std::lround(image.width * factor)), 1, side);
        const int h = std::clamp(static_cast<int>(std::lround(image.height * factor)), 1, side);
        const Bitmap scaled = lanczosResize(image, w, h);
        auto png = encodePng(scaled, AlphaMode::premultiplied, 6);
        if (!png) throw failure("ico", 2, "Failed to create PNG data for ICO");
        images.push_back({w, h, std::string(png->begin(), png->end())});
    }
    return buildIcoContainer(images);
}

void ExportEngine::exportICO(const Bitmap& image, const std::filesystem::path& url,
                             const std::vector<std::int64_t>& sizes) const {
    writeOut(url, icoData(image, sizes));
}

void ExportEngine::exportPDF(const Bitmap& image, const std::filesystem::path& url, ColorProfileType profile) const {
    if (!usableBitmap(image)) throw failure("pdf", 1, "Failed to create CGImage for PDF export");
    std::optional<RasterImage> raster;
    try {
        // Preparing the pixels and writing the page fail with different codes, 1 and 2, so a
        // caller can tell the two steps apart.
        raster.emplace(image, profile, false);
    } catch (const std::exception&) {
        throw failure("pdf", 1, "Failed to create CGImage for PDF export");
    }
    std::string bytes;
    try {
        bytes = writePdfPage(raster->view());
    } catch (const std::exception&) {
        throw failure("pdf", 2, "Failed to create PDF context");
    }
    writeOut(url, bytes);
}

std::string ExportEngine::tracedSvgData(const Bitmap& image, ColorProfileType profile) const {
    if (!usableBitmap(image)) throw failure("svg", 1, "Failed to create CGImage for tracing");
    std::optional<RasterImage> raster;
    try {
        raster.emplace(image, profile, false);
    } catch (const std::exception&) {
        throw failure("svg", 1, "Failed to create CGImage for tracing");
    }
    // The view and the tracer input below borrow the pixels of raster, which has to stay alive
    // until tracing is done.
    const RasterView& v = raster->view();
    const BitmapTracer tracer(0.5f, 1.0f);
    const TracerImage traced{v.rgba, v.stride * static_cast<std::size_t>(v.height), v.width, v.height, v.stride, 32};
    // The SVG takes its dimensions from the pixel size of the traced view, so one unit matches one
    // source pixel.
    return tracedSvgDocument(v.width, v.height, tracer.traceBitmap(traced));
}

void ExportEngine::exportTracedSVG(const Bitmap& image, const std::filesystem::path& url, ColorProfileType profile) const {
    writeOut(url, tracedSvgData(image, profile));
}

ExportResult ExportEngine::exportImage(const Bitmap& source, const std::filesystem::path& url,
                                       const ExportSettings& given, const ImageMetadata* sourceMetadata,
                                       double dpi) const {
    // A copy, because the quality search below may overwrite the quality while the caller's
    // settings stay as given.
    ExportSettings settings = given;
    ExportResult result;
    const ExportFormat format = settings.format;
    const ColorProfileType profile = settings.colorProfile;
    const std::optional<std::int64_t> budget = settings.byteBudget();
    // The first test also catches NaN, zero and negative values; the second catches infinity.
    if (!(dpi > 0) || !std::isfinite(dpi)) dpi = 72;

    Bitmap reduced;
    // Points to either the source or the reduced copy. reduced is declared outside the branch so
    // that it lives as long as this pointer is used.
    const Bitmap* image = &source;
    if (budget && format != ExportFormat::pdf && format != ExportFormat::svg) {
        if (format == ExportFormat::jpeg || format == ExportFormat::webp || format == ExportFormat::heic) {
            // A successful search replaces the requested quality, even with a higher one when the
            // budget leaves room.
            if (auto q = findQualityForTargetSize(source, format, profile, *budget, &result.probes))
                settings.quality = *q;
        } else {
            // Without a quality setting to lower, the remaining raster formats meet the budget by
            // giving up pixels.
            reduced = downscaleForTargetSize(source, format, profile, *budget, &result.probes);
            image = &reduced;
        }
    }

    std::string bytes;
    if (format == ExportFormat::ico) {
        bytes = icoData(*image, settings.icoSizes ? *settings.icoSizes : defaultIcoSizes());
    } else if (format == ExportFormat::pdf) {
        // exportPDF writes the file itself, so the size is read back from disk, bytes stays empty
        // and the common write further down is skipped.
        exportPDF(*image, url, profile);
        result.bytesWritten = static_cast<std::int64_t>(std::filesystem::file_size(url));
    } else if (format == ExportFormat::svg) {
        bytes = tracedSvgData(*image, profile);
    } else {
        // Stays empty unless metadata is to be kept. options.metadata points to it, so it has to
        // outlive the encodeRaster call.
        ImageMetadata prepared;
        if (settings.preserveMetadata && sourceMetadata && !sourceMetadata->empty()) {
            // The source's own resolution overrides the argument. This comes before rules.dpi and
            // options.dpi are set so that the embedded metadata and the file agree.
            if (sourceMetadata->dpi) dpi = *sourceMetadata->dpi;
            MetadataRules rules;
            rules.stripLocation = settings.stripLocation;
            // The source's TIFF tags are left out when the caller picks a compression for a TIFF
            // export.
            rules.dropSourceTiffTags = format == ExportFormat::tiff && settings.tiffCompression.has_value();
            rules.dpi = dpi;
            prepared = metadataForExport(*sourceMetadata, rules);
        }
        RasterOptions options;
        // Clamped as a 64-bit value before narrowing, so an extreme setting cannot wrap: 0 becomes
        // 1 and 250 becomes 100.
        options.quality = static_cast<int>(std::clamp<std::int64_t>(settings.quality, 1, 100));
        options.progressive = settings.progressive;
        options.webpLossless = settings.webpLossless.value_or(false);
        if (settings.tiffCompression) options.tiffCompression = tiffCompressionCode(*settings.tiffCompression);
        options.dpi = dpi;
        options.metadata = &prepared;
        try {
            bytes = encodeRaster(*image, format, profile, options);
        } catch (const StepFailure& f) {
            // StepFailure is private to this file, so it is turned into the public error here,
            // with the format's extension as its name.
            throw failure(utType(format).preferredExtension, f.code, rasterDescription(f));
        }
        if (format == ExportFormat::jpeg || format == ExportFormat::webp || format == ExportFormat::heic)
            result.quality = options.quality;
    }
    if (format != ExportFormat::pdf) {
        writeOut(url, bytes);
        result.bytesWritten = static_cast<std::int64_t>(bytes.size());
    }
    // The size of the picture that was encoded, which is smaller than the source after a
    // downscale. For an icon it is not the size of the frames.
    result.width = image->width;
    result.height = image->height;
    // Compares the bytes really written, since the searches leave out metadata, progressive mode
    // and the icon sizes. A budget is taken to imply that targetFileSizeKB is set, because it is
    // dereferenced here.
    if (budget && format != ExportFormat::pdf && format != ExportFormat::svg && result.bytesWritten > *budget)
        result.warnings.push_back(budgetWarning(*settings.targetFileSizeKB, *budget, result.bytesWritten));
    // The budget had no effect on these two formats, so the result says so even when the file
    // happens to be small enough.
    if (budget && (format == ExportFormat::pdf || format == ExportFormat::svg))
        result.warnings.push_back("WARNING: targetFileSizeKB " + std::to_string(*settings.targetFileSizeKB) +
                                  " is not applied to " + std::string(utType(format).preferredExtension) +
                                  " exports (they have no quality or size to trade); the file is " +
                                  std::to_string(result.bytesWritten) + " bytes.");
    return result;
}

} // namespace corvane
