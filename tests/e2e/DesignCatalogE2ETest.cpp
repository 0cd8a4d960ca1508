// Components, stickers and collages driven through the built server.
#include "ServerFixture.hpp"
#include "brand/BrandKit.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "design/DesignComponent.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBase64;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Makes a picture of one solid colour. The pixel buffer is filled byte by byte, and i % 4 picks
// the channel, so byte 6 gets the blue value of the second pixel. A failed encoding gives an empty
// string.
std::string png(int width, int height, std::array<std::uint8_t, 4> rgba = {200, 40, 40, 255}) {
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = rgba[i % 4];
    auto bytes = encodePng(bitmap, AlphaMode::premultiplied, 1);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Text after the last newline is always kept as an entry, even when empty: "a\nb" gives two
// entries and "a\nb\n" gives three. The row counts checked with it would therefore also notice a
// trailing newline.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

class DesignCatalogE2E : public test::ServerFixture {
protected:
    // Brand kits are placed here by the test itself, one folder per kit id with a kit.json inside.
    fs::path kits = dataHome / "Corvane/BrandKits";

    // Saves an empty square document directly, without asking the server to create it. It hides
    // the fixture's function of the same name, which is why the call at the end is qualified.
    void writeDocument(const std::string& name, ColorValue background = {1, 1, 1, 1}, std::int64_t side = 1080) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = side;
        contents.project.canvas.height = side;
        contents.project.canvas.backgroundColor = background;
        ServerFixture::writeDocument(name, contents);
    }

    // The only group of the document, with its children.
    Layer onlyLayer(const std::string& name) const {
        // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
        // On an empty document the test is marked as failed and a blank layer is returned, so
        // back() is never called on an empty list. The layer is returned by value because contents
        // ends with this call.
        const auto contents = readDocument(name);
        EXPECT_EQ(contents.project.layers.size(), 1u);
        return contents.project.layers.empty() ? Layer{} : contents.project.layers.back();
    }

    // The returned path is what the collage tests pass in image_paths, and reading it again gives
    // the exact bytes to compare with a stored asset.
    fs::path writePicture(const std::string& name, int width, int height,
                          std::array<std::uint8_t, 4> rgba = {200, 40, 40, 255}) {
        const fs::path path = home / name;
        test::writeFile(path, png(width, height, rgba));
        return path;
    }
};

template <typename Content>
const Content& contentOf(const Layer& layer) {
    // Throws std::bad_variant_access when the layer holds another kind of content, which fails the
    // test at that point. The reference is valid only while the layer lives.
    return std::get<Content>(layer.content);
}

// Throws for a layer that is not a group and for an index past its end. The result refers into the
// group, so the group must be kept in a variable while the child is used.
const Layer& child(const Layer& group, std::size_t index) { return std::get<LayerList>(group.content).at(index); }

// ---- catalogues ------------------------------------------------------------------

TEST_F(DesignCatalogE2E, CataloguesListTheirRows) {
    const auto components = splitLines(ok("list_components", json::object()));
    // Stops the test on a wrong count, so the fixed indexes below never reach past the list.
    ASSERT_EQ(components.size(), 12u);
    EXPECT_THAT(components[0], StartsWith("cta_button \u2014 CTA button [430x132, text: CTA] "));
    EXPECT_EQ(components[4],
              "separator_bar \u2014 Separator bar [150x12, no text] Short accent rule used to break sections apart.");
    EXPECT_THAT(components[7], StartsWith("stat_card \u2014 Stat card [480x260, text: Stat, Caption] "));

    const auto stickers = splitLines(ok("list_stickers", json::object()));
    ASSERT_EQ(stickers.size(), 30u);
    EXPECT_EQ(stickers.front(), "arrow_right \u2014 Arrow Right");
    EXPECT_EQ(stickers.back(), "flower \u2014 Flower");

    const auto layouts = splitLines(ok("list_collage_templates", json::object()));
    ASSERT_EQ(layouts.size(), 18u);
    EXPECT_EQ(layouts.front(), "grid-2x1 \u2014 2 Side by Side [Grid] 2 slots");
    EXPECT_EQ(layouts.back(), "story-split-hero \u2014 Split Hero [Story] 3 slots");
}

