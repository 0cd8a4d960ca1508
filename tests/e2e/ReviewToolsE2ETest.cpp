// lint_design and score_design driven through the built server, on small
// documents written straight into the test workspace.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The default canvas and text colours of the helpers below; together they raise no contrast
// finding.
const ColorValue white{1, 1, 1, 1};
const ColorValue black{0, 0, 0, 1};

// Sets position and size by name and leaves the rest of the transform at its defaults.
LayerTransform frame(double x, double y, double w, double h) {
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    return t;
}

// Gives the layer a fresh id on every call. Expected labels contain that id, so they must be built
// from the same Layer, or a copy of it, that is written to the document.
Layer makeLayer(std::string name, LayerTransform transform, LayerContent content, bool visible = true) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = transform;
    layer.content = std::move(content);
    layer.visible = visible;
    return layer;
}

// Font and size are fixed, so whether a text overflows depends on its copy and frame; a test that
// needs another size changes the content afterwards.
Layer text(std::string name, std::string copy, LayerTransform transform, ColorValue color = black,
           bool visible = true) {
    TextContent content;
    content.text = std::move(copy);
    content.fontFamily = "DejaVu Sans";
    content.fontSize = 24;
    content.color = color;
    return makeLayer(std::move(name), transform, content, visible);
}

Layer rectangle(std::string name, LayerTransform transform, ColorValue fill) {
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = fill;
    // A fully transparent stroke leaves the fill as the one colour the shape adds to a sample.
    shape.strokeColor = ColorValue{0, 0, 0, 0};
    return makeLayer(std::move(name), transform, shape);
}

// An empty assetId makes an empty slot; an id without a file in the bundle makes an image that is
// missing its pixels. Lint words the two differently but counts both as emptySlot.
Layer image(std::string name, std::string assetId, LayerTransform transform, bool visible = true) {
    ImageContent content;
    content.assetId = std::move(assetId);
    return makeLayer(std::move(name), transform, content, visible);
}

// The frame starts at the origin and covers the canvas, so the children's coordinates mean the
// same whether read against the group or the canvas.
Layer group(std::string name, LayerList children, bool visible = true) {
    return makeLayer(std::move(name), frame(0, 0, 1080, 1080), std::move(children), visible);
}

// Findings show the first eight characters of an id.
std::string shortId(const Layer& layer) { return layer.id.substr(0, 8); }
// The prefix is the path of enclosing groups, outermost first, as in "Slide > Card > ".
std::string label(const Layer& layer, const std::string& prefix = "") {
    return prefix + "\"" + layer.name + "\" (" + shortId(layer) + ")";
}

// A PNG signature and header chunk claiming a width x height picture, with
// no pixel data behind it.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // PNG stores numbers with the highest byte first: 10000 is 0x2710 and becomes 00 00 27 10.
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    // The length covers the chunk's data alone, not its name or checksum: 4 bytes of width, 4 of
    // height and 5 more make 13.
    be32(13);
    bytes += "IHDR";
    be32(width);
    be32(height);
    // The length has to be given, as the literal contains zero bytes and would otherwise end at
    // the first of them.
    bytes += std::string("\x08\x06\x00\x00\x00", 5);
    be32(0);  // the checksum is not what a size probe reads
    return bytes;
}

// The same line that summary(0, noCounts) gives, spelled out so that one case does not rest on the
// helpers.
const std::string cleanSummary =
    "Summary: 0 layers checked \u00B7 offCanvas=0 overflow=0 lowContrast=0 emptySlot=0 overlap=0 safeArea=0 "
    "readability=0 \u00B7 "
    "logo=absent \u00B7 url=absent";

// The layer number includes groups and hidden layers: a title inside two groups counts as 3.
std::string summary(int layers, std::string counts, bool logo = false, bool url = false) {
    return "Summary: " + std::to_string(layers) + " layers checked \u00B7 " + counts + " \u00B7 logo=" +
           (logo ? "present" : "absent") + " \u00B7 url=" + (url ? "present" : "absent");
}
// The order is that of the reply, which is compared as a whole; a new count in the summary has to
// be added at the same place here.
std::string counts(int offCanvas, int overflow, int lowContrast, int emptySlot, int overlap, int safeArea,
                   int readability = 0) {
    return "offCanvas=" + std::to_string(offCanvas) + " overflow=" + std::to_string(overflow) +
           " lowContrast=" + std::to_string(lowContrast) + " emptySlot=" + std::to_string(emptySlot) +
           " overlap=" + std::to_string(overlap) + " safeArea=" + std::to_string(safeArea) +
           " readability=" + std::to_string(readability);
}
const std::string noCounts = counts(0, 0, 0, 0, 0, 0);

