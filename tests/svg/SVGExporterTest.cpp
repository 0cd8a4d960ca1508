/*
 * Tests the SVG exporter in two ways: by the text it writes and by how that text looks. Small
 * builders make layers, frames and a canvas; the text tests export them and compare lines, number
 * and colour formats, or the attribute names expat finds. The picture tests send one layer list
 * down two paths, through the compositor for the preview and through the exporter and librsvg for
 * the file, and compare the bitmaps at chosen points or by the share of differing pixels. Both
 * paths must get the same canvas size, and pictures under the same asset id.
 */
#include "svg/SVGExporter.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <expat.h>
#include <librsvg/rsvg.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

namespace corvane {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Layer layerWith(LayerContent content, LayerTransform frame) {
    Layer layer;
    layer.id = "L";
    layer.transform = frame;
    layer.content = std::move(content);
    return layer;
}

// x and y are the frame's top left corner before any turn, and the rotation is in degrees about
// its centre, as turned() reads them.
LayerTransform frameAt(double x, double y, double w, double h, double rotation = 0) {
    return LayerTransform{x, y, w, h, rotation, false, false};
}

ShapeContent filled(ShapeType type, ColorValue color) {
    ShapeContent shape;
    shape.shapeType = type;
    shape.fillColor = color;
    return shape;
}

GradientFill gradient(float angle) {
    GradientFill g;
    g.type = GradientType::linear;
    g.angle = angle;
    // The stops are listed back to front, white at 1 before black at 0; the file is expected to
    // hold them by rising offset.
    g.stops = {{{1, 1, 1, 1}, 1}, {{0, 0, 0, 1}, 0}};
    return g;
}

CanvasSpec canvasOf(std::int64_t w, std::int64_t h, ColorValue background = {1, 1, 1, 1}) {
    CanvasSpec canvas;
    canvas.width = w;
    canvas.height = h;
    canvas.backgroundColor = background;
    return canvas;
}

std::string exported(const LayerList& layers, bool background = false, CanvasSpec canvas = canvasOf(100, 100)) {
    SVGExporter::Options options;
    options.includeBackground = background;
    return SVGExporter(options).exportSVG(canvas, layers, {});
}

// Each case is a run of neighbouring lines: the first is looked up in the file and the rest must
// follow it with nothing between, so order and indentation are checked along with the values.
TEST(SVGExporter, WorkedValuesLineByLine) {
    ShapeContent square = filled(ShapeType::rectangle, {1, 0, 0, 1});
    Layer faded = layerWith(square, frameAt(0, 0, 10, 10));
    faded.opacity = 0.5f;
    ShapeContent graded = square;
    // The gradient takes the place of the red fill, which stays set. Its axis is as long as the
    // square's diagonal: the centre is 5 and half the diagonal 5 * 1.414 = 7.07, so x runs from
    // -2.07 to 12.07.
    graded.fillGradient = gradient(0);
    Layer hiddenChild = layerWith(filled(ShapeType::ellipse, {0, 0, 1, 1}), frameAt(0, 0, 5, 5));
    hiddenChild.visible = false;
    TextContent text;
    // The angle bracket, ampersand and double quotes must come out as entities; the apostrophe
    // stays as it is.
    text.text = "< & \"word\" it's";
    text.fontFamily = "Inter";
    text.fontSize = 20;
    text.fontWeight = FontWeight::semibold;

    const struct {
        const char* name;
        LayerList layers;
        bool background;
        std::vector<std::string> lines;  // consecutive lines of the file
    } cases[] = {
        {"layer at a fractional position", {layerWith(square, frameAt(10.5, 20, 10, 10))}, false,
         {"  <g transform=\"translate(10.50, 20)\">",
          "    <rect width=\"10\" height=\"10\" fill=\"#FF0000\" stroke=\"#000000\" stroke-width=\"0\"/>", "  </g>"}},
        {"opacity 0.5 and 1", {faded, layerWith(square, frameAt(0, 0, 10, 10))}, false,
         {"  <g opacity=\"0.50\">", "    <rect width=\"10\" height=\"10\" fill=\"#FF0000\" stroke=\"#000000\" stroke-width=\"0\"/>",
          "  </g>", "  <g>"}},
        {"two gradients in stacking order, defs before the background",
         {layerWith(graded, frameAt(0, 0, 10, 10)), layerWith(graded, frameAt(0, 0, 10, 10))}, true,
         {"  <defs>",
          "    <linearGradient id=\"grad1\" gradientUnits=\"userSpaceOnUse\" x1=\"-2.07\" y1=\"5\" x2=\"12.07\" y2=\"5\">",
          "      <stop offset=\"0\" stop-color=\"#000000\"/>", "      <stop offset=\"1\" stop-color=\"#FFFFFF\"/>",
          "    </linearGradient>",
          "    <linearGradient id=\"grad2\" gradientUnits=\"userSpaceOnUse\" x1=\"-2.07\" y1=\"5\" x2=\"12.07\" y2=\"5\">",
          "      <stop offset=\"0\" stop-color=\"#000000\"/>", "      <stop offset=\"1\" stop-color=\"#FFFFFF\"/>",
          "    </linearGradient>", "  </defs>", "  <rect width=\"100\" height=\"100\" fill=\"#FFFFFF\"/>", "  <g>",
          "    <rect width=\"10\" height=\"10\" fill=\"url(#grad1)\" stroke=\"#000000\" stroke-width=\"0\"/>"}},
        {"a hidden child of a visible group is absent",
         {layerWith(LayerList{hiddenChild}, frameAt(0, 0, 50, 50))}, false,
         {"  <defs>", "    <clipPath id=\"clip1\">", "      <rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/>",
          "    </clipPath>", "  </defs>", "  <g clip-path=\"url(#clip1)\">", "  </g>", "</svg>"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = linesOf(exported(c.layers, c.background));
        auto start = std::find(lines.begin(), lines.end(), c.lines.front());
        ASSERT_NE(start, lines.end()) << c.name << "\n" << exported(c.layers, c.background);
        // The length is capped at the end of the file, so a file that stops early gives a shorter
        // list and a failed comparison, not a read past the end.
        const std::vector<std::string> got(start, start + std::min<std::ptrdiff_t>(lines.end() - start, c.lines.size()));
        EXPECT_EQ(got, c.lines) << c.name;
    }

    // Text: escaped, the weight from the scale, one line at the layout's baseline.
    const std::string written = exported({layerWith(text, frameAt(0, 0, 200, 40))});
    EXPECT_THAT(written, ::testing::HasSubstr("    <text font-family=\"Inter\" font-size=\"20\" font-weight=\"600\" "
                                              "fill=\"#000000\" text-anchor=\"start\" xml:space=\"preserve\"><tspan x=\"0\" y=\""));
    EXPECT_THAT(written, ::testing::HasSubstr("\">&lt; &amp; &quot;word&quot; it's</tspan></text>\n"));

    // Whole documents.
    EXPECT_EQ(exported({}, false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">\n"
              "</svg>\n");
    EXPECT_EQ(linesOf(exported({}, true, canvasOf(1080, 1080))),
              (std::vector<std::string>{
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1080\" height=\"1080\" viewBox=\"0 0 1080 1080\">",
                  "  <rect width=\"1080\" height=\"1080\" fill=\"#FFFFFF\"/>", "</svg>"}));

    // A five-point star writes ten points.
    ShapeContent star = filled(ShapeType::star, {0, 0, 0, 1});
    star.sides = 5;
    const std::string file = exported({layerWith(star, frameAt(0, 0, 100, 100))});
    const auto at = file.find("points=\"") + 8;
    const std::string points = file.substr(at, file.find('"', at) - at);
    // Each point is written as one x,y pair, so the commas count the points: 5 outer corners and 5
    // inner.
    EXPECT_EQ(std::count(points.begin(), points.end(), ',') , 10) << points;
}

TEST(SVGExporter, NumbersColoursAndBlendKeywords) {
    // Whole numbers are written bare and others with two decimals, but 1e6 is past the range for
    // the bare form. Negative zero loses its sign, and NaN and infinity become 0, since neither is
    // a number SVG can hold.
    const struct {
        double value;
        const char* text;
    } numbers[] = {{0, "0"}, {-0.0, "0"}, {1080, "1080"}, {10.5, "10.50"}, {0.5, "0.50"}, {-3, "-3"},
                   {1e6, "1000000.00"}, {NAN, "0"}, {INFINITY, "0"}};
    for (const auto& c : numbers) EXPECT_EQ(SVGExporter::formatNumber(c.value), c.text) << c.value;
    // A colour with alpha below 1 is written as rgba, an opaque one as hex. Channels are cut and
    // not rounded, 0.5 * 255 = 127.5 giving 7F, and values outside 0 to 1 are clamped: 2 becomes
    // FF and -1 becomes 00.
    const struct {
        ColorValue color;
        const char* text;
    } colors[] = {{{1, 0, 0, 0.5f}, "rgba(255,0,0,0.50)"}, {{0.5f, 0, 0, 1}, "#7F0000"}, {{2, -1, 1, 1}, "#FF00FF"}};
    for (const auto& c : colors) EXPECT_EQ(SVGExporter::formatColor(c.color), c.text);
    EXPECT_EQ(SVGExporter::cssBlendMode(BlendMode::colorDodge), "color-dodge");
    EXPECT_EQ(SVGExporter::cssBlendMode(BlendMode::softLight), "soft-light");
    Layer blended = layerWith(filled(ShapeType::rectangle, {1, 0, 0, 1}), frameAt(0, 0, 10, 10));
    blended.blendMode = BlendMode::hardLight;
    EXPECT_THAT(exported({blended}), ::testing::HasSubstr("  <g style=\"mix-blend-mode: hard-light\">\n"));
}

// Every attribute the file holds, by expat, which also proves it well formed.
struct ParsedSvg {
    bool wellFormed = false;
    std::vector<std::string> attributeNames;
};

ParsedSvg parseSvg(const std::string& text) {
    ParsedSvg parsed;
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The handler is a C callback and can capture nothing, so it reaches parsed through this
    // pointer.
    XML_SetUserData(parser, &parsed);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
        auto* out = static_cast<ParsedSvg*>(data);
        // expat passes names and values by turns and ends the list with a null, so a step of 2
        // visits the names.
        for (int i = 0; attributes[i]; i += 2) out->attributeNames.emplace_back(attributes[i]);
    });
    // The final 1 tells expat that no more text follows, so an element left open is an error and
    // not a wait for more.
    parsed.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

TEST(SVGExporter, AttributeValuesCannotOpenAttributesOfTheirOwn) {
    ShapeContent hostile;
    hostile.shapeType = ShapeType::custom;
    hostile.fillColor = ColorValue{0, 0, 0, 1};
    // The quote would close the path's attribute if written raw, and the rest would be read as an
    // event handler.
    hostile.svgPathData = "M0 0 Z\" onload=\"alert(1)";
    TextContent text;
    // The NUL is added as a character of its own, since a literal would end there. XML 1.0 allows
    // neither the bell character nor a NUL, and 0xFF is not valid UTF-8, so one of them written
    // raw would break the parse.
    text.text = std::string("bell\x07 nul") + '\0' + " bad\xff byte \"<x>\"";
    text.fontFamily = "Inter\" onclick=\"x";
    text.fontSize = 10;
    const std::string file = exported({layerWith(hostile, frameAt(0, 0, 10, 10)), layerWith(text, frameAt(0, 0, 50, 20))});
    const ParsedSvg parsed = parseSvg(file);
    ASSERT_TRUE(parsed.wellFormed) << file;
    EXPECT_THAT(parsed.attributeNames, ::testing::Not(::testing::Contains("onload")));
    EXPECT_THAT(parsed.attributeNames, ::testing::Not(::testing::Contains("onclick")));
    // The preview lays the text out up to the NUL, and so does the file.
    EXPECT_THAT(file, ::testing::HasSubstr(">bell nul</tspan></text>"));
}

// ---- agreement with the preview ---------------------------------------------------------------

using Rgba = std::array<int, 4>;

Rgba pixelOf(const Bitmap& b, double x, double y) {
    const std::uint8_t* p = b.at(static_cast<int>(x), static_cast<int>(y));
    return {p[0], p[1], p[2], p[3]};
}

// The file drawn by librsvg at canvas size, straight alpha, rows top-down.
Bitmap rasterise(const std::string& svg, int w, int h) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_TRUE(handle) << (error ? error->message : "");
    Bitmap out(w, h);
    if (!handle) return out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // The viewport sets the drawn size, so a 2000 px document can be drawn on a 20 px surface.
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_destroy(cr);
    // cairo may hold drawing back; the flush has it all in memory before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word;
            // ARGB32 is one 32-bit word in the machine's byte order with alpha on top; copying the
            // whole word makes the shifts right whichever order that is.
            std::memcpy(&word, data + y * stride + x * 4, 4);
            const int a = static_cast<int>(word >> 24);
            auto channel = [&](int shift) {
                const int v = static_cast<int>((word >> shift) & 0xFF);
                // cairo's colours are premultiplied, so they are divided by alpha, with a / 2
                // added to round: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no
                // colour to recover and would divide by zero.
                return static_cast<std::uint8_t>(a ? std::min(255, (v * 255 + a / 2) / a) : 0);
            };
            std::uint8_t* p = out.at(x, y);
            p[0] = channel(16), p[1] = channel(8), p[2] = channel(0), p[3] = static_cast<std::uint8_t>(a);
        }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

struct Probe {
    const char* what;
    double x, y;
};

// A point of a frame given from its centre (y down), turned as the preview
// turns the frame: counter-clockwise as seen for a positive rotation.
Probe turned(const char* what, const LayerTransform& t, double dx, double dy) {
    // For the rect at 20, 20, 100 x 60 and turned 30 degrees, the offset -45, 25 lands at x = 70 -
    // 38.97 + 12.5 = 43.53 and y = 50 + 22.5 + 21.65 = 94.15. Flips are left out, so a flipped
    // frame is probed at the same points as a plain one.
    const double r = t.rotation * std::numbers::pi / 180;
    return {what, t.x + t.width / 2 + dx * std::cos(r) + dy * std::sin(r),
            t.y + t.height / 2 - dx * std::sin(r) + dy * std::cos(r)};
}

TEST(SVGExporter, FileLooksLikeThePreview) {
    const int W = 400, H = 300;
    LayerList layers;
    std::vector<Probe> probes;

    ShapeContent rect = filled(ShapeType::rectangle, {0.9f, 0.1f, 0.1f, 1});
    rect.strokeColor = {0.1f, 0.1f, 0.1f, 1};
    rect.strokeWidth = 4;
    const LayerTransform rectFrame = frameAt(20, 20, 100, 60, 30);
    layers.push_back(layerWith(rect, rectFrame));
    // The corner probes are 5 px in from the frame's sides, clear of the 4 px stroke. Were one
    // drawing turned the other way, the first corner probe would stand at -0.85, 51.5 in that
    // rectangle's own axes, outside its half height of 30.
    for (auto [dx, dy] : {std::pair{0.0, 0.0}, {-45.0, 25.0}, {45.0, -25.0}}) probes.push_back(turned("rotated rect", rectFrame, dx, dy));

    ShapeContent star = filled(ShapeType::star, {0.1f, 0.2f, 0.9f, 1});
    star.sides = 5;
    for (bool flipped : {false, true}) {
        LayerTransform f = frameAt(flipped ? 250 : 150, 20, 80, 80);
        f.flipV = flipped;
        layers.push_back(layerWith(star, f));
        // The star has no top to bottom symmetry, so points above and below the centre tell
        // whether flipV was applied.
        for (double dy : {0.0, 28.0, -28.0}) probes.push_back(turned(flipped ? "flipped star" : "star", f, 0, dy));
    }

    ShapeContent pentagon = filled(ShapeType::polygon, {0.8f, 0.7f, 0.1f, 1});
    pentagon.sides = 5;
    const LayerTransform pentagonFrame = frameAt(20, 120, 120, 60);
    layers.push_back(layerWith(pentagon, pentagonFrame));
    // The frame is twice as wide as high. At -45 a probe lies beyond a circle of radius 30, so it
    // tells a pentagon stretched over the frame from a regular one fitted into it.
    for (double dx : {0.0, 20.0, -45.0}) probes.push_back(turned("pentagon", pentagonFrame, dx, 0));

    ShapeContent shaded;
    shaded.shapeType = ShapeType::rectangle;
    shaded.fillGradient = gradient(90);
    const LayerTransform shadedFrame = frameAt(160, 120, 60, 60);
    layers.push_back(layerWith(shaded, shadedFrame));

    ShapeContent boxed = filled(ShapeType::custom, {0.8f, 0.1f, 0.8f, 1});
    boxed.svgPathData = "M0 0 L100 0 L0 100 Z";
    const LayerTransform boxedFrame = frameAt(240, 120, 60, 60);
    layers.push_back(layerWith(boxed, boxedFrame));
    // With the 100 unit triangle fitted to the 60 px frame, the offset -15, -15 is 25, 25 in the
    // path, inside it, and 15, 15 is 75, 75, beyond the long side.
    for (auto [dx, dy] : {std::pair{-15.0, -15.0}, {15.0, 15.0}, {-20.0, 5.0}}) probes.push_back(turned("svg path", boxedFrame, dx, dy));

    ShapeContent traced = filled(ShapeType::custom, {0.1f, 0.8f, 0.8f, 1});
    PathData path;
    path.elements = {PathData::MoveTo{0, 0}, PathData::LineTo{60, 0}, PathData::LineTo{60, 60}, PathData::CloseSubpath{}};
    traced.customPath = path;
    const LayerTransform tracedFrame = frameAt(320, 120, 60, 60);
    layers.push_back(layerWith(traced, tracedFrame));
    for (auto [dx, dy] : {std::pair{15.0, 15.0}, {-15.0, -15.0}, {20.0, -5.0}}) probes.push_back(turned("custom path", tracedFrame, dx, dy));

    Layer first = layerWith(filled(ShapeType::rectangle, {1, 0.5f, 0, 1}), frameAt(30, 210, 60, 60));
    Layer second = layerWith(filled(ShapeType::ellipse, {0.5f, 0, 0.6f, 1}), frameAt(110, 210, 60, 60));
    const LayerTransform groupFrame = frameAt(20, 200, 160, 80, 20);
    layers.push_back(layerWith(LayerList{first, second}, groupFrame));
    // Taken on the canvas, the children's centres are 60, 240 and 140, 240, or 40 px either side
    // of the group's at 100, 240, so the first two probes hit one child each after the turn.
    for (auto [dx, dy] : {std::pair{-40.0, 0.0}, {40.0, 0.0}, {-55.0, -15.0}}) probes.push_back(turned("group", groupFrame, dx, dy));

    // A photo in quadrants (top: red, green; bottom: blue, yellow); the crop
    // (from the bottom-left) shows the bottom half.
    Bitmap photo(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::array<std::uint8_t, 3> c = y < 20 ? (x < 20 ? std::array<std::uint8_t, 3>{255, 0, 0}
                                                                   : std::array<std::uint8_t, 3>{0, 255, 0})
                                                         : (x < 20 ? std::array<std::uint8_t, 3>{0, 0, 255}
                                                                   : std::array<std::uint8_t, 3>{255, 255, 0});
            std::uint8_t* p = photo.at(x, y);
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    ImageContent picture;
    picture.assetId = "PHOTO";
    picture.crop = CropRect{0, 0, 40, 20};
    const LayerTransform photoFrame = frameAt(220, 200, 160, 80);
    layers.push_back(layerWith(picture, photoFrame));
    // The 40 x 20 crop and the 160 x 80 frame have the same shape, so the photo is enlarged 4
    // times with no stretching. The probes left of centre should be blue and the one on the right
    // yellow; a crop taken from the top would show red and green.
    for (double dx : {-40.0, 40.0, -60.0}) probes.push_back(turned("cropped photo", photoFrame, dx, 0));

    // The preview.
    AssetImages assets;
    assets.emplace("PHOTO", AssetImage(imageFromBitmap(photo, AlphaMode::straight)));
    DesignEngine design;
    ImageEngine engine;
    const Image background = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, W, H));
    const Image composite = crop(compositeLayers(layers, background, assets, design, engine, W, H), Rect::fromXYWH(0, 0, W, H));
    const Bitmap preview = RenderContext({.threads = 1}).render(composite, PixelRect{0, 0, W, H}, AlphaMode::straight);

    // The file.
    SVGExporter::ImageMap images{{"PHOTO", photo}};
    // The default options are expected to draw the background: alpha is compared too, and the
    // preview stands on opaque white.
    const std::string svg = SVGExporter(SVGExporter::Options{}).exportSVG(canvasOf(W, H), layers, images);
    const Bitmap drawn = rasterise(svg, W, H);

    for (const Probe& p : probes) {
        const Rgba a = pixelOf(preview, p.x, p.y), b = pixelOf(drawn, p.x, p.y);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_LE(std::abs(a[k] - b[k]), 8) << p.what << " at (" << p.x << ", " << p.y << "): preview (" << a[0]
                                                 << ", " << a[1] << ", " << a[2] << ") file (" << b[0] << ", " << b[1]
                                                 << ", " << b[2] << ")";
    }
    // The gradient runs from dark at the bottom to light at the top in both.
    for (const Bitmap* image : {&preview, &drawn}) {
        const Rgba top = pixelOf(*image, 190, 130), bottom = pixelOf(*image, 190, 170);
        EXPECT_GT(top[0], bottom[0] + 60) << (image == &preview ? "preview" : "file");
    }
}

// Whole documents round-tripped: the preview against librsvg's drawing of the
// exported file, as the share of pixels differing by more than 10 levels.
// The two agree inside shapes and glyphs; along anti-aliased edges and soft
// mask strokes they part, as the compositor blends coverage in linear light
// and librsvg in sRGB, so the thresholds allow for a picture's edges.
double differingShare(const Bitmap& a, const Bitmap& b) {
    // Both bitmaps must have one size, as the loops go by a's alone. Alpha counts as a fourth
    // channel, with no blending on white first.
    std::size_t differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (std::size_t k = 0; k < 4; ++k)
                if (std::abs(a.at(x, y)[k] - b.at(x, y)[k]) > 10) {
                    ++differing;
                    break;
                }
    return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

Bitmap previewOf(const LayerList& layers, const AssetImages& assets, int w, int h) {
    DesignEngine design;
    ImageEngine engine;
    const Image background = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, w, h));
    const Image composite = crop(compositeLayers(layers, background, assets, design, engine, w, h), Rect::fromXYWH(0, 0, w, h));
    return RenderContext().render(composite, PixelRect{0, 0, w, h}, AlphaMode::straight);
}

