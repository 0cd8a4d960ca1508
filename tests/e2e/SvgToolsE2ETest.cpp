// export_svg and import_svg driven through the built server: the files it
// writes are read back with librsvg and compared with the preview.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBase64;
using test::decodedImageItem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Channels run from 0 to 1 and alpha is fixed at 1, so rgb(1, 1, 1) is the opaque white that an
// exported file writes as #FFFFFF.
ColorValue rgb(float r, float g, float b) { return ColorValue{r, g, b, 1}; }

// A frame is written as x, y, width, height and rotation, followed by two flags left false
// throughout. Each call makes a new id, so layers built from equal arguments are still distinct.
Layer makeLayer(std::string name, LayerTransform frame, LayerContent content) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = frame;
    layer.content = std::move(content);
    return layer;
}

// Sets the fill and nothing else; the kind of shape is whatever ShapeContent starts with.
ShapeContent rectangle(ColorValue fill) {
    ShapeContent shape;
    shape.fillColor = fill;
    return shape;
}

// If encoding fails the result is an empty string, so the failure shows up later as a picture that
// cannot be decoded.
std::string png(const Bitmap& bitmap) {
    const auto bytes = encodePng(bitmap, AlphaMode::straight);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A PNG whose header claims w x h pixels and that holds no pixels at all.
std::string pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // PNG stores its numbers with the highest byte first. For example 16000 is 0x3E80 and becomes
    // the bytes 00 00 3E 80.
    auto be = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The last five bytes give 8 bits per channel, colour type 6 (RGBA) and zeros for the
    // remaining settings. Their length is passed explicitly because a plain C string would end at
    // the first zero byte.
    std::string chunk = "IHDR" + be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
    // The checksum of a PNG chunk covers its type and data but not its length field, here 4 + 13 =
    // 17 bytes. It has to be right, or a decoder may reject the file before looking at the claimed
    // size.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    // The 13 is the length of the data alone: two 4-byte sizes and five settings. With the
    // signature, length and checksum the whole file is 33 bytes, whatever size it claims.
    return out + be(13) + chunk + be(crc);
}

using Rgba = std::array<int, 4>;

// The file drawn by librsvg at w x h, straight alpha.
std::vector<Rgba> rasterise(const std::string& svg, int w, int h) {
    // Starts out as all zeros, which is also what a caller gets if librsvg cannot parse the file.
    // EXPECT is used with an explicit return because the ASSERT macros do not work in a function
    // that returns a value.
    std::vector<Rgba> out(static_cast<std::size_t>(w * h));
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_TRUE(handle) << (error ? error->message : "");
    if (!handle) return out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // The document is scaled into this viewport, so w and h should match the canvas when the
    // result is compared with a preview pixel by pixel.
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory of a surface is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so the start of a row is found from the stride and not from w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word;
            // ARGB32 is one native-endian 32-bit word per pixel. Copying the whole word and
            // shifting gives the right channels on any byte order and avoids an unaligned read.
            std::memcpy(&word, data + y * stride + x * 4, 4);
            const int a = static_cast<int>(word >> 24);
            auto channel = [&](int shift) {
                const int v = static_cast<int>((word >> shift) & 0xFF);
                // Cairo stores colour multiplied by alpha, so this divides it out again with
                // rounding. With v = 64 and a = 128 it gives (16320 + 64) / 128 = 128. Alpha 0
                // yields 0, which avoids dividing by zero.
                return a ? std::min(255, (v * 255 + a / 2) / a) : 0;
            };
            out[static_cast<std::size_t>(y * w + x)] = {channel(16), channel(8), channel(0), a};
        }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

// Helpers for building a project in memory and writing it to the workspace, shared by the export
// tests and, through SvgImportE2E, by the import tests.
class SvgToolsE2E : public test::ServerFixture {
protected:
    // Payloads are keyed by asset id. A picture needs three matching entries: the reference from
    // addAsset, the assetId of its ImageContent and the payload passed here.
    void writeDocument(const std::string& name, Project project, std::map<std::string, std::string> payloads = {}) {
        ServerFixture::writeDocument(name, {std::move(project), std::move(payloads)});
    }
    static Project canvas(std::int64_t width, std::int64_t height, ColorValue background = rgb(1, 1, 1)) {
        Project project;
        project.canvas.width = width;
        project.canvas.height = height;
        project.canvas.backgroundColor = background;
        return project;
    }
    // Registers the reference alone; the bytes come from the payloads given to writeDocument under
    // the same id.
    static void addAsset(Project& project, const std::string& id) {
        AssetReference asset;
        asset.id = id;
        asset.filename = id + ".png";
        project.assets.push_back(asset);
    }
};

