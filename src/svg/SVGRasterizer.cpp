/*
 * Turns SVG bytes into a bitmap, reading them itself before librsvg does. The constructor runs
 * Preflight over the XML to collect the root's size, notice text and judge embedded pictures. If
 * that finds a document type or a picture to drop, Rewriter walks the same bytes again and writes
 * a replacement; the two passes identify a picture by its position in document order, so they must
 * count alike. The resulting bytes are kept and parsed into a handle. render draws from both, in
 * parallel bands where that pays, then converts the buffer in place to RGBA.
 */
#include "svg/SVGRasterizer.hpp"

#include "base/Base64.hpp"
#include "base/McpToolError.hpp"
#include "codecs/CairoHandles.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/ThreadPool.hpp"
#include "model/Canvas.hpp"
#include "render/FontRegistry.hpp"
#include "svg/GuardedXml.hpp"
#include "svg/RsvgLibrary.hpp"
#include "svg/SVGImporter.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace corvane {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f";

// Returns a view into the caller's text. The blank-only case needs its own exit, because substr
// would throw when started at npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Only text is lowered, so prefix must be given in lower case or it can never match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Cuts at the last colon without resolving namespaces: "svg:image" gives "image" and "xlink:href"
// gives "href".
std::string_view localName(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The elements whose href librsvg decodes as a picture.
bool namesAPicture(std::string_view element) {
    const std::string_view local = localName(element);
    return local == "image" || local == "feImage";
}

// One side of the root's size: absent when missing or relative (a per cent
// of a viewport there is none of), else pixels at 96 dpi; a value that is
// no usable length adds a warning and counts as absent.
std::optional<double> lengthInPixels(std::string_view side, std::string_view text, std::vector<std::string>& warnings) {
    const std::string_view value = trimmed(text);
    if (value.empty() || value.back() == '%') return std::nullopt;
    // Walks back over the trailing letters to split number from unit: "12.5mm" gives "12.5" and
    // "mm". An exponent survives, as in "1e3px", because the walk stops at the 3.
    std::size_t unitStart = value.size();
    while (unitStart > 0 && std::isalpha(static_cast<unsigned char>(value[unitStart - 1]))) --unitStart;
    const std::string_view unit = value.substr(unitStart);
    // Pixels per unit at 96 to the inch, so 72pt and 25.4mm both come to 96. Names are matched by
    // case, and "10PX" ends in the warning below.
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"", 1}, {"px", 1}, {"pt", 96.0 / 72}, {"pc", 16}, {"mm", 96 / 25.4}, {"cm", 96 / 2.54}, {"in", 96}, {"em", 16}, {"ex", 8}};
    const std::optional<double> number = SVGImporter::readNumber(value.substr(0, unitStart));
    // The product is tested for finiteness, not just the number, since a huge value can overflow
    // once it is multiplied by its factor.
    for (const auto& [name, factor] : kUnits)
        if (number && unit == name && *number > 0 && std::isfinite(*number * factor)) return *number * factor;
    warnings.push_back("the SVG's " + std::string(side) + " \"" + std::string(value) +
                       "\" is not a positive finite length and was ignored");
    return std::nullopt;
}

// Takes the last two of exactly four numbers: "0 0 200 100" gives 200 by 100. Commas and blanks
// separate in any mix. A view box that does not fit is treated as absent, without a warning.
std::optional<std::pair<double, double>> viewBoxSize(std::string_view text) {
    std::vector<double> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto start = text.find_first_not_of(", \t\r\n\f", i);
        if (start == std::string_view::npos) break;
        auto end = text.find_first_of(", \t\r\n\f", start);
        if (end == std::string_view::npos) end = text.size();
        const std::optional<double> v = SVGImporter::readNumber(text.substr(start, end - start));
        if (!v) return std::nullopt;
        numbers.push_back(*v);
        i = end;
    }
    // Written as !(x > 0) rather than x <= 0 so that a NaN is refused too.
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return std::pair{numbers[2], numbers[3]};
}

// Decodes "%3Csvg" to "<svg". A per cent sign without two hex digits after it is copied as it
// stands, so "100%" comes through unchanged.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10)
                                                                : -1;
        };
        // The length test comes first and guards both look-aheads; hex gives -1 for a character
        // that is no hex digit.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The file itself is level 0 and an SVG picture found at level 4 is dropped unread, so at most
