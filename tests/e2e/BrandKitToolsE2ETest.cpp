// The brand kit tools driven through the built server: kits saved from
// explicit colours and from design tokens, listed, and applied to documents.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/SafeArea.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBase64;
using test::Reply;
using test::solidPng;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The dark block redefines just the background and foreground. The accent and the font of the dark
// kit therefore have to come from the light rules, which the first test checks.
const char* kStyleSheet =
    ":root { --background: #ffffff; --foreground: #111111; --primary: #0F62FE; --font-sans: \"DejaVu Sans\", "
    "sans-serif; }\n"
    "@media (prefers-color-scheme: dark) { :root { --background: #0b0b0c; --foreground: #f5f5f5; } }\n";

// Positions may differ by rounding, hence the tiny tolerance. The rotation is compared exactly
// because nothing in these tests turns a layer.
void expectFrame(const LayerTransform& t, double x, double y, double w, double h) {
    EXPECT_NEAR(t.x, x, 1e-9);
    EXPECT_NEAR(t.y, y, 1e-9);
    EXPECT_NEAR(t.width, w, 1e-9);
    EXPECT_NEAR(t.height, h, 1e-9);
    EXPECT_EQ(t.rotation, 0);
}

// Sets the four frame values and leaves the other members, such as the rotation, at their
// defaults.
LayerTransform frame(double x, double y, double w, double h) {
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    return t;
}

// Gives the layer a new id, so layers built from the same arguments can share a document.
Layer makeLayer(std::string name, LayerTransform transform, LayerContent content) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = transform;
    layer.content = std::move(content);
    return layer;
}

// The default mid grey matches none of the kit colours used here, so a test can tell a painted
// shape from one left alone.
Layer rect(std::string name, LayerTransform transform, ColorValue fill = {0.5f, 0.5f, 0.5f, 1}) {
    ShapeContent shape;
    shape.fillColor = fill;
    return makeLayer(std::move(name), transform, shape);
}

// The layer name doubles as its text and is copied into the content before it is moved into the
// layer; the other order would leave the text unspecified. The serif family and dark grey differ
// from what the kits applied to these layers bring, so a change is visible.
Layer text(std::string name, float size, LayerTransform transform = frame(10, 10, 200, 80)) {
    TextContent t;
    t.text = name;
    t.fontFamily = "DejaVu Serif";
    t.fontSize = size;
    t.color = ColorValue{0.3f, 0.3f, 0.3f, 1};
    return makeLayer(std::move(name), transform, t);
}

// Makes an opaque white image, as 255 fills the alpha byte as well. The cast comes first so that
// the whole product is computed as size_t. The view just points into the vector, which therefore
// has to outlive the encoding.
std::string solidJpeg(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    RasterView view;
    view.width = width;
    view.height = height;
    view.rgba = rgba.data();
    view.stride = static_cast<std::size_t>(width) * 4;
    return encodeJpeg(view, JpegOptions{});
}

class BrandKitToolsE2E : public test::ServerFixture {
protected:
    // A kit is a folder named after its id, holding kit.json and, if it has a logo, logo.png. The
    // initialiser runs when the fixture is constructed, so dataHome must already have its value
    // then.
    fs::path kits = dataHome / "Corvane/BrandKits";

    json kitJson(const std::string& id) const { return json::parse(test::readFile(kits / id / "kit.json")); }
    // Cuts out the text between the quote with its bracket and the closing bracket with its full
    // stop: "Saved brand kit 'Acme' (acme)." gives acme. The search finds the first match, so for
    // a reply about two kits the caller passes the second part separately. The reply must have
    // this form.
    std::string savedId(const std::string& reply) const {
        const auto open = reply.find("' (") + 3;
        return reply.substr(open, reply.find(").", open) - open);
    }
    // This overload hides the one in the base class, so the final call has to name ServerFixture;
    // unqualified, the base version would not be considered. The default canvas is 1080 by 1350,
    // for which the tests also compute the safe area.
    void writeDocument(const std::string& name, LayerList layers, int width = 1080, int height = 1350) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = width;
        contents.project.canvas.height = height;
        contents.project.layers = std::move(layers);
        ServerFixture::writeDocument(name, contents);
    }
};

// ---- save_brand_kit from tokens --------------------------------------------

