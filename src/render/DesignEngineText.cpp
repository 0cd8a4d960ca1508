#include "render/DesignEngine.hpp"
#include "render/DesignEngineSupport.hpp"
#include "render/FontRegistry.hpp"
#include "render/PangoHandles.hpp"

#include "codecs/CairoHandles.hpp"

#include "base/Unicode.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

int fontWeightValue(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return 100;
    case FontWeight::thin: return 200;
    case FontWeight::light: return 300;
    case FontWeight::regular: return 400;
    case FontWeight::medium: return 500;
    case FontWeight::semibold: return 600;
    case FontWeight::bold: return 700;
    case FontWeight::heavy: return 800;
    case FontWeight::black: return 900;
    }
    return 400;
}

namespace {

// One font map and context for the process: the font map keeps the font
// sets fontconfig's fallback sorting resolves, so each family and style is
// sorted once, not once per thread. Pango's objects are not thread-safe;
// every use is under FontRegistry::lockGlyphs(). Rebuilt when fonts were
// registered after it was made.
struct SharedTextContext {
    // The context goes first: it holds the font map.
    PangoContextHandle context;
    PangoFontMapHandle fontMap;
    std::uint64_t generation = 0;

    ~SharedTextContext() { release(); }
    void release() {
        context.reset();
        fontMap.reset();
    }
};

PangoContext* textContext() {
    static SharedTextContext state;
    const std::uint64_t gen = FontRegistry::generation();
    if (state.context && state.generation == gen) return state.context.get();
    state.release();
    state.fontMap.reset(pango_cairo_font_map_new());
    state.context.reset(pango_font_map_create_context(state.fontMap.get()));
    // Unhinted metrics and unrounded glyph positions keep layout independent
    // of the pixel grid, so a measured size is the drawn size at any offset.
    const CairoFontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(state.context.get(), options.get());
    pango_cairo_context_set_resolution(state.context.get(), 72);  // one point is one pixel
    pango_context_set_round_glyph_positions(state.context.get(), FALSE);
    state.generation = gen;
    return state.context.get();
}

// Widest layout width Pango's 32-bit units hold with room to spare.
constexpr double maxLayoutWidth = 1.0e6;
constexpr double defaultFontSize = 12;
constexpr double maxFontSize = 10000;
// Float noise in line heights must not hide a line that exactly fits.
constexpr double visibilitySlack = 1e-4;

double pangoToPixels(int v) { return static_cast<double>(v) / PANGO_SCALE; }

// Measuring lays text out at this one size and scales the result. Pango
// resolves a font's fallback list (fontconfig's sort over every installed
// font, some ten milliseconds with the Noto families) once per family, style
// and size; at one size that is once per family and style. Metrics are
// unhinted and glyph positions unrounded, so a layout scales to within a
// few thousandths of a pixel.
constexpr double kMeasureSize = 100;
// A scaled measure within its rounding error of a whole pixel, the frame
// height or the layout width could round or compare the other way than the
// layout at the true size does; it is measured again at that size. Drawing
// always uses the true size.

bool isWhitespaceAt(const std::string& text, std::size_t begin, std::size_t end) {
    std::u32string cps = toUtf32(std::string_view(text).substr(begin, end - begin));
    return cps.size() == 1 && isWhitespaceCodePoint(cps[0]);
}

// End of the line's bytes with trailing white space removed.
std::size_t trimmedEnd(const std::string& text, std::size_t start, std::size_t end) {
    while (end > start) {
        std::size_t p = end - 1;
        while (p > start && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
        if (!isWhitespaceAt(text, p, end)) break;
        end = p;
    }
    return end;
}

// Pango's word-then-character wrapping retries every break of a word that is
// wider than the line, which costs the square of the word's length; past this
// many characters without a break opportunity, wrapping goes by characters,
// which is linear and is what such a run needs anyway.
constexpr std::size_t maxUnbreakableRun = 200;

bool hasLongUnbreakableRun(const std::string& text) {
    const glong characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    if (characters <= static_cast<glong>(maxUnbreakableRun)) return false;
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(characters) + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    std::size_t run = 0;
    for (std::size_t i = 1; i < attrs.size(); ++i) {
        run = attrs[i].is_line_break ? 0 : run + 1;
        if (run > maxUnbreakableRun) return true;
    }
    return false;
}

// Byte ranges of the blank-separated runs that read as an address: a web
// address ("://", "www." or a dot between letters or digits), an e-mail
// address or a handle (an "@").
std::vector<std::pair<std::size_t, std::size_t>> addressRuns(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && blank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !blank(text[at])) ++at;
        const std::string_view run(text.data() + start, at - start);
        bool address = run.find('@') != std::string_view::npos || run.find("://") != std::string_view::npos ||
                       run.find("www.") != std::string_view::npos;
        for (std::size_t i = 1; !address && i + 1 < run.size(); ++i)
            address = run[i] == '.' && alnum(run[i - 1]) && std::isalpha(static_cast<unsigned char>(run[i + 1]));
        if (address) runs.emplace_back(start, at);
    }
    return runs;
}

