// The document and layer-creation tools driven through the built server.
#include "ServerFixture.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::base64;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Every byte is 200, alpha included, so the picture is a partly transparent grey. Colour values do
// not exceed alpha, which keeps them valid as premultiplied data. The covering-image test relies
// on this: the layer is reported as hiding those below although its pixels let some through.
std::string pngBytes(int width, int height) {
    Bitmap bitmap(width, height);
    for (auto& byte : bitmap.pixels) byte = 200;
    auto png = encodePng(bitmap, AlphaMode::premultiplied);
    // An encoder failure becomes an empty string, which a test would meet as an unreadable
    // picture.
    return png ? std::string(png->begin(), png->end()) : std::string();
}

class DocumentToolsE2E : public test::ServerFixture {
protected:
    // The id that "Added ... layer <id>" replies end their first line with.
    static std::string addedId(const std::string& reply) {
        // The 7 is the length of " layer " and the 36 is the length of a UUID in text form. In
        // "Added text layer <id>" the match is at 10, so the id starts at 17.
        const auto at = reply.find(" layer ");
        // The length test comes before substr so that a cut-off reply gives an empty string and
        // not part of an id. Callers that need the id can then test for empty.
        if (reply.rfind("Added ", 0) != 0 || at == std::string::npos || reply.size() < at + 7 + 36) return {};
        return reply.substr(at + 7, 36);
    }
    const Layer& layer(const Project& p, std::size_t index) { return p.layers.at(index); }
};