// ---- export_svg ---------------------------------------------------------------------

TEST_F(SvgToolsE2E, ExportedFileLooksLikeThePreview) {
    // The layers are laid out side by side so that each probe below lands on one of them, and the
    // last probe on bare background. The preview comes from the program's own renderer and the
    // other picture from librsvg reading the exported file.
    const int W = 300, H = 200;
    Project project = canvas(W, H, rgb(0.95f, 0.95f, 0.9f));
    project.layers.push_back(makeLayer("Box", {20, 20, 80, 60, 15, false, false}, rectangle(rgb(0.9f, 0.2f, 0.1f))));
    TextContent title;
    title.text = "Hello";
    title.fontFamily = "Inter";
    title.fontSize = 30;
    project.layers.push_back(makeLayer("Title", {120, 20, 160, 40, 0, false, false}, title));
    // A group's child is placed in canvas coordinates, not relative to the group. It covers x 130
    // to 170 and y 80 to 120, which is why its probe is at (150, 100).
    Layer child = makeLayer("Inner", {130, 80, 40, 40, 0, false, false}, rectangle(rgb(0.1f, 0.6f, 0.2f)));
    project.layers.push_back(makeLayer("Group", {120, 70, 60, 60, 0, false, false}, LayerList{child}));
    DrawingContent drawing;
    BrushStroke stroke;
    stroke.id = makeUuid();
    stroke.brushType = BrushType::pencil;
    stroke.brushSize = 12;
    stroke.color = rgb(0.1f, 0.1f, 0.8f);
    // Stroke points are relative to their layer. With the layer at (200, 80) the line runs from
    // (210, 110) to (270, 110) on the canvas, and the probe at (240, 110) is its middle.
    stroke.points = {{10, 30, 1}, {70, 30, 1}};
    drawing.strokes = {stroke};
    project.layers.push_back(makeLayer("Ink", {200, 80, 80, 60, 0, false, false}, drawing));
    Bitmap photo(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // One flat colour, so stretching 20 x 20 pixels to 80 x 60 gives the same value at the
            // probe however the scaling is done.
            std::uint8_t* p = photo.at(x, y);
            p[0] = 200, p[1] = 150, p[2] = 20, p[3] = 255;
        }
    addAsset(project, "PHOTO");
    ImageContent image;
    image.assetId = "PHOTO";
    project.layers.push_back(makeLayer("Photo", {20, 120, 80, 60, 0, false, false}, image));
    writeDocument("mixed", project, {{"PHOTO", png(photo)}});

    const std::string reply = ok("export_svg", {{"document", "mixed"}, {"output", "mixed.svg"}});
    EXPECT_THAT(reply, StartsWith("Exported SVG to /"));
    EXPECT_THAT(reply, ::testing::EndsWith("/mixed.svg"));
    const std::string svg = test::readFile(workspace / "mixed.svg");
    EXPECT_THAT(svg, HasSubstr(">Hello</tspan></text>"));

    const DecodedImage shown =
        decodedImageItem(call("render_preview", {{"document", "mixed"}, {"max_dimension", W}}).content);
    // Probes are canvas coordinates used directly as pixel positions, which holds only if the
    // preview came back at full size.
    ASSERT_EQ(shown.pixels.width, W);
    const std::vector<Rgba> drawn = rasterise(svg, W, H);
    const struct {
        const char* what;
        int x, y;
    } probes[] = {{"rotated box", 60, 50}, {"group child", 150, 100}, {"stroke", 240, 110},
                  {"photo", 60, 150},      {"background", 250, 180}};
    for (const auto& p : probes) {
        const std::uint8_t* a = shown.pixels.at(p.x, p.y);
        const Rgba& b = drawn[static_cast<std::size_t>(p.y * W + p.x)];
        // Compares red, green and blue and allows 8 of 255 steps, since two different renderers
        // and a possible picture re-encoding lie between the values.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(a[k] - b[k]), 8) << p.what << " channel " << k;
    }
    EXPECT_EQ(fs::exists(bundle("mixed")), true);
}