TEST_F(BrandKitToolsE2E, TokenStyleSheetWithDarkSchemeSavesTwoKits) {
    // The roles taken from tokens are listed in alphabetical order with the token that supplied
    // each. The sheet has nothing for sub and acc, so they appear as derived.
    const std::string light =
        "\nFrom tokens (light): accent\u2190--primary, font_body\u2190--font-sans, "
        "ink\u2190--foreground, paint\u2190--background\nDerived (no matching token): sub, acc \u2014 pass them "
        "explicitly to override.";
    const std::string dark =
        "\nFrom tokens (dark): accent\u2190--primary, font_body\u2190--font-sans, "
        "ink\u2190--foreground, paint\u2190--background\nDerived (no matching token): sub, acc \u2014 pass them "
        "explicitly to override.";
    const std::string tail = " Apply it with apply_brand_kit or generate_social_asset.";
    // No variant is given and the sheet has a dark scheme, so one call saves two kits. The second
    // adds " Dark" to the name and "_dark" to the id, and a blank line separates the two reports.
    EXPECT_EQ(ok("save_brand_kit", {{"name", "Acme"}, {"tokens", kStyleSheet}, {"brand_kit_id", "acme"}}),
              "Saved brand kit 'Acme' (acme)." + tail + light + "\n\nSaved brand kit 'Acme Dark' (acme_dark)." + tail +
                  dark);
    const json lightKit = kitJson("acme");
    // The sheet supplies a body font alone, and the heading takes it over. Of the font list just
    // the first family is stored, without its quotes.
    EXPECT_EQ(lightKit["fontHeading"], "DejaVu Sans");
    EXPECT_EQ(lightKit["palette"]["name"], "Acme palette");
    EXPECT_EQ(lightKit["palette"]["family"], "Brand");
    // The derived sub is the ink at alpha 0x9E.
    EXPECT_NEAR(lightKit["palette"]["sub"]["a"].get<double>(), 158 / 255.0, 1e-6);
    // The derived sub keeps the colour of the ink: #111111 has 0x11 = 17 in each channel. The next
    // check reads the dark paint #0b0b0c, whose red is 0x0b = 11.
    EXPECT_NEAR(lightKit["palette"]["sub"]["r"].get<double>(), 17 / 255.0, 1e-6);
    EXPECT_NEAR(kitJson("acme_dark")["palette"]["paintColor"]["r"].get<double>(), 11 / 255.0, 1e-6);

    // Without an id, and with an empty one, both kits get fresh ids of their own.
    for (const json& id : {json(), json("")}) {
        // A null id stands for leaving the argument out, while the empty string is really sent.
        // Both must lead to generated ids.
        json args = {{"name", "Fresh"}, {"tokens", kStyleSheet}};
        if (!id.is_null()) args["brand_kit_id"] = id;
        const std::string reply = ok("save_brand_kit", args);
        // The blank line divides the two reports. Without this assertion a missing second report
        // would make the substr below throw.
        const auto split = reply.find("\n\n");
        ASSERT_NE(split, std::string::npos);
        const std::string first = savedId(reply), second = savedId(reply.substr(split));
        EXPECT_THAT(first, StartsWith("brand_"));
        EXPECT_THAT(second, StartsWith("brand_"));
        EXPECT_NE(first, second);
    }
    // An empty id with the dark suffix added to it would give a kit called "_dark".
    EXPECT_FALSE(fs::exists(kits / "_dark"));
}