// Each inner list becomes one stroke. The strokes are opaque white at hardness 1, and the ids S0,
// S1 and so on follow from the number of strokes already added.
DrawingContent strokesOf(std::vector<std::vector<std::pair<double, double>>> lines, double size) {
    DrawingContent drawing;
    for (const auto& line : lines) {
        BrushStroke stroke;
        stroke.id = "S" + std::to_string(drawing.strokes.size());
        stroke.brushType = BrushType::round;
        stroke.brushSize = static_cast<float>(size);
        stroke.hardness = 1;
        stroke.color = ColorValue{1, 1, 1, 1};
        for (auto [x, y] : line) stroke.points.push_back({x, y, 1});
        drawing.strokes.push_back(stroke);
    }
    return drawing;
}

TEST(SVGExporter, RoundTripsMatchThePreview) {
    const int W = 320, H = 240;
    TextContent copy;
    copy.text = "Spring sale starts now\nEverything 30% off";
    copy.fontFamily = "Inter";
    copy.fontSize = 22;
    copy.fontWeight = FontWeight::bold;
    copy.color = ColorValue{0.1f, 0.1f, 0.3f, 1};
    TextContent centred = copy;
    // There is no newline here: the layout has to wrap the text within the 240 px frame, and the
    // count below expects two lines of it.
    centred.text = "Free shipping on every order over fifty dollars";
    centred.alignment = TextAlignment::center;
    centred.fontSize = 16;
    centred.verticalAlignment = TextVerticalAlignment::middle;

    ShapeContent linear;
    linear.shapeType = ShapeType::rectangle;
    linear.fillGradient = gradient(30);
    ShapeContent radial;
    radial.shapeType = ShapeType::ellipse;
    radial.fillGradient = gradient(0);
    radial.fillGradient->type = GradientType::radial;

    Layer masked = layerWith(filled(ShapeType::rectangle, {0.9f, 0.3f, 0.1f, 1}), frameAt(20, 120, 120, 100));
    masked.mask = LayerMask{strokesOf({{{10, 20}, {110, 80}}, {{10, 80}, {60, 30}}}, 18), true, false};
    Layer inverted = layerWith(filled(ShapeType::ellipse, {0.2f, 0.6f, 0.2f, 1}), frameAt(160, 150, 140, 80, 15));
    inverted.mask = LayerMask{strokesOf({{{20, 40}, {120, 40}}}, 24), true, true};

    const struct {
        const char* name;
        LayerList layers;
        // On 320 x 240, 76800 pixels, 0.08 allows 6144 to differ and 0.01 allows 768.
        double share;
    } cases[] = {
        {"two-line text and a centred paragraph",
         {layerWith(copy, frameAt(16, 16, 290, 80)), layerWith(centred, frameAt(40, 120, 240, 100))}, 0.08},
        {"layer masks, plain and inverted", {masked, inverted}, 0.09},
        {"gradients, one turned",
         {layerWith(linear, frameAt(20, 20, 200, 80)), layerWith(radial, frameAt(120, 110, 180, 110, 25))}, 0.01},
        {"rotated text and shapes",
         {layerWith(copy, frameAt(40, 60, 260, 70, -12)), layerWith(filled(ShapeType::star, {0.8f, 0.6f, 0, 1}),
                                                                     frameAt(200, 130, 90, 90, 40))},
         0.07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = SVGExporter(SVGExporter::Options{}).exportSVG(canvasOf(W, H), c.layers, {});
        if (&c == cases) {
            // Line by line: two lines each, as laid out.
            std::size_t spans = 0;
            for (auto at = svg.find("<tspan"); at != std::string::npos; at = svg.find("<tspan", at + 1)) ++spans;
            EXPECT_EQ(spans, 4u) << svg;
        }
        const Bitmap preview = previewOf(c.layers, {}, W, H), drawn = rasterise(svg, W, H);
        EXPECT_LE(differingShare(preview, drawn), c.share) << svg.substr(0, 3000);
        // Ink starts on the same row: text sits on the renderer's baselines.
        auto firstInkedRow = [](const Bitmap& b) {
            // Ink is judged by red below 128, so the orange rectangle, at about 229, is passed
            // over and the green ellipse counts. -1 stands for a picture without ink.
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x)
                    if (b.at(x, y)[0] < 128) return y;
            return -1;
        };
        EXPECT_NEAR(firstInkedRow(preview), firstInkedRow(drawn), 1);
    }
}

