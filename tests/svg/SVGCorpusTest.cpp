// One-feature SVG files from tests/fixtures/svg, imported both ways and
// compared with what rsvg-convert draws of the same file at the same size:
// the share of pixels that differ by more than 10 levels in a channel once
// both are composited on white.
#include "base/Base64.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "svg/SVGImporter.hpp"
#include "svg/SVGRasterizer.hpp"

#include "TestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks the two ways an SVG comes in, as vector layers and as a rasterised picture, against the
// rsvg-convert command's drawing of the same file. Our bitmap and the reference meet in
// differingShare, whose result is held to a limit; when a corpus case goes over it, both drawings
// are kept on disk. The other tests feed mostly hand-built documents to the rasteriser and check
// its refusals, its warnings, the expansion of entities, and the arithmetic that turns width,
// height and viewBox into pixels.
fs::path fixture(const std::string& name) { return fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/svg" / name; }

// Straight or premultiplied RGBA over white, as 8-bit values.
std::array<int, 3> onWhite(const std::uint8_t* p, bool premultiplied) {
    // White adds 255 - a to each channel, and a straight colour is first scaled by its alpha, with
    // 127 added so the division rounds to nearest. Straight 200 at alpha 128 gives (25600 + 127) /
    // 255 = 100, then 100 + 127 = 227. A premultiplied value already carries its alpha; scaling it
    // again would darken soft edges.
    const int a = p[3];
    std::array<int, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const int c = premultiplied ? p[k] : (p[k] * a + 127) / 255;
        out[k] = c + (255 - a);
    }
    return out;
}

double differingShare(const Bitmap& ours, bool oursPremultiplied, const Bitmap& theirs) {
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    // A size mismatch counts as wholly different: 1 is above the thresholds in use, and the loops
    // below go by the bounds of ours alone.
    if (ours.width != theirs.width || ours.height != theirs.height) return 1;
    std::size_t differing = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            const auto a = onWhite(ours.at(x, y), oursPremultiplied), b = onWhite(theirs.at(x, y), false);
            for (std::size_t k = 0; k < 3; ++k)
                if (std::abs(a[k] - b[k]) > 10) {
                    // Leaving the channel loop here counts a pixel once however many channels
                    // differ, which keeps the result between 0 and 1.
                    ++differing;
                    break;
                }
        }
    return static_cast<double>(differing) / (static_cast<double>(ours.width) * ours.height);
}

// rsvg-convert's drawing: at its own size, or stretched over width x height.
Bitmap rsvgConvert(const fs::path& svg, int width = 0, int height = 0) {
    const test::TempDir dir;
    const fs::path out = dir / "out.png";
    std::string command = "rsvg-convert";
    if (width > 0) command += " -w " + std::to_string(width) + " -h " + std::to_string(height);
    command += " -o '" + out.string() + "' '" + svg.string() + "' 2>/dev/null";
    // A failed command yields an empty bitmap, not an exception; callers notice it by empty() or
    // by the size check in differingShare.
    if (std::system(command.c_str()) != 0) return {};
    const std::string png = test::readFile(out);
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size())).pixels;
}

// Imports the bytes as layers and composites them over opaque white at the given size, with no
// image assets. The bitmap comes back with straight alpha, so differingShare is to be called with
// false for it.
Bitmap vectorImport(const std::string& bytes, int width, int height) {
    SVGImporter importer;
    SVGImporter::Result result = importer.importSVG(bytes);
    const DesignEngine design;
    ImageEngine engine;
    const Image white = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, width, height));
    const Image composed = crop(compositeLayers(result.layers, white, {}, design, engine, width, height),
                                Rect::fromXYWH(0, 0, width, height));
    return RenderContext().render(composed, PixelRect{0, 0, width, height}, AlphaMode::straight);
}

// On a failure both drawings are written beside each other for a look.
std::string keptForALook(const std::string& name, const Bitmap& ours, bool premultiplied, const Bitmap& theirs) {
    const fs::path dir = fs::temp_directory_path() / "corvane-svg-corpus";
    fs::create_directories(dir);
    auto write = [&](const std::string& suffix, const Bitmap& b, AlphaMode alpha) {
        // Encoding can come back empty; that drawing is then skipped and the other still written.
        const auto png = encodePng(b, alpha);
        if (png) test::writeFile(dir / (name + suffix), std::string(png->begin(), png->end()));
    };
    write(".ours.png", ours, premultiplied ? AlphaMode::premultiplied : AlphaMode::straight);
    write(".rsvg.png", theirs, AlphaMode::straight);
    return "drawings kept in " + (dir / name).string() + ".{ours,rsvg}.png";
}

