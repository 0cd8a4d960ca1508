// The design checks: lint_design names what would make a design fail as a
// social-media asset, score_design sums it up as one number.
#include "tools/ReviewTools.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "base/WebAddress.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ColorValue.hpp"
#include "render/SafeArea.hpp"
#include "render/TextFitting.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/TemplateTheme.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace corvane {

namespace {

// The pictures of a document's top-level layers, placed once per call: the
// background under a top-level layer is those below it stacked, which is
// what a render of the cut document gives, without drawing every layer
// again for every text layer.
struct PlacedDocument {
    // Set before the first attempt and kept after it, so a document whose pictures cannot be
    // placed is tried once per call and not again for each text layer. With this true and pictures
    // empty, backgroundUnder answers nothing and its callers fall back to the heuristic colour.
    bool tried = false;
    std::optional<DocumentPictures> pictures;
};

// A lint run and the score's statistics live for one call and pass by
// reference through the tree walk.
struct LintRun {
    PlacedDocument placed;
    // Counts groups as well as the layers inside them, and hidden layers too.
    std::int64_t layerCount = 0;
    // Findings per category. A category that was never reported has no entry, and reading it
    // through operator[] yields 0, which both the summary line and the score rely on.
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> issues;
    bool logoPresent = false;
    bool urlPresent = false;
};

// Sums over the text layers of the whole tree. The area is a plain sum of frame sizes, so two
// overlapping frames count twice and the total can exceed the canvas.
struct ScoreStats {
    PlacedDocument placed;
    std::int64_t textLayers = 0;
    double area = 0;
    std::int64_t overflowing = 0;
    // The highest ratio contrastRatio can give, white on black: (1 + 0.05) / (0 + 0.05) = 21.
    // Starting there lets the first text layer replace it through std::min.
    double minimumContrast = 21;
    std::int64_t outsideSafeArea = 0;
};

// A frame as a rectangle with its sides in order (a negative width or height
// spans to the left or upward); rotation and flips play no part here.
Rect frameRect(const LayerTransform& t) {
    // With x = 100 and width = -40 the sides come out as 60 and 100. Without this ordering the
    // containment and intersection tests would see an inverted rectangle.
    return Rect{std::min(t.x, t.x + t.width), std::min(t.y, t.y + t.height), std::max(t.x, t.x + t.width),
                std::max(t.y, t.y + t.height)};
}

// An empty rectangle counts as 0, so frames that do not meet never contribute a product of two
// negative sides.
double area(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

// Shared edges count as inside: a frame that ends exactly on the border of the safe area passes.
bool contains(const Rect& outer, const Rect& inner) {
    return outer.minX <= inner.minX && inner.maxX <= outer.maxX && outer.minY <= inner.minY &&
           inner.maxY <= outer.maxY;
}

Rect safeRect(const SafeArea& safe) { return Rect::fromXYWH(safe.x, safe.y, safe.width, safe.height); }

// A number with `decimals` decimals, rounded as printf rounds, whatever the
// process locale.
std::string fixed(double value, int decimals) {
    // Room for any ratio, pixel size or percentage printed here. A value with too many digits
    // makes to_chars report an error instead of writing past the end, and the result is then "0".
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals);
    if (error != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

// The contrast ratio as WCAG defines it, from 1 for equal luminance to 21. The lighter colour is
// always the numerator, so the order of the arguments does not matter, and the added 0.05 keeps
// the divisor above zero for black. Alpha is ignored.
double contrastRatio(const ColorValue& a, const ColorValue& b) {
    const double l1 = relativeLuminance(a.r, a.g, a.b), l2 = relativeLuminance(b.r, b.g, b.b);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

std::string hexOf(const ColorValue& c) { return hexColorString(c.r, c.g, c.b); }

// Builds the name a finding starts with: the path of enclosing groups, the quoted layer name and
// the first eight characters of the id in upper case. An id shorter than eight characters is used
// whole.
std::string labelOf(const std::string& prefix, const Layer& layer) {
    std::string id = layer.id.substr(0, 8);
    // The cast to unsigned char is required, because toupper is undefined for negative values and
    // a plain char may be signed.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefix + "\"" + layer.name + "\" (" + id + ")";
}

constexpr double kSmallestReadableText = 12;
constexpr double kReferenceCanvasWidth = 1080;

// The lint findings that make text hard or impossible to read.
constexpr const char* kReadabilityFindings[] = {"overflow", "overlap", "lowContrast", "offCanvas", "readability"};

// Rounded half away from zero, then held to 0 ... 100.
std::int64_t scorePoints(double value) {
    // NaN passes through round and clamp unchanged, and converting it to an integer is undefined,
    // so it is turned into 0 first. Infinities need no such care, since the clamp brings them to 0
    // or 100.
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(value), 0.0, 100.0));
}

} // namespace

// The one place where a finding is recorded. Raising the count and storing the text together keeps
// the summary in step with the numbered list.
static void addLintIssue(LintRun& run, const std::string& category, std::string text) {
    ++run.counts[category];
    run.issues.push_back(std::move(text));
}

// The tree drawn before layer `id`, and whether it was found.
static std::pair<LayerList, bool> layersBelow(const LayerList& layers, const std::string& id) {
    // List order is drawing order, with the bottom layer first. For [A, G[B, C], D] and the id of
    // C the result is [A, G[B]]: the group stays, cut down to what comes before C, and D is
    // dropped. When the id is nowhere in the tree, the result is a full copy with false.
    LayerList below;
    for (const Layer& layer : layers) {
        if (layer.id == id) return {std::move(below), true};
        if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            auto [inner, found] = layersBelow(*children, id);
            if (found) {
                // The group is copied whole before its content is replaced, so its own properties
                // still apply to the children that remain when the cut document is rendered.
                Layer cut = layer;
                cut.content = std::move(inner);
                below.push_back(std::move(cut));
                return {std::move(below), true};
            }
        }
        below.push_back(layer);
    }
    return {std::move(below), false};
}