// four nested levels are parsed. This bounds the recursion in checkImage.
constexpr int kMaxNestedSvg = 4;

// The first reading: the root's size, whether the file declares a document
// type, and which embedded images librsvg must not be given.
class Preflight : public GuardedXmlHandler {
public:
    Preflight(std::string file, int nesting) : file_(std::move(file)), nesting_(nesting) {}

    void startElement(const char* name, const char** attributes) override {
        // Width, height and view box are taken from the first element alone; an inner svg element
        // must not overwrite them. The attributes come as name, value pairs ended by a null name.
        if (!rootSeen_) {
            rootSeen_ = true;
            for (int i = 0; attributes[i]; i += 2) {
                const std::string_view key = attributes[i];
                if (key == "width") width_ = attributes[i + 1];
                if (key == "height") height_ = attributes[i + 1];
                if (key == "viewBox") viewBox_ = attributes[i + 1];
            }
        }
        if (localName(name) == "text") hasText = true;
        if (!namesAPicture(name)) return;
        // Counted before the attributes are looked at, so pictures without an href or with an
        // external one take a number too. Rewriter counts the same way; change one and the wrong
        // pictures are left out.
        const std::size_t index = imageCount_++;
        for (int i = 0; attributes[i]; i += 2) {
            const std::string_view key = attributes[i];
            if (key == "href" || localName(key) == "href") checkImage(index, trimmed(attributes[i + 1]));
        }
    }
    void endElement(const char*) override {}
    void doctype() override { doctype_ = true; }

    // The bytes can go to librsvg as they are unless a document type must be removed or a picture
    // left out.
    bool needsRewrite() const { return doctype_ || !dropped_.empty(); }
    const std::set<std::size_t>& dropped() const { return dropped_; }
    const std::optional<std::string>& refusal() const { return refusal_; }
    std::string width_, height_, viewBox_;
    std::vector<std::string> warnings;
    bool hasText = false;

private:
    // Leaving a picture out is the mild outcome: reading goes on and the caller gets a warning.
    // Compare refusal_, which rejects the whole file.
    void drop(std::size_t index, const std::string& why) {
        dropped_.insert(index);
        warnings.push_back("an embedded image in " + file_ + " " + why + " and was left out");
    }

    // Ends in one of three ways: the picture is accepted silently, dropped with a warning, or so
    // large that refusal_ is set and the parse stopped.
    void checkImage(std::size_t index, std::string_view href) {
        if (!startsWithNoCase(href, "data:")) return;  // librsvg loads no file or URL without a base
        const auto comma = href.find(',');
        if (comma == std::string_view::npos) return drop(index, "has no data");
        // Skips the five characters of "data:", so "data:image/png;base64,AAAA" leaves
        // "image/png;base64". It is lowered because both tests on it below use lower case.
        std::string meta(href.substr(5, comma - 5));
        for (char& c : meta) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool base64 = meta.find(";base64") != std::string::npos;
        const std::string_view payload = href.substr(comma + 1);
        const std::string bytes = base64 ? decodeBase64Lenient(payload) : percentDecoded(payload);
        if (meta.starts_with("image/svg+xml")) {
            // Drawn by librsvg as a nested document: checked the same way,
            // and left out when it would need rewriting itself.
            if (nesting_ >= kMaxNestedSvg) return drop(index, "nests SVG images too deeply");
            // Nested documents are checked but not rewritten. A picture dropped deep inside
            // therefore makes its document need a rewrite, which drops that document in its
            // parent, and so on up to the picture in the outer file.
            Preflight inner(file_, nesting_ + 1);
            const std::optional<std::string> failure = parseGuardedXml(bytes, inner);
            // Tested before failure, so that an oversized picture at any depth rejects the whole
            // file instead of just dropping the document around it.
            if (inner.refusal_) {
                refusal_ = inner.refusal_;
                return stop(*refusal_);
            }
            if (failure) return drop(index, "is not readable SVG (" + *failure + ")");
            if (inner.needsRewrite()) return drop(index, "declares a document type or holds unreadable images");
            return;
        }
        // The declared media type plays no part here; the bytes themselves decide whether this is
        // a readable picture.
        const std::optional<ImageInfo> info =
            probeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!info) return drop(index, "is in a format that cannot be read");
        const auto w = static_cast<std::int64_t>(info->width), h = static_cast<std::int64_t>(info->height);
        // A side below 1 counts as 1, so a header with a zero width is still judged by its height.
        // The message shows the header's own figures.
        if (!withinDecodeBudget(std::max<std::int64_t>(w, 1), std::max<std::int64_t>(h, 1))) {
            refusal_ = "embedded image " + std::to_string(w) + "x" + std::to_string(h) + " in " + file_ +
                       " is over the 16384 px / 100 MP limit";
            stop(*refusal_);
        }
    }

    std::string file_;
    int nesting_ = 0;
    bool rootSeen_ = false;
    bool doctype_ = false;
    std::size_t imageCount_ = 0;
    std::set<std::size_t> dropped_;
    // Once set, the file must be rejected. The constructor and the enclosing Preflight both look
    // at it before the parser's own failure.
    std::optional<std::string> refusal_;
};