// The raster path is librsvg's own drawing and matches it exactly. Vector
// layers differ along anti-aliased edges, whose coverage the compositor
// blends in linear light: the thresholds allow for a picture's edges.
struct CorpusCase {
    const char* file;
    double vectorShare;  // below 0: not compared (the vector canvas differs by design)
    double rasterShare;
};

// Each fixture goes through the raster path at twice the picture's size, and through the vector
// path at its own size where the table gives a threshold.
TEST(SVGCorpus, ImportsDrawWhatRsvgConvertDraws) {
    if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const CorpusCase cases[] = {
        {"arc-flags.svg", 0.08, 0.001},
        {"unit-pt.svg", -1, 0.001},
        {"unit-mm.svg", -1, 0.001},
        {"href-gradient.svg", 0.01, 0.001},
        {"radial-gradient.svg", 0.05, 0.001},
        {"wide-stroke.svg", 0.045, 0.001},
        {"round-caps.svg", 0.06, 0.001},  // the layer's stroke has butt caps
        {"lines.svg", 0.075, 0.001},
        {"opacity.svg", -1, 0.001},    // layers blend in linear light, librsvg in sRGB
        {"clip-path.svg", -1, 0.001},  // vector import leaves clip paths out, and says so
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = test::readFile(fixture(c.file));
        const Bitmap reference = rsvgConvert(fixture(c.file));
        ASSERT_FALSE(reference.empty());

        // The raster path's size is rsvg-convert's, units converted at 96 dpi.
        const SVGRasterizer picture(bytes, fixture(c.file).string());
        // Sizes are rounded up to whole pixels: 10 mm is 10 / 25.4 * 96 = 37.8 px, drawn as 38.
        EXPECT_EQ(static_cast<int>(std::ceil(picture.width())), reference.width);
        EXPECT_EQ(static_cast<int>(std::ceil(picture.height())), reference.height);
        // Asking for double the size makes the renderer scale, and fitRasterSize keeps the request
        // within its limits. The reference is then drawn afresh at the fitted size, since
        // differingShare needs equal dimensions.
        const FittedRasterSize size = fitRasterSize(2 * picture.width(), 2 * picture.height());
        const Bitmap raster = picture.render(size.width, size.height);
        const Bitmap rasterReference = rsvgConvert(fixture(c.file), size.width, size.height);
        // render() is called without an alpha mode here and its pixels are read as premultiplied;
        // the band test below asks for straight and passes false.
        const double rasterShare = differingShare(raster, true, rasterReference);
        EXPECT_LE(rasterShare, c.rasterShare)
            << (rasterShare > c.rasterShare ? keptForALook(std::string(c.file) + ".raster", raster, true, rasterReference) : "");

        if (c.vectorShare >= 0) {
            const Bitmap vector = vectorImport(bytes, reference.width, reference.height);
            const double vectorShare = differingShare(vector, false, reference);
            EXPECT_LE(vectorShare, c.vectorShare)
                << (vectorShare > c.vectorShare ? keptForALook(std::string(c.file) + ".vector", vector, false, reference) : "");
        }
    }
}

