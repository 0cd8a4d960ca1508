/*
 * Checks the design components from three sides: the layers each builder returns, the pixels those
 * layers draw, and the contrast and palette rules that choose their colours. The tests share a few
 * hand-made palettes and look components up by id, then call build with a frame, a palette and
 * slot texts. BuildersDrawTheirLayers compares exact geometry from a table, while
 * ComponentsLookLikeTheirNames renders the layers through DesignEngine and inspects the result.
 * The expected numbers follow the builders' proportions, so changing a proportion there means
 * changing the tables here.
 */
#include "design/DesignComponent.hpp"

#include "design/ContrastRule.hpp"
#include "render/DesignEngine.hpp"
#include "templates/TemplatePalette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

const ColorValue white{1, 1, 1, 1};
const ColorValue black{0, 0, 0, 1};
const ColorValue green{0.08f, 0.78f, 0.56f, 1};
const ColorValue grey{0.5f, 0.5f, 0.5f, 1};

// The palette add_component derives from a white canvas.
TemplatePalette lightPalette() {
    TemplatePalette palette;
    palette.id = "auto";
    palette.paintColor = white;
    palette.ink = black;
    palette.sub = ColorValue{0.32f, 0.36f, 0.40f, 1};
    palette.accent = green;
    palette.acc = white;
    return palette;
}

// The palette add_component derives from a black canvas.
TemplatePalette darkPalette() {
    // Starts from the light palette, so the green accent stays the same and only the paint and the
    // colours set against it change.
    TemplatePalette palette = lightPalette();
    palette.paintColor = black;
    palette.ink = white;
    palette.sub = ColorValue{0.78f, 0.82f, 0.85f, 1};
    palette.acc = black;
    return palette;
}

// The same palette painted with a gradient instead of a colour.
TemplatePalette gradientPalette(std::vector<GradientStop> stops) {
    TemplatePalette palette = lightPalette();
    // The solid colour must go, so that the gradient is the palette's one paint. The stops may be
    // empty, a case the tests use on purpose.
    palette.paintColor.reset();
    palette.paintGradient = GradientFill{GradientType::linear, std::move(stops), 0};
    return palette;
}

// What one built layer should look like. An empty fontSize or color means that property is not
// compared.
struct ExpectedLayer {
    std::string name;
    ComponentFrame frame;
    std::optional<float> fontSize;  // text layers
    std::optional<ColorValue> color;  // text colour or shape fill
};

// One row of the builder table. Its layers are listed in the order in which build returns them,
// since they are compared by index.
struct BuilderCase {
    std::string label;
    std::string component;
    ComponentFrame frame;
    DesignComponent::Texts texts;
    TemplatePalette palette;
    std::vector<ExpectedLayer> layers;
};

ComponentFrame frameOf(const Layer& layer) {
    return {layer.transform.x, layer.transform.y, layer.transform.width, layer.transform.height};
}