// Pictures are embedded at no more than twice their shown size: opaque
// ones as JPEG, others as PNG, and the reduction is reported.
TEST(SVGExporter, PicturesAreEmbeddedAtTheSizeShown) {
    // 1200 x 800 shown at 150 x 100 is reduced to 300 x 200. The 60 x 40 logo is shown at its own
    // size, under the limit of 120 x 80, so it is kept and no note is written.
    Bitmap photo(1200, 800), logo(60, 40);
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) {
            std::uint8_t* p = photo.at(x, y);
            // Red rises with x and green with y, so the centre, source pixel 600, 400, is 600 *
            // 255 / 1200 = 127 in red and 400 * 255 / 800 = 127 in green.
            p[0] = static_cast<std::uint8_t>(x * 255 / photo.width), p[1] = static_cast<std::uint8_t>(y * 255 / photo.height);
            p[2] = 90, p[3] = 255;
        }
    // Pixels are 4 bytes, so i % 8 is 0 for even pixels, made transparent, and 4 for odd ones,
    // made opaque; the transparent half is what asks for PNG.
    for (std::size_t i = 0; i < logo.pixels.size(); i += 4) logo.pixels[i] = 200, logo.pixels[i + 3] = i % 8 ? 255 : 0;
    ImageContent shownPhoto, shownLogo;
    shownPhoto.assetId = "PHOTO";
    shownLogo.assetId = "LOGO";
    Layer photoLayer = layerWith(shownPhoto, frameAt(0, 0, 150, 100));
    photoLayer.id = "P1";
    const LayerList layers{photoLayer, layerWith(shownLogo, frameAt(150, 0, 60, 40))};
    const SVGExporter::ImageMap images{{"PHOTO", photo}, {"LOGO", logo}};
    std::vector<std::string> notes;
    const std::string svg = SVGExporter(SVGExporter::Options{}).exportSVG(canvasOf(220, 100), layers, images, &notes);
    EXPECT_EQ(notes, std::vector<std::string>{"image layer P1 embedded at 300x200 px (from 1200x800), twice its displayed size"});
    EXPECT_THAT(svg, ::testing::HasSubstr("href=\"data:image/jpeg;base64,"));
    EXPECT_THAT(svg, ::testing::HasSubstr("href=\"data:image/png;base64,"));
    EXPECT_LT(svg.size(), 100000u);
    const Bitmap drawn = rasterise(svg, 220, 100);
    const Rgba middle = pixelOf(drawn, 75, 50);
    EXPECT_NEAR(middle[0], 127, 6);
    EXPECT_NEAR(middle[1], 127, 6);

    // Noise with alpha shown at full size would pass what librsvg's parser
    // reads in one attribute: it is made smaller until it fits.
    Bitmap noise(2000, 2000);
    std::uint32_t seed = 1;
    // A fixed seed gives the same noise each run. The unsigned arithmetic wraps at 2^32 and the
    // top byte is kept: the first is 1015568748 >> 24 = 60. Alpha is noise as well, so the picture
    // is not opaque.
    for (std::uint8_t& byte : noise.pixels) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    ImageContent shownNoise;
    shownNoise.assetId = "NOISE";
    // At 2000 px the picture is already below twice its shown size, so that rule does not shrink
    // it. Noise barely compresses: 16,000,000 bytes are about 21.3 million in base64, so it is the
    // length that forces a smaller size.
    Layer noiseLayer = layerWith(shownNoise, frameAt(0, 0, 2000, 2000));
    noiseLayer.id = "N1";
    notes.clear();
    const std::string big = SVGExporter(SVGExporter::Options{}).exportSVG(canvasOf(2000, 2000), {noiseLayer},
                                                                          {{"NOISE", noise}}, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], ::testing::StartsWith("image layer N1 embedded at "));
    EXPECT_THAT(notes[0], ::testing::EndsWith(" px (from 2000x2000), small enough for SVG readers"));
    EXPECT_LT(big.size(), 10'000'000u);
    // The drawing can be tiny, as the point is the parse: rasterise has checks of its own that
    // fail if librsvg rejects the file.
    EXPECT_EQ(rasterise(big, 20, 20).width, 20);  // librsvg reads it
}

} // namespace
} // namespace corvane
