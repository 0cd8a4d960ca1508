/*
 * Works out what applying a kit needs to know about a document's layers and where a logo fits.
 * documentRoleTable matches layer names against template tables, textInkBoxes lays text out to
 * find the area each line covers, and placeLogo searches for a frame that misses such boxes. The
 * functions share no state; the boxes and the canvas sizes given to placeLogo must be in the same
 * canvas pixels.
 */
#include "brand/BrandKitFitting.hpp"

#include "render/DesignEngine.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane {

namespace {

// With scale steps of 0.1 this gives five sizes, so placeLogo tries at most 5 sizes x 2 directions
// x 25 positions = 250 frames.
constexpr double kSmallestLogoScale = 0.6;
constexpr int kSlideSteps = 24;

bool isRight(const std::string& position) { return position == "top_right" || position == "bottom_right"; }
bool isBottom(const std::string& position) { return position == "bottom_left" || position == "bottom_right"; }

// Growing the logo frame once has the same effect as growing every text box. A 100 x 50 frame at
// (40, 40) with clearance 20 is tested as 140 x 90 at (20, 20).
const TextBox* firstOverlap(const CanvasBox& frame, const std::vector<TextBox>& text, double clearance) {
    const CanvasBox grown{frame.x - clearance, frame.y - clearance, frame.width + 2 * clearance,
                          frame.height + 2 * clearance};
    for (const TextBox& box : text)
        if (grown.intersects(box.box)) return &box;
    return nullptr;
}

} // namespace

// The comparisons are strict, so boxes that merely share an edge do not intersect.
bool CanvasBox::intersects(const CanvasBox& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
}

std::optional<PaletteRoleTable> documentRoleTable(const std::vector<Layer>& layers) {
    std::set<std::string> names;
    for (const Layer& layer : layers) names.insert(layer.name);
    std::optional<std::string> best;
    std::size_t bestCount = 0;
    for (const PaletteRoleRows* rows : {&builtInPaletteRoles(), &asoPaletteRoles(), &weeklyCarouselPaletteRoles()}) {
        for (const auto& [templateId, row] : *rows) {
            // Only a longer row can replace the best one, so a tie keeps the earlier template, and
            // an empty row, which would match any document, is skipped.
            if (row.size() <= bestCount) continue;
            const bool all = std::all_of(row.begin(), row.end(), [&](const auto& entry) { return names.count(entry.first); });
            if (all) {
                best = templateId;
                bestCount = row.size();
            }
        }
    }
    if (!best) return std::nullopt;
    return paletteRoleTable(*best);
}

std::vector<TextBox> textInkBoxes(const std::vector<Layer>& layers) {
    std::vector<TextBox> boxes;
    const DesignEngine engine;
    for (const Layer& layer : layers) {
        const auto* text = std::get_if<TextContent>(&layer.content);
        if (!text || !layer.visible || text->text.empty()) continue;
        const LayerTransform& t = layer.transform;
        // Written as a negated comparison so that a NaN size is skipped too.
        if (!(t.width >= 1) || !(t.height >= 1)) continue;
        const TextLayoutSummary layout = engine.layoutText(*text, std::ceil(t.width), std::ceil(t.height));
        double offset = 0;
        // Text taller than its frame has no spare room and starts at the top. In a frame 100 high,
        // text 61 high leaves 39: middle alignment shifts it by 19, bottom by 39.
        const double spare = std::max(std::ceil(t.height) - layout.suggestedSize.height, 0.0);
        switch (text->verticalAlignment.value_or(TextVerticalAlignment::top)) {
        case TextVerticalAlignment::top: offset = 0; break;
        case TextVerticalAlignment::middle: offset = std::floor(spare / 2); break;
        case TextVerticalAlignment::bottom: offset = spare; break;
        }
        for (std::size_t i = 0; i < layout.visibleLines && i < layout.lines.size(); ++i) {
            const TextLine& line = layout.lines[i];
            if (!(line.width > 0)) continue;
            boxes.push_back({layer.name, {t.x + line.x, t.y + offset + line.top, line.width, line.height}});
        }
    }
    return boxes;
}

LogoPlacement placeLogo(double width, double height, const std::string& position, double canvasWidth,
                        double canvasHeight, const SafeArea& safe, double margin, const std::vector<TextBox>& text) {
    // On each side the stricter limit wins: a margin of 40 with a safe area starting at 60 gives a
    // left limit of 60.
    const double left = std::max(margin, safe.x), top = std::max(margin, safe.y);
    const double right = std::min(canvasWidth - margin, safe.x + safe.width);
    const double bottom = std::min(canvasHeight - margin, safe.y + safe.height);
    const double clearance = margin / 2;
    const auto at = [&](double scale, double slide, bool alongSide) {
        const double w = width * scale, h = height * scale;
        // The corner's own edges stay fixed while the logo shrinks, because right and bottom
        // positions are computed from the scaled size.
        CanvasBox frame{isRight(position) ? right - w : left, isBottom(position) ? bottom - h : top, w, h};
        // Along the top or bottom edge towards the middle, else down or up the side.
        if (alongSide) frame.y += isBottom(position) ? -slide : slide;
        else frame.x += isRight(position) ? -slide : slide;
        return frame;
    };
    // Both directions are tried at one size before the next smaller one, so sliding is preferred
    // to shrinking. Repeated subtraction of 0.1 drifts slightly, and the 1e-9 keeps the 0.6 step
    // from being lost to it.
    for (double scale = 1; scale >= kSmallestLogoScale - 1e-9; scale -= 0.1) {
        for (const bool alongSide : {false, true}) {
            // No further than the middle of the safe area, so it keeps to its corner's half.
            const double reach = alongSide ? (bottom - top) / 2 - height * scale : (right - left) / 2 - width * scale;
            for (int step = 0; step <= kSlideSteps; ++step) {
                // With limits 40 and 1040 and a logo 200 wide, reach is 500 - 200 = 300, so each
                // step moves it 12.5 pixels.
                const double slide = step == 0 ? 0 : std::max(0.0, reach) * step / kSlideSteps;
                if (step > 0 && !(reach > 0)) break;
                const CanvasBox frame = at(scale, slide, alongSide);
                if (!firstOverlap(frame, text, clearance)) return {frame, true, scale, {}};
            }
        }
    }
    // This is the same frame the search tried first, so some text is known to cover it; the second
    // test finds out which.
    const CanvasBox corner = at(1, 0, false);
    const TextBox* covered = firstOverlap(corner, text, clearance);
    return {corner, covered == nullptr, 1, covered ? covered->layerName : std::string()};
}

} // namespace corvane