void expectNear(const ComponentFrame& actual, const ComponentFrame& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(DesignComponentTest, BuildersDrawTheirLayers) {
    TemplatePalette greyAccent = lightPalette();
    greyAccent.accent = grey;
    greyAccent.acc = grey;
    // No colour and a stopless gradient: the ink stands behind the text, so a
    // near-black accent fails against it and the kicker falls back to ink.
    TemplatePalette stopless = gradientPalette({});
    stopless.accent = ColorValue{0.1f, 0.1f, 0.1f, 1};

    // The expected values can be worked out by hand. The one-character button gets 132 * 0.38 =
    // 50.16, and with forty characters 430 * 1.7 / 40 = 18.275 is smaller and wins. In the
    // category header the kicker is 35.2 * 1.15 * 1.5 = 60.72 high, so the bar starts 12 below it
    // at 100 + 60.72 + 12 = 172.72. The stat card's caption starts at 188.37 + 8 = 196.37, which
    // leaves 63.63 of the 260.
    const std::vector<BuilderCase> cases{
        {"one-character CTA: the height term", "cta_button", {0, 0, 430, 132}, {{"CTA", "A"}}, lightPalette(),
         {{"CTA Button", {0, 0, 430, 132}, std::nullopt, green}, {"CTA", {0, 0, 430, 132}, 50.16f, black}}},
        {"forty-character CTA: the width term", "cta_button", {10, 20, 430, 132},
         {{"CTA", std::string(40, 'x')}}, lightPalette(),
         {{"CTA Button", {10, 20, 430, 132}, std::nullopt, green}, {"CTA", {10, 20, 430, 132}, 18.275f, black}}},
        {"a decomposed accent counts once", "cta_button", {0, 0, 430, 132}, {{"CTA", "e\u0301"}}, lightPalette(),
         {{"CTA Button", {0, 0, 430, 132}, std::nullopt, green}, {"CTA", {0, 0, 430, 132}, 50.16f, black}}},
        {"grey on grey falls back to ink", "cta_button", {0, 0, 430, 132}, {{"CTA", "A"}}, greyAccent,
         {{"CTA Button", {0, 0, 430, 132}, std::nullopt, grey}, {"CTA", {0, 0, 430, 132}, 50.16f, black}}},
        {"badge anchored top-left", "slide_badge", {5, 7, 300, 120}, {}, lightPalette(),
         {{"Number Badge", {5, 7, 120, 120}, std::nullopt, green}, {"Number", {5, 7, 120, 120}, 52.8f, black}}},
        {"category header", "category_header", {0, 100, 900, 110}, {}, lightPalette(),
         {{"Kicker", {0, 100, 900, 60.72}, 35.2f, black}, {"Accent Bar", {0, 172.72, 150, 12}, std::nullopt, green}}},
        {"stopless gradient: ink is the background", "category_header", {0, 0, 900, 110}, {}, stopless,
         {{"Kicker", {0, 0, 900, 60.72}, 35.2f, black}, {"Accent Bar", {0, 72.72, 150, 12}, std::nullopt,
                                                         ColorValue{0.1f, 0.1f, 0.1f, 1}}}},
        {"url footer", "url_footer", {0, 0, 900, 60}, {}, lightPalette(),
         {{"URL", {0, 0, 900, 60}, static_cast<float>(60 / 1.9), lightPalette().sub}}},
        {"stat card on a dark paint keeps its accent", "stat_card", {0, 0, 480, 260}, {}, darkPalette(),
         {{"Stat", {0, 0, 480, 260 * 0.42 * 1.15 * 1.5}, static_cast<float>(260 * 0.42), green},
          // Two lines' room, cut at the card's bottom edge.
          {"Caption", {0, 260 * 0.42 * 1.15 * 1.5 + 8, 480, 260 - (260 * 0.42 * 1.15 * 1.5 + 8)}, 33.8f,
           darkPalette().sub}}},
        {"soft chip", "chip_soft", {0, 0, 120, 56}, {}, lightPalette(),
         {{"Chip", {0, 0, 120, 56}, std::nullopt, ColorValue{0.08f, 0.78f, 0.56f, 0.16f}},
          {"Label", {0, 0, 120, 56}, static_cast<float>(56 * 0.42), black}}},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.label);
        const DesignComponent* component = DesignComponent::find(c.component);
        ASSERT_NE(component, nullptr);
        const std::vector<Layer> layers = component->build(c.frame, c.palette, c.texts, std::nullopt);
        // Must stop on a mismatch, because the loop indexes the expected layers by the built
        // layers' positions.
        ASSERT_EQ(layers.size(), c.layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const Layer& layer = layers[i];
            const ExpectedLayer& want = c.layers[i];
            EXPECT_EQ(layer.name, want.name);
            // 36 characters is the length of a UUID written with hyphens.
            EXPECT_EQ(layer.id.size(), 36u);
            EXPECT_TRUE(layer.visible);
            EXPECT_EQ(layer.opacity, 1);
            expectNear(frameOf(layer), want.frame);
            // The content's type decides which checks apply: text layers carry the text slot role,
            // shapes carry none, and any other kind is a failure.
            if (const auto* text = std::get_if<TextContent>(&layer.content)) {
                EXPECT_EQ(layer.slotRole, TemplateSlotRole::text);
                EXPECT_EQ(text->fontFamily, "Helvetica Neue");
                if (want.fontSize) {
                    // Compares within a few units in the last place, since the expected sizes are
                    // themselves rounded from double to float.
                    EXPECT_FLOAT_EQ(text->fontSize, *want.fontSize);
                }
                if (want.color) {
                    EXPECT_EQ(text->color, *want.color);
                }
                // Zero alpha means that no shadow shows.
                EXPECT_EQ(text->effects.shadow.color.a, 0);
            } else if (const auto* shape = std::get_if<ShapeContent>(&layer.content)) {
                EXPECT_FALSE(layer.slotRole);
                EXPECT_EQ(shape->strokeColor.a, 0);
                EXPECT_EQ(shape->sides, 4);
                if (want.color) {
                    EXPECT_EQ(shape->fillColor, want.color);
                }
            } else {
                ADD_FAILURE() << "unexpected layer kind";
            }
        }
    }
}