TEST_F(SvgToolsE2E, ExportOptionsAndPaths) {
    Project project = canvas(60, 40);
    Bitmap photo(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            std::uint8_t* p = photo.at(x, y);
            // A dark 10 x 10 square covering columns 10 to 19 and rows 5 to 14 of a 30 x 20
            // picture. The sharp edges make the traced outline further down predictable to the
            // digit.
            const bool dark = x >= 10 && x < 20 && y >= 5 && y < 15;
            p[0] = p[1] = p[2] = dark ? 10 : 250, p[3] = 255;
        }
    addAsset(project, "PHOTO");
    ImageContent image;
    image.assetId = "PHOTO";
    project.layers.push_back(makeLayer("Photo", {0, 0, 60, 40, 0, false, false}, image));
    writeDocument("doc", project, {{"PHOTO", png(photo)}});
    // Taken before the first export and compared again at the end, after refused and successful
    // calls alike.
    const std::string before = test::readFile(bundle("doc") / "project.json");

    EXPECT_EQ(refused("export_svg", {{"document", "doc"}, {"output", "../x.svg"}}),
              "Output path escapes the workspace: ../x.svg");
    EXPECT_EQ(refused("export_svg", {{"document", "doc"}}), "output is required");

    // Neither "new" nor "sub" exists yet, so this also covers the creation of missing folders.
    ok("export_svg", {{"document", "doc"}, {"output", "new/sub/plain.svg"}});
    const std::string plain = test::readFile(workspace / "new/sub/plain.svg");
    EXPECT_THAT(plain, HasSubstr("  <rect width=\"60\" height=\"40\" fill=\"#FFFFFF\"/>\n"));
    // The source was a PNG, but the fully opaque picture is embedded as a JPEG.
    EXPECT_THAT(plain, HasSubstr("<image width=\"60\" height=\"40\" preserveAspectRatio=\"none\" href=\"data:image/jpeg;base64,"));

    // A flag written as text is the flag; a value of another kind is refused.
    EXPECT_EQ(refused("export_svg", {{"document", "doc"}, {"output", "bare.svg"}, {"trace_images", "yes"}}),
              "trace_images must be a boolean (got \"yes\")");
    ok("export_svg", {{"document", "doc"}, {"output", "bare.svg"}, {"include_background", false}, {"trace_images", "false"}});
    const std::string bare = test::readFile(workspace / "bare.svg");
    // The 60-wide rectangle is the canvas background, so its absence shows that include_background
    // took effect, while the picture element below is still there.
    EXPECT_THAT(bare, Not(HasSubstr("<rect width=\"60\"")));
    EXPECT_THAT(bare, HasSubstr("<image "));

    ok("export_svg", {{"document", "doc"}, {"output", "traced.svg"}, {"trace_images", true}, {"include_background", "TRUE"}});
    const std::string traced = test::readFile(workspace / "traced.svg");
    EXPECT_THAT(traced, Not(HasSubstr("<image ")));
    // The outline runs through the outermost dark pixels, so it ends at column 19 and row 14, not
    // at 20 and 15. The fill #0A0A0A is the grey value 10 painted above.
    EXPECT_THAT(traced, HasSubstr("<path d=\"M10,5 L10,14 L19,14 L19,5 Z\" fill=\"#0A0A0A\" "));
    // The path is in picture pixels, and the transform carries it to the frame: 60 / 30 = 2 across
    // and 40 / 20 = 2 down.
    EXPECT_THAT(traced, HasSubstr("fill-rule=\"evenodd\" transform=\"scale(2, 2)\"/>"));
    EXPECT_THAT(traced, HasSubstr("<rect width=\"60\""));

    // The document is never written.
    EXPECT_EQ(test::readFile(bundle("doc") / "project.json"), before);
}