TEST_F(BrandKitToolsE2E, TokenPathMappingAndDerivedRoles) {
    // A colour given in the call beats the token. In the explicit ink row the reply still lists
    // --text as the source of the ink, yet the stored ink is #FF0000. Other values are converted:
    // the three numbers 221 83% 53% are read as hue, saturation and lightness and give #2463EB,
    // and the short #0f6 becomes #00FF66. With a black background the derived ink turns white,
    // where the other derived inks are #121214.
    struct Case {
        const char* label;
        json arguments;
        const char* fromTokens;
        const char* derived;  // "" when there is no Derived line
        const char* ink;      // the stored ink as #RRGGBB
        const char* accent;
    } cases[] = {
        {"primary only", {{"tokens", ":root{--primary: 221 83% 53%;}"}, {"variant", "light"}},
         "accent\u2190--primary", "paint, ink, sub, acc", "#121214", "#2463EB"},
        {"explicit accent without accent token",
         {{"tokens", ":root{--background:#000000;}"}, {"accent", "#FFCC00"}}, "paint\u2190--background",
         "ink, sub, acc", "#FFFFFF", "#FFCC00"},
        {"explicit ink", {{"tokens", ":root{--text:#333333;--brand:#0f6;}"}, {"ink", "#FF0000"}},
         "accent\u2190--brand, ink\u2190--text", "paint, sub, acc", "#FF0000", "#00FF66"},
        {"json tokens", {{"tokens", R"({"color": {"primary": {"$value": "#0F62FE"}, "bg": {"value": "#fafafa"}}})"}},
         "accent\u2190--color-primary, paint\u2190--color-bg", "ink, sub, acc", "#121214", "#0F62FE"},
        {"palette keeps its paint", {{"tokens", ":root{--brand:#0f6;}"}, {"palette", "obsidian"}},
         "accent\u2190--brand", "paint, ink, sub, acc", "#121214", "#00FF66"},
    };
    for (const auto& c : cases) {
        // Works on a copy, adding the name and one shared id. Each row overwrites kit "k", so what
        // is read back below belongs to the current row.
        json args = c.arguments;
        args["name"] = c.label;
        args["brand_kit_id"] = "k";
        const std::string reply = ok("save_brand_kit", args);
        EXPECT_THAT(reply, HasSubstr(std::string("\nFrom tokens (light): ") + c.fromTokens)) << c.label;
        if (*c.derived)
            EXPECT_THAT(reply, HasSubstr(std::string("\nDerived (no matching token): ") + c.derived + " \u2014"))
                << c.label;
        else
            EXPECT_THAT(reply, ::testing::Not(HasSubstr("Derived"))) << c.label;
        const json palette = kitJson("k")["palette"];
        // The stored channels are fractions. Decoding them with the program's own type and
        // printing them as hex lets the row hold plain colour text.
        const ColorValue ink = ColorValue::decode(RecordReader(palette["ink"]));
        const ColorValue accent = ColorValue::decode(RecordReader(palette["accent"]));
        EXPECT_EQ(ink.hexString(), c.ink) << c.label;
        EXPECT_EQ(accent.hexString(), c.accent) << c.label;
    }
    // The last case named a palette: its gradient paint stays.
    EXPECT_TRUE(kitJson("k")["palette"].contains("paintGradient"));
    EXPECT_EQ(kitJson("k")["palette"]["id"], "obsidian");
}

TEST_F(BrandKitToolsE2E, RefusalsNameTheProblemAndTheNextCallWorks) {
    // Opening a pipe for reading blocks until a writer appears, and none does here. The server has
    // to recognise the file type, or the call would hang.
    const fs::path fifo = home / "tokens.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory whose name ends like a style sheet, to show that the extension alone is not
    // enough.
    fs::create_directories(home / "folder.css");
    // Sparse files: large on paper, nothing on disk.
    test::writeFile(home / "huge.css", "");
    // 16 MiB is 16777216 bytes; this is one byte more, the smallest size above the limit.
    fs::resize_file(home / "huge.css", (16u << 20) + 1);
    std::string manyTokens = ":root{";
    // Produces t100 to t144. Starting at 100 gives the names equal length, so sorting them as text
    // and as numbers comes to the same order.
    for (int i = 0; i < 45; ++i) manyTokens += "--t" + std::to_string(100 + i) + ": 1px;";
    manyTokens += "}";
    // The message lists at most 40 names, so the expected text runs from t100 to t139 and leaves
    // out the last five.
    std::string first40;
    for (int i = 0; i < 40; ++i) first40 += (i ? ", t" : "t") + std::to_string(100 + i);
    const std::string cantRead = " \u2014 pass a CSS or JSON token file (readable anywhere).";
    // Some rows are subtle. A tokens value that is not text counts as absent, so the message asks
    // for tokens_path. A leading ~ is expanded to reach the file, but the message repeats the path
    // as given. The rgb row has a primary token whose value is no valid colour, so it is listed
    // yet not recognised. A gradient with just a "from" does not count as paint. The id with a NUL
    // is built with an explicit length, because otherwise the string would end at that character.
    struct Case {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"tokens", kStyleSheet}}, "name is required"},
        {{{"name", "K"}, {"tokens", 5}}, "tokens_path is required"},
        {{{"name", "K"}, {"tokens_path", "/dev/zero"}}, "Can't read tokens_path /dev/zero" + cantRead},
        {{{"name", "K"}, {"tokens_path", fifo.string()}}, "Can't read tokens_path " + fifo.string() + cantRead},
        {{{"name", "K"}, {"tokens_path", (home / "folder.css").string()}},
         "Can't read tokens_path " + (home / "folder.css").string() + cantRead},
        {{{"name", "K"}, {"tokens_path", "~/missing.css"}}, "Can't read tokens_path ~/missing.css" + cantRead},
        {{{"name", "K"}, {"tokens_path", "~/huge.css"}},
         "tokens_path ~/huge.css is larger than 16 MiB \u2014 pass a CSS or JSON token file"},
        {{{"name", "K"}, {"tokens", "body { color: red; }"}},
         "No design tokens found. Expected CSS custom properties (--primary: #0F62FE;) or a JSON token object."},
        {{{"name", "K"}, {"tokens", kStyleSheet}, {"variant", "Dark"}}, "variant must be light, dark or both"},
        {{{"name", "K"}, {"tokens", ":root{--primary:#000;}"}, {"variant", "both"}},
         "variant both needs a dark scheme in the tokens (a prefers-color-scheme: dark, .dark or [data-theme=dark] "
         "block, or a JSON \"dark\" branch) \u2014 none found."},
        {{{"name", "K"}, {"tokens", manyTokens}},
         "No accent/primary color token recognised (looked for primary, brand, accent, \u2026). Pass accent "
         "explicitly. Tokens found: " +
             first40 + "."},
        {{{"name", "K"}, {"tokens", ":root{--primary: rgb(0x10, 0, 0);}"}},
         "No accent/primary color token recognised (looked for primary, brand, accent, \u2026). Pass accent "
         "explicitly. Tokens found: primary."},
        {{{"name", "K"}, {"paint", "#FFFFFF"}, {"ink", "#000000"}},
         "Provide palette (existing id/name) OR at least paint (or paint_gradient), ink and accent colors."},
        {{{"name", "K"}, {"palette", "No Such"}},
         "Unknown palette \"No Such\". Use list_palettes or pass colors directly."},
        {{{"name", "K"}, {"paint", "#12"}, {"ink", "#000000"}, {"accent", "#FF0000"}},
         "color must be #RRGGBB or #RRGGBBAA, got '#12'"},
        {{{"name", "K"}, {"paint_gradient", {{"from", "#FF0000"}}}, {"ink", "#000000"}, {"accent", "#FF0000"}},
         "Palette needs a paint color or gradient"},
        {{{"name", "K"}, {"palette", "obsidian"}, {"brand_kit_id", std::string("a\0b", 3)}},
         "brand_kit_id must be a plain name without path separators (no \"/\", NUL, \".\" or \"..\")"},
        {{{"name", "K"}, {"palette", "obsidian"}, {"brand_kit_id", ".."}},
         "brand_kit_id must be a plain name without path separators (no \"/\", NUL, \".\" or \"..\")"},
    };
    // One server answers the rows in turn, so a refusal that damaged its state would disturb the
    // following rows. The time limit catches reads that hang or run on without end, as with the
    // pipe and /dev/zero.
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(refused("save_brand_kit", c.arguments), c.message) << c.arguments.dump();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.arguments.dump();
    }
    // The existence test comes first because is_empty throws for a missing folder. A kit left
    // behind by a refused call would fail here.
    EXPECT_TRUE(!fs::exists(kits) || fs::is_empty(kits));
    EXPECT_THAT(ok("save_brand_kit", {{"name", "After"}, {"palette", "obsidian"}}), StartsWith("Saved brand kit"));
}