// Pixels of one built layer drawn at its frame's size.
Bitmap drawnLayer(const Layer& layer) {
    const DesignEngine engine;
    std::optional<Bitmap> bitmap;
    if (const auto* text = std::get_if<TextContent>(&layer.content))
        bitmap = engine.drawTextLayer(*text, layer.transform.width, layer.transform.height);
    else if (const auto* shape = std::get_if<ShapeContent>(&layer.content))
        bitmap = engine.drawShapeLayer(*shape, layer.transform.width, layer.transform.height);
    // A layer of another kind, or one the engine could not draw, becomes an empty bitmap. inkOf
    // then finds nothing in it, and the callers' checks fail instead of reading a missing value.
    return bitmap.value_or(Bitmap());
}

// Columns and rows (top-down) holding a pixel that is not clear.
struct Ink {
    // A value of -1 stands for no ink found, which callers test through left.
    int left = -1, top = -1, right = -1, bottom = -1;
};
Ink inkOf(const Bitmap& b) {
    Ink ink;
    // Pixels with alpha of 24 or less are passed over, so a faint antialiased fringe does not
    // widen the bounds.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y)[3] > 24) {
                // Columns need a minimum and a maximum because each row can reach further out.
                // Rows are visited from the top, so the first hit fixes top and the latest hit is
                // bottom.
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = ink.top < 0 ? y : ink.top;
                ink.bottom = y;
            }
    return ink;
}

// A component to build plus a function that judges its layers, for properties that a table of
// exact values cannot express.
struct ComponentProbe {
    std::string what;
    std::string id;
    ComponentFrame frame;
    DesignComponent::Texts texts;
    TemplatePalette palette;
    std::function<void(const std::vector<Layer>&)> check;
};