TEST_F(SvgToolsE2E, ExportRefusesAWorkingSetOverTheBudgetBeforeDecoding) {
    // Two pictures whose headers claim 16000 x 10000 pixels each, and no pixels.
    Project project = canvas(100, 100);
    addAsset(project, "A");
    addAsset(project, "B");
    ImageContent a, b;
    a.assetId = "A";
    b.assetId = "B";
    project.layers.push_back(makeLayer("A", {0, 0, 50, 50, 0, false, false}, a));
    Layer inGroup = makeLayer("B", {50, 50, 50, 50, 0, false, false}, b);
    // The second picture sits inside a group, so the expected total is reached only if groups are
    // searched for pictures as well.
    project.layers.push_back(makeLayer("G", {0, 0, 100, 100, 0, false, false}, LayerList{inGroup}));
    std::map<std::string, std::string> payloads{{"A", pngHeaderOnly(16000, 10000)}, {"B", pngHeaderOnly(16000, 10000)}};
    writeDocument("huge", project, payloads);
    // Each header claims 16000 x 10000 = 160 MP, so two make 320 MP; the 100 x 100 canvas adds
    // just 0.01 MP.
    EXPECT_EQ(refused("export_svg", {{"document", "huge"}, {"output", "huge.svg"}}),
              "render working set is ~320 MP (canvas + 2 source images) \u2014 over the 300 MP budget; downscale the "
              "source images or the canvas");
    EXPECT_FALSE(fs::exists(workspace / "huge.svg"));

    // Hidden, the group's picture is not counted: one picture is within the budget.
    project.layers[1].visible = false;
    writeDocument("half", project, payloads);
    // Leaves one picture at 160 MP, under the 300 MP budget. The export is expected to succeed
    // even though that picture has no pixels to decode.
    ok("export_svg", {{"document", "half"}, {"output", "half.svg"}});
}

// ---- import_svg ---------------------------------------------------------------------

class SvgImportE2E : public SvgToolsE2E {
protected:
    // Built from home, a member of the base fixture, which is initialised before the members of
    // this class.
    fs::path files = home / "files";

    // Gives each test an empty 400 x 400 document named "doc" to import into. Tests that need an
    // empty one again write it anew under the same name.
    void SetUp() override {
        SvgToolsE2E::SetUp();
        fs::create_directories(files);
        writeDocument("doc", canvas(400, 400));
    }
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = files / name;
        // Binary mode keeps the text byte for byte. The stream is a temporary, so the file is
        // closed and complete before the path reaches the server.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns a separate Project by value, so it has to be called again after an import to see the
    // new layers.
    Project project() { return ServerFixture::project("doc"); }
    DecodedImage preview() {
        // The limit of 400 equals the canvas side, so a pixel position in this picture is also a
        // canvas position.
        return decodedImageItem(call("render_preview", {{"document", "doc"}, {"max_dimension", 400}}).content);
    }
};