// Large pictures are drawn in bands at once; the bands join without a seam:
// the same pixels as rsvg-convert's one drawing of the whole.
TEST(SVGCorpus, LargePicturesDrawnInBandsMatchOneDrawing) {
    if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const test::TempDir dir;
    // A blur draws on pixels well outside a band: over 1500 rows a unit is 1500 / 80 = 18.75 px,
    // so a deviation of 6 is about 112 rows. Bands blurred without their neighbours' rows would
    // show a seam.
    const fs::path blurred = dir / "blurred.svg";
    test::writeFile(blurred, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"80\"><filter id=\"b\">"
                             "<feGaussianBlur stdDeviation=\"6\"/></filter><rect x=\"10\" y=\"10\" width=\"60\" "
                             "height=\"60\" fill=\"#c00\" filter=\"url(#b)\"/></svg>");
    // Text is drawn in one piece.
    const fs::path text = dir / "text.svg";
    test::writeFile(text, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"40\"><text x=\"4\" y=\"28\" "
                          "font-family=\"DejaVu Sans\" font-size=\"20\" fill=\"#204a87\">Sale</text></svg>");
    for (const fs::path& file :
         {fixture("wide-stroke.svg"), fixture("href-gradient.svg"), fixture("arc-flags.svg"), blurred, text}) {
        SCOPED_TRACE(file.filename().string());
        const SVGRasterizer picture(test::readFile(file), file.string());
        const Bitmap bands = picture.render(1800, 1500, AlphaMode::straight);
        // A share of 0 lets no pixel stray by more than 10 levels, and a failed rsvg-convert gives
        // a size mismatch, hence 1, which fails as well.
        EXPECT_EQ(differingShare(bands, false, rsvgConvert(file, 1800, 1500)), 0);
    }
}

// Construction and drawing run under one try, so a refusal from either step is returned as its
// message. Exceptions of other types pass through.
std::string refusalOf(const std::string& bytes, const std::string& path = "/files/art.svg") {
    try {
        SVGRasterizer picture(bytes, path);
        picture.render(8, 8);
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "no refusal";
}

// A PNG header (signature, IHDR) claiming the size, with no pixels.
std::string pngHeader(std::uint32_t w, std::uint32_t h) {
    // The length is passed because the literal holds NUL bytes, at which a plain C string would
    // end: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores the sizes most significant byte first: 60000 is 0xEA60, written 00 00 EA 60.
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    out += std::string("\x08\x06\0\0\0", 5);
    out += std::string(4, '\0');  // CRC, not checked by a header probe
    return out;
}

std::string base64(const std::string& bytes) { return encodeBase64(bytes); }

TEST(SVGRasterizer, RefusesWhatItCannotDrawSafely) {
    EXPECT_THAT(refusalOf(test::readFile(fixture("refused.svg")), "/files/refused.svg"),
                ::testing::StartsWith("Could not render SVG at /files/refused.svg: "));
    EXPECT_THAT(refusalOf("<svg><rect></svg>"), HasSubstr("mismatched tag"));

    // The limits are tried apart: 16385 x 10 is one pixel too wide at a mere 0.16 MP, 12000 x 9000
    // has sides in range but 108 MP, and 10000 x 10000 sits on 100 MP exactly and passes.
    const struct {
        std::uint32_t w, h;
        bool refused;
    } images[] = {{60000, 60000, true}, {16385, 10, true}, {12000, 9000, true}, {10000, 10000, false}, {64, 64, false}};
    for (const auto& image : images) {
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\"data:image/png;base64," +
                                base64(pngHeader(image.w, image.h)) + "\"/></svg>";
        // The document itself is 8 x 8, so a size refusal can come from the embedded picture's
        // header and not from the drawing.
        const std::string message = refusalOf(svg);
        if (image.refused)
            EXPECT_EQ(message, "embedded image " + std::to_string(image.w) + "x" + std::to_string(image.h) +
                                   " in art.svg is over the 16384 px / 100 MP limit");
        else
            EXPECT_EQ(message, "no refusal") << image.w;
    }
    // A filter's picture, the same.
    EXPECT_EQ(refusalOf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><filter id=\"f\"><feImage "
                        "href=\"data:image/png;base64," + base64(pngHeader(60000, 60000)) + "\"/></filter>"
                        "<rect width=\"8\" height=\"8\" filter=\"url(#f)\"/></svg>"),
              "embedded image 60000x60000 in art.svg is over the 16384 px / 100 MP limit");
    // Inside an SVG image inside the file, the same.
    const std::string inner = "<svg xmlns=\"http://www.w3.org/2000/svg\"><image width=\"8\" height=\"8\" href=\"data:image/png;base64," +
                              base64(pngHeader(60000, 60000)) + "\"/></svg>";
    // The picture is encoded inside an SVG that is encoded again, so the size check has to follow
    // nested documents; the message still names the outer file.
    EXPECT_EQ(refusalOf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" "
                        "href=\"data:image/svg+xml;base64," + base64(inner) + "\"/></svg>"),
              "embedded image 60000x60000 in art.svg is over the 16384 px / 100 MP limit");

    // An image of a format no decoder here reads is left out, with a warning.
    const SVGRasterizer odd("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><image width=\"8\" "
                            "height=\"8\" href=\"data:image/x-portable-anymap,P6 60000 60000 255 \"/>"
                            "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>",
                            "/files/odd.svg");
    EXPECT_THAT(odd.warnings(), ::testing::ElementsAre(HasSubstr("an embedded image in odd.svg is in a format that cannot be read")));
    EXPECT_EQ(odd.render(8, 8).at(4, 4)[0], 255);
}