TEST_F(DocumentToolsE2E, CreateDocumentChecksTheCanvasBudget) {
    EXPECT_EQ(ok("create_document", {{"document", "poster"}, {"width", 1080}, {"height", 1080}}),
              "Created poster.corvane (1080x1080)");
    // Kept so that the second call, which spells the name with its suffix, can be shown to address
    // the same bundle and to end with an identical manifest.
    const std::string first = manifest("poster");
    EXPECT_EQ(ok("create_document", {{"document", "poster.corvane"}, {"width", 1080}, {"height", 1080}}),
              "Created poster.corvane (1080x1080)");
    EXPECT_EQ(manifest("poster"), first);
    Project made = project("poster");
    EXPECT_EQ(made.version, "1.0");
    EXPECT_EQ(made.canvas.dpi, 72);
    EXPECT_EQ(made.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
    EXPECT_TRUE(made.layers.empty() && made.assets.empty() && made.guides.empty());
    EXPECT_TRUE(fs::is_directory(workspace / "poster.corvane" / "assets"));

    // The largest height allowed at full width: 16384 * 6103 is 99,991,552 pixels, just under 100
    // million. One more row gives 100,007,936, which is the first refusal in the table below.
    EXPECT_EQ(ok("create_document", {{"document", "wide"}, {"width", 16384}, {"height", 6103}}),
              "Created wide.corvane (16384x6103)");
    // Width and height are json values so that a case can also carry text, a fraction or null.
    struct Case {
        json width, height;
        std::string message;
    };
    const std::string sides = "width/height must be 1...16384";
    // Sides and area are separate limits. 16384x16384 passes the side check and fails on area,
    // while 16385x1 has few pixels and fails on its side. A fraction gets the range message, text
    // gets the type message, and null counts as not given.
    const std::vector<Case> cases = {
        {16384, 6104, "canvas 16384x6104 is ~100 MP \u2014 over the 100 MP render budget; use a smaller canvas"},
        {16384, 16384, "canvas 16384x16384 is ~268 MP \u2014 over the 100 MP render budget; use a smaller canvas"},
        {0, 100, sides}, {-5, 100, sides}, {16385, 1, sides}, {100.5, 100, sides},
        {"wide", 100, "width must be an integer (got \"wide\")"}, {nullptr, 100, "width is required"},
    };
    for (const auto& c : cases) {
        json arguments = {{"document", "bad"}, {"width", c.width}, {"height", c.height}};
        EXPECT_EQ(refused("create_document", arguments), c.message) << arguments.dump();
    }
    // All the refusals above used the name "bad", so this shows that none of them left a bundle
    // folder behind.
    EXPECT_FALSE(fs::exists(workspace / "bad.corvane"));

    // The three-digit short form is not accepted as a colour; the message gives the two forms that
    // are.
    EXPECT_EQ(refused("create_document", {{"document", "bad"}, {"width", 10}, {"height", 10}, {"background", "#fff"}}),
              "color must be #RRGGBB or #RRGGBBAA, got '#fff'");
    ok("create_document", {{"document", "dark"}, {"width", 10}, {"height", 10}, {"background", "#00000080"}});
    // Hex 80 is 128, and the expected alpha is worked out as a float because the comparison is
    // exact.
    EXPECT_EQ(project("dark").canvas.backgroundColor, (ColorValue{0, 0, 0, 128 / 255.0f}));
    EXPECT_EQ(refused("create_document", {{"width", 10}, {"height", 10}}), "document is required");
    // A document name may not climb out of the workspace with "..", and the message repeats the
    // name as it was sent.
    EXPECT_THAT(refused("create_document", {{"document", "../out"}, {"width", 10}, {"height", 10}}),
                StartsWith("Path escapes the workspace: ../out"));
}

TEST_F(DocumentToolsE2E, SetCanvasSizeMovesTheWholeTreeAboutTheAnchor) {
    // A top-level shape and a group with one child, all in canvas pixels.
    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = 1080;
    contents.project.canvas.height = 1080;
    Layer child;
    child.id = "00000000-0000-4000-8000-000000000002";
    child.name = "child";
    // The child has the same frame as its group. Coordinates inside a group are canvas positions,
    // not offsets from the group, so both must move by the same amount.
    child.transform = {100, 200, 50, 50};
    child.content = ShapeContent{};
    Layer group;
    group.id = "00000000-0000-4000-8000-000000000001";
    group.name = "group";
    group.transform = {100, 200, 50, 50};
    group.content = LayerList{child};
    // Copying the child saves setting up the content again, but the id has to be replaced because
    // ids identify layers across the whole tree.
    Layer top = child;
    top.id = "00000000-0000-4000-8000-000000000003";
    top.transform = {10, 20, 30, 40};
    contents.project.layers = {group, top};
    // The bundle is written straight to disk and no tool has run yet, so the workspace folder may
    // still have to be made. The call does nothing if it exists.
    fs::create_directories(workspace);
    ProjectBundleIO::write(contents, workspace / "doc.corvane");

    EXPECT_EQ(ok("set_canvas_size", {{"document", "doc"}, {"width", 1080}, {"height", 1350}}),
              "Canvas is now 1080x1350 (anchor: center)");
    Project p = project("doc");
    EXPECT_EQ(p.canvas.width, 1080);
    EXPECT_EQ(p.canvas.height, 1350);
    // The canvas grows by 270 in height, and a centre anchor puts half of that above the old
    // content: 200 + 135 = 335, and 20 + 135 = 155 for the top-level shape.
    EXPECT_EQ(p.layers[0].transform.y, 335);
    // If only the group were moved, its child would still be at 200.
    EXPECT_EQ(std::get<LayerList>(p.layers[0].content)[0].transform.y, 335);
    EXPECT_EQ(p.layers[1].transform.y, 155);
    EXPECT_EQ(p.layers[1].transform.x, 10);

    EXPECT_EQ(ok("set_canvas_size", {{"document", "doc"}, {"width", 1081}, {"height", 1350}, {"anchor", "top-left"}}),
              "Canvas is now 1081x1350 (anchor: top-left)");
    // With the top-left anchor, the extra column goes to the right and nothing moves.
    EXPECT_EQ(project("doc").layers[1].transform.x, 10);
    EXPECT_EQ(ok("set_canvas_size", {{"document", "doc"}, {"width", 1082}, {"height", 1350},
                                     {"anchor", "center"}, {"background", "#112233"}}),
              "Canvas is now 1082x1350 (anchor: center), background: #112233");
    p = project("doc");
    // One more column about the centre moves everything by half a pixel. The offset is kept as a
    // fraction, so 10 becomes 10.5 and the child's 100 becomes 100.5.
    EXPECT_EQ(p.layers[1].transform.x, 10.5);
    EXPECT_EQ(std::get<LayerList>(p.layers[0].content)[0].transform.x, 100.5);
    EXPECT_EQ(p.canvas.backgroundColor.hexString(), "#112233");

    // Taken after the successful calls, so the comparison below shows that neither a size over the
    // budget nor a bad colour changes the stored document.
    const std::string before = manifest("doc");
    EXPECT_EQ(refused("set_canvas_size", {{"document", "doc"}, {"width", 16384}, {"height", 6104}}),
              "canvas 16384x6104 is ~100 MP \u2014 over the 100 MP render budget; use a smaller canvas");
    EXPECT_EQ(refused("set_canvas_size", {{"document", "doc"}, {"width", 100}, {"height", 100}, {"background", "red"}}),
              "color must be #RRGGBB or #RRGGBBAA, got 'red'");
    EXPECT_EQ(manifest("doc"), before);
    // A missing document is reported before the bad sizes.
    EXPECT_THAT(refused("set_canvas_size", {{"document", "ghost"}, {"width", 0}, {"height", 0}}),
                StartsWith("No document at ghost. "));
}

TEST_F(DocumentToolsE2E, GetDocumentPrintsTheLayerTree) {
    ok("create_document", {{"document", "empty"}, {"width", 800}, {"height", 600}});
    // An empty document gives the heading alone, without a newline after it.
    EXPECT_EQ(ok("get_document", {{"document", "empty"}}),
              "canvas 800x600 dpi=72 \u2014 0 top-level layers (bottom\u2192top):");

    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = 1080;
    contents.project.canvas.height = 1350;
    contents.project.canvas.dpi = 144;
    // Sets only the parts that every layer in the tree needs. Rotation, opacity and visibility
    // keep their defaults and are changed on the result where a test value is wanted.
    auto make = [](std::string id, std::string name, LayerTransform t, LayerContent content) {
        Layer l;
        l.id = std::move(id);
        l.name = std::move(name);
        l.transform = t;
        l.content = std::move(content);
        return l;
    };
    ShapeContent star;
    star.shapeType = ShapeType::star;
    // These fractions show how frame numbers are printed. The listing gives (0,12,100,50), so
    // values are cut towards zero: rounding would give 13 and 101, and rounding down would give -1
    // for the first.
    Layer shape = make("00000000-0000-4000-8000-00000000000B", "Badge", {-0.7, 12.9, 100.99, 50}, star);
    shape.transform.rotation = 15;
    shape.opacity = 0.85f;
    shape.visible = false;
    // The group takes a copy of the shape, so the shape has to be complete by now. The group also
    // gets a rotation, an opacity and a hidden flag, yet the expected line for a group prints none
    // of them.
    Layer group = make("00000000-0000-4000-8000-00000000000A", "Group", {0, 0, 500, 500}, LayerList{shape});
    group.transform.rotation = 15;
    group.opacity = 0.5f;
    group.visible = false;
    TextContent longText;
    // Longer than the 40 characters the listing shows, so the expected text stops inside a word,
    // at "a ti". The 40x20 frame is also far too small for it, which brings up OVERFLOWS.
    longText.text = "A headline far too long to fit into a tiny frame of a few pixels";
    longText.fontFamily = "Inter";
    longText.fontSize = 48;
    // One image refers to an asset that does not exist and the other to a stored one. The first is
    // listed without pixel dimensions and causes no error.
    ImageContent missing, present;
    missing.assetId = "MISSING";
    present.assetId = "PIC";
    contents.assetPayloads["PIC"] = pngBytes(64, 32);
    // No size is set in this record, so the 64x32 in the listing has to come from the stored PNG.
    AssetReference picture;
    picture.id = "PIC";
    picture.filename = "PIC.png";
    contents.project.assets = {picture};
    // The first entry is the bottom layer, and the listing keeps this order.
    contents.project.layers = {
        group,
        make("00000000-0000-4000-8000-00000000000C", "Title", {0, 0, 40, 20}, longText),
        make("00000000-0000-4000-8000-00000000000D", "Lost", {0, 0, 10, 10}, missing),
        make("00000000-0000-4000-8000-00000000000E", "Photo", {0, 0, 10, 10}, present),
        make("00000000-0000-4000-8000-00000000000F", "Ink", {0, 0, 10, 10}, DrawingContent{}),
    };
    fs::create_directories(workspace);
    ProjectBundleIO::write(contents, workspace / "tree.corvane");

    EXPECT_EQ(ok("get_document", {{"document", "tree"}}),
              "canvas 1080x1350 dpi=144 \u2014 5 top-level layers (bottom\u2192top):\n"
              "00000000-0000-4000-8000-00000000000A group \"Group\" frame=(0,0,500,500)\n"
              "  00000000-0000-4000-8000-00000000000B shape(star) \"Badge\" frame=(0,12,100,50) rot=15.0 "
              "opacity=0.85 HIDDEN\n"
              "00000000-0000-4000-8000-00000000000C text(\"A headline far too long to fit into a ti\") \"Title\" "
              "frame=(0,0,40,20) OVERFLOWS\n"
              "00000000-0000-4000-8000-00000000000D image \"Lost\" frame=(0,0,10,10)\n"
              "00000000-0000-4000-8000-00000000000E image 64x32px \"Photo\" frame=(0,0,10,10)\n"
              "00000000-0000-4000-8000-00000000000F drawing \"Ink\" frame=(0,0,10,10)");
    // A name that is almost right is refused and not matched to "tree".
    EXPECT_THAT(refused("get_document", {{"document", "tre"}}), StartsWith("No document at tre. "));
}

TEST_F(DocumentToolsE2E, ListDocumentsSortsAndMarksUnreadableManifests) {
    // Has to run before anything is created. The path is made canonical because the reply gives it
    // with symbolic links resolved.
    EXPECT_EQ(ok("list_documents", json::object()),
              "workspace is empty (" + fs::canonical(workspace).string() + ")");
    ok("create_document", {{"document", "apple"}, {"width", 100}, {"height", 200}});
    ok("create_document", {{"document", "Zebra"}, {"width", 300}, {"height", 400}});
    fs::create_directories(workspace / "broken.corvane");
    // The folder has a bundle's name but its manifest cannot be parsed. The listing must still
    // show it and go on with the others.
    test::writeFile(workspace / "broken.corvane" / "manifest.json", "{not json");

    const std::string listing = ok("list_documents", json::object());
    // "modified yyyy-MM-dd HH:mm": digits where the pattern has them.
    auto dated = [](const std::string& line, const std::string& head) {
        // The zeros stand for any digit and the other characters for themselves. Only the form is
        // checked, so the test does not depend on the clock or the time zone.
        const std::string shape = "0000-00-00 00:00";
        const std::string prefix = head + ", modified ";
        // The exact length is checked first, so the loop can index the line without running past
        // its end.
        if (line.rfind(prefix, 0) != 0 || line.size() != prefix.size() + shape.size()) return false;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = line[prefix.size() + i];
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
        }
        return true;
    };
    std::vector<std::string> lines;
    // Running while start <= size makes the last line count even though no newline follows it. At
    // the end, end is set to the size and start moves beyond it, which stops the loop.
    for (std::size_t start = 0, end; start <= listing.size(); start = end + 1) {
        end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        lines.push_back(listing.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 3u) << listing;
    // Names are ordered by character code and not by alphabet, so a capital Z comes before a small
    // a.
    EXPECT_TRUE(dated(lines[0], "Zebra.corvane \u2014 300x400, 0 layers")) << lines[0];
    EXPECT_TRUE(dated(lines[1], "apple.corvane \u2014 100x200, 0 layers")) << lines[1];
    EXPECT_EQ(lines[2], "broken.corvane (unreadable manifest)");

    // The first listing is expected again unchanged, dates included, with one line added. That
    // line names the unreadable document without its suffix.
    EXPECT_EQ(ok("list_documents", {{"thumbnails", true}}), listing + "\nSkipped unreadable: broken.");
    // "true" is the flag the agent meant.
    EXPECT_EQ(ok("list_documents", {{"thumbnails", "true"}}), listing + "\nSkipped unreadable: broken.");
}

TEST_F(DocumentToolsE2E, OpenInAppStartsTheDesktopOpener) {
    EXPECT_THAT(refused("open_in_app", {{"document", "poster"}}), StartsWith("No document at poster. "));
    ok("create_document", {{"document", "poster"}, {"width", 100}, {"height", 100}});

    // No opener on the PATH at all: an error, not a pretended success.
    test::TempDir emptyBin;
    // Starts the server again with a PATH that holds only an empty folder. The document made
    // before is still found, since it lives in the workspace and not in the server process.
    startServer(CORVANE_SERVER_BINARY, {{"PATH", emptyBin.path().string()}});
    EXPECT_EQ(refused("open_in_app", {{"document", "poster"}}),
              "Could not open poster: no desktop opener (xdg-open) is installed.");

    // A stand-in opener records the path it was given.
    test::TempDir bin;
    // The file appears only once the opener has finished, so its existence serves as the signal to
    // the loop below.
    const fs::path record = bin / "opened.txt";
    // The script writes to a temporary name and then renames it, so the waiting test cannot read a
    // half-written path. printf with %s adds no newline, which allows an exact comparison.
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp'\nmv '" +
                                          record.string() + ".tmp' '" + record.string() + "'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    startServer(CORVANE_SERVER_BINARY, {{"PATH", bin.path().string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(ok("open_in_app", {{"document", "poster.corvane"}}), "Opened poster.corvane in Corvane");
    // The reply can arrive before the opener has done its work, so this polls for up to 200 * 25
    // ms, or five seconds. If the file never appears, the comparison that follows fails.
    for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(test::readFile(record), (fs::canonical(workspace) / "poster.corvane").string());
}

TEST_F(DocumentToolsE2E, AddTextLayerStylesFitsAndWarns) {
    ok("create_document", {{"document", "doc"}, {"width", 1080}, {"height", 1080}});
    const json frame = {{"x", 40}, {"y", 60}, {"width", 900}, {"height", 200}};

    // Bold and a light weight are given together to show which one counts: the weight wins. The
    // family, size and line spacing are left out, so the checks below also fix their defaults.
    std::string reply = ok("add_text_layer", {{"document", "doc"}, {"text", "Hello"}, {"frame", frame},
                                              {"bold", true}, {"weight", "light"}, {"alignment", "center"},
                                              {"color", "#ff0000"}, {"name", "Title"}});
    const std::string id = addedId(reply);
    ASSERT_FALSE(id.empty()) << reply;
    // The whole reply is compared, so this also shows that text which fits brings no note or
    // warning.
    EXPECT_EQ(reply, "Added text layer " + id);
    Layer added = project("doc").layers.back();
    EXPECT_EQ(added.name, "Title");
    EXPECT_EQ(added.transform, (LayerTransform{40, 60, 900, 200}));
    // Refers into the copy held by added, not into the temporary project it was read from, so it
    // stays valid for the checks that follow.
    const auto& text = std::get<TextContent>(added.content);
    EXPECT_EQ(text.fontFamily, "Helvetica Neue");
    EXPECT_EQ(text.fontSize, 48);
    EXPECT_EQ(text.fontWeight, FontWeight::light);
    EXPECT_EQ(text.alignment, TextAlignment::center);
    EXPECT_EQ(text.lineSpacing, 1.2f);
    EXPECT_EQ(text.color, (ColorValue{1, 0, 0, 1}));
    // An alpha of 0 means that no shadow is drawn unless the call asks for one.
    EXPECT_EQ(text.effects.shadow.color.a, 0);
    EXPECT_FALSE(added.slotRole.has_value());

    // Copy that cannot fit shrinks, reports the drop, and still overflows at the floor.
    const std::string copy = "This sentence is far too long to ever fit in a frame this small at any size";
    // The font may shrink to 60% of its size for copy of this length: 64 * 0.6 = 38.4. The reply
    // prints that as 38, while the layer keeps the exact value, hence the tolerance in the check
    // on the stored size.
    reply = ok("add_text_layer", {{"document", "doc"}, {"text", copy}, {"font_size", 64},
                                  {"frame", {{"width", 200}, {"height", 40}}}});
    EXPECT_THAT(reply,
                HasSubstr("\nFont auto-shrunk 64 \u2192 38 (-40%) to fit the frame. WARNING: that is a big drop"));
    EXPECT_THAT(reply, HasSubstr("\nWARNING: text overflows the frame \u2014 lines beyond it are dropped."));
    EXPECT_NEAR(std::get<TextContent>(project("doc").layers.back().content).fontSize, 38.4, 0.01);

    // grow keeps the font and makes the frame tall enough.
    reply = ok("add_text_layer", {{"document", "doc"}, {"text", copy}, {"font_size", 32}, {"fit", "grow"},
                                  {"frame", {{"width", 300}, {"height", 40}}}, {"slot", true}, {"name", "Body"}});
    // The new height is left open, because it depends on the metrics of the font that is used. For
    // the same reason the stored height is only checked to be above 100.
    EXPECT_THAT(reply, HasSubstr("\nFrame grown 40 \u2192 "));
    EXPECT_THAT(reply, HasSubstr(" px tall to fit the text (font kept at 32)."));
    EXPECT_THAT(reply, HasSubstr("\nMarked as a TEXT SLOT named \"Body\" \u2014 save_as_template keeps it fillable by "
                                 "fill_template / render_carousel."));
    EXPECT_THAT(reply, Not(HasSubstr("overflows")));
    Layer grown = project("doc").layers.back();
    EXPECT_GT(grown.transform.height, 100);
    EXPECT_EQ(std::get<TextContent>(grown.content).fontSize, 32);
    EXPECT_EQ(grown.slotRole, TemplateSlotRole::text);

    // In this mode the text stays too large for its frame and only a warning is given. An unknown
    // font is also accepted with a warning, so one reply can carry several notes.
    reply = ok("add_text_layer", {{"document", "doc"}, {"text", copy}, {"fit", "strict"},
                                  {"frame", {{"width", 200}, {"height", 40}}}, {"font_family", "Nonexistent Sans"}});
    EXPECT_THAT(reply, HasSubstr("\nWARNING: text overflows the frame"));
    EXPECT_THAT(reply, HasSubstr("\nWARNING: font 'Nonexistent Sans' is not installed \u2014 it will render with the "
                                 "system font. See list_fonts;"));
    // Relies on Inter being available to the server under test.
    EXPECT_THAT(ok("add_text_layer", {{"document", "doc"}, {"text", "Hi"}, {"frame", frame}, {"font_family", "Inter"}}),
                Not(HasSubstr("not installed")));

    const std::string before = manifest("doc");
    struct Case {
        json arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"fit", "squeeze"}}, "fit must be shrink, grow or none"},
        {{{"weight", "Bold"}},
         "weight must be one of: ultraLight, thin, light, regular, medium, semibold, bold, heavy, black"},
        {{{"vertical_alignment", "Middle"}}, "vertical_alignment must be top/middle/bottom"},
        {{{"frame", {{"width", 0}, {"height", 10}}}}, "frame with positive width/height is required"},
        {{{"text", ""}}, "text is required"},
        {{{"blend_mode", "Multiply"}},
         "unknown blend_mode 'Multiply'. Valid: normal, multiply, screen, overlay, darken, lighten, colorDodge, "
         "colorBurn, softLight, hardLight, difference, exclusion, hue, saturation"},
    };
    // Each case changes one thing in a call that would otherwise succeed. update replaces
    // top-level keys whole, so a case's frame takes the place of the default one and is not merged
    // with it.
    for (const auto& c : cases) {
        json arguments = {{"document", "doc"}, {"text", "Hi"}, {"frame", frame}};
        arguments.update(c.arguments);
        EXPECT_EQ(refused("add_text_layer", arguments), c.message) << arguments.dump();
    }
    // The refused calls must not have added a layer, not even one that failed on its last
    // argument.
    EXPECT_EQ(manifest("doc"), before);
}