TEST_F(SvgImportE2E, VectorImportDrawsWhereTheFileDraws) {
    // The view box is drawn at twice its size and the group moves the path by 5 first. The corners
    // (10, 10), (90, 10) and (90, 90) thus land at (30, 20), (190, 20) and (190, 180) on the
    // canvas.
    const fs::path triangle = file("tri.svg",
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\" viewBox=\"0 0 100 100\">"
                                   "<g transform=\"translate(5, 0)\"><path d=\"M10 10 L90 10 L90 90 Z\" fill=\"red\"/></g></svg>");
    const std::string reply = ok("import_svg", {{"document", "doc"}, {"path", triangle.string()}});
    EXPECT_THAT(reply, ::testing::MatchesRegex("Imported 1 SVG elements as group [0-9A-F-]{36}"));
    Project p = project();
    ASSERT_EQ(p.layers.size(), 1u);
    EXPECT_EQ(p.layers[0].name, "tri.svg");
    // Without a frame the group sits at the origin in the size the file states, not the size of
    // its view box.
    EXPECT_EQ(p.layers[0].transform, (LayerTransform{0, 0, 200, 200, 0, false, false}));
    DecodedImage image = preview();
    // Pixel (160, 40) is (75, 20) in the path's own coordinates, inside the triangle. Red high and
    // green low rules out the white background, which has a high red value too.
    EXPECT_GT(image.pixels.at(160, 40)[0], 230);
    EXPECT_LT(image.pixels.at(160, 40)[1], 30);
    EXPECT_GT(image.pixels.at(40, 160)[1], 230);  // background

    // Stretched by its frame, the path follows.
    writeDocument("doc", canvas(400, 400));
    ok("import_svg", {{"document", "doc"}, {"path", triangle.string()}, {"frame", {{"width", 400}, {"height", 400}}}});
    image = preview();
    // The scale is now 4 instead of 2, so (320, 80) is the same point of the drawing as (160, 40)
    // before, and (80, 320) the same background point.
    EXPECT_GT(image.pixels.at(320, 80)[0], 230);
    EXPECT_LT(image.pixels.at(320, 80)[1], 30);
    EXPECT_GT(image.pixels.at(80, 320)[1], 230);

    // frame {x, y, width} on a 200 x 100 file.
    const fs::path wide = file("wide.svg", "<svg width=\"200\" height=\"100\"><rect width=\"200\" height=\"100\"/></svg>");
    ok("import_svg", {{"document", "doc"}, {"path", wide.string()}, {"frame", {{"x", 100}, {"y", 50}, {"width", 400}}},
                           {"rasterize", "false"}, {"opacity", 0.5}});
    p = project();
    ASSERT_EQ(p.layers.size(), 2u);
    // Height was left out and stays at the file's own 100. It is not raised to 200 to keep the
    // proportions.
    EXPECT_EQ(p.layers[1].transform, (LayerTransform{100, 50, 400, 100, 0, false, false}));
    EXPECT_EQ(p.layers[1].opacity, 0.5f);
    EXPECT_EQ(p.layers[1].content.type(), LayerType::group);  // "false" as text is false
    // The rectangle fills the whole file, so after the stretch its frame equals the group's, again
    // in canvas coordinates.
    EXPECT_EQ(std::get<LayerList>(p.layers[1].content).at(0).transform, (LayerTransform{100, 50, 400, 100, 0, false, false}));
}

TEST_F(SvgImportE2E, WarningsAndRefusals) {
    const fs::path warned = file("w.svg", "<svg><clipPath/><use/><clipPath/><rect width=\"4\" height=\"4\"/></svg>");
    // The expected text begins with the line break before "Warnings:" and reaches the end of the
    // reply, so the one use element must be the sole warning and the two clipPath elements add
    // none.
    EXPECT_THAT(ok("import_svg", {{"document", "doc"}, {"path", warned.string()}}),
                ::testing::EndsWith("\nWarnings: use/symbol references left out (1 element) \u2014 import with rasterize: "
                                    "true for a faithful result"));

    // Taken after the successful import above, which did change the document; everything from here
    // to the comparison below must leave it as it is.
    const std::string before = test::readFile(bundle("doc") / "project.json");
    const fs::path empty = file("e.svg", "<svg><use/></svg>");
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", empty.string()}}), "SVG contained no drawable elements");
    const fs::path broken = file("b.svg", "<svg><rect></svg>");
    EXPECT_THAT(refused("import_svg", {{"document", "doc"}, {"path", broken.string()}}),
                StartsWith("Import failed: SVG parsing failed: mismatched tag (line 1, column 13)"));
    // The 300 groups are all closed properly, so the file is well formed and its depth is the one
    // reason to refuse it.
    std::string deep = "<svg>";
    for (int i = 0; i < 300; ++i) deep += "<g>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    const fs::path nested = file("n.svg", deep + "</svg>");
    EXPECT_THAT(refused("import_svg", {{"document", "doc"}, {"path", nested.string()}}),
                HasSubstr("nested deeper than 256 levels"));

    // A marker in a file an entity names never reaches the document.
    const fs::path secret = file("secret.txt", "MARKER-7731");
    const fs::path entity = file("x.svg", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret.string() +
                                              "\">]><svg><text x=\"1\" y=\"20\">&x;</text></svg>");
    EXPECT_THAT(refused("import_svg", {{"document", "doc"}, {"path", entity.string()}}),
                HasSubstr("external entities are not allowed"));

    // Devices, FIFOs and huge files are refused before they are read.
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", "/dev/zero"}}), "path is not a regular file: /dev/zero");
    const fs::path fifo = files / "pipe.svg";
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. The file type therefore has to be checked before the open, or the server would
    // hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Vector and raster imports are both tried, so the check has to hold in either mode.
    for (bool rasterize : {false, true})
        EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", fifo.string()}, {"rasterize", rasterize}}),
                  "path is not a regular file: " + fifo.string());
    const fs::path huge = files / "huge.svg";
    std::ofstream(huge).close();
    // Extends the empty file to 65 MB, just over the 64 MB limit, without the test having to write
    // that content itself.
    fs::resize_file(huge, 65ull * 1024 * 1024);
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", huge.string()}}),
              "SVG file is larger than 64 MB: " + huge.string());

    EXPECT_EQ(test::readFile(bundle("doc") / "project.json"), before);
    // Searches every file of the bundle and not just project.json, since text could also have been
    // stored in an asset.
    for (const auto& entry : fs::recursive_directory_iterator(bundle("doc")))
        if (entry.is_regular_file()) {
            EXPECT_THAT(test::readFile(entry.path()), Not(HasSubstr("MARKER-7731")));
        }
    // The server still answers.
    EXPECT_THAT(ok("import_svg", {{"document", "doc"}, {"path", warned.string()}}), StartsWith("Imported 1 "));
}