// ---- add_component -------------------------------------------------------------------

TEST_F(DesignCatalogE2E, CtaButtonLandsAsOneGroupAndRendersInTheAccent) {
    writeDocument("doc");
    // No frame is given, so the group goes to the origin at the component's listed size, 430x132.
    const std::string reply = ok("add_component", {{"document", "doc"}, {"component_id", "cta_button"}});
    EXPECT_THAT(reply, MatchesRegex("Added component 'CTA button' as group [0-9A-F-]{36} at \\(0,0,430,132\\) with 2 "
                                    "layers: CTA Button, CTA\\."));
    const Layer group = onlyLayer("doc");
    // The id in the reply must be the one saved in the document, since later calls can only name
    // the group by it.
    EXPECT_THAT(reply, HasSubstr(group.id));
    EXPECT_EQ(group.name, "CTA button");
    ASSERT_EQ(std::get<LayerList>(group.content).size(), 2u);
    EXPECT_EQ(child(group, 0).name, "CTA Button");
    // On a light canvas white fails against the green accent, so the label is black.
    EXPECT_EQ(contentOf<TextContent>(child(group, 1)).color, (ColorValue{0, 0, 0, 1}));

    const std::string listing = ok("get_document", {{"document", "doc"}});
    EXPECT_THAT(listing, HasSubstr("CTA Button"));
    EXPECT_THAT(listing, HasSubstr("group"));

    // The limit equals the canvas side of 1080, so one preview pixel is one canvas unit and layer
    // coordinates can be used directly.
    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 1080}});
    ASSERT_FALSE(preview.isError) << preview.text;
    const std::string bytes = decodeBase64(preview.content[0]["data"].get<std::string>());
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(image.pixels.width, 1080);
    // Row 66 is half of the button's height of 132, and column 30 is near its left end, away from
    // the centre of the label. The expected bytes are the default accent 0.08, 0.78, 0.56 times
    // 255: 20.4, 198.9 and 142.8.
    const std::uint8_t* end = image.pixels.at(30, 66);
    EXPECT_NEAR(end[0], 20, 2);
    EXPECT_NEAR(end[1], 199, 2);
    EXPECT_NEAR(end[2], 143, 2);
}

TEST_F(DesignCatalogE2E, DarkCanvasKeepsBlackTextOnTheAccent) {
    writeDocument("doc", {0.1f, 0.1f, 0.1f, 1});
    const std::string reply = ok("add_component", {{"document", "doc"}, {"component_id", "url_footer"}});
    // The reply's count wording has no singular form, so "1 layers" is what must match.
    EXPECT_THAT(reply, testing::EndsWith("with 1 layers: URL."));
    ok("add_component", {{"document", "doc"}, {"component_id", "cta_button"}, {"name", "Buy"}});
    const auto layers = readDocument("doc").project.layers;
    // New components are appended, so the footer is layer 0 and the button, which took its group
    // name from the name argument, is layer 1.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].name, "Buy");
    EXPECT_EQ(contentOf<TextContent>(child(layers[1], 1)).color, (ColorValue{0, 0, 0, 1}));
    // The footer has no filled shape behind its text, so its colour has to suit the dark canvas
    // and is a light grey. The button's label sits on the accent and stays black.
    EXPECT_EQ(contentOf<TextContent>(child(layers[0], 0)).color, (ColorValue{0.78f, 0.82f, 0.85f, 1}));
}