// The mean colour of what is drawn below `layer` inside `frame`; nothing
// when it cannot be rendered (the render budget included).
static std::optional<ColorValue> sampleBackgroundColor(ToolContext& context, const Layer& layer,
                                                       const ProjectBundleIO::Contents& contents,
                                                       const LayerTransform& frame) {
    // Written as a negated >= so that a NaN size is refused together with frames under one pixel
    // wide or high; std::abs admits frames with a negative size.
    if (!(std::abs(frame.width) >= 1) || !(std::abs(frame.height) >= 1)) return std::nullopt;
    auto [below, found] = layersBelow(contents.project.layers, layer.id);
    if (!found) return std::nullopt;
    try {
        ProjectBundleIO::Contents cut;
        // The cut is made on a copy, so the document being checked keeps its layers. Canvas and
        // assets carry over unchanged, which keeps the frame's coordinates valid in the cut
        // document.
        cut.project = contents.project;
        cut.project.layers = std::move(below);
        cut.assetPayloads = contents.assetPayloads;
        // A recipe: only the pixels the average reads are computed.
        return averageColorUnder(context.renderComposite(cut), frame,
                                 static_cast<double>(contents.project.canvas.height));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The background of `layer` for the checks: for a top-level layer, the
// pictures below it stacked (placed once for the whole call); for a layer
// inside a group, the cut document rendered.
std::optional<ColorValue> backgroundUnder(ToolContext& context, PlacedDocument& placed, const Layer& layer,
                                          const ProjectBundleIO::Contents& contents) {
    const LayerList& top = contents.project.layers;
    // The position in the list is also the number of top-level layers beneath this one, which is
    // why it can be handed to averageColorBelow as it stands.
    std::size_t index = 0;
    while (index < top.size() && top[index].id != layer.id) ++index;
    // Running off the end means the layer sits inside a group. The pictures placed per top-level
    // layer cannot separate it from the rest of its group, so this case takes the slower route of
    // rendering a cut document for the single layer.
    if (index == top.size()) return sampleBackgroundColor(context, layer, contents, layer.transform);
    // Tested before placing anything, so a document whose text frames are all under a pixel never
    // pays for the pictures.
    if (!(std::abs(layer.transform.width) >= 1) || !(std::abs(layer.transform.height) >= 1)) return std::nullopt;
    try {
        if (!placed.tried) {
            // Must come before the call: if renderPictures throws, the flag is already set and the
            // next text layer does not repeat the failing work.
            placed.tried = true;
            placed.pictures = context.renderPictures(contents);
        }
        if (!placed.pictures) return std::nullopt;
        return averageColorBelow(*placed.pictures, index, layer.transform, contents.project.canvas);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

static ColorValue heuristicBackgroundColor(const Layer& layer, const LayerList& siblings,
                                           const ProjectBundleIO::Contents& contents, const LayerTransform& frame) {
    ColorValue color = contents.project.canvas.backgroundColor;
    const Rect text = frameRect(frame);
    // Stops at the layer itself, since what follows it is drawn above. Each match overwrites the
    // previous one, so the topmost shape wins.
    auto walk = [&](const LayerList& list) {
        for (const Layer& other : list) {
            if (other.id == layer.id) return;
            const auto* shape = std::get_if<ShapeContent>(&other.content);
            if (other.visible && shape && shape->fillColor && shape->fillColor->a > 0.9f &&
                contains(frameRect(other.transform), text))
                color = *shape->fillColor;
        }
    };
    walk(contents.project.layers);
    walk(siblings);
    return color;
}

// Checks one list of siblings and recurses into groups with the same run. Findings follow the tree
// order, and the overlaps within a list are appended after the findings of its layers.
static void lintLayers(ToolContext& context, const LayerList& layers, const std::string& prefix, LintRun& run,
                       const ProjectBundleIO::Contents& contents, const Rect& canvas, const SafeArea& safe) {
    const Rect safeArea = safeRect(safe);
    for (const Layer& layer : layers) {
        ++run.layerCount;
        const std::string label = labelOf(prefix, layer);
        const Rect frame = frameRect(layer.transform);

        // Taken from the raw sizes, with the sign removed. A frame of zero area is skipped below,
        // which also avoids dividing by zero. A 100 x 100 frame with a 25 px strip on the canvas
        // has a share of 0.25, under 0.3, and is reported.
        const double frameArea = std::abs(layer.transform.width) * std::abs(layer.transform.height);
        if (layer.visible && frameArea > 0) {
            const Rect onCanvas = frame.intersected(canvas);
            if (onCanvas.isEmpty() || area(onCanvas) / frameArea < 0.3)
                addLintIssue(run, "offCanvas", label + ": more than 70% off-canvas");
        }

        if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            lintLayers(context, *children, prefix + layer.name + " > ", run, contents, canvas, safe);
        } else if (const auto* text = std::get_if<TextContent>(&layer.content)) {
            if (!TemplateInstantiator::textFits(*text, layer.transform.width, layer.transform.height))
                addLintIssue(run, "overflow", label + ": text overflows its frame \u2014 lines are dropped (see measure_text)");

            const std::optional<ColorValue> sampled = backgroundUnder(context, run.placed, layer, contents);
            const ColorValue background =
                sampled ? *sampled : heuristicBackgroundColor(layer, layers, contents, layer.transform);
            const double ratio = contrastRatio(text->color, background);
            // Exactly 3.0 passes. A ratio of 2.5 is reported as low contrast; below 1.6 the
            // message switches to "INVISIBLE" and names both colours. The message also says
            // whether the background was sampled or assumed, so the reader can judge how far to
            // rely on it.
            if (ratio < 3.0) {
                const std::string source = sampled ? "sampled " + hexOf(background) + " under the frame" : "heuristic";
                const std::string message =
                    ratio < 1.6 ? "text is effectively INVISIBLE \u2014 contrast " + fixed(ratio, 1) + ":1 (" +
                                      hexOf(text->color) + " on " + hexOf(background) + ")"
                                : "low text contrast " + fixed(ratio, 1) + ":1";
                addLintIssue(run, "lowContrast", label + ": " + message + " \u2014 " + source + "; aim for 4.5:1");
            }

            if (mentionsWebAddress(text->text)) run.urlPresent = true;

            // 12 px is the smallest text that reads on a 1080 px wide post
            // seen on a phone; the bar scales with the canvas.
            const double smallest = kSmallestReadableText * canvas.width() / kReferenceCanvasWidth;
            // On a canvas 1920 px wide the bar is 12 * 1920 / 1080 = 21.3 px, so 20 px text is
            // reported and 22 px passes. Hidden or empty text has nothing to read and is left out.
            if (layer.visible && !text->text.empty() && text->fontSize < smallest)
                addLintIssue(run, "readability",
                             label + ": text is " + fixed(text->fontSize, 1) + " px, too small to read at this canvas "
                                     "width — use at least " + fixed(smallest, 1) + " px (12 px at 1080 px wide)");

            if (layer.visible && !contains(safeArea, frame))
                addLintIssue(run, "safeArea",
                             label + ": text extends outside the safe area for this format \u2014 platform UI "
                                     "(caption bar / action rail) may crop or cover it");
        } else if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
            // A logo is recognised by its layer name alone, in any letter case, and only among
            // image layers. A hidden one still counts as present, but its position is not checked.
            if (lowercased(layer.name).find("logo") != std::string::npos) {
                run.logoPresent = true;
                if (layer.visible && !contains(safeArea, frame))
                    addLintIssue(run, "safeArea",
                                 label + ": logo sits outside the safe area \u2014 move it away from the edge");
            }
            if (image->assetId.empty())
                addLintIssue(run, "emptySlot", label + ": empty image slot \u2014 fill it or remove the layer");
            else if (contents.assetPayloads.find(image->assetId) == contents.assetPayloads.end())
                addLintIssue(run, "emptySlot",
                             label + ": image asset missing its pixels \u2014 the layer renders blank");
        }
    }

    // Only visible text layers of the same list are compared with each other; text in a group is
    // never paired with text outside it.
    std::vector<const Layer*> texts;
    for (const Layer& layer : layers)
        if (layer.visible && std::holds_alternative<TextContent>(layer.content)) texts.push_back(&layer);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const Rect a = frameRect(texts[i]->transform), b = frameRect(texts[j]->transform);
            const Rect overlap = a.intersected(b);
            if (overlap.isEmpty()) continue;
            // Measured against the smaller frame, so a small caption lost under a large headline
            // is noticed. If a 200 x 50 caption shares 100 x 50 px with a 1000 x 200 headline,
            // that is 50% of the caption but only 2.5% of the headline.
            const double smaller = std::min(area(a), area(b));
            if (smaller > 0 && area(overlap) / smaller > 0.2)
                addLintIssue(run, "overlap",
                             "\"" + texts[i]->name + "\" and \"" + texts[j]->name + "\": text layers overlap (" +
                                 fixed(area(overlap) / smaller * 100, 0) + "% of the smaller) \u2014 likely collision");
        }
    }
}