TEST_F(DocumentToolsE2E, MeasureTextStatesTheFloorThatApplies) {
    // A height of 0 means the same as no height: measure without a limit.
    EXPECT_EQ(ok("measure_text", {{"text", "Hello"}, {"frame", {{"width", 600}}}}),
              ok("measure_text", {{"text", "Hello"}, {"frame", {{"width", 600}, {"height", 0}}}}));
    const std::string unbounded = ok("measure_text", {{"text", "Hello"}, {"frame", {{"width", 600}}}});
    int renderedWidth = 0, renderedHeight = 0, needed = -1, consumed = 0;
    // %n stores how many characters were read and is not counted in the result, so three matched
    // numbers give 3. It is reached only if the text before it matched as well.
    ASSERT_EQ(std::sscanf(unbounded.c_str(),
                          "rendered size: %dx%d at width 600 (height unbounded) at font_size 48\nneeds %dpt of height "
                          "to fit without overflow%n",
                          &renderedWidth, &renderedHeight, &needed, &consumed),
              3)
        << unbounded;
    // If anything followed the expected text, or its last words differed, consumed would not equal
    // the reply's length. The count of three numbers alone would miss that.
    EXPECT_EQ(static_cast<std::size_t>(consumed), unbounded.size()) << unbounded;
    EXPECT_GT(renderedWidth, 0);
    EXPECT_EQ(renderedHeight, needed);

    const std::string fits = ok("measure_text", {{"text", "Hello"}, {"frame", {{"width", 600}, {"height", 300}}}});
    int fitWidth = 0, fitHeight = 0;
    // Set back to 0 because a scan that stops early does not touch it, and the value of the first
    // reply would remain.
    consumed = 0;
    ASSERT_EQ(std::sscanf(fits.c_str(), "fits: true\nrendered size: %dx%d in a 600x300 frame at font_size 48%n",
                          &fitWidth, &fitHeight, &consumed),
              2)
        << fits;
    EXPECT_EQ(static_cast<std::size_t>(consumed), fits.size()) << fits;

    // Nothing fits half a pixel, and no smaller size is tried: the floor named
    // is the one that copy would have had.
    EXPECT_THAT(ok("measure_text", {{"text", "Sale"}, {"frame", {{"width", 600}, {"height", 0.5}}}}),
                HasSubstr("\nno smaller size within the 40% floor fits \u2014 shorten the copy or enlarge the frame"));
    // The floor depends on the copy. The single word "Sale" may shrink to 40% of its size, while
    // this longer sentence stops at 60%.
    const std::string longCopy = "Three or more words and plenty of characters";
    EXPECT_THAT(ok("measure_text", {{"text", longCopy}, {"frame", {{"width", 600}, {"height", 0.5}}}}),
                HasSubstr("\nno smaller size within the 60% floor fits"));
    // The floor for a size of 40 is 40 * 0.6 = 24. The reply names that size but says that the
    // text still overflows there.
    const std::string shrunk = ok("measure_text", {{"text", longCopy}, {"font_size", 40},
                                                   {"frame", {{"width", 120}, {"height", 30}}}});
    EXPECT_THAT(shrunk, StartsWith("fits: false\nrendered size: "));
    EXPECT_THAT(shrunk, HasSubstr("\nlargest fitting font_size: 24 (still overflows at the 60% floor \u2014 shorten "
                                  "the copy or enlarge the frame)"));

    // The width is needed to break lines, so it is the one part of the frame that cannot be left
    // out here.
    EXPECT_EQ(refused("measure_text", {{"text", "Hello"}, {"frame", {{"height", 100}}}}),
              "frame with a positive width is required (height is optional \u2014 omit it to measure the height the "
              "text would need)");
    EXPECT_EQ(refused("measure_text", {{"frame", {{"width", 100}}}}), "text is required");
}