class PangoTextLayout {
public:
    // `scaled`: laid out at kMeasureSize, every length scaled to the true size.
    PangoTextLayout(const TextAttributes& attrs, const std::string& text, double width, bool scaled = false)
        : text_(text), layout_(pango_layout_new(textContext())) {
        const PangoFontDescriptionHandle description(pango_font_description_new());
        PangoFontDescription* desc = description.get();
        // Missing glyphs (symbols absent from a display face) come from the
        // symbol fallback family rather than whatever fontconfig ranks next.
        const std::string families = attrs.font.family + "," + std::string(FontRegistry::symbolFallbackFamily);
        pango_font_description_set_family(desc, families.c_str());
        pango_font_description_set_weight(desc, static_cast<PangoWeight>(attrs.font.weight));
        pango_font_description_set_style(desc, attrs.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        if (scaled) scale_ = attrs.font.size / kMeasureSize;
        pango_font_description_set_absolute_size(desc, (scaled ? kMeasureSize : attrs.font.size) * PANGO_SCALE);
        pango_layout_set_font_description(layout(), desc);

        const double w = std::clamp(std::isfinite(width) ? width / scale_ : maxLayoutWidth, 0.0, maxLayoutWidth);
        pango_layout_set_width(layout(), static_cast<int>(std::lround(w * PANGO_SCALE)));
        pango_layout_set_wrap(layout(), hasLongUnbreakableRun(text_) ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        // Pango reads left and right as start and end in a right-to-left
        // paragraph; the alignment asked for is meant on the canvas.
        const bool rightToLeft = startsRightToLeft(text_);
        const PangoAlignment leftEdge = rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        const PangoAlignment rightEdge = rightToLeft ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
        switch (attrs.alignment) {
        case TextAlignment::left: pango_layout_set_alignment(layout(), leftEdge); break;
        case TextAlignment::center: pango_layout_set_alignment(layout(), PANGO_ALIGN_CENTER); break;
        case TextAlignment::right: pango_layout_set_alignment(layout(), rightEdge); break;
        case TextAlignment::justified:
            // Pango leaves the last line of each paragraph unjustified.
            pango_layout_set_alignment(layout(), leftEdge);
            pango_layout_set_justify(layout(), TRUE);
            break;
        }
        const PangoAttrListHandle list(pango_attr_list_new());
        if (attrs.kern) {
            const long units = std::lround(*attrs.kern / scale_ * PANGO_SCALE);
            kern_ = static_cast<double>(units) / PANGO_SCALE * scale_;
            pango_attr_list_insert(list.get(), pango_attr_letter_spacing_new(static_cast<int>(units)));
        }
        // A hyphen inside a web address, an e-mail address or a handle
        // makes it a different address; such a run is never hyphenated.
        for (const auto& [start, end] : addressRuns(text_)) {
            PangoAttribute* noHyphens = pango_attr_insert_hyphens_new(FALSE);
            noHyphens->start_index = static_cast<guint>(start);
            noHyphens->end_index = static_cast<guint>(end);
            pango_attr_list_insert(list.get(), noHyphens);
        }
        pango_layout_set_attributes(layout(), list.get());
        pango_layout_set_text(layout(), text_.data(), static_cast<int>(text_.size()));
        placeLines(attrs.lineHeightMultiple);
    }
    PangoTextLayout(const PangoTextLayout&) = delete;
    PangoTextLayout& operator=(const PangoTextLayout&) = delete;

    const std::vector<TextLine>& lines() const { return lines_; }
    PangoLayoutLine* pangoLine(std::size_t i) const { return pango_layout_get_line_readonly(layout(), static_cast<int>(i)); }

    TextLayoutSummary summary(double height) const {
        TextLayoutSummary s;
        s.lines = lines_;
        for (const TextLine& line : lines_) {
            if (line.top + line.height > height + visibilitySlack) break;
            ++s.visibleLines;
            s.suggestedSize.width = std::max(s.suggestedSize.width, line.width);
            s.suggestedSize.height = line.top + line.height;
        }
        if (s.visibleLines == lines_.size()) {
            s.visibleEndByte = text_.size();
        } else {
            s.visibleEndByte = lines_[s.visibleLines].startByte;
        }
        s.allVisible = s.visibleEndByte >= text_.size();
        s.unknownGlyphs = static_cast<std::size_t>(std::max(0, pango_layout_get_unknown_glyphs_count(layout())));
        s.shortWordFragment = hasShortWordFragment();
        const PangoLayoutIterHandle iterator(pango_layout_get_iter(layout()));
        PangoLayoutIter* it = iterator.get();
        do {
            if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it))
                s.glyphCount += static_cast<std::size_t>(run->glyphs->num_glyphs);
        } while (pango_layout_iter_next_run(it));
        return s;
    }