TEST_F(SvgImportE2E, RasterImport) {
    const fs::path art = file("art.svg",
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"150\">"
                              "<rect width=\"300\" height=\"150\" fill=\"#00f\"/></svg>");
    std::string reply = ok("import_svg", {{"document", "doc"}, {"path", art.string()}, {"rasterize", true}});
    // The bitmap has twice the size it is placed at, 600 x 300 for 300 x 150, while the layer's
    // frame keeps the placed size.
    EXPECT_THAT(reply, ::testing::MatchesRegex("Rasterized SVG \u2192 image layer [0-9A-F-]{36} \\(600x300 px placed at 300x150\\)"));
    Project p = project();
    ASSERT_EQ(p.layers.size(), 1u);
    EXPECT_EQ(p.layers[0].transform, (LayerTransform{0, 0, 300, 150, 0, false, false}));
    ASSERT_EQ(p.assets.size(), 1u);
    EXPECT_EQ(p.assets[0].size.width, 600);
    EXPECT_EQ(p.assets[0].originalName, "art.svg");
    // Assets are stored in the bundle under their id with a .png ending. The string must outlive
    // the decode call, because the span passed to it only points at its bytes.
    const std::string payload = test::readFile(bundle("doc") / "assets" / (p.assets[0].id + ".png"));
    DecodedImage bitmap = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    EXPECT_EQ(bitmap.pixels.at(300, 150)[2], 255);

    reply = ok("import_svg", {{"document", "doc"}, {"path", art.string()}, {"rasterize", true},
                                   {"frame", {{"width", 10000}, {"height", 100}}}});
    // Doubling gives 20000 x 200. The width is cut to the 16384 limit while the height stays at
    // 200, so each side is limited by itself and the layer still gets the full frame.
    EXPECT_THAT(reply, HasSubstr("(16384x200 px placed at 10000x100)"));
    // 1e19 is larger than a signed 64-bit integer can hold (about 9.2e18), so the size must be
    // refused while it is still a floating-point number.
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", art.string()}, {"rasterize", true},
                                     {"frame", {{"width", 1e19}, {"height", 100}}}}),
              "frame width/height too large: 1e+19x100");
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", art.string()}, {"rasterize", true},
                                     {"frame", {{"width", -1}}}}),
              "frame width/height must be positive");

    // A picture the file names on disk is not loaded.
    Bitmap red(8, 8);
    // Steps through the pixels four bytes at a time and sets red and alpha, so the picture would
    // be plainly visible if it were loaded.
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = 255, red.pixels[i + 3] = 255;
    const fs::path photo = files / "red.png";
    std::ofstream(photo, std::ios::binary) << png(red);
    // Names the picture through both href and the older xlink:href, so following either one would
    // make it appear.
    const fs::path linking = file("link.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                              "width=\"20\" height=\"20\"><image width=\"20\" height=\"20\" href=\"file://" +
                                                  photo.string() + "\" xlink:href=\"file://" + photo.string() + "\"/></svg>");
    // Starts from an empty document again, so that the single asset found below is the one from
    // this import.
    writeDocument("doc", canvas(400, 400));
    ok("import_svg", {{"document", "doc"}, {"path", linking.string()}, {"rasterize", true}});
    p = project();
    ASSERT_EQ(p.assets.size(), 1u);
    const std::string linked = test::readFile(bundle("doc") / "assets" / (p.assets[0].id + ".png"));
    bitmap = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(linked.data()), linked.size()));
    int opaque = 0;
    // Begins at index 3, the first alpha byte, and counts pixels that are not fully transparent.
    // The file draws nothing besides the linked picture, so the count must be zero.
    for (std::size_t i = 3; i < bitmap.pixels.pixels.size(); i += 4) opaque += bitmap.pixels.pixels[i] != 0;
    EXPECT_EQ(opaque, 0);
}