TEST_F(DesignCatalogE2E, ChipTakesItsNaturalWidthUnlessGivenOne) {
    writeDocument("doc");
    // The expected width is measured in process with the same label and height as the call below,
    // because it depends on the text and is not a fixed number.
    const double natural = DesignComponent::chipNaturalSize({{"Label", "SALE"}}, std::nullopt, 40).width;
    const std::string hugging = ok("add_component", {{"document", "doc"},
                                                     {"component_id", "chip"},
                                                     {"texts", {{"Label", "SALE"}, {"Other", 3}}},
                                                     {"frame", {{"x", 40}, {"y", 900}, {"height", 40}}}});
    // The reply shows the width cut to a whole number, so 97.6 would read 97. The saved layer
    // keeps the full value, which the last check of this test compares.
    EXPECT_THAT(hugging, HasSubstr("at (40,900," + std::to_string(static_cast<int>(natural)) + ",40)"));
    const std::string sized =
        ok("add_component", {{"document", "doc"},
                             {"component_id", "chip_outline"},
                             {"frame", {{"x", 40}, {"y", 900}, {"height", 40}, {"width", 300}}}});
    EXPECT_THAT(sized, HasSubstr("at (40,900,300,40) with 2 layers: Chip, Label."));
    const auto layers = readDocument("doc").project.layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(contentOf<TextContent>(child(layers[0], 1)).text, "SALE");
    // The saved width must not be rounded, unlike the one printed in the reply.
    EXPECT_DOUBLE_EQ(layers[0].transform.width, natural);
}