    // The ink of line i, relative to the point its baseline starts at.
    PangoRectangle lineInk(std::size_t i) const {
        PangoRectangle ink;
        pango_layout_line_get_extents(pangoLine(i), &ink, nullptr);
        return ink;
    }

    // Pixels of the true size per pixel of the layout.
    double scale() const { return scale_; }

    // True when a scaled measure lies so close to a whole pixel, the frame
    // height or the layout width that the true-size layout may differ.
    bool nearAnEdge(double width, double height) const {
        // Rounding to Pango units at the layout size, scaled: about a unit
        // per line for heights, up to half a unit per glyph for widths.
        const double unit = std::max(1.0, scale_) / PANGO_SCALE;
        const auto near = [](double v, double edge, double slack) { return std::abs(v - edge) < slack; };
        for (const TextLine& line : lines_) {
            const double bottom = line.top + line.height;
            const double heightSlack = 4 * unit * static_cast<double>(&line - lines_.data() + 1);
            if (near(bottom, std::round(bottom), heightSlack) || near(bottom, height, heightSlack)) return true;
            const double widthSlack = unit * static_cast<double>(line.byteLength + 4);
            if (near(line.width, std::round(line.width), widthSlack) || line.x + line.width > width - 2 * widthSlack)
                return true;
        }
        return false;
    }

private:
    // A line that starts inside a word (no break opportunity there) splits
    // that word; either piece shorter than three letters is a fragment.
    bool hasShortWordFragment() const {
        if (lines_.size() < 2) return false;
        int count = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout(), &count);
        const char* base = text_.data();
        for (std::size_t l = 1; l < lines_.size(); ++l) {
            const std::size_t start = lines_[l].startByte;
            if (start == 0 || start >= text_.size()) continue;
            const long c = g_utf8_pointer_to_offset(base, base + start);
            if (c <= 0 || c >= count || attrs[c].is_line_break || attrs[c - 1].is_white) continue;
            const long next = l + 1 < lines_.size()
                                  ? g_utf8_pointer_to_offset(base, base + std::min(lines_[l + 1].startByte, text_.size()))
                                  : count;
            long before = 0, after = 0;
            const long previous = g_utf8_pointer_to_offset(base, base + lines_[l - 1].startByte);
            for (long i = c - 1; i >= previous && !attrs[i].is_white; --i) {
                if (attrs[i].is_cursor_position) ++before;
                if (attrs[i].is_line_break) break;  // the piece starts here
            }
            for (long i = c; i < std::min<long>(count - 1, next) && !attrs[i].is_white; ++i) {
                if (i > c && attrs[i].is_line_break) break;
                if (attrs[i].is_cursor_position) ++after;
            }
            if (before < 3 || after < 3) return true;
        }
        return false;
    }

    // Line boxes stack from the top: each is the line's natural height times
    // the line-height multiple, with the extra room above the glyphs.
    void placeLines(double multiple) {
        const double factor = multiple > 0 ? multiple : 1;
        const PangoLayoutIterHandle iterator(pango_layout_get_iter(layout()));
        PangoLayoutIter* it = iterator.get();
        double top = 0;
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle iterLogical, lineLogical;
            pango_layout_iter_get_line_extents(it, nullptr, &iterLogical);
            pango_layout_line_get_extents(line, nullptr, &lineLogical);
            TextLine out;
            out.startByte = static_cast<std::size_t>(line->start_index);
            out.byteLength = static_cast<std::size_t>(line->length);
            const double natural = toPixels(lineLogical.height);
            const double ascent = -toPixels(lineLogical.y);
            out.top = top;
            out.height = natural * factor;
            out.baseline = top + out.height - (natural - ascent);
            out.x = toPixels(iterLogical.x - lineLogical.x);
            const std::size_t end = trimmedEnd(text_, out.startByte, out.startByte + out.byteLength);
            if (end > out.startByte) {
                int* rangeArray = nullptr;
                int count = 0;
                pango_layout_line_get_x_ranges(line, static_cast<int>(out.startByte), static_cast<int>(end),
                                               &rangeArray, &count);
                const std::unique_ptr<int, GMemoryRelease> owned(rangeArray);
                const int* ranges = owned.get();
                if (count > 0) {
                    int lo = ranges[0], hi = ranges[1];
                    for (int i = 1; i < count; ++i) {
                        lo = std::min(lo, ranges[2 * i]);
                        hi = std::max(hi, ranges[2 * i + 1]);
                    }
                    out.width = toPixels(hi - lo);
                }
                // The extra advance follows every glyph, the line's last one
                // included; Pango puts it only between the glyphs of a line.
                if (kern_ != 0) out.width = std::max(0.0, out.width + kern_);
            }
            lines_.push_back(out);
            top += out.height;
        } while (pango_layout_iter_next_line(it));
        // A closing line break ends the last line; it does not open a new one.
        if (lines_.size() > 1 && lines_.back().byteLength == 0 && lines_.back().startByte >= text_.size())
            lines_.pop_back();
    }

    double toPixels(int v) const { return pangoToPixels(v) * scale_; }
    PangoLayout* layout() const { return layout_.get(); }

    std::string text_;
    double kern_ = 0;
    double scale_ = 1;
    PangoLayoutHandle layout_;
    std::vector<TextLine> lines_;
};