// Escapes text that has already had its entities expanded, so a bare & or < must be turned back
// into a reference to survive the next parse.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        // In an attribute, an XML parser turns a raw tab or line break into a space; written as a
        // character reference it keeps its value.
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += attribute ? "&#13;" : "\r"; break;
        default: out += c;
        }
    }
}

// The second reading, for files that need it: the same elements, attributes
// and text written out with every entity expanded, no document type and no
// dropped image.
class Rewriter : public GuardedXmlHandler {
public:
    // Holds a reference to the set, so the Preflight that owns it must outlive this object.
    explicit Rewriter(const std::set<std::size_t>& dropped) : dropped_(dropped) {}

    void startElement(const char* name, const char** attributes) override {
        const bool image = namesAPicture(name);
        // Counted even inside a skipped element, because Preflight counted nested pictures there
        // as well.
        const std::size_t index = image ? imageCount_++ : 0;
        // While above zero, skipDepth_ is the number of open elements in the dropped subtree. An
        // image holding a title goes 1, 2, 1, 0, and output resumes after the image's own end tag,
        // which is skipped too.
        if (skipDepth_ > 0 || (image && dropped_.contains(index))) {
            ++skipDepth_;
            return;
        }
        out += '<';
        out += name;
        for (int i = 0; attributes[i]; i += 2) {
            out += ' ';
            out += attributes[i];
            out += "=\"";
            appendEscaped(out, attributes[i + 1], true);
            out += '"';
        }
        out += '>';
    }
    void endElement(const char* name) override {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        out += "</";
        out += name;
        out += '>';
    }
    void characters(std::string_view text) override {
        if (skipDepth_ == 0) appendEscaped(out, text, false);
    }

    std::string out;

private:
    const std::set<std::size_t>& dropped_;
    std::size_t imageCount_ = 0;
    int skipDepth_ = 0;
};

struct HandleRelease {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

// Copies the message before freeing the error that owns it, then clears the caller's pointer so a
// later check cannot free it twice. The fallback serves for a null error or an empty message.
std::string takeMessage(GError*& error, const char* fallback) {
    std::string message = error && error->message && *error->message ? error->message : fallback;
    if (error) g_error_free(error);
    error = nullptr;
    return message;
}

} // namespace

// Defined here so that the header needs no librsvg types; the destructor is defaulted in this file
// because unique_ptr needs the complete type to delete it.
struct SVGRasterizer::Handle {
    std::unique_ptr<RsvgHandle, HandleRelease> rsvg;
};

// Clips each side on its own, which can change the aspect, then shrinks both alike to fit the
// area. With limits of 16384 and 100 million, 20000 x 10000 is clipped to 16384 x 10000, then
// scaled by 0.78125 to 12800 x 7812. Rounding down alone does not set reduced.
FittedRasterSize fitRasterSize(double width, double height) {
    FittedRasterSize out;
    double w = std::floor(width), h = std::floor(height);
    const double side = static_cast<double>(maxCanvasSide);
    if (w > side) w = side, out.reduced = true;
    if (h > side) h = side, out.reduced = true;
    if (w * h > static_cast<double>(maxCanvasPixels)) {
        const double k = std::sqrt(static_cast<double>(maxCanvasPixels) / (w * h));
        w = std::floor(w * k), h = std::floor(h * k);
        out.reduced = true;
    }
    // The order of arguments matters: max(0.0, w) gives 0 for a NaN as well as for a negative
    // size. A size below 1 also ends as 0, which render refuses.
    out.width = static_cast<int>(std::max(0.0, w));
    out.height = static_cast<int>(std::max(0.0, h));
    return out;
}