TEST(DesignComponentTest, ComponentsLookLikeTheirNames) {
    // The stat's text fits its frame: every glyph, the last digit too, drawn
    // inside it, and the whole text shown in one line.
    const auto wholeText = [](const char* slot) {
        // The slot is captured by value because this inner function outlives the call that makes
        // it; a reference to the parameter would dangle.
        return [slot](const std::vector<Layer>& layers) {
            for (const Layer& layer : layers) {
                if (layer.name != slot) continue;
                const auto& text = std::get<TextContent>(layer.content);
                // The frame is rounded up to whole pixels, so that a fractional height such as
                // 188.37 does not lose its last part before the fit is judged.
                const TextLayoutSummary layout =
                    DesignEngine().layoutText(text, std::ceil(layer.transform.width), std::ceil(layer.transform.height));
                EXPECT_TRUE(layout.allVisible) << slot << " at " << text.fontSize << " px";
                const Bitmap drawn = drawnLayer(layer);
                EXPECT_LE(drawn.width, static_cast<int>(std::ceil(layer.transform.width)));
                const Ink ink = inkOf(drawn);
                // Needed beside the check on the right edge: with no ink at all, right is -1 and
                // would pass it.
                EXPECT_GE(ink.left, 0) << slot << " draws nothing";
                EXPECT_LT(ink.right, static_cast<int>(layer.transform.width)) << slot;
                return;
            }
            // Reached only when no layer has the name, so a renamed slot fails here instead of
            // skipping its checks.
            ADD_FAILURE() << "no layer " << slot;
        };
    };
    const auto singleLine = [](const std::vector<Layer>& layers) {
        const Layer& stat = layers[0];
        // With a height of 1e9 only the width can limit the layout, so a second line would mean
        // the figure is too wide. The probe relies on the stat being the first layer.
        const TextLayoutSummary layout = DesignEngine().layoutText(std::get<TextContent>(stat.content),
                                                                   std::ceil(stat.transform.width), 1e9);
        EXPECT_EQ(layout.lines.size(), 1u) << "the figure is not broken over lines";
    };
    // Clear at the top, dark at the bottom, in a dark colour even on a white paint.
    const auto darkensDownward = [](const std::vector<Layer>& layers) {
        ASSERT_EQ(layers.size(), 1u);
        const Bitmap drawn = drawnLayer(layers[0]);
        // Keeps the sampled rows, 2 from the top, the middle and 3 from the bottom, inside the
        // bitmap and in that order.
        ASSERT_GT(drawn.height, 10);
        const std::uint8_t* top = drawn.at(drawn.width / 2, 2);
        const std::uint8_t* middle = drawn.at(drawn.width / 2, drawn.height / 2);
        const std::uint8_t* bottom = drawn.at(drawn.width / 2, drawn.height - 3);
        EXPECT_LT(top[3], 40);
        // The gaps of 40 demand a real ramp: an even tint, or a jump near one end that leaves the
        // middle like its neighbour, would fail.
        EXPECT_LT(top[3] + 40, middle[3]);
        EXPECT_LT(middle[3] + 40, bottom[3]);
        // The bottom must be dense enough for its shade to matter. At alpha 151 a white wash would
        // have premultiplied channels summing to 453, far above the limit of 60 below.
        EXPECT_GT(bottom[3], 150);
        // Premultiplied: colour over alpha is the shade itself.
        EXPECT_LT(bottom[0] + bottom[1] + bottom[2], 60) << "a darkening overlay, not a light wash";
    };
    const std::vector<ComponentProbe> cases{
        {"a seven-digit stat", "stat_card", {0, 0, 480, 260}, {{"Stat", "1,250,000"}, {"Caption", "monthly readers"}},
         lightPalette(),
         [&](const std::vector<Layer>& layers) {
             wholeText("Stat")(layers);
             singleLine(layers);
         }},
        {"a caption of two long lines", "stat_card", {0, 0, 480, 260},
         {{"Stat", "98%"}, {"Caption", "of the teams we surveyed shipped their first campaign within a single week"}},
         lightPalette(),
         [&](const std::vector<Layer>& layers) {
             wholeText("Caption")(layers);
             // Inside the card, which shows its layers only within its frame.
             EXPECT_LE(layers[1].transform.y + layers[1].transform.height, 260 + 1e-9);
         }},
        {"overlay on a white paint", "photo_overlay", {0, 0, 1080, 1080}, {}, lightPalette(), darkensDownward},
        {"overlay on a dark paint", "photo_overlay", {0, 0, 400, 500}, {}, darkPalette(), darkensDownward},
        {"overlay on a gradient paint", "photo_overlay", {0, 0, 400, 500}, {},
         gradientPalette({{white, 0}, {grey, 1}}), darkensDownward},
    };
    for (const ComponentProbe& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(DesignComponent::find(c.id)->build(c.frame, c.palette, c.texts, std::nullopt));
    }
}