TEST_F(BrandKitToolsE2E, ExplicitPathStoresGradientsLogosAndWarnsOfMissingFonts) {
    // The stored angle is 90 minus the given one, brought into the range from 0 up to 360: 150
    // gives -60 and so 300, and -30 gives 120.
    struct Angle {
        double given;
        double stored;
    } angles[] = {{150, 300}, {90, 0}, {0, 90}, {-30, 120}};
    for (const auto& a : angles) {
        // Saves under the same id each time, replacing the previous kit.
        ok("save_brand_kit", {{"name", "G"}, {"brand_kit_id", "g"}, {"ink", "#000000"}, {"accent", "#FF0000"},
                              {"paint_gradient", {{"from", "#000000"}, {"to", "#FFFFFF"}, {"angle", a.given}}}});
        const json palette = kitJson("g")["palette"];
        EXPECT_EQ(palette["paintGradient"]["angle"].get<double>(), a.stored) << a.given;
        EXPECT_FALSE(palette.contains("paintColor"));
    }
    // The default angle, and a gradient winning over a solid paint.
    ok("save_brand_kit", {{"name", "G"}, {"brand_kit_id", "g"}, {"ink", "#000000"}, {"accent", "#FF0000"},
                          {"paint", "#00FF00"}, {"paint_gradient", {{"from", "#000000"}, {"to", "#FFFFFF"}}}});
    // Without an angle the stored value is 300, the same as for a given angle of 150. The solid
    // paint is passed too, and the gradient takes its place.
    EXPECT_EQ(kitJson("g")["palette"]["paintGradient"]["angle"].get<double>(), 300);

    const std::string png = solidPng(40, 20, 200, 10, 10);
    // The upper-case extension must be accepted. This file and the JPEG take different routes: the
    // PNG is stored byte for byte, the JPEG is converted.
    test::writeFile(home / "logo.PNG", png);
    test::writeFile(home / "logo.jpg", solidJpeg(30, 10));
    // A font that is not installed produces a warning but does not stop the save. The installed
    // heading font is not mentioned.
    EXPECT_EQ(ok("save_brand_kit", {{"name", "P"}, {"brand_kit_id", "p"}, {"palette", "obsidian"},
                                    {"logo_path", (home / "logo.PNG").string()}, {"font_heading", "DejaVu Sans"},
                                    {"font_body", "Nowhere Sans"}}),
              "Saved brand kit 'P' (p). Logo embedded.\nWARNING: font 'Nowhere Sans' is not installed \u2014 text "
              "renders with the system font (see list_fonts). Apply it with apply_brand_kit or generate_social_asset.");
    EXPECT_EQ(test::readFile(kits / "p" / "logo.png"), png);
    ok("save_brand_kit", {{"name", "J"}, {"brand_kit_id", "j"}, {"palette", "obsidian"},
                          {"logo_path", (home / "logo.jpg").string()}});
    // The logo is stored as logo.png whatever the source was, so a JPEG has to be encoded anew.
    // The eight bytes compared next are the PNG signature, and the decoded size shows that the
    // picture kept its dimensions.
    const std::string stored = test::readFile(kits / "j" / "logo.png");
    EXPECT_EQ(stored.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const DecodedImage decoded = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
    EXPECT_EQ(decoded.pixels.width, 30);
    EXPECT_EQ(decoded.pixels.height, 10);
    // A logo that is a device is refused at once, and nothing is saved.
    EXPECT_THAT(refused("save_brand_kit", {{"name", "Z"}, {"brand_kit_id", "z"}, {"palette", "obsidian"},
                                           {"logo_path", "/dev/zero"}}),
                HasSubstr("couldn't be read"));
    // One byte over 512 MiB. The size is set without writing data, so the test stays quick.
    test::writeFile(home / "huge.png", "");
    fs::resize_file(home / "huge.png", (512u << 20) + 1);
    // Compares the start of the message and leaves the wording about the size open.
    EXPECT_THAT(refused("save_brand_kit", {{"name", "Z"}, {"brand_kit_id", "z"}, {"palette", "obsidian"},
                                           {"logo_path", (home / "huge.png").string()}}),
                StartsWith("The file \"" + (home / "huge.png").string() + "\" couldn't be read: it is "));
    // Covers both refused calls above, as they share the id: a logo that can't be used must not
    // leave a kit folder behind.
    EXPECT_FALSE(fs::exists(kits / "z"));
}

// ---- list_brand_kits -------------------------------------------------------

TEST_F(BrandKitToolsE2E, ListShowsHintThenOneRowPerKitByName) {
    // Has to run before the first save, since the hint appears just while there are no kits.
    EXPECT_EQ(ok("list_brand_kits", json::object()),
              "No brand kits yet. Create one with save_brand_kit (colors + fonts + logo + URL).");
    test::writeFile(home / "logo.png", solidPng(4, 4, 1, 2, 3));
    // This kit is saved first but listed second, which shows that the rows do not follow the order
    // of saving. Its ink carries an alpha of 80 that the list leaves out.
    ok("save_brand_kit", {{"name", "beta"}, {"brand_kit_id", "b"}, {"paint", "#FFFFFF"}, {"ink", "#11223380"},
                          {"accent", "#0F62FE"}, {"url", "https://beta.example"}, {"font_body", "DejaVu Serif"}});
    ok("save_brand_kit", {{"name", "Alpha"}, {"brand_kit_id", "a"}, {"palette", "obsidian"},
                          {"logo_path", (home / "logo.png").string()}, {"font_heading", "DejaVu Sans"}});
    // Fonts, url and the logo mark appear where the kit has them. The paint is described by its
    // kind and not by its colour.
    EXPECT_EQ(ok("list_brand_kits", json::object()),
              "a \u2014 Alpha paint:gradient ink:#F4F1EA accent:#FF6B4A heading:DejaVu Sans [logo]\n"
              "b \u2014 beta paint:solid ink:#112233 accent:#0F62FE body:DejaVu Serif url:https://beta.example");
}

// ---- apply_brand_kit -------------------------------------------------------

class ApplyBrandKitE2E : public BrandKitToolsE2E {
protected:
    // These three repeat the colours of the "solid" kit saved below, so the two places must change
    // together. They are compared exactly; the sub has alpha 0x80, which is 128 of 255.
    const ColorValue paint{1, 0, 0, 1};
    const ColorValue ink{0, 1, 0, 1};
    const ColorValue sub{0, 0, 1, 128 / 255.0f};

    // The base set-up comes first because the calls that follow go through its server. The two
    // kits then serve as opposites: "solid" has a plain paint, fonts and a logo, while "grad" has
    // a gradient and neither fonts nor logo.
    void SetUp() override {
        BrandKitToolsE2E::SetUp();
        // Twice as wide as high, so the logo widths expected below are double the heights. Its
        // colour differs from the kit colours, which lets the previews be checked by pixel.
        test::writeFile(home / "logo.png", solidPng(400, 200, 10, 200, 30));
        ok("save_brand_kit", {{"name", "Solid"}, {"brand_kit_id", "solid"}, {"paint", "#FF0000"}, {"ink", "#00FF00"},
                              {"sub", "#0000FF80"}, {"accent", "#123456"}, {"font_heading", "DejaVu Sans"},
                              {"font_body", "DejaVu Serif Condensed"}, {"logo_path", (home / "logo.png").string()}});
        ok("save_brand_kit", {{"name", "Grad"}, {"brand_kit_id", "grad"}, {"ink", "#00FF00"}, {"accent", "#123456"},
                              {"paint_gradient", {{"from", "#000000"}, {"to", "#FFFFFF"}}}});
    }

    // std::get throws when the layer holds another kind of content, so a wrong layer fails the
    // test. The reference points into the layer, which must stay alive while it is used.
    static const ShapeContent& shapeOf(const Layer& l) { return std::get<ShapeContent>(l.content); }
    static const TextContent& textOf(const Layer& l) { return std::get<TextContent>(l.content); }
};

TEST_F(ApplyBrandKitE2E, PaintsTheLowestBackgroundRecoloursTextAndAddsTheLogo) {
    // Layers are listed from bottom to top. Both rectangles cover the whole canvas, and just the
    // lower one may take the paint. Two texts share the largest size and count as headings; the
    // smaller one counts as body.
    writeDocument("doc", {rect("Back", frame(0, 0, 1080, 1350)), rect("Upper", frame(0, 0, 1080, 1350)),
                          text("H1", 72), text("H2", 72), text("Body", 24)});
    // The new faces set larger than the old one: the headings are refitted and the note says so.
    const std::string reply =
        ok("apply_brand_kit", {{"document", "doc"}, {"brand_kit_id", "SOLID"}, {"logo_position", "bottom_right"}});
    // The kit id matches although its case differs. The check stops at the arrow, and the next one
    // starts behind the number, because the refitted size depends on the metrics of the font.
    EXPECT_THAT(reply, StartsWith("Applied brand kit 'Solid' to doc: background \"Back\" \u2192 brand paint; "
                                  "refitted after the font swap: \"H1\" 72\u2192"));
    EXPECT_THAT(reply, EndsWith(" px; logo added (bottom_right)"));
    const ProjectBundleIO::Contents saved = readDocument("doc");
    const LayerList& layers = saved.project.layers;
    // Five layers were written and the logo adds the sixth. The assertion protects the indexing
    // below.
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(shapeOf(layers[0]).fillColor, paint);
    EXPECT_EQ(shapeOf(layers[1]).fillColor, (ColorValue{0.5f, 0.5f, 0.5f, 1}));
    for (int i : {2, 3}) {
        EXPECT_EQ(textOf(layers[i]).color, ink) << i;
        EXPECT_EQ(textOf(layers[i]).fontFamily, "DejaVu Sans") << i;
        EXPECT_LT(textOf(layers[i]).fontSize, 72) << i;
    }
    // Body text gets the sub colour and the body font. Unlike the headings it still fits, so its
    // size stays.
    EXPECT_EQ(textOf(layers[4]).color, sub);
    EXPECT_EQ(textOf(layers[4]).fontFamily, "DejaVu Serif Condensed");
    EXPECT_EQ(textOf(layers[4]).fontSize, 24);

    const Layer& logo = layers[5];
    EXPECT_EQ(logo.name, "Brand Logo");
    // In the bottom-right corner of the safe area, above the platform's caption bar.
    const SafeArea safe = safeAreaRect(1080, 1350);
    // The logo is 67.5 high, 0.05 of the canvas height of 1350, and 135 wide. Subtracting these
    // from the far edges of the safe area gives its top-left corner.
    EXPECT_NEAR(logo.transform.x, safe.x + safe.width - 135, 1e-9);
    EXPECT_NEAR(logo.transform.y, safe.y + safe.height - 67.5, 1e-9);
    EXPECT_NEAR(logo.transform.width, 135, 1e-9);
    EXPECT_NEAR(logo.transform.height, 67.5, 1e-9);
    ASSERT_EQ(saved.project.assets.size(), 1u);
    const AssetReference& asset = saved.project.assets[0];
    // The layer refers to the picture by asset id, and the payload under that id is the logo file
    // byte for byte. A mismatch in the id would leave the layer without its picture.
    EXPECT_EQ(std::get<ImageContent>(logo.content).assetId, asset.id);
    EXPECT_EQ(asset.originalName, "Solid logo");
    EXPECT_EQ(asset.size.width, 400);
    EXPECT_EQ(saved.assetPayloads.at(asset.id), test::readFile(home / "logo.png"));

    // The preview shows the brand paint at the centre and the logo in its frame.
    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 1350}});
    ASSERT_FALSE(preview.isError) << preview.text;
    std::string png;
    // The reply can hold several content items, so the image is picked by its type. An item
    // without a type reads as an empty string and is passed over.
    for (const json& item : preview.content)
        if (item.value("type", "") == "image") png = decodeBase64(item["data"].get<std::string>());
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    // The largest side allowed equals the canvas height, so the preview is drawn at full size and
    // layer coordinates can be used as pixel positions.
    ASSERT_EQ(image.pixels.width, 1080);
    // The upper grey rectangle hides the painted one; the logo is drawn on top.
    const std::uint8_t* inLogo = image.pixels.at(static_cast<int>(logo.transform.x + 60),
                                                  static_cast<int>(logo.transform.y + 30));
    // The sampled point lies well inside the logo, away from its edges. A difference of 2 is
    // allowed for rounding while drawing and encoding.
    EXPECT_NEAR(inLogo[0], 10, 2);
    EXPECT_NEAR(inLogo[1], 200, 2);
    EXPECT_NEAR(inLogo[2], 30, 2);
}