TEST_F(SvgImportE2E, RasterImportSizesAndRefusals) {
    // 36 by 24 points is 48 by 32 pixels at 96 dpi: drawn whole, its
    // bottom-right corner included.
    const fs::path points = file("pt.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36pt\" height=\"24pt\">"
                                           "<rect width=\"48\" height=\"32\" fill=\"#f00\"/></svg>");
    EXPECT_THAT(ok("import_svg", {{"document", "doc"}, {"path", points.string()}, {"rasterize", true}}),
                HasSubstr("(96x64 px placed at 48x32)"));
    Project p = project();
    std::string payload = test::readFile(bundle("doc") / "assets" / (p.assets.at(0).id + ".png"));
    DecodedImage bitmap = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    // Pixel (95, 63) is the last one of the 96 x 64 bitmap. It would not be filled if the drawing
    // were scaled as though 36 x 24 were its size in pixels.
    EXPECT_EQ(bitmap.pixels.at(95, 63)[0], 255);
    EXPECT_EQ(bitmap.pixels.at(95, 63)[3], 255);

    // A huge view box is drawn within 100 MP, and the reply says so.
    const fs::path vast = file("vast.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1e9 1e9\">"
                                           "<rect width=\"1e9\" height=\"1e9\" fill=\"#0f0\"/></svg>");
    // Here the area limit decides: 10000 x 10000 is exactly 100 MP, whereas a square of 16384
    // would be about 268 MP.
    EXPECT_THAT(ok("import_svg", {{"document", "doc"}, {"path", vast.string()}, {"rasterize", true}}),
                HasSubstr("\nNOTE: the bitmap was made 10000x10000 px to stay within the 16384 px / 100 MP limit"));

    // Widths that are no lengths are ignored with a warning.
    const fs::path nan = file("nan.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"nan\" height=\"-4\" "
                                         "viewBox=\"0 0 30 20\"><rect width=\"30\" height=\"20\"/></svg>");
    const std::string warned = ok("import_svg", {{"document", "doc"}, {"path", nan.string()}, {"rasterize", true}});
    // With both lengths unusable the size comes from the view box, 30 x 20, and is doubled for the
    // bitmap.
    EXPECT_THAT(warned, HasSubstr("(60x40 px placed at 30x20)"));
    EXPECT_THAT(warned, HasSubstr("\nWARNING: the SVG's width \"nan\" is not a positive finite length and was ignored"));

    // Taken after the three accepted imports, so it guards the two refusals that follow.
    const std::string before = test::readFile(bundle("doc") / "project.json");
    const fs::path html = file("page.svg", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>");
    EXPECT_THAT(refused("import_svg", {{"document", "doc"}, {"path", html.string()}, {"rasterize", true}}),
                StartsWith("Could not render SVG at " + html.string() + ": "));
    const fs::path bomb = file("bomb.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><image "
                                           "width=\"8\" height=\"8\" href=\"data:image/png;base64," +
                                               [] {
                                                   // A 33-byte file that claims 60000 x 60000 pixels,
                                                   // or 3600 MP. The refusal must therefore rest on the
                                                   // claimed size and not on the length of the data.
                                                   const std::string header = pngHeaderOnly(60000, 60000);
                                                   // Base64 turns each started group of 3 bytes into 4
                                                   // characters, so 33 bytes need 44. One more is
                                                   // reserved because EVP_EncodeBlock also writes a
                                                   // terminating zero.
                                                   std::string out(4 * ((header.size() + 2) / 3) + 1, '\0');
                                                   const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                                                 reinterpret_cast<const unsigned char*>(header.data()),
                                                                                 static_cast<int>(header.size()));
                                                   // The returned count leaves out the terminating
                                                   // zero, so resizing to it keeps that byte out of the
                                                   // link.
                                                   out.resize(static_cast<std::size_t>(n));
                                                   return out;
                                               }() +
                                               "\"/></svg>");
    EXPECT_EQ(refused("import_svg", {{"document", "doc"}, {"path", bomb.string()}, {"rasterize", true}}),
              "embedded image 60000x60000 in bomb.svg is over the 16384 px / 100 MP limit");
    EXPECT_EQ(test::readFile(bundle("doc") / "project.json"), before);
}