TEST(DesignComponentTest, ChipsHugTheirLabel) {
    const DesignEngine engine;
    // This label repeats the font, weight, size and spacing the chip is expected to use. If the
    // builder's text style changes, it must change too, or the widths drift apart.
    TextContent label;
    label.text = "NEW";
    label.fontFamily = "Helvetica Neue";
    label.fontSize = static_cast<float>(56 * 0.42);
    label.fontWeight = FontWeight::semibold;
    label.color = black;
    label.alignment = TextAlignment::center;
    label.lineSpacing = 1;
    label.letterSpacing = 0.3f;
    label.effects.shadow.color = ColorValue{0, 0, 0, 0};
    label.effects.stroke.color = ColorValue{0, 0, 0, 0};
    // The limit of 10000 is far wider than the word, so the result is its natural width on one
    // line.
    const double measured = engine.measureText(label, 10000).width;
    ASSERT_GT(measured, 0);

    // No texts are passed, so the chip measures its default label, which has to be as wide as NEW.
    // The height given comes back unchanged, and the text width is rounded up before the fixed
    // room is added.
    const ComponentSize natural = DesignComponent::chipNaturalSize({}, std::nullopt, 56);
    EXPECT_EQ(natural.width, 62 + std::ceil(measured) + 2);
    EXPECT_EQ(natural.height, 56);
    EXPECT_GT(DesignComponent::chipNaturalSize({{"Label", "A much longer label"}}, std::nullopt, 56).width,
              natural.width);

    // Chip heights paired with the stroke widths expected for them, from thin to thick. The corner
    // radius is half the height, for instance 28 at 56, which rounds the ends fully.
    for (const auto& [height, stroke] : std::vector<std::pair<double, float>>{{56, 3}, {20, 2}, {70, 4}}) {
        const auto layers =
            DesignComponent::buildChip(DesignComponent::ChipVariant::outline, {0, 0, 100, height}, lightPalette(), {},
                                       std::nullopt);
        const auto& pill = std::get<ShapeContent>(layers[0].content);
        EXPECT_EQ(pill.strokeWidth, stroke) << height;
        EXPECT_EQ(pill.strokeColor, green);
        // The outline variant has no fill at all, not a transparent one; its accent colour sits in
        // the stroke.
        EXPECT_FALSE(pill.fillColor);
        EXPECT_EQ(pill.cornerRadius, static_cast<float>(height / 2));
    }
}

TEST(DesignComponentTest, CatalogueLookupAndSlotTexts) {
    // Asserted first, because front and back need a catalogue that is not empty.
    ASSERT_EQ(DesignComponent::all().size(), 12u);
    EXPECT_EQ(DesignComponent::all().front().id, "cta_button");
    EXPECT_EQ(DesignComponent::all().back().id, "chip_outline");
    EXPECT_EQ(DesignComponent::find("Chip"), nullptr);
    ASSERT_NE(DesignComponent::find("chip"), nullptr);
    // A chip can size itself from its label, whereas the button has no such function and depends
    // on the frame it is given.
    EXPECT_TRUE(DesignComponent::find("chip")->naturalSize);
    EXPECT_FALSE(DesignComponent::find("cta_button")->naturalSize);

    // Slot texts are trimmed at both ends. One that is blank after trimming counts as missing, so
    // B and the absent C both give the default.
    const DesignComponent::Texts texts{{"A", "  x \n"}, {"B", " \n\t "}};
    EXPECT_EQ(DesignComponent::slotText(texts, "A", "d"), "x");
    EXPECT_EQ(DesignComponent::slotText(texts, "B", "d"), "d");
    EXPECT_EQ(DesignComponent::slotText(texts, "C", "d"), "d");
}

TEST(DesignComponentTest, ContrastRuleAndBackground) {
    EXPECT_DOUBLE_EQ(relativeLuminance(1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0, 0, 0), 0.0);
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white against black gives 1.05 / 0.05 =
    // 21, the largest possible.
    EXPECT_DOUBLE_EQ(contrastRatio(white, black), 21.0);
    EXPECT_TRUE(passesContrast(black, white));
    // The automatic accent is too light for white text (about 2.19:1) but
    // carries black text well (about 9.59:1).
    EXPECT_NEAR(relativeLuminance(green.r, green.g, green.b), 0.4293, 1e-4);
    // With the luminance of about 0.4293 this is 1.05 / 0.4793, and black on green below is 0.4793
    // / 0.05.
    EXPECT_NEAR(contrastRatio(white, green), 2.19, 0.01);
    EXPECT_FALSE(passesContrast(white, green));
    EXPECT_NEAR(contrastRatio(black, green), 9.59, 0.01);
    // A colour against itself has a ratio of 1, which is why the button with a grey accent falls
    // back to ink.
    EXPECT_FALSE(passesContrast(grey, grey));

    EXPECT_EQ(paletteBackgroundColor(lightPalette()), white);
    // A gradient is represented by its first stop, here grey and not the white it ends in. Without
    // stops the ink takes its place, as the next line shows.
    EXPECT_EQ(paletteBackgroundColor(gradientPalette({{grey, 0}, {white, 1}})), grey);
    EXPECT_EQ(paletteBackgroundColor(gradientPalette({})), black);
}

} // namespace
} // namespace corvane