TEST_F(ApplyBrandKitE2E, PreviewShowsBrandPaintAtTheCentre) {
    // The title ends at x = 70 and y = 30, so the centre at 100, 50 shows bare background. It also
    // occupies the corner where the logo would go by default.
    writeDocument("doc", {rect("Back", frame(0, 0, 200, 100)), text("Title", 40, frame(10, 10, 60, 20))}, 200, 100);
    ok("apply_brand_kit", {{"document", "doc"}, {"brand_kit_id", "solid"}});
    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 200}});
    ASSERT_FALSE(preview.isError) << preview.text;
    std::string png;
    for (const json& item : preview.content)
        if (item.value("type", "") == "image") png = decodeBase64(item["data"].get<std::string>());
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    // With a limit of 200 the preview has the size of the canvas, so no scaling is needed when
    // sampling.
    ASSERT_EQ(image.pixels.width, 200);
    const std::uint8_t* centre = image.pixels.at(100, 50);
    EXPECT_NEAR(centre[0], 255, 2);
    EXPECT_NEAR(centre[1], 0, 2);
    EXPECT_NEAR(centre[2], 0, 2);
    // Logo: 32 high (the canvas is short) at the top, moved along the edge
    // and reduced as far as needed to stay clear of the title in its corner.
    const Layer logo = readDocument("doc").project.layers.back();
    // The logo keeps the margin of 16 from the top edge and moves sideways, which is why x must be
    // above 16. It may shrink to 0.6 of its height, 19.2 here, but no further.
    EXPECT_EQ(logo.transform.y, 16);
    EXPECT_GE(logo.transform.height, 0.6 * 32 - 1e-9);
    EXPECT_LE(logo.transform.height, 32);
    EXPECT_GT(logo.transform.x, 16);
    // The final frame is not fixed by this test, so the sample point is computed from the saved
    // layer.
    const std::uint8_t* inLogo = image.pixels.at(static_cast<int>(logo.transform.x + logo.transform.width / 2),
                                                  static_cast<int>(16 + logo.transform.height / 2));
    EXPECT_NEAR(inLogo[0], 10, 2);
    EXPECT_NEAR(inLogo[1], 200, 2);
    EXPECT_NEAR(inLogo[2], 30, 2);
}

