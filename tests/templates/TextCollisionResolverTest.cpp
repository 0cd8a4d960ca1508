/*
 * Fills templates through TemplateInstantiator and checks where the text ends up: its font size,
 * its position and the collisions listed in textFit. Most tests follow one path: a TemplateFill
 * goes in, the instance's layers come out, inkOf turns them into boxes on the canvas, and
 * inksOverlap compares those boxes with each other or with what the report says. The last two
 * tests fill no template and ask the layout and drawing engine directly about word breaks and cut
 * lines. Sizes and boxes depend on the fonts, so these are registered for the whole suite before
 * the first test runs.
 */
#include "templates/TextCollisionResolver.hpp"
#include "TemplateTestSupport.hpp"
#include "render/DesignEngine.hpp"
#include "render/RenderTestSupport.hpp"
#include "render/TextFitting.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace corvane;
using namespace corvane::test;

namespace {

class TextCollisionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestFonts(); }
};

// Edges instead of origin and size, so the shared width of two boxes is the smaller right edge
// minus the larger left one, and the shared height works the same way.
struct InkBox {
    double left, top, right, bottom;
};

// The drawn lines of a text layer on the canvas, measured independently of
// the resolver through the drawing engine.
std::vector<InkBox> inkOf(const Layer& layer) {
    std::vector<InkBox> out;
    const auto* text = std::get_if<TextContent>(&layer.content);
    // A rotated layer gives no boxes, because the offsets below are simply added to x and y and
    // would be wrong under rotation. An empty result makes inksOverlap answer false, so such
    // layers drop out of the comparisons.
    if (text == nullptr || !layer.visible || layer.transform.rotation != 0) return out;
    const LayerTransform& t = layer.transform;
    // The boxes come back relative to the layer's frame, so the frame's origin is added: a line
    // starting at 5 in a layer at x 40 starts at 45 on the canvas.
    for (const TextInkBox& b : DesignEngine().drawnInk(*text, t.width, t.height))
        out.push_back({t.x + b.left, t.y + b.top, t.x + b.right, t.y + b.bottom});
    return out;
}

// Two boxes overlap only if they share more than 0.5 px on both axes, which leaves out touching
// edges and rounding. Spans of 0 to 100 and 99.7 to 200 share 0.3 px and count as clear; 0 to 100
// and 99 to 200 share 1 px and count, provided the other axis does too. Boxes that lie apart give
// a negative value.
bool inksOverlap(const std::vector<InkBox>& a, const std::vector<InkBox>& b) {
    for (const InkBox& x : a)
        for (const InkBox& y : b)
            if (std::min(x.right, y.right) - std::max(x.left, y.left) > 0.5 &&
                std::min(x.bottom, y.bottom) - std::max(x.top, y.top) > 0.5)
                return true;
    return false;
}

// The result points at an element of the range that TemplateLibrary::all() gives, so it relies on
// that range outliving the call. An unknown id gives null, which the caller has to check.
const Template* builtin(const std::string& id) {
    for (const Template& t : TemplateLibrary::all())
        if (t.id == id) return &t;
    return nullptr;
}

// The fill an agent would send: canonical field names resolved to layers.
TemplateFill fillOf(const Template& templ, const std::map<std::string, std::string>& canonical) {
    // The template's own slot names go along with the canonical keys, so the resulting texts are
    // keyed by layer name and can be looked up with layers[i].name later.
    std::set<std::string> names;
    for (const auto& slot : TemplateInstantiator::slots(templ)) names.insert(slot.name);
    TemplateFill fill;
    fill.texts = resolveFillKeys(canonical, templ, names);
    return fill;
}

// Searches the top level only and takes the first match. An unknown name throws, and so does
// std::get when the layer holds no text, so a wrong name ends the test instead of passing
// unnoticed. The reference points into the vector, which must stay alive.
const TextContent& textAt(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& l : layers)
        if (l.name == name) return std::get<TextContent>(l.content);
    throw std::runtime_error("no layer " + name);
}