// writeDocument is public because the build functions of the lint cases call it through a
// reference, from outside this class.
class ReviewToolsE2E : public test::ServerFixture {
public:
    // Writes a 1080 x 1080 document. The payloads map an asset id to the bytes of its file, and
    // the bytes need not be a complete picture.
    void writeDocument(const std::string& name, LayerList layers, ColorValue background = white,
                       std::map<std::string, std::string> payloads = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 1080;
        contents.project.canvas.height = 1080;
        contents.project.canvas.backgroundColor = background;
        contents.project.layers = std::move(layers);
        // The qualifier is needed: the function above hides the base one of the same name. The
        // bundle is written first, and the payloads are then put into it.
        ServerFixture::writeDocument(name, contents);
        // Payloads go in by hand: a bundle as another program may leave it.
        for (const auto& [id, bytes] : payloads) test::writeFile(bundle(name) / "assets" / (id + ".png"), bytes);
    }
};

struct LintCase {
    const char* what;
    // The expected reply is set while building because it contains layer ids, which are not known
    // before the layers are made.
    std::function<void(ReviewToolsE2E&, std::string&)> build;  // writes "doc", sets the expected reply
};

// Each reply is compared in full, so a case also fails on a finding it does not expect. Several
// cases sit right at a limit, with one layer that passes and one that does not.
TEST_F(ReviewToolsE2E, LintNamesEachFaultAndCountsIt) {
    const std::vector<LintCase> cases = {
        {"no layers",
         [](ReviewToolsE2E& t, std::string& expected) {
             t.writeDocument("doc", {});
             expected = "No issues found.\n\n" + cleanSummary;
         }},
        {"white on white, sampled",
         [](ReviewToolsE2E& t, std::string& expected) {
             // White text on the default white canvas: equal colours have a contrast of 1.0:1, the
             // lowest there is.
             Layer title = text("Title", "Hello", frame(100, 100, 400, 100), white);
             t.writeDocument("doc", {title});
             expected = "1. " + label(title) +
                        ": text is effectively INVISIBLE \u2014 contrast 1.0:1 (#FFFFFF on #FFFFFF) \u2014 sampled "
                        "#FFFFFF under the frame; aim for 4.5:1\n\n" +
                        summary(1, counts(0, 0, 1, 0, 0, 0));
         }},
        {"white on a white card when the render budget refuses: heuristic",
         [](ReviewToolsE2E& t, std::string& expected) {
             // The canvas is black and the card white, so #FFFFFF in the finding shows that the
             // estimate took the card below the text and not the canvas. No layer uses the three
             // assets; their claimed sizes alone exceed the budget.
             Layer card = rectangle("Card", frame(0, 0, 1080, 1080), white);
             Layer title = text("Title", "Hello", frame(100, 100, 400, 100), white);
             t.writeDocument("doc", {card, title}, black,
                             // Three assets of 100 MP (the most one decode takes) and the canvas: over 300 MP.
                             {{"HUGE1", pngHeaderOnly(10000, 10000)},
                              {"HUGE2", pngHeaderOnly(10000, 10000)},
                              {"HUGE3", pngHeaderOnly(10000, 10000)}});
             expected = "1. " + label(title) +
                        ": text is effectively INVISIBLE \u2014 contrast 1.0:1 (#FFFFFF on #FFFFFF) \u2014 "
                        "heuristic; aim for 4.5:1\n\n" +
                        summary(2, counts(0, 0, 1, 0, 0, 0));
         }},
        {"30% on the canvas passes, 29% does not",
         [](ReviewToolsE2E& t, std::string& expected) {
             // From x = -70 a width of 100 leaves 30 on the canvas, exactly 70% off, which passes.
             // From -71 it leaves 29, so 71% is off and B is reported.
             Layer a = rectangle("A", frame(-70, 500, 100, 10), black);
             Layer b = rectangle("B", frame(-71, 600, 100, 10), black);
             t.writeDocument("doc", {a, b});
             expected = "1. " + label(b) + ": more than 70% off-canvas\n\n" + summary(2, counts(1, 0, 0, 0, 0, 0));
         }},
        {"a hidden LOGO image sets the logo flag",
         [](ReviewToolsE2E& t, std::string& expected) {
             // The hidden layer is still reported as an empty slot, and its name matches in
             // capitals.
             Layer logo = image("Brand LOGO", "", frame(0, 0, 50, 50), false);
             t.writeDocument("doc", {logo});
             expected = "1. " + label(logo) + ": empty image slot \u2014 fill it or remove the layer\n\n" +
                        summary(1, counts(0, 0, 0, 1, 0, 0), true);
         }},
        {"an image whose pixels are missing",
         [](ReviewToolsE2E& t, std::string& expected) {
             // The id is set but no payload is written for it.
             Layer photo = image("Photo", "GONE", frame(100, 100, 50, 50));
             t.writeDocument("doc", {photo});
             expected = "1. " + label(photo) + ": image asset missing its pixels \u2014 the layer renders blank\n\n" +
                        summary(1, counts(0, 0, 0, 1, 0, 0));
         }},
        {"overlaps of 20% pass, 21% do not",
         [](ReviewToolsE2E& t, std::string& expected) {
             // A spans 100 to 200 and B starts at 180, so they share 20 x 100 of 100 x 100, or
             // 20%. D starts at 179 and shares 21% with C. The pairs lie 400 px apart and do not
             // touch each other.
             Layer a = text("A", "a", frame(100, 100, 100, 100));
             Layer b = text("B", "b", frame(180, 100, 100, 100));
             Layer c = text("C", "c", frame(100, 500, 100, 100));
             Layer d = text("D", "d", frame(179, 500, 100, 100));
             t.writeDocument("doc", {a, b, c, d});
             expected = "1. \"C\" and \"D\": text layers overlap (21% of the smaller) \u2014 likely collision\n\n" +
                        summary(4, counts(0, 0, 0, 0, 1, 0));
         }},
        {"labels carry the group path",
         [](ReviewToolsE2E& t, std::string& expected) {
             // At size 24 this copy cannot fit a frame of 40 x 20.
             Layer title = text("Title", "A headline far too long for this frame", frame(100, 100, 40, 20));
             t.writeDocument("doc", {group("Slide", {group("Card", {title})})});
             expected = "1. " + label(title, "Slide > Card > ") +
                        ": text overflows its frame \u2014 lines are dropped (see measure_text)\n\n" +
                        summary(3, counts(0, 1, 0, 0, 0, 0));
         }},
        {"visible text in a hidden group is still held to the safe area",
         [](ReviewToolsE2E& t, std::string& expected) {
             // Both texts sit in the canvas corner, yet one finding is expected: a text's own
             // visible flag decides, not that of its group.
             Layer corner = text("Corner", "Hi", frame(0, 0, 200, 50));
             Layer hidden = text("Hidden", "Hi", frame(0, 0, 200, 50), black, false);
             t.writeDocument("doc", {group("Card", {corner, hidden}, false)});
             expected = "1. " + label(corner, "Card > ") +
                        ": text extends outside the safe area for this format \u2014 platform UI (caption bar / "
                        "action rail) may crop or cover it\n\n" +
                        summary(3, counts(0, 0, 0, 0, 0, 1));
         }},
        {"inside a group the layers below are sampled too",
         [](ReviewToolsE2E& t, std::string& expected) {
             // Three layers could change the sample. Dark covers the title's left half, 340 to
             // 540, and Under all of it, so the result is pure black. Without Under the white
             // canvas would lighten the right half; Above lies over the title and must not count.
             Layer dark = rectangle("Dark", frame(0, 0, 540, 1080), black);
             Layer title = text("Title", "Hello", frame(340, 500, 400, 100), black);
             Layer above = rectangle("Above", frame(0, 0, 1080, 1080), white);
             t.writeDocument("doc", {dark, group("Card", {rectangle("Under", frame(0, 0, 1080, 1080), black), title,
                                                          above})});
             expected = "1. " + label(title, "Card > ") +
                        ": text is effectively INVISIBLE \u2014 contrast 1.0:1 (#000000 on #000000) \u2014 sampled #000000 "
                        "under the frame; aim for 4.5:1\n\n" +
                        summary(5, counts(0, 0, 1, 0, 0, 0));
         }},
        {"the mean under the frame is taken in linear light",
         [](ReviewToolsE2E& t, std::string& expected) {
             // The title spans 340 to 740, half on black and half on white. The mean in linear
             // light is 0.5, which is #BC in sRGB, and white on it gives 1.05 / 0.55, about 1.9:1.
             // Averaging the encoded values would give about #80 instead.
             Layer dark = rectangle("Dark", frame(0, 0, 540, 1080), black);
             Layer title = text("Title", "Hello", frame(340, 500, 400, 100), white);
             t.writeDocument("doc", {dark, title});
             expected = "1. " + label(title) +
                        ": low text contrast 1.9:1 \u2014 sampled #BCBCBC under the frame; aim for 4.5:1\n\n" +
                        summary(2, counts(0, 0, 1, 0, 0, 0));
         }},
    };
    for (const LintCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        c.build(*this, expected);
        EXPECT_EQ(ok("lint_design", {{"document", "doc"}}), expected);
        // Removing the bundle keeps one case's payloads from the next; the huge assets left behind
        // could turn a sampled result into a heuristic one.
        fs::remove_all(bundle("doc"));
    }
}