void addVisibleLines(cairo_t* cr, const PangoTextLayout& layout, std::size_t count, double dy, bool asPath) {
    for (std::size_t i = 0; i < count; ++i) {
        const TextLine& line = layout.lines()[i];
        cairo_move_to(cr, line.x, dy + line.baseline);
        if (asPath)
            pango_cairo_layout_line_path(cr, layout.pangoLine(i));
        else
            pango_cairo_show_layout_line(cr, layout.pangoLine(i));
    }
}

// Three box blurs approximate a Gaussian of standard deviation `sigma`.
void blurAlpha(std::vector<float>& a, int w, int h, double sigma) {
    if (sigma <= 0) return;
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::vector<float> tmp(a.size());
    auto pass = [&](int radius, bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        const std::size_t step = horizontal ? 1 : static_cast<std::size_t>(w);
        const float scale = 1.0f / static_cast<float>(2 * radius + 1);
        for (int l = 0; l < lines; ++l) {
            const std::size_t base = horizontal ? static_cast<std::size_t>(l) * w : static_cast<std::size_t>(l);
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                if (k >= 0 && k < n) sum += a[base + k * step];
            for (int i = 0; i < n; ++i) {
                tmp[base + i * step] = static_cast<float>(sum) * scale;
                const int add = i + radius + 1, drop = i - radius;
                if (add < n) sum += a[base + add * step];
                if (drop >= 0) sum -= a[base + drop * step];
            }
        }
        a.swap(tmp);
    };
    for (int i = 0; i < 3; ++i) {
        const int radius = ((i < m ? lower : upper) - 1) / 2;
        if (radius <= 0) continue;
        pass(radius, true);
        pass(radius, false);
    }
}