TEST_F(DocumentToolsE2E, AddImageLayerPlacesAndStoresThePicture) {
    ok("create_document", {{"document", "doc"}, {"width", 1080}, {"height", 1080}});
    // The picture lies in the home folder, outside the workspace, so the tool has to copy it into
    // the bundle.
    const fs::path picture = home / "wide.png";
    test::writeFile(picture, pngBytes(1000, 500));

    std::string reply =
        ok("add_image_layer", {{"document", "doc"}, {"image_path", picture.string()}, {"max_width", 400}});
    const std::string id = addedId(reply);
    EXPECT_EQ(reply, "Added image layer " + id + " (1000x500)");
    Project p = project("doc");
    ASSERT_EQ(p.assets.size(), 1u);
    const AssetReference& asset = p.assets[0];
    EXPECT_EQ(asset.originalName, "wide.png");
    EXPECT_EQ(asset.filename, asset.id + ".png");
    // Layer and asset have separate ids, so the id in the reply cannot be used to find the stored
    // file.
    EXPECT_NE(asset.id, id);
    EXPECT_EQ(asset.size, (AssetSize{1000, 500}));
    // The file is stored byte for byte and not encoded again, so size and content both equal the
    // source.
    EXPECT_EQ(asset.fileSize, static_cast<std::int64_t>(fs::file_size(picture)));
    EXPECT_EQ(test::readFile(workspace / "doc.corvane" / "assets" / (asset.id + ".png")), test::readFile(picture));
    // Without a frame, the box is the picture's own size with its width capped, here 400x500. The
    // picture is fitted into it at 400x200 and centred: (500 - 200) / 2 = 150.
    EXPECT_EQ(p.layers[0].transform, (LayerTransform{0, 150, 400, 200}));
    EXPECT_EQ(p.layers[0].name, "Image");
    EXPECT_THAT(ok("get_document", {{"document", "doc"}}),
                HasSubstr(id + " image 1000x500px \"Image\" frame=(0,150,400,200)"));

    struct Case {
        json arguments;
        LayerTransform placed;
    };
    // In the first case the 2:1 picture fits a 500x500 frame at 500x250, 125 down. Stretch ignores
    // the ratio, and its capitals are accepted. A cap above the picture's width does not enlarge
    // it, and a cap of 0 sets no limit.
    const std::vector<Case> placements = {
        {{{"frame", {{"x", 0}, {"y", 0}, {"width", 500}, {"height", 500}}}}, {0, 125, 500, 250}},
        {{{"frame", {{"x", 0}, {"y", 0}, {"width", 500}, {"height", 500}}}, {"fit", "STRETCH"}}, {0, 0, 500, 500}},
        {{{"max_width", 2000}}, {0, 0, 1000, 500}},
        {{{"max_width", 0}}, {0, 0, 1000, 500}},
    };
    // Each pass adds a layer on top, so back() is the one just placed. The four cases also count
    // towards the 7 hidden layers expected further down (1 + 4 + 2); adding a case here changes
    // that number.
    for (const auto& c : placements) {
        json arguments = {{"document", "doc"}, {"image_path", picture.string()}};
        arguments.update(c.arguments);
        ok("add_image_layer", arguments);
        EXPECT_EQ(project("doc").layers.back().transform, c.placed) << arguments.dump();
    }

    // Base64 input; a path given as well wins.
    const std::string small = pngBytes(100, 100);
    reply = ok("add_image_layer", {{"document", "doc"}, {"image_base64", base64(small)}, {"slot", true},
                                   {"name", "Hero"}, {"frame", {{"width", 1000}, {"height", 500}}}});
    EXPECT_THAT(reply, HasSubstr("(100x100)\nMarked as an IMAGE SLOT named \"Hero\" \u2014 save_as_template keeps it "
                                 "swappable by fill_template / render_carousel."));
    p = project("doc");
    // Base64 data comes without a file name, so the asset gets this fixed one.
    EXPECT_EQ(p.assets.back().originalName, "agent-image");
    // The square picture fits the 1000x500 frame at 500x500 and is centred: (1000 - 500) / 2 =
    // 250.
    EXPECT_EQ(p.layers.back().transform, (LayerTransform{250, 0, 500, 500}));
    EXPECT_EQ(p.layers.back().slotRole, TemplateSlotRole::image);
    EXPECT_THAT(ok("add_image_layer", {{"document", "doc"}, {"image_path", picture.string()},
                                       {"image_base64", base64(small)}}),
                HasSubstr("(1000x500)"));

    // A full-canvas image hides what lies beneath, whatever its pixels.
    EXPECT_THAT(ok("add_image_layer", {{"document", "doc"}, {"image_base64", base64(small)},
                                       {"frame", {{"width", 1080}, {"height", 1080}}}}),
                HasSubstr("\nWARNING: this layer covers the whole canvas and hides 7 layer(s) below it. reorder_layer "
                          "send_to_back if it was meant to be the background."));

    const std::string before = manifest("doc");
    const fs::path huge = home / "huge.png";
    // Only one side is over the limit, and by a single pixel, which keeps the file small while
    // still reaching the check.
    test::writeFile(huge, pngBytes(16385, 1));
    test::writeFile(home / "junk.png", "not an image at all");
    struct Refusal {
        json arguments;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {json::object(), "Provide image_path or image_base64"},
        {{{"image_path", huge.string()}}, "Image too large: 16385x1 (max 16384 per side)"},
        {{{"image_path", (home / "junk.png").string()}}, "Not a readable image"},
        {{{"image_base64", "***"}}, "image_base64 is not valid base64"},
        {{{"image_base64", base64(small)}, {"blend_mode", "glow"}},
         "unknown blend_mode 'glow'. Valid: normal, multiply, screen, overlay, darken, lighten, colorDodge, "
         "colorBurn, softLight, hardLight, difference, exclusion, hue, saturation"},
        {{{"image_base64", base64(small)}, {"frame", {{"width", 0}}}}, "frame with positive width/height is required"},
    };
    for (const auto& c : refusals) {
        // The base call names no picture, so the first case, which adds nothing, is the one with
        // no source at all.
        json arguments = {{"document", "doc"}};
        arguments.update(c.arguments);
        EXPECT_EQ(refused("add_image_layer", arguments), c.message) << arguments.dump();
    }
    // The cases with a good picture and a bad blend mode or frame matter most here: the asset must
    // not be recorded before all arguments have been checked. Only the manifest is compared, not
    // the files in the assets folder.
    EXPECT_EQ(manifest("doc"), before);
}