ContentList handleLintDesign(ToolContext& context, const Json& arguments) {
    const OpenedDocument opened = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const ProjectBundleIO::Contents& contents = opened.contents;
    const double width = static_cast<double>(contents.project.canvas.width),
                 height = static_cast<double>(contents.project.canvas.height);
    LintRun run;
    lintLayers(context, contents.project.layers, "", run, contents, Rect::fromXYWH(0, 0, width, height),
               safeAreaRect(width, height));

    std::string text;
    if (run.issues.empty()) text = "No issues found.";
    for (std::size_t i = 0; i < run.issues.size(); ++i)
        text += (i ? "\n" : "") + std::to_string(i + 1) + ". " + run.issues[i];
    text += "\n\nSummary: " + std::to_string(run.layerCount) + " layers checked \u00B7 ";
    // Fixes the order of the summary and prints categories without findings as 0. A category
    // passed to addLintIssue but absent here would appear in the list and be left out of the
    // counts.
    const char* categories[] = {"offCanvas", "overflow", "lowContrast", "emptySlot", "overlap", "safeArea", "readability"};
    for (std::size_t i = 0; i < std::size(categories); ++i)
        text += (i ? " " : "") + std::string(categories[i]) + "=" + std::to_string(run.counts[categories[i]]);
    text += std::string(" \u00B7 logo=") + (run.logoPresent ? "present" : "absent") +
            " \u00B7 url=" + (run.urlPresent ? "present" : "absent");
    return textContent(std::move(text));
}