// The text's shadow: its coverage in the text colour's alpha, offset,
// blurred and painted in the shadow colour.
void drawTextShadow(cairo_t* cr, const PangoTextLayout& layout, std::size_t count, double dy, int w, int h,
                    const TextShadow& shadow, const ColorValue& textColor) {
    std::optional<CairoCanvas> mask = CairoCanvas::make(w, h, CAIRO_FORMAT_A8);
    if (!mask) return;
    cairo_set_source_rgba(mask->cr(), 0, 0, 0, textColor.a);
    cairo_translate(mask->cr(), shadow.offsetX, shadow.offsetY);
    addVisibleLines(mask->cr(), layout, count, dy, false);
    cairo_surface_flush(mask->surface());
    const double sigma = std::isfinite(shadow.blurRadius) && shadow.blurRadius > 0 ? shadow.blurRadius / 2.0 : 0;
    unsigned char* data = cairo_image_surface_get_data(mask->surface());
    const int stride = cairo_image_surface_get_stride(mask->surface());
    if (sigma > 0) {
        std::vector<float> alpha(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y) * w + x] = data[y * stride + x];
        blurAlpha(alpha, w, h, std::min(sigma, 1000.0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data[y * stride + x] = static_cast<unsigned char>(
                    std::clamp(std::lround(alpha[static_cast<std::size_t>(y) * w + x]), 0L, 255L));
        cairo_surface_mark_dirty(mask->surface());
    }
    setSourceColor(cr, shadow.color);
    cairo_mask_surface(cr, mask->surface(), 0, 0);
}

double usableFontSize(double size) {
    if (!std::isfinite(size) || size <= 0) return defaultFontSize;
    return std::min(size, maxFontSize);
}

} // namespace

ResolvedFont DesignEngine::resolveFont(const std::string& family, FontWeight weight, FontStyle style,
                                       double size) const {
    ResolvedFont font;
    font.requestedFamily = family;
    font.weight = fontWeightValue(weight);
    font.italic = style == FontStyle::italic;
    font.size = usableFontSize(size);
    // Upright and italic requests both try the family itself first; the
    // family's own italic face or fontconfig's slanted form serves italics.
    // A family that is not installed falls to the system family.
    if (FontRegistry::isFamilyInstalled(family)) {
        font.family = FontRegistry::installedFamilyFor(family);
        font.familyFound = true;
    } else {
        font.family = std::string(FontRegistry::systemFamily);
        font.familyFound = false;
    }
    return font;
}

TextAttributes DesignEngine::textAttributes(const TextContent& text) const {
    TextAttributes a;
    a.font = resolveFont(text.fontFamily, text.fontWeight, text.fontStyle, text.fontSize);
    a.color = drawableColor(text.color);
    a.alignment = text.alignment;
    a.lineHeightMultiple = std::isfinite(text.lineSpacing) ? text.lineSpacing : 1;
    if (text.letterSpacing != 0 && std::isfinite(text.letterSpacing))
        a.kern = std::clamp(static_cast<double>(text.letterSpacing), -10000.0, 10000.0);
    return a;
}