TEST_F(DesignCatalogE2E, PaletteThenBrandKitThenTheCanvasChooseTheColours) {
    writeDocument("doc");
    // The id and the name differ on purpose: the first case below finds the kit by its name and
    // the next two by its id.
    BrandKit kit;
    kit.id = "brand_test";
    kit.name = "Test Kit";
    kit.palette.id = "kitpal";
    kit.palette.name = "Kit";
    kit.palette.paintColor = ColorValue{1, 1, 1, 1};
    kit.palette.ink = ColorValue{0, 0, 0, 1};
    kit.palette.sub = ColorValue{0.3f, 0.3f, 0.3f, 1};
    // This purple differs from the default green accent, so the fill of the finished chip tells
    // which source was used.
    kit.palette.accent = ColorValue{0.5f, 0, 0.5f, 1};
    kit.palette.acc = ColorValue{1, 1, 1, 1};
    kit.fontHeading = "DejaVu Serif";
    kit.fontBody = "DejaVu Sans";
    // The kit has to be on disk before the first call that names it.
    fs::create_directories(kits / kit.id);
    test::writeFile(kits / kit.id / "kit.json", kit.encode().dump());
    const TemplatePalette& builtIn = builtInPalettes().front();

    struct Case {
        std::string label;
        json arguments;
        ColorValue fill;
        std::string font;
    };
    // Each row shows one step of the precedence. An explicit font beats the kit's heading font
    // while the kit's accent stays. A palette replaces the kit's font as well as its colours, so
    // the font goes back to Helvetica Neue. An unknown kit is not refused: the chip gets the
    // default accent and font.
    const std::vector<Case> cases{
        {"kit", {{"brand_kit_id", "Test Kit"}}, kit.palette.accent, "DejaVu Serif"},
        {"kit with a font", {{"brand_kit_id", "brand_test"}, {"font_family", "DejaVu Sans Mono"}}, kit.palette.accent,
         "DejaVu Sans Mono"},
        {"palette wins over the kit", {{"brand_kit_id", "brand_test"}, {"palette", builtIn.id}}, builtIn.accent,
         "Helvetica Neue"},
        {"unknown kit", {{"brand_kit_id", "nobody"}}, ColorValue{0.08f, 0.78f, 0.56f, 1}, "Helvetica Neue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        json arguments = c.arguments;
        arguments["document"] = "doc";
        arguments["component_id"] = "chip";
        ok("add_component", arguments);
        // All cases add to the same document, which keeps growing, so the chip just added is the
        // last layer.
        const Layer group = readDocument("doc").project.layers.back();
        EXPECT_EQ(contentOf<ShapeContent>(child(group, 0)).fillColor, c.fill);
        EXPECT_EQ(contentOf<TextContent>(child(group, 1)).fontFamily, c.font);
    }
}

TEST_F(DesignCatalogE2E, RefusalsLeaveTheDocumentAlone) {
    writeDocument("doc");
    struct Case {
        std::string tool;
        json arguments;
        std::string message;  // the whole message, or its start when it ends in "…"
    };
    // Ids are matched with their case, so "Chip" and "Heart" are refused and the right spelling is
    // only suggested. A frame may leave out width or height for a component, which has a natural
    // size, but a sticker needs both: height 50 alone is refused.
    const std::vector<Case> cases{
        {"add_component", {{"document", "doc"}, {"component_id", "Chip"}},
         "Unknown component_id \"Chip\" \u2014 did you mean \"chip\", \"chip_soft\", \"chip_outline\"? Use list_components."},
        {"add_component", {{"document", "doc"}, {"component_id", "chip"}, {"frame", {{"width", 0}}}},
         "frame width/height must be positive"},
        {"add_component", {{"document", "doc"}, {"component_id", "chip"}, {"frame", {{"height", -5}}}},
         "frame width/height must be positive"},
        {"add_component", {{"document", "nowhere"}, {"component_id", "chip"}}, "No document at nowhere. …"},
        {"add_component", {{"document", "doc"}, {"component_id", "chip"}, {"palette", "no-such-palette"}},
         "Unknown palette \"no-such-palette\". Use list_palettes."},
        {"add_sticker", {{"document", "doc"}, {"sticker_id", "Heart"}},
         "Unknown sticker_id \"Heart\" \u2014 did you mean \"heart\"? Use list_stickers."},
        {"add_sticker", {{"document", "doc"}, {"sticker_id", "heart"}, {"frame", {{"height", 50}}}},
         "frame with positive width/height is required"},
        {"add_sticker",
         {{"document", "doc"}, {"sticker_id", "heart"}, {"fill", "crimson"}, {"frame", {{"width", 9}, {"height", 9}}}},
         "…crimson"},
        {"add_sticker",
         {{"document", "doc"}, {"sticker_id", "heart"}, {"blend_mode", "glow"}, {"frame", {{"width", 9}, {"height", 9}}}},
         "unknown blend_mode 'glow'. …"},
    };
    // The raw bytes are kept, so that even a save that changed only the formatting or a timestamp
    // would show up in the comparison after the loop.
    const std::string before = test::readFile(bundle("doc") / "manifest.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        const Reply r = call(c.tool, c.arguments);
        EXPECT_TRUE(r.isError);
        // The mark takes three bytes in UTF-8, so its size() is used for cutting and not 1. At the
        // front it means that the rest may appear anywhere: "…crimson" looks for "crimson". At the
        // end it means that the text before it must start the reply, including the space left
        // before the mark.
        const std::string ellipsis = "\u2026";
        if (c.message.starts_with(ellipsis)) {
            EXPECT_THAT(r.text, HasSubstr(c.message.substr(ellipsis.size())));
        } else if (c.message.ends_with(ellipsis)) {
            EXPECT_THAT(r.text, StartsWith(c.message.substr(0, c.message.size() - ellipsis.size())));
        } else {
            EXPECT_EQ(r.text, c.message);
        }
    }
    EXPECT_EQ(test::readFile(bundle("doc") / "manifest.json"), before);
    // The server still answers after the refusals.
    EXPECT_THAT(ok("add_component", {{"document", "doc"}, {"component_id", "separator_bar"}}),
                HasSubstr("with 1 layers: Separator."));
}

// ---- add_sticker -----------------------------------------------------------------------

TEST_F(DesignCatalogE2E, StickersLandAsCustomShapes) {
    writeDocument("doc");
    // An opacity above 1 is not refused. It is lowered to 1, and the reply says so on a second
    // line, which the pattern below must match to the end.
    const std::string reply = ok("add_sticker", {{"document", "doc"},
                                                 {"sticker_id", "heart"},
                                                 {"opacity", 2},
                                                 {"frame", {{"x", 100}, {"y", 200}, {"width", 300}, {"height", 300}}}});
    EXPECT_THAT(reply, MatchesRegex("Added sticker 'Heart' as layer [0-9A-F-]{36}\nopacity 2 clamped to 1"));
    ok("add_sticker", {{"document", "doc"},
                       {"sticker_id", "check_mark"},
                       {"color", "#FF000080"},
                       {"frame", {{"x", 500}, {"y", 500}, {"width", 100}, {"height", 100}, {"rotation", 15}}}});
    const auto layers = readDocument("doc").project.layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Heart");
    EXPECT_THAT(reply, HasSubstr(layers[0].id));
    EXPECT_EQ(layers[0].opacity, 1);
    const auto& heart = contentOf<ShapeContent>(layers[0]);
    EXPECT_EQ(heart.shapeType, ShapeType::custom);
    // No colour was passed, so these are the sticker's own fill and stroke.
    EXPECT_EQ(heart.fillColor, (ColorValue{1, 0.2f, 0.3f, 1}));
    EXPECT_EQ(heart.strokeColor, (ColorValue{0.8f, 0.1f, 0.2f, 1}));
    EXPECT_EQ(heart.strokeWidth, 6);  // 2 in the 100 x 100 drawing, scaled to 300
    ASSERT_TRUE(heart.svgPathData);
    EXPECT_THAT(*heart.svgPathData, StartsWith("M "));
    // A line sticker takes the colour on its stroke and keeps no fill area.
    const auto& check = contentOf<ShapeContent>(layers[1]);
    ASSERT_TRUE(check.fillColor);
    // The fill is present but fully transparent, which is why the test checks its alpha and not
    // its absence.
    EXPECT_EQ(check.fillColor->a, 0);
    EXPECT_EQ(check.strokeColor.r, 1);
    // The last two digits of #FF000080 are the alpha: hexadecimal 80 is 128, giving 128/255 or
    // about 0.502.
    EXPECT_NEAR(check.strokeColor.a, 128.0 / 255, 1e-6);
    // The 100 x 100 frame matches the size of the drawing, so the stroke is not scaled here, while
    // the heart's grew threefold.
    EXPECT_EQ(check.strokeWidth, 8);
    EXPECT_EQ(layers[1].transform.rotation, 15);

    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 1080}});
    ASSERT_FALSE(preview.isError) << preview.text;
    const std::string bytes = decodeBase64(preview.content[0]["data"].get<std::string>());
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const std::uint8_t* inside = image.pixels.at(250, 350);  // the heart's middle
    // The default fill 1, 0.2, 0.3 in bytes is 255, 51 and 76.5, hence the tolerance of 2.
    EXPECT_NEAR(inside[0], 255, 2);
    EXPECT_NEAR(inside[1], 51, 2);
    EXPECT_NEAR(inside[2], 77, 2);
}