SVGIntrinsicSize intrinsicSvgSize(std::string_view width, std::string_view height, std::string_view viewBox) {
    SVGIntrinsicSize size;
    const std::optional<double> w = lengthInPixels("width", width, size.warnings);
    const std::optional<double> h = lengthInPixels("height", height, size.warnings);
    const std::optional<std::pair<double, double>> box = viewBoxSize(viewBox);
    if (w && h) {
        size.width = *w, size.height = *h;
    } else if (box) {
        // With a 200 x 100 view box the aspect is 2, so a lone width of 50 gives a height of 25.
        // viewBoxSize has made sure both sides are positive.
        const double aspect = box->first / box->second;
        size.width = w ? *w : h ? *h * aspect : box->first;
        size.height = h ? *h : w ? *w / aspect : box->second;
    } else {
        // Without a view box each side falls back separately: a lone width of 50 gives 50 x 600.
        size.width = w.value_or(800);
        size.height = h.value_or(600);
    }
    return size;
}

SVGRasterizer::SVGRasterizer(std::string_view bytes, const std::string& path) : path_(path) {
    const std::string file = std::filesystem::path(path).filename().string();
    Preflight preflight(file, 0);
    const std::optional<std::string> failure = parseGuardedXml(bytes, preflight);
    if (preflight.refusal()) throw McpToolError(*preflight.refusal());
    if (failure) throw McpToolError("Could not render SVG at " + path + ": " + *failure);
    size_ = intrinsicSvgSize(preflight.width_, preflight.height_, preflight.viewBox_);
    hasText_ = preflight.hasText;
    // Must follow the assignment to size_, which replaces its warnings along with the sizes.
    for (std::string& w : preflight.warnings) size_.warnings.push_back(std::move(w));

    std::string rewritten;
    if (preflight.needsRewrite()) {
        Rewriter rewriter(preflight.dropped());
        if (auto again = parseGuardedXml(bytes, rewriter)) throw McpToolError("Could not render SVG at " + path + ": " + *again);
        rewritten = std::move(rewriter.out);
        // bytes now points into the local string, so the copy into bytes_ and the first handle
        // below both use the rewritten document.
        bytes = rewritten;
    }
    bytes_ = std::string(bytes);

    // Stays ahead of the first librsvg call. render does not repeat it, since an object exists
    // only after this has returned.
    requireRsvg("Rendering SVG files");
    // Made from bytes alone, with no base file: the handle refuses every
    // other file or URL the SVG names. Its default flags keep librsvg's own
    // size limits on.
    GError* error = nullptr;
    handle_ = std::make_unique<Handle>();
    handle_->rsvg.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error));
    if (!handle_->rsvg) throw McpToolError("Could not render SVG at " + path + ": " + takeMessage(error, "unknown error"));
    if (error) g_error_free(error);
    // Matches the 96 dpi of lengthInPixels. The handles made for further bands are set alike, or
    // their rows would not line up with the first band's.
    rsvg_handle_set_dpi(handle_->rsvg.get(), 96);
}

SVGRasterizer::~SVGRasterizer() = default;

namespace {

// Bands of at least this many pixels are worth a handle of their own.
constexpr std::int64_t kBandPixels = 1'000'000;

} // namespace

