// Libraries that only some tools need are opened when first used, not linked:
// the server starts without them, and a tool whose library cannot be loaded
// says which one, while the server carries on.
#include "ServerFixture.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class LibraryLoadingE2E : public test::ServerFixture {
protected:
    // Each case starts a server of its own, with one library made unloadable.
    void SetUp() override {}
};

TEST_F(LibraryLoadingE2E, ServerStartsWithoutTheLibrariesOpenedOnUse) {
    const std::string linked = commandOutput(std::string("ldd '") + CORVANE_SERVER_BINARY + "'");
    ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
    for (const char* library : {"libavformat", "libavcodec", "libavfilter", "libavutil", "libswscale", "libswresample",
                                "libtesseract", "liblept", "librsvg", "libcurl", "libheif", "libopencv", "libprotobuf",
                                "libtbb", "libcrypto", "libtiff", "libLerc", "libexiv2", "libicu"})
        EXPECT_EQ(linked.find(library), std::string::npos) << library << " is loaded at start:\n" << linked;
}

// A picture as small as the upscaler takes, written as a PNG file.
void writePicture(const fs::path& path) {
    Bitmap bitmap(128, 104);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            std::uint8_t* p = bitmap.at(x, y);
            const bool middle = x > 32 && x < 96 && y > 26 && y < 78;
            p[0] = middle ? 220 : 30, p[1] = middle ? 40 : 90, p[2] = middle ? 40 : 200, p[3] = 255;
        }
    const auto png = encodePng(bitmap, AlphaMode::premultiplied, 1);
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// OpenCV's functions among them: the program defines them and opens the
// library on their first call.
TEST_F(LibraryLoadingE2E, AToolWhoseLibraryCannotBeLoadedSaysWhich) {
    const fs::path files = home / "files";
    fs::create_directories(files);
    std::ofstream(files / "clip.mp4") << "not a video either";
    std::ofstream(files / "dot.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    writePicture(files / "photo.png");
    const bool modelInstalled =
        fs::exists(fs::path(CORVANE_SOURCE_DIR) / "resources" / "models" / "RealESRGAN_x2" / "model.json");

    struct Case {
        const char* library;  // made unloadable: a file of that name that is no library
        const char* tool;
        json arguments;       // "layer_id" stands for the document's photo layer
        const char* message;  // in the error the tool answers with
    } cases[] = {
        {"libavutil.so.57", "enhance_video", {{"video_path", (files / "clip.mp4").string()}},
         "Reading video needs libavutil.so.57, which could not be loaded"},
        {"libavformat.so.59", "inpaint_video", {{"video_path", (files / "clip.mp4").string()}},
         "Reading video needs libavformat.so.59, which could not be loaded"},
        {"libheif.so.1", "export_image", {{"document", "doc"}, {"output", "doc.heic"}, {"format", "heic"}},
         "Writing HEIC files needs libheif.so.1, which could not be loaded"},
        {"libtiff.so.6", "export_image", {{"document", "doc"}, {"output", "doc.tiff"}, {"format", "tiff"}},
         "Writing TIFF files needs libtiff.so.6, which could not be loaded"},
        {"libexiv2.so.27", "export_image", {{"document", "doc"}, {"output", "doc.jpg"}, {"preserve_metadata", true}},
         "Image metadata needs libexiv2.so.27, which could not be loaded"},
        {"libicuuc.so.72", "add_text_layer",
         {{"document", "doc"}, {"text", "Gr\u00fc\u00dfe"}, {"frame", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 40}}}},
         "Text handling needs libicuuc.so.72, which could not be loaded"},
        {"librsvg-2.so.2", "import_svg", {{"document", "doc"}, {"path", (files / "dot.svg").string()}, {"rasterize", true}},
         "Rendering SVG files needs librsvg-2.so.2, which could not be loaded"},
        {"libopencv_core.so.406", "remove_background", {{"document", "doc"}, {"layer_id", "photo"}},
         "Image processing needs libopencv_core.so.406, which could not be loaded"},
        {"libopencv_imgproc.so.406", "remove_background", {{"document", "doc"}, {"layer_id", "photo"}},
         "Image processing needs libopencv_imgproc.so.406, which could not be loaded"},
        {"libopencv_objdetect.so.406", "auto_enhance", {{"document", "doc"}, {"layer_id", "photo"}},
         "Face detection needs libopencv_objdetect.so.406, which could not be loaded"},
        {"libopencv_dnn.so.406", "upscale_layer", {{"document", "doc"}, {"layer_id", "photo"}, {"factor", 2}},
         "Running a model needs libopencv_dnn.so.406, which could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        if (std::string_view(c.tool) == "upscale_layer" && !modelInstalled) continue;  // no model, no network to build
        const fs::path broken = home / "broken" / c.library;
        fs::create_directories(broken.parent_path());
        std::ofstream(broken) << "this is not a shared library";
        startServer(CORVANE_SERVER_BINARY, {{"LD_LIBRARY_PATH", broken.parent_path().string()}});
        call("create_document", {{"document", "doc"}, {"width", 160}, {"height", 120}});
        const std::string added =
            call("add_image_layer", {{"document", "doc"}, {"image_path", (files / "photo.png").string()}}).text;
        constexpr std::string_view prefix = "Added image layer ";
        ASSERT_EQ(added.rfind(prefix, 0), 0u) << added;
        json arguments = c.arguments;
        if (arguments.contains("layer_id"))
            arguments["layer_id"] = added.substr(prefix.size(), added.find(' ', prefix.size()) - prefix.size());

        EXPECT_THAT(refused(c.tool, arguments), ::testing::HasSubstr(c.message));
        // The same call fails the same way, and other tools still work.
        EXPECT_THAT(call(c.tool, arguments).text, ::testing::HasSubstr(c.message));
        ok("get_document", {{"document", "doc"}});
        fs::remove(broken);
        fs::remove_all(workspace);
    }
}

} // namespace
} // namespace corvane