TextLayoutSummary DesignEngine::layoutText(const TextContent& text, double width, double height) const {
    if (text.text.empty() || !(width > 0)) return {};
    const std::string clean = sanitizeUtf8(text.text);
    const auto glyphs = FontRegistry::lockGlyphs();
    const TextAttributes attrs = textAttributes(text);
    const double h = std::isnan(height) ? 0 : height;
    {
        const PangoTextLayout scaled(attrs, clean, width, true);
        if (!scaled.nearAnEdge(width, h)) return scaled.summary(h);
    }
    const PangoTextLayout exact(attrs, clean, width);
    return exact.summary(h);
}

TextSize DesignEngine::measureText(const TextContent& text, double width) const {
    if (text.text.empty() || !(width > 0)) return {};
    return layoutText(text, width, std::numeric_limits<double>::max()).suggestedSize;
}

namespace {

// A text laid out for its frame as drawTextLayer draws it: the bitmap size,
// the vertical offset of the first line, the layout at the bitmap width and
// the lines that show. When lines are dropped, the last one shown is laid
// out again ending in an ellipsis, so a cut reads as a cut.
class PlacedText {
public:
    // `scaled`: measured at the layout size (for where lines go, not for drawing).
    PlacedText(const TextContent& text, double frameWidth, double frameHeight, bool scaled = false)
        : attrs_(DesignEngine().textAttributes(text)), clean_(sanitizeUtf8(text.text)), scaled_(scaled) {
        if (text.text.empty() || !std::isfinite(frameWidth) || !std::isfinite(frameHeight)) return;
        TextSize suggested;
        if (frameWidth > 0) {
            atFrame_.emplace(attrs_, clean_, frameWidth, scaled_);
            suggested = atFrame_->summary(frameHeight).suggestedSize;
        }
        const auto W = boundedPixelCount(std::ceil(std::max(frameWidth, suggested.width)));
        const auto H = boundedPixelCount(std::ceil(std::max(frameHeight, suggested.height)));
        if (!W || !H || *W < 1 || *H < 1) return;
        width_ = static_cast<int>(*W);
        height_ = static_cast<int>(*H);
        const double Hd = static_cast<double>(*H);
        switch (text.verticalAlignment.value_or(TextVerticalAlignment::top)) {
        case TextVerticalAlignment::top: offset_ = 0; break;
        case TextVerticalAlignment::middle: offset_ = std::floor(std::max(Hd - suggested.height, 0.0) / 2); break;
        case TextVerticalAlignment::bottom: offset_ = std::max(Hd - suggested.height, 0.0); break;
        }
        // The text frame is the whole image width and the height below the
        // offset. A whole-pixel frame width is already the image width.
        if (!atFrame_ || static_cast<double>(*W) != frameWidth) atImage_.emplace(attrs_, clean_, static_cast<double>(*W), scaled_);
        visible_ = layout().summary(Hd - offset_).visibleLines;
        if (visible_ > 0 && visible_ < layout().lines().size()) ellipsize(static_cast<double>(*W), Hd - offset_);
    }