TEST_F(ApplyBrandKitE2E, OptionsCoverageAndLogoPlacement) {
    // The reply is compared in full after the fixed opening, so an additional note would fail the
    // row. The check function receives the document as read back from disk.
    struct Case {
        const char* label;
        LayerList layers;
        int width, height;
        json arguments;
        std::string replyTail;  // after "Applied brand kit '<name>' to doc: "
        std::function<void(const ProjectBundleIO::Contents&)> check;
    };
    // Sets a gradient on top of the solid fill that rect gives. The row using it proves that a
    // solid kit removes the gradient, which might otherwise hide the new colour.
    const Layer gradientBack = [] {
        Layer l = rect("Back", frame(0, 0, 100, 100));
        std::get<ShapeContent>(l.content).fillGradient = GradientFill{};
        return l;
    }();
    // The first two rows fix the threshold for a background: 84 by 100 on a canvas of 100 by 100
    // covers 84 per cent and is ignored, 85 by 100 is accepted. Switches may come as text in
    // either case, and a null apply_colors acts as if left out, so colours are applied. A text of
    // "50" works as the logo height. The bottom_left row puts the logo at y = 100 - 50 - 16 = 34.
    Case cases[] = {
        {"84 per cent is no background", {rect("Big", frame(0, 0, 84, 100))}, 100, 100,
         {{"brand_kit_id", "solid"}, {"add_logo", false}},
         "no near-canvas background shape found \u2014 paint not applied (canvas bg unchanged)",
         [&](const auto& c) { EXPECT_EQ(shapeOf(c.project.layers[0]).fillColor, (ColorValue{0.5f, 0.5f, 0.5f, 1})); }},
        {"85 per cent is", {rect("Big", frame(0, 0, 85, 100))}, 100, 100,
         {{"brand_kit_id", "solid"}, {"add_logo", false}}, "background \"Big\" \u2192 brand paint",
         [&](const auto& c) { EXPECT_EQ(shapeOf(c.project.layers[0]).fillColor, paint); }},
        {"gradient kit replaces the colour", {rect("Back", frame(0, 0, 100, 100))}, 100, 100,
         {{"brand_kit_id", "grad"}}, "background \"Back\" \u2192 brand paint; kit has no logo \u2014 none added",
         [&](const auto& c) {
             // Painting with a gradient must also clear the solid colour, so that the shape has
             // one fill. The angle 300 is the stored default. The kit has no logo, so neither a
             // layer nor an asset is added.
             EXPECT_FALSE(shapeOf(c.project.layers[0]).fillColor);
             ASSERT_TRUE(shapeOf(c.project.layers[0]).fillGradient);
             EXPECT_EQ(shapeOf(c.project.layers[0]).fillGradient->angle, 300);
             EXPECT_EQ(c.project.layers.size(), 1u);
             EXPECT_TRUE(c.project.assets.empty());
         }},
        {"solid kit replaces the gradient", {gradientBack}, 100, 100, {{"brand_kit_id", "solid"}, {"add_logo", false}},
         "background \"Back\" \u2192 brand paint",
         [&](const auto& c) {
             EXPECT_FALSE(shapeOf(c.project.layers[0]).fillGradient);
             EXPECT_EQ(shapeOf(c.project.layers[0]).fillColor, paint);
         }},
        {"fonts without colours", {rect("Back", frame(0, 0, 100, 100)), text("T", 30)}, 100, 100,
         {{"brand_kit_id", "solid"}, {"apply_colors", "FALSE"}, {"add_logo", false}}, "",
         [&](const auto& c) {
             // With colours off, both the shape and the text keep their own, while the font still
             // changes. A font swap that needs no refitting is not reported, hence the empty tail.
             EXPECT_EQ(shapeOf(c.project.layers[0]).fillColor, (ColorValue{0.5f, 0.5f, 0.5f, 1}));
             EXPECT_EQ(textOf(c.project.layers[1]).color, (ColorValue{0.3f, 0.3f, 0.3f, 1}));
             EXPECT_EQ(textOf(c.project.layers[1]).fontFamily, "DejaVu Sans");
         }},
        {"small canvas logo, top left by default", {}, 100, 100,
         {{"brand_kit_id", "solid"}, {"apply_colors", nullptr}},
         "no near-canvas background shape found \u2014 paint not applied (canvas bg unchanged); logo added (top_left)",
         [&](const auto& c) {
             // On a small canvas the logo is 32 high, and so 64 wide, with a margin of 16. Using
             // at makes a missing logo throw.
             expectFrame(c.project.layers.at(0).transform, 16, 16, 64, 32);
         }},
        {"logo height given", {}, 1080, 1350,
         {{"brand_kit_id", "solid"}, {"logo_height", 50}, {"logo_position", "top_right"}, {"apply_colors", "true"}},
         "no near-canvas background shape found \u2014 paint not applied (canvas bg unchanged); logo added (top_right)",
         [&](const auto& c) {
             // On this canvas size the corner is measured from the safe area and not from the
             // fixed margin.
             const SafeArea safe = safeAreaRect(1080, 1350);
             expectFrame(c.project.layers.at(0).transform, safe.x + safe.width - 100, safe.y, 100, 50);
         }},
        {"logo height as text is the number", {}, 100, 100,
         {{"brand_kit_id", "solid"}, {"logo_height", "50"}, {"logo_position", "bottom_left"}, {"apply_colors", false}},
         "logo added (bottom_left)",
         [&](const auto& c) { expectFrame(c.project.layers.at(0).transform, 16, 100 - 50 - 16, 100, 50); }},
    };
    // Writes the document anew for each row, so the changes from one row do not reach the next.
    for (auto& c : cases) {
        writeDocument("doc", c.layers, c.width, c.height);
        json args = c.arguments;
        args["document"] = "doc";
        const std::string name = args["brand_kit_id"] == "grad" ? "Grad" : "Solid";
        EXPECT_EQ(ok("apply_brand_kit", args), "Applied brand kit '" + name + "' to doc: " + c.replyTail) << c.label;
        c.check(readDocument("doc"));
    }
}