TEST_F(ReviewToolsE2E, LintFindsWebAddressesByName) {
    struct Case {
        const char* copy;
        bool url;
    };
    // An address counts by its scheme, by a leading www or by ".com", in either case. In
    // "acme.company" the letters run on after ".com", so it does not count.
    const Case cases[] = {
        {"Visit ACME.COM today", true}, {"shop at acme.com", true}, {"https://x", true},
        {"WWW.example", true},          {"acme.company", false},    {"no address here", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        // Hidden text is not drawn, but its copy still counts.
        writeDocument("doc", {text("Copy", c.copy, frame(100, 100, 600, 100), black, false)});
        // Hidden text brings no finding, so the url flag is the one thing that differs between the
        // cases.
        EXPECT_EQ(ok("lint_design", {{"document", "doc"}}), "No issues found.\n\n" + summary(1, noCounts, false, c.url));
    }
}

TEST_F(ReviewToolsE2E, LintAndScoreRefuseAMissingDocument) {
    for (const char* tool : {"lint_design", "score_design"}) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(refused(tool, json::object()), "document is required");
        // rfind with position 0 tests for a prefix; what follows the first sentence is left open.
        EXPECT_EQ(refused(tool, {{"document", "nothing"}}).rfind("No document at nothing. ", 0), 0u);
    }
}