// Gives the whole layer where textAt gives its text, for checks that need the frame as well. The
// same lifetime rule holds.
const Layer& layerAt(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& l : layers)
        if (l.name == name) return l;
    throw std::runtime_error("no layer " + name);
}

} // namespace

// Every filled template, whatever the copy: two text layers whose drawn lines
// did not overlap in the template either do not overlap after the fill, or
// the report names the pair.
TEST_F(TextCollisionTest, FilledCopyIsNeverDrawnOverOtherTextUnreported) {
    const std::vector<std::string> ids{"discord_banner", "carousel_set",  "facebook_cover", "goal_story",
                                       "launch_story",   "mrr_square",    "now_playing",    "spotify_canvas",
                                       "x_header",       "youtube_banner", "yt_thumb_bold",  "case_study_wide"};
    // The copies vary in length and in where a line may break: the compound and CJK headlines have
    // no space to break at, and the Arabic runs from right to left.
    const struct {
        const char* what;
        std::string headline;
        std::string body;
    } copies[] = {
        {"short", "Sale", "Today"},
        {"typical", "Summer sale: 30% off every plan", "Upgrade before Friday and keep the price for a year"},
        {"long",
         "Everything you need to plan, design and ship a whole season of campaigns without waiting on anyone",
         "Templates, palettes and brand kits in one place, so every asset your team sends out looks like it came "
         "from the same studio, on every platform and at every size"},
        {"compound", "Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtze", "Rindfleischetikettierungs\u00FCberwachung"},
        {"CJK", "\u590F\u5B63\u5927\u4FC3\u9500\uFF1A\u6240\u6709\u5957\u9910\u4E03\u6298\u4F18\u60E0",
         "\u672C\u5468\u5185\u5347\u7EA7\uFF0C\u5168\u5E74\u4EF7\u683C\u4E0D\u53D8"},
        {"Arabic", "\u062A\u062E\u0641\u064A\u0636\u0627\u062A \u0627\u0644\u0635\u064A\u0641: \u062E\u0635\u0645 30% \u0639\u0644\u0649 \u0643\u0644 \u0627\u0644\u062E\u0637\u0637",
         "\u0627\u0634\u062A\u0631\u0643 \u0642\u0628\u0644 \u0627\u0644\u062C\u0645\u0639\u0629 \u0648\u0627\u062D\u062A\u0641\u0638 \u0628\u0627\u0644\u0633\u0639\u0631"},
    };
    for (const std::string& id : ids) {
        const Template* templ = builtin(id);
        // A missing id fails once and the loop goes on; an ASSERT here would end the test and
        // leave the other templates unchecked.
        if (templ == nullptr) {
            ADD_FAILURE() << "no built-in template " << id;
            continue;
        }
        for (const auto& copy : copies) {
            SCOPED_TRACE(id + " / " + copy.what);
            const TemplateFill fill =
                fillOf(*templ, {{"headline", copy.headline}, {"subheadline", copy.body}, {"body", copy.body}});
            const auto instance = TemplateInstantiator::instantiate(*templ, fill);
            const auto& layers = instance.project.layers;
            for (std::size_t i = 0; i < layers.size(); ++i) {
                // The outer layer has to be a filled one, but the inner loop runs over filled and
                // unfilled texts alike, since new copy can also run into text that kept its
                // designed wording.
                if (!fill.texts.contains(layers[i].name)) continue;
                for (std::size_t j = 0; j < layers.size(); ++j) {
                    if (i == j || !std::holds_alternative<TextContent>(layers[j].content)) continue;
                    // The same indices are used for the template and the instance, so this relies
                    // on instantiation keeping the number and order of the top-level layers.
                    if (inksOverlap(inkOf(templ->layers[i]), inkOf(templ->layers[j]))) continue;  // by design
                    if (!inksOverlap(inkOf(layers[i]), inkOf(layers[j]))) continue;
                    // A pair of two filled layers is visited twice, as (A, B) and as (B, A), while
                    // the report may list it once. Both orders are therefore accepted.
                    const bool reported = std::any_of(
                        instance.textFit.collisions.begin(), instance.textFit.collisions.end(), [&](const TextCollision& c) {
                            return (c.layer == layers[i].name && c.other == layers[j].name) ||
                                   (c.layer == layers[j].name && c.other == layers[i].name);
                        });
                    EXPECT_TRUE(reported) << '"' << layers[i].name << "\" is drawn over \"" << layers[j].name
                                          << "\" and the report does not say so";
                }
            }
        }
    }
}