TEST_F(ApplyBrandKitE2E, KitWithoutPaintKeepsTheBackgroundFill) {
    // Kits written by the design application may carry no paint at all.
    json kit = kitJson("grad");
    // The id inside the file and the folder name have to change together. The kit is written
    // straight to disk because save_brand_kit refuses colours without a paint. The server is
    // already running and must find it there.
    kit["id"] = "bare";
    kit["name"] = "Bare";
    kit["palette"].erase("paintGradient");
    fs::create_directories(kits / "bare");
    test::writeFile(kits / "bare" / "kit.json", kit.dump());
    writeDocument("doc", {rect("Back", frame(0, 0, 1080, 1350)), text("T", 30)});
    EXPECT_EQ(ok("apply_brand_kit", {{"document", "doc"}, {"brand_kit_id", "bare"}, {"add_logo", false}}),
              "Applied brand kit 'Bare' to doc: background \"Back\" kept \u2014 kit has no paint");
    const ProjectBundleIO::Contents saved = readDocument("doc");
    // The missing paint affects just the background. The text is still recoloured with the ink of
    // the kit.
    EXPECT_EQ(shapeOf(saved.project.layers[0]).fillColor, (ColorValue{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(textOf(saved.project.layers[1]).color, ink);
}

TEST_F(ApplyBrandKitE2E, EverythingOffSavesTheDocumentUnchanged) {
    writeDocument("doc", {rect("Back", frame(0, 0, 1080, 1350)), text("T", 30)});
    // Read back through the same loader as the result below, so the comparison is between loaded
    // contents and does not depend on how the files are laid out.
    const ProjectBundleIO::Contents before = readDocument("doc");
    // With the three switches off the reply ends right after the colon, as there is nothing to
    // report. One switch is sent as text to show that "False" is understood.
    EXPECT_EQ(ok("apply_brand_kit", {{"document", "doc"}, {"brand_kit_id", "Solid"}, {"apply_colors", false},
                                     {"apply_fonts", false}, {"add_logo", "False"}}),
              "Applied brand kit 'Solid' to doc: ");
    EXPECT_EQ(readDocument("doc"), before);
}

TEST_F(ApplyBrandKitE2E, RefusalsLeaveTheDocumentAlone) {
    writeDocument("doc", {rect("Back", frame(0, 0, 1080, 1350))});
    // Kept as raw bytes, so even a rewrite with equal meaning but different text would be noticed.
    const std::string manifest = test::readFile(bundle("doc") / "manifest.json");
    // As switches, the text "no" and the number 1 are refused, although "FALSE" and "true" are
    // accepted in the test above. The message repeats the value as JSON, which is why the text
    // appears in quotes. A logo height of zero is refused like a negative one.
    struct Case {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"document", "doc"}, {"brand_kit_id", "nope"}}, "Unknown brand kit. Use list_brand_kits."},
        {{{"document", "doc"}}, "brand_kit_id is required"},
        {{{"brand_kit_id", "solid"}}, "document is required"},
        {{{"document", "doc"}, {"brand_kit_id", "solid"}, {"apply_colors", "no"}}, "apply_colors must be a boolean (got \"no\")"},
        {{{"document", "doc"}, {"brand_kit_id", "solid"}, {"add_logo", 1}}, "add_logo must be a boolean (got 1)"},
        {{{"document", "doc"}, {"brand_kit_id", "solid"}, {"logo_height", 0}}, "logo_height must be greater than 0 (px)"},
        {{{"document", "doc"}, {"brand_kit_id", "solid"}, {"logo_height", -12.5}},
         "logo_height must be greater than 0 (px)"},
    };
    // Comparing the manifest inside the loop ties a change to the row that caused it.
    for (const auto& c : cases) {
        EXPECT_EQ(refused("apply_brand_kit", c.arguments), c.message) << c.arguments.dump();
        EXPECT_EQ(test::readFile(bundle("doc") / "manifest.json"), manifest) << c.arguments.dump();
    }
    EXPECT_THAT(refused("apply_brand_kit", {{"document", "missing"}, {"brand_kit_id", "solid"}}),
                StartsWith("No document at missing. "));
}