// Gathers the figures behind the density, contrast and safe-area parts of the score. Groups
// contribute only through their children, and layers other than text are passed over.
static void scoreLayers(ToolContext& context, const LayerList& layers, ScoreStats& stats,
                        const ProjectBundleIO::Contents& contents, const SafeArea& safe) {
    for (const Layer& layer : layers) {
        if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            scoreLayers(context, *children, stats, contents, safe);
            continue;
        }
        const auto* text = std::get_if<TextContent>(&layer.content);
        if (!text) continue;
        stats.textLayers += 1;
        stats.area += std::abs(layer.transform.width) * std::abs(layer.transform.height);
        if (!TemplateInstantiator::textFits(*text, layer.transform.width, layer.transform.height))
            stats.overflowing += 1;
        const std::optional<ColorValue> sampled = backgroundUnder(context, stats.placed, layer, contents);
        const ColorValue background =
            sampled ? *sampled : heuristicBackgroundColor(layer, layers, contents, layer.transform);
        // Keeps the worst ratio, so one poorly contrasting layer decides the whole contrast part,
        // however many others are fine.
        stats.minimumContrast = std::min(stats.minimumContrast, contrastRatio(text->color, background));
        if (!contains(safeRect(safe), frameRect(layer.transform))) stats.outsideSafeArea += 1;
    }
}