// The totals fit weights of 0.3 for readability, 0.2 for density, 0.3 for contrast and 0.2 for the
// safe area, with a limit of 59 once readability is below 100. One overflowing text would give 88
// and is held at 59; black on black gives 18 + 20 + 0 + 20 = 58, already under the limit.
TEST_F(ReviewToolsE2E, ScoreWeighsReadabilityDensityContrastAndSafeArea) {
    const std::string overflowing = "A headline far too long for this frame";
    // Frames 20 high and 60 apart do not overlap, so the texts lose marks for overflow alone.
    auto inside = [](int i) { return frame(100, 100 + 60 * i, 40, 20); };
    struct Case {
        const char* what;
        LayerList layers;
        ColorValue background;
        std::string expected;
    };
    // On white this grey has a contrast of about 2.75:1, halfway between 1 and the 4.5 aimed for,
    // hence a contrast mark of 50.
    const ColorValue grey{0x9C / 255.0f, 0x9C / 255.0f, 0x9C / 255.0f, 1};
    // Readability loses 40 for each overflowing text and stops at 0: 60, 20, then 0 where three
    // would give -20.
    const std::vector<Case> cases = {
        {"no text layers", {rectangle("Box", frame(0, 0, 10, 10), black)}, white,
         "Score 100/100 \u2014 readability 100, textDensity 100, contrast 100, safeArea 100 (0 text layers, 0 "
         "overflowing). Run lint_design for specifics."},
        {"one overflowing", {text("T", overflowing, inside(0))}, white,
         "Score 59/100 \u2014 readability 60, textDensity 100, contrast 100, safeArea 100 (1 text layers, 1 "
         "overflowing). Run lint_design for specifics."},
        {"two overflowing", {text("T", overflowing, inside(0)), text("U", overflowing, inside(1))}, white,
         "Score 59/100 \u2014 readability 20, textDensity 100, contrast 100, safeArea 100 (2 text layers, 2 "
         "overflowing). Run lint_design for specifics."},
        {"three overflowing",
         {text("T", overflowing, inside(0)), text("U", overflowing, inside(1)), text("V", overflowing, inside(2))},
         white,
         "Score 59/100 \u2014 readability 0, textDensity 100, contrast 100, safeArea 100 (3 text layers, 3 "
         "overflowing). Run lint_design for specifics."},
        {"a frame of the whole canvas", {text("T", "Hi", frame(0, 0, 1080, 1080))}, white,
         "Score 60/100 \u2014 readability 100, textDensity 0, contrast 100, safeArea 0 (1 text layers, 0 "
         "overflowing). Run lint_design for specifics."},
        {"black on black", {text("T", "Hi", frame(100, 100, 400, 100), black)}, black,
         "Score 58/100 \u2014 readability 60, textDensity 100, contrast 0, safeArea 100 (1 text layers, 0 "
         "overflowing). Run lint_design for specifics."},
        {"2.75:1 grey on white", {text("T", "Hi", frame(100, 100, 400, 100), grey)}, white,
         "Score 59/100 \u2014 readability 60, textDensity 100, contrast 50, safeArea 100 (1 text layers, 0 "
         "overflowing). Run lint_design for specifics."},
        {"hidden and grouped text count",
         {text("Hidden", "Hi", frame(0, 0, 200, 50), black, false),
          group("Card", {text("Inner", "Hi", frame(100, 100, 400, 100))})},
         white,
         "Score 90/100 \u2014 readability 100, textDensity 100, contrast 100, safeArea 50 (2 text layers, 0 "
         "overflowing). Run lint_design for specifics."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument("doc", c.layers, c.background);
        EXPECT_EQ(ok("score_design", {{"document", "doc"}}), c.expected);
    }
}

// A design a reader cannot read fails, whatever its other marks: lint's
// readability findings hold the score below 60.
TEST_F(ReviewToolsE2E, UnreadableDesignsScoreBelowSixty) {
    Layer legal = text("Legal", "Terms apply. Offer valid while stocks last.", frame(140, 900, 800, 30));
    // text() sets the size to 24, so it is changed in the finished layer; std::get throws if the
    // content is not text.
    std::get<TextContent>(legal.content).fontSize = 7;
    // On the white canvas this comes to about 1.1:1, nearly invisible though not the same colour.
    const ColorValue nearWhite{0xF2 / 255.0f, 0xF2 / 255.0f, 0xF2 / 255.0f, 1};
    struct Case {
        const char* what;
        LayerList layers;
        const char* finding;
    };
    // The two headlines share 780 x 100 of their 800 x 120, about 81%. The one placed at x = 900
    // keeps 180 of its 800 px on the canvas, 22.5%, which is below the 30% that passes.
    const std::vector<Case> cases{
        {"two headlines on top of each other and a 7 px legal line",
         {text("Headline", "Spring sale", frame(140, 300, 800, 120)),
          text("Headline 2", "Everything 30% off", frame(160, 320, 800, 120)), legal},
         "text layers overlap"},
        {"an invisible headline", {text("Headline", "Spring sale", frame(140, 300, 800, 120), nearWhite)},
         "INVISIBLE"},
        {"a headline mostly off the canvas", {text("Headline", "Spring sale", frame(900, 300, 800, 120))},
         "off-canvas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument("bad", c.layers);
        const std::string score = ok("score_design", {{"document", "bad"}});
        // stoi stops at the slash, so "Score 59/100" gives 59.
        const int total = std::stoi(score.substr(std::string("Score ").size()));
        EXPECT_LT(total, 60) << score;
        // The low total has to come with a lowered readability mark, not just from the other
        // marks.
        EXPECT_THAT(score, Not(HasSubstr("readability 100"))) << score;
        EXPECT_THAT(ok("lint_design", {{"document", "bad"}}), HasSubstr(c.finding));
    }

    // The legal line is reported as too small for a 1080 px canvas.
    writeDocument("legal", {legal});
    // Alone in its document, the legal line must account for the single readability finding.
    const std::string lint = ok("lint_design", {{"document", "legal"}});
    EXPECT_THAT(lint, HasSubstr(label(legal) + ": text is 7.0 px, too small to read at this canvas width"));
    EXPECT_THAT(lint, HasSubstr("readability=1"));
}

} // namespace
} // namespace corvane