// ---- create_collage ------------------------------------------------------------------------

TEST_F(DesignCatalogE2E, CollageFillsSlotsInOrderAndCropsToCover) {
    // The two pictures differ in shape and in colour: the wide one needs cropping and is red, the
    // square one fits and is blue. The pixel checks at the end use the colours to tell which photo
    // landed in which slot.
    const fs::path wide = writePicture("wide.png", 400, 100);
    const fs::path square = writePicture("square.png", 50, 50, {20, 40, 200, 255});
    const std::string a = wide.string(), b = square.string();
    EXPECT_EQ(ok("create_collage", {{"document", "three"}, {"template_id", "grid-2x2"}, {"image_paths", {a, b, a}}}),
              "Created three.corvane: '2x2 Grid' with 3/4 slots filled. Only 3 photos for 4 slots: slot 3 left as "
              "grey placeholders \u2014 pass more image_paths or pick a layout with fewer slots");
    const auto three = readDocument("three");
    EXPECT_EQ(three.project.canvas.width, 2048);
    EXPECT_EQ(three.project.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
    ASSERT_EQ(three.project.layers.size(), 4u);
    // The wide photo is used twice and still gets an asset for each use, so three filled slots
    // mean three assets from two files.
    ASSERT_EQ(three.project.assets.size(), 3u);
    EXPECT_EQ(three.project.layers[3].name, "Slot 3 (empty)");
    EXPECT_TRUE(std::holds_alternative<ShapeContent>(three.project.layers[3].content));
    for (std::size_t i = 0; i < 3; ++i) {
        const Layer& slot = three.project.layers[i];
        EXPECT_EQ(slot.name, "Slot " + std::to_string(i));
        const auto& image = contentOf<ImageContent>(slot);
        EXPECT_EQ(image.assetId, three.project.assets[i].id);
        // The stored payload must be the original file byte for byte. Cropping is kept as data on
        // the layer and does not re-encode the picture.
        EXPECT_EQ(three.assetPayloads.at(image.assetId), test::readFile(i == 1 ? square : wide));
    }
    EXPECT_EQ(three.project.assets[0].originalName, "wide.png");
    EXPECT_EQ(three.project.assets[0].size.width, 400);
    // Slots run row by row, so slot 2 is the lower left one: x 0 and y 1024, with each side half
    // of 2048.
    EXPECT_EQ(three.project.layers[2].transform, (LayerTransform{0, 1024, 1024, 1024}));
    // A 400 x 100 photo in a square slot shows its centred square; a square photo needs no crop.
    EXPECT_EQ(contentOf<ImageContent>(three.project.layers[0]).crop, (CropRect{150, 0, 100, 100}));
    EXPECT_FALSE(contentOf<ImageContent>(three.project.layers[1]).crop);

    // The 2048 canvas shrinks to 512, so four canvas units make one pixel and each slot covers 256
    // x 256 pixels. Column 128 is the middle of the left slots and column 384 the middle of the
    // right ones.
    Reply preview = call("render_preview", {{"document", "three"}, {"max_dimension", 512}});
    ASSERT_FALSE(preview.isError) << preview.text;
    const std::string bytes = decodeBase64(preview.content[0]["data"].get<std::string>());
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The wide photo covers its whole slot, top to bottom; the empty slot is a grey placeholder.
    EXPECT_NEAR(image.pixels.at(128, 10)[0], 200, 3);
    // Row 245 is near the slot's lower edge at 256. A 400 x 100 photo fitted inside the slot
    // without cropping would be only 64 pixels high and leave this point uncovered.
    EXPECT_NEAR(image.pixels.at(128, 245)[0], 200, 3);
    EXPECT_NEAR(image.pixels.at(384, 128)[2], 200, 3);
    EXPECT_NEAR(image.pixels.at(384, 384)[0], 224, 3);

    // Extra paths are never read, even missing ones.
    EXPECT_EQ(ok("create_collage", {{"document", "two"},
                                    {"template_id", "grid-2x1"},
                                    {"image_paths", {b, b, "/no/such/1.png", "/no/such/2.png", "/no/3", "/no/4"}}}),
              "Created two.corvane: '2 Side by Side' with 2/2 slots filled");
}

// Pixels of a preview, the canvas shown at its own size.
DecodedImage previewOf(const json& content) {
    // The picture is in the first content entry as base64. An error reply need not have one, so
    // callers check isError before calling this.
    const std::string bytes = decodeBase64(content[0]["data"].get<std::string>());
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(DesignCatalogE2E, CollageLayoutsLookLikeTheirNames) {
    const std::string red = writePicture("red.png", 300, 300, {220, 30, 30, 255}).string();
    const std::string blue = writePicture("blue.png", 300, 300, {30, 30, 220, 255}).string();
    // The thresholds leave a gap between the two tests, so a pixel blended where the photos meet,
    // such as an even mix of 125, 30, 125, counts as neither red nor blue.
    const auto isRed = [](const std::uint8_t* p) { return p[0] > 180 && p[2] < 80; };
    const auto isBlue = [](const std::uint8_t* p) { return p[2] > 180 && p[0] < 80; };

    // Diagonal Split: on every row the seam runs from 0.55 of the width at
    // the top to 0.45 at the bottom, red on its left and blue on its right.
    ok("create_collage", {{"document", "diagonal"}, {"template_id", "creative-diagonal"}, {"image_paths", {red, blue}},
                          {"width", 400}, {"height", 400}});
    Reply preview = call("render_preview", {{"document", "diagonal"}, {"max_dimension", 400}});
    ASSERT_FALSE(preview.isError) << preview.text;
    DecodedImage image = previewOf(preview.content);
    for (const int y : {10, 100, 200, 300, 390}) {
        // Stays at -1 when no red pixel is followed by one of another colour, which then fails the
        // distance check. The search stops at the first such change in the row.
        int seam = -1;
        for (int x = 0; x + 1 < image.pixels.width && seam < 0; ++x)
            if (isRed(image.pixels.at(x, y)) && !isRed(image.pixels.at(x + 1, y))) seam = x + 1;
        // Adding 0.5 measures at the middle of the pixel row. Row 10 gives 400 * (0.55 - 0.1 *
        // 10.5 / 400) = 218.95 and row 390 gives 180.95, so the seam moves left on the way down.
        const double expected = 400 * (0.55 - 0.1 * (y + 0.5) / 400);
        EXPECT_NEAR(seam, expected, 2.5) << "row " << y;
        // Six pixels to either side is well outside the 2.5 allowed for the seam, so these points
        // must show pure photo colour: columns 212 and 224 on row 10.
        EXPECT_TRUE(isRed(image.pixels.at(static_cast<int>(expected) - 6, y))) << "row " << y;
        EXPECT_TRUE(isBlue(image.pixels.at(static_cast<int>(expected) + 6, y))) << "row " << y;
    }

    // Center + Corners: no white left anywhere, the corners on the centre photo.
    ok("create_collage", {{"document", "corners"}, {"template_id", "creative-center-corners"},
                          {"image_paths", {red, blue, blue, blue, blue}}, {"width", 400}, {"height", 400}});
    preview = call("render_preview", {{"document", "corners"}, {"max_dimension", 400}});
    ASSERT_FALSE(preview.isError) << preview.text;
    image = previewOf(preview.content);
    // Samples every fourth pixel in both directions, 10,000 points on this canvas. Neither photo
    // has a green value near 240, so a point this bright could only be bare background.
    int white = 0;
    for (int y = 0; y < image.pixels.height; y += 4)
        for (int x = 0; x < image.pixels.width; x += 4) {
            const std::uint8_t* p = image.pixels.at(x, y);
            white += p[0] > 240 && p[1] > 240 && p[2] > 240;
        }
    EXPECT_EQ(white, 0);
    EXPECT_TRUE(isBlue(image.pixels.at(20, 20)));
    // The first path fills the centre and the four blue ones fill the corners, so the order of
    // image_paths decides this colour.
    EXPECT_TRUE(isRed(image.pixels.at(200, 200)));
    EXPECT_TRUE(isRed(image.pixels.at(200, 20)));  // between two corners: the centre photo

    // Story and carousel layouts keep their format's proportions.
    struct Sized {
        const char* layout;
        // Holds just the size arguments of the call, and an empty object asks for the layout's own
        // size.
        json size;
        std::int64_t width, height;
    };
    // When one side is given, the other follows from the layout's proportions: 720 * 1920 / 1080 =
    // 1280 for the story and 600 * 3240 / 1080 = 1800 for the carousel.
    for (const Sized& c : std::vector<Sized>{{"story-vertical-3", json::object(), 1080, 1920},
                                             {"story-split-hero", {{"width", 720}}, 720, 1280},
                                             {"social-carousel-3", json::object(), 3240, 1080},
                                             {"social-carousel-3", {{"height", 600}}, 1800, 600},
                                             {"grid-2x2", json::object(), 2048, 2048}}) {
        // Each round writes over the same document. One photo is enough even for layouts with more
        // slots, because the rest become placeholders and only the canvas is read.
        json arguments = c.size;
        arguments["document"] = "format";
        arguments["template_id"] = c.layout;
        arguments["image_paths"] = {red};
        ok("create_collage", arguments);
        const auto canvas = readDocument("format").project.canvas;
        EXPECT_EQ(canvas.width, c.width) << c.layout;
        EXPECT_EQ(canvas.height, c.height) << c.layout;
    }
}

TEST_F(DesignCatalogE2E, CollageCanvasSize) {
    const std::string p = writePicture("p.png", 30, 30).string();
    struct Case {
        json size;
        std::int64_t width, height;
    };
    // Grid layouts have no proportions to keep, unlike the story and carousel ones: the side that
    // is not given stays at its default of 2048.
    const std::vector<Case> cases{
        {{{"width", 1080}}, 1080, 2048},
        {{{"height", 600}}, 2048, 600},
        {{{"width", "900"}}, 900, 2048},  // the number the agent meant
    };
    for (const Case& c : cases) {
        json arguments = c.size;
        arguments["document"] = "sized";
        arguments["template_id"] = "grid-3x1";
        arguments["image_paths"] = {p, p};
        ok("create_collage", arguments);
        const auto contents = readDocument("sized");
        EXPECT_EQ(contents.project.canvas.width, c.width) << c.size.dump();
        EXPECT_EQ(contents.project.canvas.height, c.height) << c.size.dump();
    }
    ok("create_collage", {{"document", "thirds"}, {"template_id", "grid-3x1"}, {"image_paths", {p, p}}});
    const auto thirds = readDocument("thirds").project.layers;
    ASSERT_EQ(thirds.size(), 3u);  // the third column a placeholder
    EXPECT_EQ(thirds[2].name, "Slot 2 (empty)");
    // Thirds are kept as fractions, about 682.67, and not rounded to whole units. The middle slot
    // starts one third in and is one third wide, so the columns meet without a gap.
    EXPECT_DOUBLE_EQ(thirds[1].transform.x, 2048.0 / 3);
    EXPECT_DOUBLE_EQ(thirds[1].transform.width, 2048.0 / 3);
}

TEST_F(DesignCatalogE2E, CollageRefusalsWriteNothing) {
    const std::string p = writePicture("p.png", 30, 30).string();
    // This file exists but cannot be decoded, which gives a different refusal from a path that
    // does not exist.
    test::writeFile(home / "broken.png", "not a picture at all");
    struct Case {
        json arguments;
        std::string message;
    };
    // Several rows also fix the order of the checks. An unknown template is reported before the
    // empty image list, and a width of 0 before the missing file. A canvas of 16000 x 16000 passes
    // the limit of 16384 for each side and fails only on its area, 256 million pixels against a
    // budget of 100 million.
    const std::vector<Case> cases{
        {{{"document", "c"}, {"image_paths", json::array()}}, "template_id is required"},
        {{{"document", "c"}, {"template_id", "grid-9x9"}, {"image_paths", json::array()}},
         "Unknown template_id \"grid-9x9\" \u2014 did you mean \"grid-2x1\", \"grid-1x2\", \"grid-2x2\"? Use "
         "list_collage_templates."},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", json::array()}},
         "image_paths (array of file paths) is required"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", {1}}},
         "image_paths (array of file paths) is required"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", p}},
         "image_paths (array of file paths) is required"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", {p}}, {"width", 20000}},
         "width/height must be 1...16384"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", {"/no/such.png"}}, {"width", 0}},
         "width/height must be 1...16384"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", {p}}, {"width", 16000}, {"height", 16000}},
         "canvas 16000x16000 is ~256 MP \u2014 over the 100 MP render budget; use a smaller canvas"},
        {{{"document", "c"}, {"template_id", "grid-2x1"}, {"image_paths", {p, (home / "broken.png").string()}}},
         "Not a readable image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        const Reply r = call("create_collage", c.arguments);
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.text, c.message);
        // Checked after every case, because all of them use the same document name and a bundle
        // left by one would also fail the ones after it.
        EXPECT_FALSE(fs::exists(bundle("c")));
    }
    // A good first picture must not lead to a partly filled collage when the second is missing.
    // Only the error flag and the absence of a bundle are checked, not the wording.
    const Reply missing = call("create_collage", {{"document", "c"}, {"template_id", "grid-2x1"},
                                                  {"image_paths", {p, "/no/such/file.png"}}});
    EXPECT_TRUE(missing.isError);
    EXPECT_FALSE(fs::exists(bundle("c")));
}

} // namespace
} // namespace corvane