    bool drawable() const { return width_ > 0 && height_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    double offset() const { return offset_; }
    std::size_t visible() const { return visible_; }
    const TextAttributes& attributes() const { return attrs_; }
    const PangoTextLayout& layout() const {
        if (cut_) return *cut_;
        return atImage_ ? *atImage_ : *atFrame_;
    }

private:
    // The shown text up to the end of its last shown line, then "…",
    // dropping characters before the ellipsis until it takes no more lines.
    void ellipsize(double width, double height) {
        const PangoTextLayout& full = layout();
        const TextLine& last = full.lines()[visible_ - 1];
        std::string kept = clean_.substr(0, last.startByte + last.byteLength);
        constexpr int maxTries = 64;
        for (int i = 0; i < maxTries && !kept.empty(); ++i) {
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\n' || kept.back() == '\t')) kept.pop_back();
            if (kept.empty()) break;
            auto candidate = std::make_unique<PangoTextLayout>(attrs_, kept + "\u2026", width, scaled_);
            if (candidate->lines().size() <= visible_ && candidate->summary(height).visibleLines == candidate->lines().size()) {
                cut_ = std::move(candidate);
                visible_ = cut_->lines().size();
                return;
            }
            const char* end = kept.data() + kept.size();
            kept.resize(static_cast<std::size_t>(g_utf8_find_prev_char(kept.data(), end) - kept.data()));
        }
    }

    TextAttributes attrs_;
    std::string clean_;
    std::optional<PangoTextLayout> atFrame_;
    std::optional<PangoTextLayout> atImage_;
    std::unique_ptr<PangoTextLayout> cut_;
    bool scaled_ = false;
    int width_ = 0;
    int height_ = 0;
    double offset_ = 0;
    std::size_t visible_ = 0;
};

} // namespace

std::optional<Bitmap> DesignEngine::drawTextLayer(const TextContent& text, double frameWidth,
                                                  double frameHeight) const {
    if (text.text.empty()) return std::nullopt;
    if (!std::isfinite(frameWidth) || !std::isfinite(frameHeight)) return std::nullopt;
    const auto glyphs = FontRegistry::lockGlyphs();
    const PlacedText placed(text, frameWidth, frameHeight);
    if (!placed.drawable()) return std::nullopt;
    std::optional<CairoCanvas> canvas = CairoCanvas::make(placed.width(), placed.height());
    if (!canvas) return std::nullopt;

    const PangoTextLayout& layout = placed.layout();
    const std::size_t visible = placed.visible();
    const double d = placed.offset();
    const TextAttributes& attrs = placed.attributes();
    cairo_t* cr = canvas->cr();

    const TextShadow& shadow = text.effects.shadow;
    if (shadow.blurRadius > 0 || shadow.offsetX != 0 || shadow.offsetY != 0) {
        if (std::isfinite(shadow.offsetX) && std::isfinite(shadow.offsetY))
            drawTextShadow(cr, layout, visible, d, canvas->width(), canvas->height(), shadow, attrs.color);
        setSourceColor(cr, attrs.color);
        addVisibleLines(cr, layout, visible, d, false);
    }
    const TextStroke& stroke = text.effects.stroke;
    if (stroke.width > 0 && std::isfinite(stroke.width)) {
        cairo_save(cr);
        cairo_new_path(cr);
        addVisibleLines(cr, layout, visible, d, true);
        setSourceColor(cr, stroke.color);
        cairo_set_line_width(cr, stroke.width);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    setSourceColor(cr, attrs.color);
    addVisibleLines(cr, layout, visible, d, false);
    return canvas->snapshot();
}

std::vector<TextInkBox> DesignEngine::drawnInk(const TextContent& text, double frameWidth, double frameHeight) const {
    std::vector<TextInkBox> boxes;
    if (text.text.empty() || !std::isfinite(frameWidth) || !std::isfinite(frameHeight)) return boxes;
    const auto glyphs = FontRegistry::lockGlyphs();
    // Where the lines go is measured; a few thousandths of a pixel do not
    // matter to what the ink overlaps.
    const PlacedText placed(text, frameWidth, frameHeight, true);
    if (!placed.drawable()) return boxes;
    // The compositor shows the bitmap's top-left part at the frame's size.
    const double clipW = std::min(frameWidth, static_cast<double>(placed.width()));
    const double clipH = std::min(frameHeight, static_cast<double>(placed.height()));
    const PangoTextLayout& layout = placed.layout();
    for (std::size_t i = 0; i < placed.visible(); ++i) {
        const TextLine& line = layout.lines()[i];
        const PangoRectangle ink = layout.lineInk(i);
        if (ink.width <= 0 || ink.height <= 0) continue;
        const double k = layout.scale();
        TextInkBox box;
        box.left = std::max(0.0, line.x + k * pangoToPixels(ink.x));
        box.right = std::min(clipW, line.x + k * pangoToPixels(ink.x + ink.width));
        box.top = std::max(0.0, placed.offset() + line.baseline + k * pangoToPixels(ink.y));
        box.bottom = std::min(clipH, placed.offset() + line.baseline + k * pangoToPixels(ink.y + ink.height));
        if (box.right > box.left && box.bottom > box.top) boxes.push_back(box);
    }
    return boxes;
}

} // namespace corvane
