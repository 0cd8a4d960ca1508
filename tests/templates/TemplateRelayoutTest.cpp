/*
 * Checks how a design is re-laid for another canvas size, first with small hand-built templates
 * and then with built-in ones. The hand-built cases pass through relayoutDesign and compare the
 * resulting frames and sizes with figures worked out by hand. The catalogue cases also pass source
 * and result to relayoutCollisions, which needs both to tell a new overlap from one that was there
 * by design. Layers are matched by index or name across the two templates, so the tests rely on a
 * re-laid template keeping its layers in source order.
 */
#include "templates/TemplateRelayout.hpp"
#include "TemplateTestSupport.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

using namespace corvane;
using namespace corvane::test;

namespace {

// Sets only the size and leaves the other canvas fields at their defaults, so a case that cares
// about dpi or background colour has to set them itself.
CanvasSpec canvasOf(std::int64_t w, std::int64_t h) {
    CanvasSpec c;
    c.width = w;
    c.height = h;
    return c;
}

Layer box(LayerTransform frame) { return shapeLayer("Box", frame, ColorValue{1, 0, 0, 1}); }

// Compares position and size only; rotation and flips are not looked at. The tolerance of 1e-9
// absorbs double rounding in products such as 0.06 * 1080 = 64.8, yet still fails on a frame
// rounded to whole pixels. The checks do not stop the test, so one run shows each wrong coordinate
// together with its case name.
void expectFrame(const LayerTransform& actual, const LayerTransform& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

} // namespace

// Each case is one layer alone on its canvas, so the content block is the
// layer itself.
TEST(TemplateRelayoutTest, FramesBleedAnchorScaleAndClamp) {
    struct Case {
        const char* what;
        std::int64_t oldW, oldH, newW, newH;
        LayerTransform frame;
        LayerTransform expected;
    };
    // M is the smaller of the two axis ratios. From 1080x1080 to 1080x1920 it is min(1, 1.78) = 1,
    // so the logo stays 120 px and only its position changes. The expected numbers put the story's
    // safe area 6 % in from the left and 14 % down: 0.06 * 1080 = 64.8 and 0.14 * 1920 = 268.8,
    // which is where a logo scaled to 40, 40 gets pushed. A bleeding frame ignores M and takes the
    // new canvas size on both axes, even if that changes its proportions.
    const Case cases[] = {
        {"a square background bleeds into the story", 1080, 1080, 1080, 1920, frameAt(0, 0, 1080, 1080),
         frameAt(0, 0, 1080, 1920)},
        {"a top-left logo is pushed into the story's safe area", 1080, 1080, 1080, 1920, frameAt(40, 40, 120, 120),
         frameAt(64.8, 268.8, 120, 120)},
        {"x at exactly 2 % of the width still bleeds", 1000, 1000, 500, 800, frameAt(20, 0, 1000, 1000),
         frameAt(0, 0, 500, 800)},
        // M = 0.5, the story's safe area starts at 30 and 112.
        {"x at 2.1 % is scaled and clamped", 1000, 1000, 500, 800, frameAt(21, 0, 1000, 1000),
         frameAt(0, 112, 500, 500)},
        // M = 1 on both; the 1200-wide target moves a block-bound layer to x 200 or 415.
        {"left gap 100, right gap 100: anchored left", 1000, 1000, 1200, 1000, frameAt(100, 450, 800, 100),
         frameAt(100, 450, 800, 100)},
        {"left gap 300, right gap 150: anchored right", 1000, 1000, 1200, 1000, frameAt(300, 450, 550, 100),
         frameAt(500, 450, 550, 100)},
        // Safe width 900 of 1000 from x 50: a 960 wide layer keeps its x 20.
        {"wider than the safe area keeps its x", 1000, 1000, 1000, 1200, frameAt(20, 450, 960, 100),
         frameAt(20, 550, 960, 100)},
        {"wider than the canvas ends at x 0", 1000, 1000, 1000, 1200, frameAt(-100, 450, 1100, 100),
         frameAt(0, 550, 1100, 100)},
        {"a layer in the middle moves with its block", 1000, 1000, 2000, 1000, frameAt(400, 400, 200, 200),
         frameAt(900, 400, 200, 200)},
        // Anchored to the bottom at y 2000, then held above the safe bottom at 2052.
        {"a bottom-hugging layer stays low, inside the safe area", 1080, 1080, 2160, 2160,
         frameAt(400, 1000, 280, 60), frameAt(800, 1932, 560, 120)},
    };
    for (const Case& c : cases) {
        const Template t = templateOf({box(c.frame)}, c.oldW, c.oldH);
        const Template out = relayoutDesign(t, canvasOf(c.newW, c.newH));
        // Stops here on a wrong count, since the next line reads layers[0].
        ASSERT_EQ(out.layers.size(), 1u) << c.what;
        expectFrame(out.layers[0].transform, c.expected, c.what);
    }
}

TEST(TemplateRelayoutTest, SizeValuesScaleWithTheDesignAndTypeStaysReadable) {
    // The first three floats go into the source layers and the last three are what must come out.
    // The sizes set M, the smaller axis ratio, in the same way as for frames.
    struct Case {
        const char* what;
        std::int64_t oldW, oldH, newW, newH;
        float fontSize, strokeWidth, cornerRadius;
        float expectedFont, expectedStroke, expectedCorner;
    };
    // From 1080x1920 to 1920x1080 the ratios are 1.78 and 0.5625, so M is 0.5625. Type of 12
    // becomes 6.75 and is lifted to 8, while stroke 4 becomes 2.25 and corner 16 becomes 9,
    // because the floor holds for type alone. The floor also applies to type that was already
    // smaller in the source: 6 would scale to 3.375 and ends at 8, larger than it began.
    const Case cases[] = {
        {"M 0.5625 lifts 12 pt to the 8 pt floor", 1080, 1920, 1920, 1080, 12, 4, 16, 8, 2.25f, 9},
        {"6 pt rises to 8 pt", 1080, 1920, 1920, 1080, 6, 0, 0, 8, 0, 0},
        {"M 2 doubles type, stroke and corners", 1080, 1080, 2160, 2160, 40, 4, 10, 80, 8, 20},
        // 1 / 3 of 100 in double precision, stored as a float.
        {"sizes are computed in double and stored as float", 3000, 3000, 1000, 1000, 100, 0, 0,
         static_cast<float>(100.0 / 3.0), 0, 0},
    };
    for (const Case& c : cases) {
        Layer shape = box(frameAt(100, 100, 200, 200));
        auto& s = std::get<ShapeContent>(shape.content);
        s.strokeWidth = c.strokeWidth;
        s.cornerRadius = c.cornerRadius;
        Layer text = textSlot("Headline", "Hello", c.fontSize, frameAt(100, 400, 600, 100));
        // Letter spacing must come out as 3 at whatever M, so this one value serves all cases.
        std::get<TextContent>(text.content).letterSpacing = 3;
        const Template out = relayoutDesign(templateOf({shape, text}, c.oldW, c.oldH), canvasOf(c.newW, c.newH));
        const auto& s2 = std::get<ShapeContent>(out.layers[0].content);
        const auto& t2 = std::get<TextContent>(out.layers[1].content);
        // Compared exactly, unlike stroke and corner below: a product computed in float could
        // differ from the double result in its last bit, and EXPECT_FLOAT_EQ would let that pass.
        EXPECT_EQ(t2.fontSize, c.expectedFont) << c.what;
        EXPECT_EQ(t2.letterSpacing, 3) << c.what;
        EXPECT_FLOAT_EQ(s2.strokeWidth, c.expectedStroke) << c.what;
        EXPECT_FLOAT_EQ(s2.cornerRadius, c.expectedCorner) << c.what;
    }
}

TEST(TemplateRelayoutTest, GroupChildrenAreReLaidAgainstTheOldCanvas) {
    // The frames of children and grandchildren are given in canvas coordinates, not relative to
    // their group: the inner group and its caption both sit at 40, 900. That is why the bleed and
    // edge rules can be applied to a nested layer directly against the old canvas, whatever group
    // holds it.
    Layer bleed = box(frameAt(0, 0, 1080, 1080));
    Layer logo = box(frameAt(40, 40, 120, 120));
    Layer inner = textSlot("Caption", "Deep", 10, frameAt(40, 900, 400, 100));
    Layer innerGroup = layerOf("Inner", LayerList{inner}, frameAt(40, 900, 400, 100));
    Layer group = layerOf("Group", LayerList{bleed, logo, innerGroup}, frameAt(0, 0, 1080, 1080));
    const Template t = templateOf({group}, 1080, 1080);
    const Template out = relayoutDesign(t, canvasOf(1080, 1920));

    const Layer& g = out.layers[0];
    expectFrame(g.transform, frameAt(0, 0, 1080, 1920), "the full-bleed group itself");
    const auto& children = std::get<LayerList>(g.content);
    // The size check guards the indexed reads that follow.
    ASSERT_EQ(children.size(), 3u);
    expectFrame(children[0].transform, frameAt(0, 0, 1080, 1920), "the full-bleed child re-bleeds");
    expectFrame(children[1].transform, frameAt(64.8, 268.8, 120, 120), "its sibling is anchored and clamped");
    // Re-laying must keep ids at depth too, so that a child can still be found by the id it had in
    // the source.
    EXPECT_EQ(children[1].id, logo.id);
    const auto& deep = std::get<LayerList>(children[2].content);
    ASSERT_EQ(deep.size(), 1u);
    // Bottom gap 80 anchors it to the bottom at 1740; the safe bottom at 1536 lifts it.
    expectFrame(deep[0].transform, frameAt(64.8, 1436, 400, 100), "a grandchild follows the same rules");
    // M is 1 here, as the width does not change, so the type size stays at 10.
    EXPECT_EQ(std::get<TextContent>(deep[0].content).fontSize, 10);
}

TEST(TemplateRelayoutTest, AllFullBleedLayersSpanTheNewCanvas) {
    Layer back = box(frameAt(0, 0, 1000, 1000));
    // Its y of 20 is exactly 2 % of 1000 and still counts. The right edge lands on 1000 and the
    // bottom on 1005, 5 past the canvas, which is within tolerance as well.
    Layer inset = box(frameAt(10, 20, 990, 985));  // inside the 2 % tolerance
    const Template out =
        relayoutDesign(templateOf({back, layerOf("G", LayerList{inset}, frameAt(0, 0, 1000, 1000))}, 1000, 1000),
                       canvasOf(1600, 900));
    // Flattening brings in the layer inside the group, so the group and its child are both held to
    // the new canvas size.
    for (const Layer& l : flattenLayers(out.layers)) expectFrame(l.transform, frameAt(0, 0, 1600, 900), "bleeds");
}

TEST(TemplateRelayoutTest, EqualOrDegenerateSizesLeaveTheTemplateAlone) {
    Template t = templateOf({box(frameAt(40, 40, 120, 120))}, 1080, 1080);
    // With the size unchanged the whole template comes back as it was, canvas included: the new
    // colour and dpi are not taken over. A caller who wants only those changed cannot get it from
    // relayoutDesign.
    CanvasSpec sameSizeOtherColour = canvasOf(1080, 1080);
    sameSizeOtherColour.backgroundColor = ColorValue{0, 1, 0, 1};
    sameSizeOtherColour.dpi = 300;
    EXPECT_EQ(relayoutDesign(t, sameSizeOtherColour), t);
    // A zero side in the target, or in the source as in the next case, gives no usable ratio, so
    // the template is returned untouched instead of being scaled by zero or divided by it.
    EXPECT_EQ(relayoutDesign(t, canvasOf(0, 500)), t);
    Template flat = t;
    flat.canvas.height = 0;
    EXPECT_EQ(relayoutDesign(flat, canvasOf(1080, 1920)), flat);

    // Once the size does differ, the target spec replaces the canvas as a whole, dpi and colour
    // included, while template and layer ids carry over.
    CanvasSpec story = canvasOf(1080, 1920);
    story.dpi = 144;
    story.backgroundColor = ColorValue{0, 0, 0, 1};
    const Template out = relayoutDesign(t, story);
    EXPECT_EQ(out.canvas, story);
    EXPECT_EQ(out.layers[0].id, t.layers[0].id);
    EXPECT_EQ(out.id, t.id);
}

// The order is depth first with each group ahead of its content: outer, then inner and its child
// b, and only then c, the sibling of inner.
TEST(TemplateRelayoutTest, FlattenListsGroupsBeforeTheirChildren) {
    Layer a = box(frameAt(0, 0, 1, 1));
    Layer b = box(frameAt(0, 0, 1, 1));
    Layer c = box(frameAt(0, 0, 1, 1));
    Layer inner = layerOf("Inner", LayerList{b}, frameAt(0, 0, 1, 1));
    Layer outer = layerOf("Outer", LayerList{inner, c}, frameAt(0, 0, 1, 1));
    std::vector<std::string> ids;
    for (const Layer& l : flattenLayers({a, outer})) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<std::string>{a.id, outer.id, inner.id, b.id, c.id}));
}