// Band 0 draws with the object's own handle, so one rasterizer serves one render call at a time.
// The aspect is not kept: the requested size decides both scales.
Bitmap SVGRasterizer::render(int width, int height, AlphaMode alpha) const {
    if (width < 1 || height < 1) throw McpToolError("raster context creation failed");
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // The conversion below needs rows without padding. This also catches the -1 that cairo returns
    // for a width it cannot handle.
    if (stride != 4 * width) throw McpToolError("raster context creation failed");
    std::vector<unsigned char> data(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);

    // A large picture is drawn in horizontal bands at once, each by a handle
    // of its own (a handle is not shared between threads) clipped to its
    // rows: librsvg draws on one thread, and the parse costs less than the
    // drawing it shares out. Text is drawn on one thread under the glyph
    // lock: the font faces under Pango cannot be loaded from several.
    // (librsvg works filters out over their whole region, so a blur joins
    // across bands.)
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    // One band per full million pixels, up to 8 or the pool's thread count: 3000 x 1000 asks for 3
    // bands, 4000 x 3000 for 12 before the cap.
    const int bands = hasText_ ? 1
                               : static_cast<int>(std::clamp<std::int64_t>(
                                     pixels / kBandPixels, 1, std::min<unsigned>(8, ThreadPool::shared().threadCount())));
    // Declared outside the if so that the lock is held until render returns.
    std::unique_lock<std::recursive_mutex> glyphs;
    if (hasText_) glyphs = FontRegistry::lockGlyphs();
    // One slot per band, so workers report failures without a lock. They are thrown on the calling
    // thread after the loop, the lowest band first.
    std::vector<std::string> failures(static_cast<std::size_t>(bands));
    ThreadPool::shared().parallelFor(static_cast<std::size_t>(bands), [&](std::size_t band) {
        // Each band ends where the next begins, so no row is missed or drawn twice: 1000 rows in 3
        // bands split at 333 and 666. The product is 64-bit to avoid overflow.
        const int y0 = static_cast<int>(static_cast<std::int64_t>(height) * static_cast<std::int64_t>(band) / bands);
        const int y1 = static_cast<int>(static_cast<std::int64_t>(height) * static_cast<std::int64_t>(band + 1) / bands);
        if (y1 <= y0) return;
        std::unique_ptr<RsvgHandle, HandleRelease> own;
        RsvgHandle* handle = handle_->rsvg.get();
        GError* error = nullptr;
        if (band > 0) {
            own.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes_.data()), bytes_.size(), &error));
            if (!own) {
                failures[band] = takeMessage(error, "unknown error");
                return;
            }
            if (error) g_error_free(error), error = nullptr;
            rsvg_handle_set_dpi(own.get(), 96);
            handle = own.get();
        }
        // Wraps the band's rows of data without copying, so bands write to separate memory and
        // data must outlive the surface.
        const CairoSurface surface(cairo_image_surface_create_for_data(
            data.data() + static_cast<std::size_t>(y0) * static_cast<std::size_t>(stride), CAIRO_FORMAT_ARGB32, width, y1 - y0,
            stride));
        CairoContext context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        // The whole picture is stretched over the bitmap; this band shows
        // its rows y0 ... y1.
        cairo_translate(cr, 0, -y0);
        // Set after the translation, so that y0 counts in bitmap rows. The other way round, the
        // shift would be scaled as well.
        cairo_scale(cr, static_cast<double>(width) / size_.width, static_cast<double>(height) / size_.height);
        const RsvgRectangle viewport{0, 0, size_.width, size_.height};
        if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
            failures[band] = takeMessage(error, "librsvg drew nothing");
        if (error) g_error_free(error);
        // The context goes first, then finishing the surface completes pending drawing and ends
        // cairo's use of the rows, which are read directly below.
        context.reset();
        cairo_surface_finish(surface.get());
    });
    for (const std::string& failure : failures)
        if (!failure.empty()) throw McpToolError("Could not render SVG at " + path_ + ": " + failure);

    // Cairo's native-endian ARGB words to RGBA bytes in place: a 32-bit row
    // has no padding, so the buffer becomes the bitmap. Straight alpha is
    // worked out with the PNG encoder's rounding.
    const bool straight = alpha == AlphaMode::straight;
    ThreadPool::shared().parallelFor(static_cast<std::size_t>(height), [&](std::size_t y) {
        unsigned char* p = data.data() + y * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x, p += 4) {
            std::uint32_t word;
            // The pixel is copied out whole before its four bytes are overwritten. Reading it as a
            // word puts alpha in the top byte on either byte order.
            std::memcpy(&word, p, 4);
            const int a = static_cast<int>(word >> 24);
            int c[3] = {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                        static_cast<int>(word & 0xFF)};
            // Alpha 0 would divide by zero and alpha 255 changes nothing. Otherwise the colour is
            // divided by alpha, rounded: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
            if (straight && a > 0 && a < 255)
                for (int& v : c) v = std::min(255, (v * 255 + a / 2) / a);
            p[0] = static_cast<std::uint8_t>(c[0]), p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]), p[3] = static_cast<std::uint8_t>(a);
        }
    });
    Bitmap out;
    out.width = width;
    out.height = height;
    out.pixels = std::move(data);
    return out;
}

} // namespace corvane