TEST_F(SvgToolsE2E, ExportedTextAndMaskLookLikeThePreview) {
    // Compares every pixel and not a few probes, because text and a brushed mask have many edges
    // where a misplaced line or shape would show up.
    const int W = 360, H = 240;
    Project project = canvas(W, H, rgb(0.98f, 0.96f, 0.9f));
    TextContent headline;
    headline.text = "Summer collection\nNow in stores";
    headline.fontFamily = "Inter";
    headline.fontSize = 28;
    headline.fontWeight = FontWeight::bold;
    headline.color = rgb(0.15f, 0.1f, 0.35f);
    project.layers.push_back(makeLayer("Headline", {20, 20, 320, 90, 0, false, false}, headline));
    Layer banner = makeLayer("Banner", {20, 120, 320, 100, 0, false, false}, rectangle(rgb(0.9f, 0.35f, 0.2f)));
    DrawingContent strokes;
    BrushStroke stroke;
    stroke.id = makeUuid();
    stroke.brushType = BrushType::round;
    stroke.brushSize = 30;
    stroke.hardness = 1;  // full coverage inside: partial coverage blends in linear light in the preview
    stroke.color = rgb(1, 1, 1);
    // Relative to the banner at (20, 120), the stroke runs along canvas y 170 from x 40 to x 320.
    // At a brush size of 30 it covers part of the 100-high rectangle, so the mask changes the
    // picture visibly.
    stroke.points = {{20, 50, 1}, {300, 50, 1}};
    strokes.strokes = {stroke};
    banner.mask = LayerMask{strokes, true, false};
    project.layers.push_back(banner);
    writeDocument("card", project);

    ok("export_svg", {{"document", "card"}, {"output", "card.svg"}});
    const std::string svg = test::readFile(workspace / "card.svg");
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 0, true);
    // The line break in the text must end one tspan and start another, because SVG text does not
    // break at a newline by itself.
    EXPECT_THAT(svg, HasSubstr(">Summer collection</tspan><tspan "));
    EXPECT_THAT(svg, HasSubstr("<mask id=\"mask1\""));

    const DecodedImage shown =
        decodedImageItem(call("render_preview", {{"document", "card"}, {"max_dimension", W}}).content);
    // The loop below uses one index for both pictures, so they must have the same size.
    ASSERT_EQ(shown.pixels.width, W);
    const std::vector<Rgba> drawn = rasterise(svg, W, H);
    std::size_t differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                if (std::abs(shown.pixels.at(x, y)[k] - drawn[static_cast<std::size_t>(y * W + x)][k]) > 10) {
                    ++differing;
                    // One channel that is off by more than 10 is enough. Leaving the channel loop
                    // here counts the pixel once, so the total can be set against W * H.
                    break;
                }
    // Glyph and stroke edges part (coverage blends in linear light in the
    // preview, in sRGB in librsvg); anything more is a real difference.
    EXPECT_LT(static_cast<double>(differing) / (W * H), 0.05);
}

} // namespace
} // namespace corvane