TEST_F(DocumentToolsE2E, AddShapeLayerBuildsTheShapeAndWarnsAboutCovering) {
    ok("create_document", {{"document", "doc"}, {"width", 1000}, {"height", 800}});
    const json small = {{"x", 10}, {"y", 10}, {"width", 100}, {"height", 100}};
    // Two sides cannot make a polygon, so the value is raised to 3 and not refused. An empty
    // shadow object asks for a shadow with default settings.
    std::string reply = ok("add_shape_layer", {{"document", "doc"}, {"shape", "polygon"}, {"frame", small},
                                               {"sides", 2}, {"shadow", json::object()}});
    EXPECT_EQ(reply, "Added shape layer " + addedId(reply));
    Layer added = project("doc").layers.back();
    auto shape = std::get<ShapeContent>(added.content);
    EXPECT_EQ(added.name, "Shape");
    EXPECT_EQ(shape.shapeType, ShapeType::polygon);
    EXPECT_EQ(shape.sides, 3);
    // Without a fill argument the shape has no fill at all, which differs from a transparent one.
    // The stroke is fully transparent and has no width.
    EXPECT_FALSE(shape.fillColor.has_value());
    EXPECT_EQ(shape.strokeColor, (ColorValue{0, 0, 0, 0}));
    EXPECT_EQ(shape.strokeWidth, 0);
    // Stops the test here, because the next line reads the value inside the optional.
    ASSERT_TRUE(shape.shadow.has_value());
    EXPECT_EQ(*shape.shadow, (LayerShadow{24, 0.22, 0, 12, std::nullopt}));

    // Shadow values outside their range are brought to the nearest limit and not refused: a blur
    // of -5 becomes 0 and an opacity of 3 becomes 1.
    ok("add_shape_layer", {{"document", "doc"}, {"shape", "star"}, {"frame", small},
                           {"shadow", {{"blur", -5}, {"opacity", 3}, {"color", "#ff000080"}}}, {"visible", false}});
    shape = std::get<ShapeContent>(project("doc").layers.back().content);
    // No sides were given, so this is the default for a star.
    EXPECT_EQ(shape.sides, 5);
    EXPECT_EQ(shape.shadow->radius, 0);
    EXPECT_EQ(shape.shadow->opacity, 1);
    EXPECT_EQ(shape.shadow->color, (ColorValue{1, 0, 0, 128 / 255.0f}));

    reply = ok("add_shape_layer", {{"document", "doc"}, {"shape", "rectangle"}, {"frame", small}, {"slot", true},
                                   {"name", "Bar"}, {"fill", "#00ff00"}});
    EXPECT_THAT(reply, HasSubstr("\nMarked as a DATA BAR slot named \"Bar\" \u2014 its frame is the 100% length; "
                                 "fill_template's values: {\"Bar\": 0.42} scales it."));
    // The same slot flag gives a different role for each kind of layer: a text slot for text, an
    // image slot for a picture and a value slot for this rectangle.
    EXPECT_EQ(project("doc").layers.back().slotRole, TemplateSlotRole::value);

    // Three visible layers and one hidden one lie below a full-canvas cover.
    const json cover = {{"x", 0}, {"y", 0}, {"width", 1000}, {"height", 800}};
    struct Case {
        json arguments;
        bool warns;
    };
    // Each case spoils one condition for covering: square corners, full opacity, no rotation,
    // normal blending, a rectangular shape and an opaque fill. One of them is enough to keep the
    // warning away.
    const std::vector<Case> cases = {
        {{{"corner_radius", 1}}, false},
        {{{"opacity", 0.99}}, false},
        {{{"frame", {{"width", 1000}, {"height", 800}, {"rotation", 0.5}}}}, false},
        {{{"blend_mode", "multiply"}}, false},
        {{{"shape", "ellipse"}}, false},
        {{{"fill", "#ffffff80"}}, false},
    };
    ok("add_shape_layer", {{"document", "doc"}, {"shape", "line"}, {"frame", small}});
    for (const auto& c : cases) {
        // Creating the document again under the same name starts it empty, so layers from an
        // earlier case do not add up.
        ok("create_document", {{"document", "cover"}, {"width", 1000}, {"height", 800}});
        for (bool visible : {true, true, false, true})
            ok("add_shape_layer", {{"document", "cover"}, {"shape", "line"}, {"frame", small}, {"visible", visible}});
        json arguments = {{"document", "cover"}, {"shape", "rectangle"}, {"fill", "#ffffff"}, {"frame", cover}};
        // The case is laid over a rectangle that would cover the canvas, so a missing warning can
        // only be due to the one changed property.
        arguments.update(c.arguments);
        EXPECT_THAT(ok("add_shape_layer", arguments), Not(HasSubstr("WARNING"))) << arguments.dump();
    }
    ok("create_document", {{"document", "cover"}, {"width", 1000}, {"height", 800}});
    for (bool visible : {true, true, false, true})
        ok("add_shape_layer", {{"document", "cover"}, {"shape", "line"}, {"frame", small}, {"visible", visible}});
    // The unchanged rectangle does bring the warning, which shows that the cases above test
    // something. The count is 3 because the hidden layer among the four is left out.
    EXPECT_THAT(ok("add_shape_layer",
                   {{"document", "cover"}, {"shape", "rectangle"}, {"fill", "#ffffff"}, {"frame", cover}}),
                HasSubstr("\nWARNING: this layer covers the whole canvas and hides 3 layer(s) below it."));
    // The first layer of a document has nothing below it, so even a full cover is no reason to
    // warn.
    ok("create_document", {{"document", "first"}, {"width", 1000}, {"height", 800}});
    EXPECT_THAT(ok("add_shape_layer",
                   {{"document", "first"}, {"shape", "rectangle"}, {"fill", "#ffffff"}, {"frame", cover}}),
                Not(HasSubstr("WARNING")));

    const std::string before = manifest("doc");
    struct Refusal {
        json arguments;
        std::string message;
    };
    const std::string shapeMessage = "shape must be rectangle/ellipse/polygon/star/line/arrow";
    // Shape names must match exactly, capitals included, and null counts as not given. In the case
    // with two bad colours, the message has to name the fill, so the fill is checked before the
    // stroke.
    const std::vector<Refusal> refusals = {
        {{{"shape", "custom"}}, shapeMessage},
        {{{"shape", "Rectangle"}}, shapeMessage},
        {{{"shape", "circle"}}, shapeMessage},
        {{{"shape", nullptr}}, "shape is required"},
        {{{"fill", "nope"}, {"stroke", "bad"}}, "color must be #RRGGBB or #RRGGBBAA, got 'nope'"},
        {{{"shadow", "yes"}}, "shadow must be true, false, or {blur, offset_x, offset_y, opacity, color}"},
        {{{"shadow", {{"blur", "soft"}}}}, "shadow.blur must be a number (got \"soft\")"},
        {{{"frame", {{"width", 10}}}}, "frame with positive width/height is required"},
        {{{"document", "nothere"}}, "No document at nothere. "},
    };
    for (const auto& c : refusals) {
        json arguments = {{"document", "doc"}, {"shape", "rectangle"}, {"frame", small}};
        arguments.update(c.arguments);
        // Compared by its start only, since the message for an unknown document goes on after the
        // part given in the table.
        EXPECT_THAT(refused("add_shape_layer", arguments), StartsWith(c.message)) << arguments.dump();
    }
    EXPECT_EQ(manifest("doc"), before);
}

} // namespace
} // namespace corvane