static ContentList handleScoreDesign(ToolContext& context, const Json& arguments) {
    const OpenedDocument opened = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const ProjectBundleIO::Contents& contents = opened.contents;
    const double W = static_cast<double>(contents.project.canvas.width),
                 H = static_cast<double>(contents.project.canvas.height);
    // The lint's findings judge readability: text that collides, does not
    // stand out, lies off the canvas, loses lines or is too small to read.
    LintRun lint;
    lintLayers(context, contents.project.layers, "", lint, contents, Rect::fromXYWH(0, 0, W, H), safeAreaRect(W, H));
    // Counts findings, not layers: one text that is both too small and low in contrast adds two.
    std::int64_t findings = 0;
    for (const char* category : kReadabilityFindings) findings += lint.counts[category];

    ScoreStats stats;
    // The flag moves along with the pictures, so a failed placing is not tried again either. This
    // has to follow lintLayers, which fills them, and lint.placed is not read afterwards.
    stats.placed = std::move(lint.placed);  // the pictures the lint placed serve the score too
    scoreLayers(context, contents.project.layers, stats, contents, safeAreaRect(W, H));

    const double t = static_cast<double>(stats.textLayers);
    // Each finding costs 40 points: one leaves 60, two leave 20, three or more give 0. Findings
    // can exist without any text layer, because an image or shape off the canvas counts as well.
    const std::int64_t r =
        stats.textLayers == 0 && findings == 0 ? 100 : scorePoints(100 - 40 * static_cast<double>(findings));
    // Text may cover 35% of the canvas without cost; the remaining 65% maps onto the 100 points.
    // At 60% coverage the excess is 0.25, and 100 - 0.25 / 0.65 * 100 rounds to 62. A canvas
    // without area gives no excess.
    double excess = W * H > 0 ? stats.area / (W * H) - 0.35 : 0;
    if (!(excess > 0)) excess = 0;
    const std::int64_t d = scorePoints(100 - excess / 0.65 * 100);
    // Maps a ratio of 1 to 0 points and 4.5, the value lint_design tells users to aim for, to 100.
    // A worst ratio of 3.0 gives 2 / 3.5, or 57 points.
    const std::int64_t c = stats.textLayers == 0 ? 100 : scorePoints((stats.minimumContrast - 1) / 3.5 * 100);
    // The share of text layers inside the safe area: one of four outside gives 75. The test for
    // zero text layers also keeps t from being a zero divisor.
    const std::int64_t a =
        stats.textLayers == 0 ? 100 : scorePoints(100 - static_cast<double>(stats.outsideSafeArea) / t * 100);
    // The weights add up to 1. With r = 60 and the other three at 100 the sum is 18 + 20 + 30 + 20
    // = 88, which the ceiling below then lowers to 59.
    std::int64_t total = scorePoints(((0.3 * static_cast<double>(r) + 0.2 * static_cast<double>(d)) +
                                      0.3 * static_cast<double>(c)) +
                                     0.2 * static_cast<double>(a));
    // Readability weighs too little in the sum for one unreadable line to
    // show: a design with any such finding is held below 60.
    constexpr std::int64_t kUnreadableCeiling = 59;
    if (findings > 0) total = std::min(total, kUnreadableCeiling);
    return textContent("Score " + std::to_string(total) + "/100 \u2014 readability " + std::to_string(r) +
                       ", textDensity " + std::to_string(d) + ", contrast " + std::to_string(c) + ", safeArea " +
                       std::to_string(a) + " (" + std::to_string(stats.textLayers) + " text layers, " +
                       std::to_string(stats.overflowing) + " overflowing). Run lint_design for specifics.");
}

namespace catalog {

// Binds each handler to its tool name, description and argument schema. Both tools require
// "document", the argument that openDocument reads.
std::vector<ToolDefinition> reviewToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleLintDesign,
        "lint_design",
        "Design QA: flags text overflow, layers mostly off-canvas, empty image slots, low text/background contrast, "
        "overlapping text layers (collisions), and text/logo outside the format's safe area (Reels/Shorts caption + "
        "action zones), then a Summary line with per-category counts and logo/URL presence. Run before exporting.",
        {{"document", f.document}}, {"document"}));

    tools.push_back(toolDefinition(handleScoreDesign,
        "score_design",
        "Design quality score 0–100 with sub-scores (readability, text density, contrast, safe area) — gate export on "
        "quality. Use lint_design for the specific issues behind a low score.",
        {{"document", f.document}}, {"document"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
