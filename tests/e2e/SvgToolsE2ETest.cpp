// export_svg and import_svg driven through the built server: the files it
// writes are read back with librsvg and compared with the preview.
#include "ServerProcess.hpp"
#include "TestSupport.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

ColorValue rgb(float r, float g, float b) { return ColorValue{r, g, b, 1}; }

Layer makeLayer(std::string name, LayerTransform frame, LayerContent content) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = frame;
    layer.content = std::move(content);
    return layer;
}

ShapeContent rectangle(ColorValue fill) {
    ShapeContent shape;
    shape.fillColor = fill;
    return shape;
}

std::string png(const Bitmap& bitmap) {
    const auto bytes = encodePng(bitmap, AlphaMode::straight);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A PNG whose header claims w x h pixels and that holds no pixels at all.
std::string pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    auto be = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string chunk = "IHDR" + be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    return out + be(13) + chunk + be(crc);
}

std::string decodeBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
    out.resize(size);
    return out;
}

using Rgba = std::array<int, 4>;

// The file drawn by librsvg at w x h, straight alpha.
std::vector<Rgba> rasterise(const std::string& svg, int w, int h) {
    std::vector<Rgba> out(static_cast<std::size_t>(w * h));
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_TRUE(handle) << (error ? error->message : "");
    if (!handle) return out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word;
            std::memcpy(&word, data + y * stride + x * 4, 4);
            const int a = static_cast<int>(word >> 24);
            auto channel = [&](int shift) {
                const int v = static_cast<int>((word >> shift) & 0xFF);
                return a ? std::min(255, (v * 255 + a / 2) / a) : 0;
            };
            out[static_cast<std::size_t>(y * w + x)] = {channel(16), channel(8), channel(0), a};
        }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

class SvgToolsE2E : public ::testing::Test {
protected:
    test::TempDir home;
    fs::path workspace = home / "workspace";
    std::unique_ptr<ServerProcess> server;

    void SetUp() override {
        fs::create_directories(workspace);
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{CORVANE_SERVER_BINARY, "--workspace", workspace.string()},
            std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()}});
        ASSERT_TRUE(server->readErrorLine().has_value());  // the ready line
    }

    fs::path bundle(const std::string& name) const { return workspace / (name + ".corvane"); }
    void writeDocument(const std::string& name, Project project, std::map<std::string, std::string> payloads = {}) {
        ProjectBundleIO::write({std::move(project), std::move(payloads)}, bundle(name));
    }
    static Project canvas(std::int64_t width, std::int64_t height, ColorValue background = rgb(1, 1, 1)) {
        Project project;
        project.canvas.width = width;
        project.canvas.height = height;
        project.canvas.backgroundColor = background;
        return project;
    }
    static void addAsset(Project& project, const std::string& id) {
        AssetReference asset;
        asset.id = id;
        asset.filename = id + ".png";
        project.assets.push_back(asset);
    }

    json call(const std::string& tool, const json& arguments) {
        json reply = server->callTool(tool, arguments);
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        return reply["result"];
    }
    std::string succeed(const std::string& tool, const json& arguments) {
        json result = call(tool, arguments);
        EXPECT_FALSE(result.value("isError", false)) << result.dump();
        return result["content"][0].value("text", "");
    }
    std::string failure(const std::string& tool, const json& arguments) {
        json result = call(tool, arguments);
        EXPECT_TRUE(result.value("isError", false)) << result.dump();
        return result["content"][0].value("text", "");
    }
};

// ---- export_svg ---------------------------------------------------------------------