// Covers both outcomes for copy that is too long: it shrinks until it clears and nothing is
// reported, or it stops at 0.6 of the designed size and is reported. For the 60 px headline that
// floor is 36 px.
TEST_F(TextCollisionTest, ATextRunningIntoTheNextOneShrinksUntilItClears) {
    // Frames overlap by design, as in the hand-built banners: the headline's
    // box runs 50 px into the subtitle's.
    const Template t = templateOf({textSlot("Headline", "Big news", 60, frameAt(40, 40, 600, 160)),
                                   textSlot("Subtitle", "A line below", 30, frameAt(40, 150, 600, 50))});
    TemplateFill fill;
    fill.texts = {{"Headline", "Summer sale: 30% off every plan"}};
    const auto instance = TemplateInstantiator::instantiate(t, fill);
    const auto& layers = instance.project.layers;
    EXPECT_TRUE(instance.textFit.collisions.empty());
    EXPECT_FALSE(inksOverlap(inkOf(layers[0]), inkOf(layers[1])));
    // A copy of the headline, set back to its designed 60 px once the resolved size has been read.
    // fitFontSize then tells what the 600 x 160 frame alone would allow; a resolved size below
    // that shows the neighbour, not the frame, forced the last step.
    TextContent alone = textAt(layers, "Headline");
    const float size = alone.fontSize;
    alone.fontSize = 60;
    EXPECT_LT(size, TemplateInstantiator::fitFontSize(alone, 600, 160));  // smaller than its own frame needs
    EXPECT_GE(size, 60 * 0.6f);

    // Copy that clears nowhere above the floor is kept and reported, naming both.
    fill.texts = {{"Headline", "One two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                                "fifteen sixteen seventeen eighteen nineteen twenty"}};
    const auto stuck = TemplateInstantiator::instantiate(t, fill);
    // An ASSERT, because the next lines index the first collision.
    ASSERT_EQ(stuck.textFit.collisions.size(), 1u);
    EXPECT_EQ(stuck.textFit.collisions[0].layer, "Headline");
    EXPECT_EQ(stuck.textFit.collisions[0].other, "Subtitle");
    EXPECT_FLOAT_EQ(textAt(stuck.project.layers, "Headline").fontSize, 60 * 0.6f);
    const std::string line = TextCollisionResolver::warning(stuck.textFit.collisions[0]);
    // rfind from position 0 can only match at the start, so this checks the beginning of the
    // sentence and leaves its end open.
    EXPECT_EQ(line.rfind("\"Headline\" overlaps \"Subtitle\" \u2014 shorten the headline", 0), 0u) << line;
    EXPECT_EQ(line.find("fit "), std::string::npos);
}

TEST_F(TextCollisionTest, ShapesCountUnlessTheTextSitsOnThemByDesign) {
    ShapeContent pill;
    pill.fillColor = ColorValue{0, 0, 0, 1};
    // The label's frame, 60 to 320 by 310 to 370, lies inside the pill's 40 to 340 by 300 to 380.
    // The headline's frame runs from 40 down to 240 and so covers the badge, which starts at 180,
    // but the designed "Hi" does not reach that far.
    const Layer button = layerOf("CTA Pill", pill, frameAt(40, 300, 300, 80));
    const Layer badge = layerOf("Badge", pill, frameAt(40, 180, 200, 60));
    const Template t = templateOf({button, badge, textSlot("CTA", "Go", 30, frameAt(60, 310, 260, 60)),
                                   textSlot("Headline", "Hi", 50, frameAt(40, 40, 600, 200))});
    TemplateFill fill;
    // The label grows inside its own pill: no collision. The headline's
    // second line reaches the badge it never touched: shrunk or reported.
    fill.texts = {{"CTA", "Start your free trial"}, {"Headline", "A headline long enough for two lines here"}};
    const auto instance = TemplateInstantiator::instantiate(t, fill);
    for (const TextCollision& c : instance.textFit.collisions) EXPECT_NE(c.layer, "CTA");
    const Layer& headline = layerAt(instance.project.layers, "Headline");
    // A shape yields no ink boxes, so the badge's frame is written out by hand: 40 + 200 = 240 on
    // the right, 180 + 60 = 240 at the bottom. Change it together with the badge's frame above.
    const bool clear = !inksOverlap(inkOf(headline), {{40, 180, 240, 240}});
    EXPECT_TRUE(clear || instance.textFit.collides("Headline"));
}

TEST_F(TextCollisionTest, AUnitFollowsItsNumbersDrawnEnd) {
    const Template* proof = nullptr;
    for (const Template& t : TemplateLibrary::all())
        if (t.id.rfind("arch_proof_", 0) == 0 && std::any_of(t.layers.begin(), t.layers.end(), [](const Layer& l) {
                return l.name == "Metric Unit";
            })) {
            proof = &t;
            break;
        }
    ASSERT_NE(proof, nullptr);
    const Layer& designedMetric = layerAt(proof->layers, "Metric");
    const Layer& designedUnit = layerAt(proof->layers, "Metric Unit");
    // The right end of what is drawn: the largest right edge of the lines, or the layer's own x if
    // nothing is drawn.
    const auto right = [](const Layer& l) {
        double r = l.transform.x;
        for (const InkBox& b : inkOf(l)) r = std::max(r, b.right);
        return r;
    };
    // Measured from the ink, not from the frame's width, so it can be compared for numbers of
    // different length. With a gap of 12, a number ending at 180 must put the unit at 192, give or
    // take 0.5 px.
    const double gap = designedUnit.transform.x - right(designedMetric);
    for (const char* metric : {"12", "250", "1,250,000"}) {
        SCOPED_TRACE(metric);
        TemplateFill fill;
        fill.texts = {{"Metric", metric}};
        const auto instance = TemplateInstantiator::instantiate(*proof, fill);
        const Layer& m = layerAt(instance.project.layers, "Metric");
        const Layer& u = layerAt(instance.project.layers, "Metric Unit");
        EXPECT_NEAR(u.transform.x - right(m), gap, 0.5);
        EXPECT_FALSE(inksOverlap(inkOf(m), inkOf(u)));
    }
}

TEST_F(TextCollisionTest, ItemsOfOneListShareOneSize) {
    // The four slots have equal frames, sizes and designed copy, so a difference in size can only
    // come from the filled text and from which slots belong together.
    const Template t = templateOf({textSlot("Item 1", "Short", 40, frameAt(40, 40, 300, 60)),
                                   textSlot("Item 2", "Short", 40, frameAt(40, 140, 300, 60)),
                                   textSlot("Item 3", "Short", 40, frameAt(40, 240, 300, 60)),
                                   textSlot("Title", "Short", 40, frameAt(40, 340, 300, 60))});
    TemplateFill fill;
    fill.texts = {{"Item 1", "Write once"}, {"Item 2", "Export the whole platform pack"}, {"Title", "A long title here"}};
    const auto layers = TemplateInstantiator::instantiate(t, fill).project.layers;
    // The longest copy sets the size, and the siblings must take that very value, hence the exact
    // comparison.
    const float needed = textAt(layers, "Item 2").fontSize;
    EXPECT_LT(needed, 40.0f);
    EXPECT_EQ(textAt(layers, "Item 1").fontSize, needed);
    EXPECT_EQ(textAt(layers, "Item 3").fontSize, needed);  // unfilled sibling follows too
    EXPECT_NE(textAt(layers, "Title").fontSize, needed);   // not a list item

    // The catalogue's list archetypes.
    for (const Template& templ : TemplateLibrary::all()) {
        if (templ.id.rfind("arch_list_landscape_", 0) != 0) continue;
        SCOPED_TRACE(templ.id);
        TemplateFill list;
        list.texts = {{"Item 1", "Write once, resize everywhere, every day"}, {"Item 4", "Agents"}};
        const auto filled = TemplateInstantiator::instantiate(templ, list).project.layers;
        // One element means that the items agree. A template without top-level items leaves the
        // set empty and fails as well.
        std::set<float> sizes;
        for (const Layer& l : filled)
            if (l.name.rfind("Item ", 0) == 0) sizes.insert(std::get<TextContent>(l.content).fontSize);
        EXPECT_EQ(sizes.size(), 1u);
    }
}

TEST_F(TextCollisionTest, NoWordBreaksIntoAFragmentOfFewerThanThreeLetters) {
    TextContent text;
    text.fontFamily = "Archivo";
    text.fontSize = 80;
    text.text = "Summer savings";
    // Narrower than "Summer" at 80 px: the unshrunk layout splits the word.
    const double width = 200, height = 400;
    // Secures the premise: if the word were not split at 80 px, the checks after the fit would
    // prove nothing.
    ASSERT_TRUE(DesignEngine().layoutText(text, width, height).shortWordFragment);
    text.fontSize = TemplateInstantiator::fitFontSize(text, width, height);
    EXPECT_LT(text.fontSize, 80.0f);
    const auto summary = DesignEngine().layoutText(text, width, height);
    // A fragment is accepted only at the floor, 80 * 0.4 = 32 px. Above that the text could still
    // have shrunk, so none may be left.
    EXPECT_FALSE(summary.shortWordFragment && text.fontSize > 80 * 0.4f);

    TextContent cjk = text;
    cjk.fontSize = 40;
    cjk.text = "\u590F\u5B63\u5927\u4FC3\u9500\u6240\u6709\u5957\u9910\u4E03\u6298";
    EXPECT_FALSE(DesignEngine().layoutText(cjk, 120, 400).shortWordFragment);  // every ideograph may break
}

TEST_F(TextCollisionTest, ACutTextEndsWithAnEllipsis) {
    TextContent text;
    text.fontFamily = "Archivo";
    text.fontSize = 30;
    text.text = "First line of copy and then a second line that is dropped";
    const double width = 400;
    // A height of 1e6 px has room for all the lines, so this gives the uncut line breaks and the
    // height of the first line.
    const auto full = DesignEngine().layoutText(text, width, 1e6);
    ASSERT_GT(full.lines.size(), 1u);
    // One pixel more than the first line needs, which is too little for a second one.
    const double oneLine = full.lines[0].height + 1;
    const auto cut = DesignEngine().drawTextLayer(text, width, oneLine);
    ASSERT_TRUE(cut);
    // The same first line with the ellipsis, drawn on its own, gives the same
    // pixels; the first line without it does not.
    std::string firstLine = text.text.substr(0, full.lines[0].startByte + full.lines[0].byteLength);
    while (!firstLine.empty() && firstLine.back() == ' ') firstLine.pop_back();
    const auto drawnAs = [&](std::string copy) {
        TextContent alone = text;
        alone.text = std::move(copy);
        return DesignEngine().drawTextLayer(alone, width, oneLine);
    };
    std::string kept = firstLine;
    std::optional<Bitmap> match;
    // The ellipsis may take the place of some characters at the end of the line, so one is dropped
    // per try until the picture matches. pop_back removes a byte, which equals a character only
    // because the copy is ASCII.
    for (int i = 0; i < 40 && !kept.empty(); ++i) {
        if (auto candidate = drawnAs(kept + "\u2026"); candidate && candidate->pixels == cut->pixels) {
            match = candidate;
            break;
        }
        kept.pop_back();
    }
    EXPECT_TRUE(match.has_value()) << "the cut line is not the kept copy followed by an ellipsis";
    const auto plain = drawnAs(firstLine);
    ASSERT_TRUE(plain);
    // Rules out a match that came about because the ellipsis left no mark in the picture.
    EXPECT_NE(plain->pixels, cut->pixels);
}