namespace {

// An unknown id throws, which makes the running test fail with that id in the message.
const Template& catalogueTemplate(const std::string& id) {
    for (const Template& t : TemplateLibrary::all())
        if (t.id == id) return t;
    throw std::runtime_error("no built-in template " + id);
}

// The shared span on an axis is the smaller right edge minus the larger left edge, and it is
// negative when the frames are apart. It must exceed 1 on both axes, so frames that touch or
// overlap by a rounding error do not count: 0 to 100 against 99 to 200 shares exactly 1 and is not
// an overlap.
bool framesOverlap(const LayerTransform& a, const LayerTransform& b) {
    return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 1 &&
           std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 1;
}

} // namespace

// Re-laid to story, landscape and banner sizes: a text that comes to overlap a
// layer it was apart from in the source is moved off it, or the overlap is
// named for the reply.
TEST(TemplateRelayoutCatalogueTest, RelaidTextIsMovedOffWhatItWasApartFromOrNamed) {
    const std::vector<std::string> ids{"arch_showcase_square_light_rule", "campaign_launch_square", "giveaway_square",
                                       "instagram_post", "before_after", "discord_banner"};
    const std::vector<std::pair<std::int64_t, std::int64_t>> sizes{{1080, 1920}, {1920, 1080}, {1584, 396}};
    for (const std::string& id : ids) {
        const Template& source = catalogueTemplate(id);
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(id + " " + std::to_string(w) + "x" + std::to_string(h));
            CanvasSpec target = source.canvas;
            target.width = w;
            target.height = h;
            const Template relaid = relayoutDesign(source, target);
            const auto named = relayoutCollisions(source, relaid);
            // Visits each pair of top-level layers once. The same index is used in source and
            // result, which holds only while relayoutDesign neither adds, drops nor reorders
            // layers. Layers inside groups are not paired.
            for (std::size_t a = 0; a < source.layers.size(); ++a)
                for (std::size_t b = a + 1; b < source.layers.size(); ++b) {
                    const Layer& la = relaid.layers[a];
                    const Layer& lb = relaid.layers[b];
                    // At least one of the two must be text; pictures and shapes may come to
                    // overlap freely.
                    if (!std::holds_alternative<TextContent>(la.content) && !std::holds_alternative<TextContent>(lb.content)) continue;
                    if (!la.visible || !lb.visible) continue;
                    if (la.transform.width >= 0.98 * w || lb.transform.width >= 0.98 * w) continue;  // backgrounds
                    if (framesOverlap(source.layers[a].transform, source.layers[b].transform)) continue;  // by design
                    // What passes this line was apart in the source and overlaps now, the one
                    // situation that has to be reported.
                    if (!framesOverlap(la.transform, lb.transform)) continue;
                    // A collision may name the pair in either order, so both are accepted.
                    const bool reported = std::any_of(named.begin(), named.end(), [&](const RelayoutCollision& c) {
                        return (c.layer == la.name && c.other == lb.name) || (c.layer == lb.name && c.other == la.name);
                    });
                    EXPECT_TRUE(reported) << la.name << " / " << lb.name;
                }
        }
    }
    // The cases that collided before: the call to action sits below the body.
    for (const char* id : {"arch_showcase_square_light_rule", "campaign_launch_square"}) {
        CanvasSpec story = catalogueTemplate(id).canvas;
        story.width = 1080;
        story.height = 1920;
        // Stricter than the loop above, which accepts an overlap as long as it is named: here none
        // may be left to name.
        EXPECT_TRUE(relayoutCollisions(catalogueTemplate(id), relayoutDesign(catalogueTemplate(id), story)).empty()) << id;
    }
}