// A dark kit on templates with buttons: every text reads at 3:1 or better
// against what lies behind it (lint finds no low contrast), and the buttons
// wear the kit's accent.
TEST_F(BrandKitToolsE2E, DarkKitLeavesEveryTextReadableAndTheAccentOnTheButtons) {
    // A nearly white logo that stands out on the dark paint.
    test::writeFile(home / "logo.png", solidPng(120, 60, 250, 250, 250));
    // The acc colour equals the dark paint and stands against the orange accent. The ink and sub
    // are light, so they read on the paint.
    ok("save_brand_kit", {{"name", "Night"}, {"brand_kit_id", "night"}, {"paint", "#101418"}, {"ink", "#F5F2EA"},
                          {"sub", "#9AA3AD"}, {"accent", "#FF6B4A"}, {"acc", "#101418"}, {"font_heading", "DejaVu Sans"},
                          {"font_body", "DejaVu Serif"}, {"logo_path", (home / "logo.png").string()}});
    // The template id also serves as the document name, which keeps the two documents apart.
    for (const char* templ : {"coming_soon", "faq_card"}) {
        SCOPED_TRACE(templ);
        ok("create_from_template", {{"document", templ}, {"template_id", templ}});
        const std::string notes = ok("apply_brand_kit", {{"document", templ}, {"brand_kit_id", "night"}});
        EXPECT_THAT(notes, HasSubstr("brand colours by palette role"));
        // The spaces around the count are part of the check: the one behind it keeps a longer
        // value that begins with 0 from matching.
        EXPECT_THAT(ok("lint_design", {{"document", templ}}), HasSubstr(" lowContrast=0 "));
        const ProjectBundleIO::Contents saved = readDocument(templ);
        // Records that a button was found. Without it, a template lacking a layer of that name
        // would skip the checks in the loop and still pass.
        bool pill = false;
        for (const Layer& layer : saved.project.layers) {
            if (layer.name != "CTA Pill") continue;
            pill = true;
            const auto& shape = std::get<ShapeContent>(layer.content);
            ASSERT_TRUE(shape.fillColor);
            // The accent #FF6B4A has full red and a green of 0x6B, which is 107 of 255 or about
            // 0.42. Checking two channels is enough to tell it from the dark paint.
            EXPECT_NEAR(shape.fillColor->r, 1, 1e-6);
            EXPECT_NEAR(shape.fillColor->g, 0x6B / 255.0, 1e-6);
        }
        EXPECT_TRUE(pill);
        // The logo stays inside the safe area and off the text.
        const Layer& logo = saved.project.layers.back();
        EXPECT_EQ(logo.name, "Brand Logo");
        // The size passed here has to match the canvas of both templates. The left, top and right
        // edges are then checked against this area.
        const SafeArea safe = safeAreaRect(1080, 1080);
        EXPECT_GE(logo.transform.x, safe.x);
        EXPECT_GE(logo.transform.y, safe.y);
        EXPECT_LE(logo.transform.x + logo.transform.width, safe.x + safe.width + 1e-9);
        // The reply says so when the logo covers something, so the absence of that phrase stands
        // for a free spot.
        EXPECT_THAT(notes, Not(HasSubstr("it covers")));
    }
}

} // namespace
} // namespace corvane