TEST(SVGRasterizer, EntitiesAreExpandedBeforeLibrsvgSeesTheFile) {
    // Expanded by our own reader, so librsvg's parser never sees a
    // declaration; run three times under the leak checker.
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY c \"#ff0000\">]>"
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
                               "fill=\"&c;\"/></svg>";
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lollollollollollollollollollol\">";
    // Each entity names the one before it ten times, so l9 would grow to 10^9 copies of l0 from a
    // very short file.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><text>&l9;</text></svg>";
    for (int run = 0; run < 3; ++run) {
        const SVGRasterizer picture(entity, "/files/e.svg");
        const Bitmap pixels = picture.render(4, 4);
        EXPECT_EQ(pixels.at(2, 2)[0], 255);
        EXPECT_EQ(pixels.at(2, 2)[1], 0);
        // These are expat's words for input that expands too far; the file is turned down as an
        // ordinary tool error.
        EXPECT_THAT(refusalOf(laughs), HasSubstr("limit on input amplification factor"));
    }
}

// At 96 dpi 24pt is 24 * 96 / 72 = 32 px, and a font size of 16 px makes 2em 32 and 3ex 24. A
// percentage takes the viewBox's size, and a missing height follows its shape: 80 * 30 / 40 = 60.
// With nothing to go by, the size is 800 x 600.
TEST(SVGRasterizer, SizesAndTheirFallbacks) {
    const struct {
        const char* width;
        const char* height;
        const char* viewBox;
        double w, h;
        // One warning for each value that is given but unusable, such as nan, -5, inf or 1e400,
        // which overflows a double; an absent value falls back silently.
        std::size_t warnings;
    } cases[] = {
        {"24pt", "12pt", "", 32, 16, 0},
        {"1in", "2.54cm", "", 96, 96, 0},
        {"10mm", "1pc", "", 96 / 2.54, 16, 0},
        {"2em", "3ex", "", 32, 24, 0},
        {"100%", "100%", "0 0 40 30", 40, 30, 0},
        {"80", "", "0,0,40,30", 80, 60, 0},
        {"", "", "", 800, 600, 0},
        {"nan", "-5", "0 0 10 20", 10, 20, 2},
        {"inf", "", "", 800, 600, 1},
        {"1e400", "10", "", 800, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.height + " " + c.viewBox);
        const SVGIntrinsicSize size = intrinsicSvgSize(c.width, c.height, c.viewBox);
        EXPECT_NEAR(size.width, c.w, 1e-9);
        EXPECT_NEAR(size.height, c.h, 1e-9);
        EXPECT_EQ(size.warnings.size(), c.warnings);
    }

    // A long side is cut by itself, 20000 x 200 to 16384 x 200, so the proportions may change. The
    // area limit shrinks both: 16384 x 16384 is 268 MP and is scaled by about 0.61 to 10000 x
    // 10000.
    const struct {
        double w, h;
        int fw, fh;
        bool reduced;
    } fits[] = {{600, 300, 600, 300, false},       {20000, 200, 16384, 200, true},
                {2e9, 2e9, 10000, 10000, true},   {16384, 16384, 10000, 10000, true},
                {10000, 10000, 10000, 10000, false}, {0.5, 3, 0, 3, false}};
    for (const auto& f : fits) {
        const FittedRasterSize fitted = fitRasterSize(f.w, f.h);
        EXPECT_NEAR(fitted.width, f.fw, 1) << f.w;
        EXPECT_NEAR(fitted.height, f.fh, 1) << f.w;
        EXPECT_EQ(fitted.reduced, f.reduced) << f.w;
        // The tolerance above would let 10001 x 10000 through, which is over 100 MP, so the area
        // is checked for itself.
        EXPECT_LE(static_cast<double>(fitted.width) * fitted.height, 1e8);
    }
}

} // namespace
} // namespace corvane