TEST_F(SvgToolsE2E, ExportedFileLooksLikeThePreview) {
    const int W = 300, H = 200;
    Project project = canvas(W, H, rgb(0.95f, 0.95f, 0.9f));
    project.layers.push_back(makeLayer("Box", {20, 20, 80, 60, 15, false, false}, rectangle(rgb(0.9f, 0.2f, 0.1f))));
    TextContent title;
    title.text = "Hello";
    title.fontFamily = "Inter";
    title.fontSize = 30;
    project.layers.push_back(makeLayer("Title", {120, 20, 160, 40, 0, false, false}, title));
    Layer child = makeLayer("Inner", {130, 80, 40, 40, 0, false, false}, rectangle(rgb(0.1f, 0.6f, 0.2f)));
    project.layers.push_back(makeLayer("Group", {120, 70, 60, 60, 0, false, false}, LayerList{child}));
    DrawingContent drawing;
    BrushStroke stroke;
    stroke.id = makeUuid();
    stroke.brushType = BrushType::pencil;
    stroke.brushSize = 12;
    stroke.color = rgb(0.1f, 0.1f, 0.8f);
    stroke.points = {{10, 30, 1}, {70, 30, 1}};
    drawing.strokes = {stroke};
    project.layers.push_back(makeLayer("Ink", {200, 80, 80, 60, 0, false, false}, drawing));
    Bitmap photo(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = photo.at(x, y);
            p[0] = 200, p[1] = 150, p[2] = 20, p[3] = 255;
        }
    addAsset(project, "PHOTO");
    ImageContent image;
    image.assetId = "PHOTO";
    project.layers.push_back(makeLayer("Photo", {20, 120, 80, 60, 0, false, false}, image));
    writeDocument("mixed", project, {{"PHOTO", png(photo)}});

    const std::string reply = succeed("export_svg", {{"document", "mixed"}, {"output", "mixed.svg"}});
    EXPECT_THAT(reply, StartsWith("Exported SVG to /"));
    EXPECT_THAT(reply, ::testing::EndsWith("/mixed.svg"));
    const std::string svg = test::readFile(workspace / "mixed.svg");
    EXPECT_THAT(svg, HasSubstr(">Hello</text>"));

    json preview = call("render_preview", {{"document", "mixed"}, {"max_dimension", W}});
    const std::string previewPng = decodeBase64(preview["content"][0]["data"].get<std::string>());
    const DecodedImage shown =
        decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(previewPng.data()), previewPng.size()));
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
            const bool dark = x >= 10 && x < 20 && y >= 5 && y < 15;
            p[0] = p[1] = p[2] = dark ? 10 : 250, p[3] = 255;
        }
    addAsset(project, "PHOTO");
    ImageContent image;
    image.assetId = "PHOTO";
    project.layers.push_back(makeLayer("Photo", {0, 0, 60, 40, 0, false, false}, image));
    writeDocument("doc", project, {{"PHOTO", png(photo)}});
    const std::string before = test::readFile(bundle("doc") / "project.json");

    EXPECT_EQ(failure("export_svg", {{"document", "doc"}, {"output", "../x.svg"}}),
              "Output path escapes the workspace: ../x.svg");
    EXPECT_EQ(failure("export_svg", {{"document", "doc"}}), "output is required");

    succeed("export_svg", {{"document", "doc"}, {"output", "new/sub/plain.svg"}});
    const std::string plain = test::readFile(workspace / "new/sub/plain.svg");
    EXPECT_THAT(plain, HasSubstr("  <rect width=\"60\" height=\"40\" fill=\"#FFFFFF\"/>\n"));
    EXPECT_THAT(plain, HasSubstr("<image width=\"60\" height=\"40\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"));

    // A value of another type counts as absent.
    succeed("export_svg", {{"document", "doc"}, {"output", "bare.svg"}, {"include_background", false}, {"trace_images", "yes"}});
    const std::string bare = test::readFile(workspace / "bare.svg");
    EXPECT_THAT(bare, Not(HasSubstr("<rect width=\"60\"")));
    EXPECT_THAT(bare, HasSubstr("<image "));

    succeed("export_svg", {{"document", "doc"}, {"output", "traced.svg"}, {"trace_images", true}, {"include_background", 1}});
    const std::string traced = test::readFile(workspace / "traced.svg");
    EXPECT_THAT(traced, Not(HasSubstr("<image ")));
    EXPECT_THAT(traced, HasSubstr("<path d=\"M10,5 L10,14 L19,14 L19,5 Z\" fill=\"#0A0A0A\" "));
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
    project.layers.push_back(makeLayer("G", {0, 0, 100, 100, 0, false, false}, LayerList{inGroup}));
    std::map<std::string, std::string> payloads{{"A", pngHeaderOnly(16000, 10000)}, {"B", pngHeaderOnly(16000, 10000)}};
    writeDocument("huge", project, payloads);
    EXPECT_EQ(failure("export_svg", {{"document", "huge"}, {"output", "huge.svg"}}),
              "render working set is ~320 MP (canvas + 2 source images) \u2014 over the 300 MP budget; downscale the "
              "source images or the canvas");
    EXPECT_FALSE(fs::exists(workspace / "huge.svg"));

    // Hidden, the group's picture is not counted: one picture is within the budget.
    project.layers[1].visible = false;
    writeDocument("half", project, payloads);
    succeed("export_svg", {{"document", "half"}, {"output", "half.svg"}});
}

} // namespace
} // namespace corvane