TEST(TemplateRelayoutCatalogueTest, PanelsSideBySideStaySideBySide) {
    const Template& source = catalogueTemplate("before_after");
    // Finds the first top-level layer of that name and returns a copy of its frame. A missing name
    // throws, so a renamed panel fails the test instead of being compared as an empty frame.
    const auto frameOf = [](const Template& t, const std::string& name) {
        for (const Layer& l : t.layers)
            if (l.name == name) return l.transform;
        throw std::runtime_error("no layer " + name);
    };
    const LayerTransform before = frameOf(source, "Image"), after = frameOf(source, "Image 2");
    const double gap = after.x - (before.x + before.width);
    // A negative gap would mean the panels already overlap in the source, and the comparison below
    // would then prove nothing.
    ASSERT_GE(gap, 0);
    for (const auto& [w, h] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1200, 628}, {1584, 396}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        CanvasSpec target = source.canvas;
        target.width = w;
        target.height = h;
        const Template relaid = relayoutDesign(source, target);
        // The same smaller-ratio scale the layout uses. The conversion to double matters, since
        // dividing two integers would drop the fraction. The space between the panels must shrink
        // or grow by this factor, so they move as one block and are not pulled apart to opposite
        // edges of a wide canvas.
        const double scale = std::min(double(w) / source.canvas.width, double(h) / source.canvas.height);
        const LayerTransform b = frameOf(relaid, "Image"), a = frameOf(relaid, "Image 2");
        EXPECT_NEAR(a.x - (b.x + b.width), scale * gap, 1.0);
    }
}
