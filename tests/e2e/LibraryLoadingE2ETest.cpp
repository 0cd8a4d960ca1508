// Libraries that only some tools need are opened when first used, not linked:
// the server starts without them, and a tool whose library cannot be loaded
// says which one, while the server carries on.
#include "ServerProcess.hpp"
#include "TestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(LibraryLoadingE2E, ServerStartsWithoutTheLibrariesOpenedOnUse) {
    const std::string linked = commandOutput(std::string("ldd '") + CORVANE_SERVER_BINARY + "'");
    ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
    for (const char* library : {"libavformat", "libavcodec", "libavfilter", "libavutil", "libswscale", "libswresample",
                                "libtesseract", "liblept", "librsvg", "libcurl", "libheif"})
        EXPECT_EQ(linked.find(library), std::string::npos) << library << " is loaded at start:\n" << linked;
}

TEST(LibraryLoadingE2E, AToolWhoseLibraryCannotBeLoadedSaysWhich) {
    test::TempDir home;
    const fs::path workspace = home / "workspace";
    const fs::path files = home / "files";
    fs::create_directories(files);
    std::ofstream(files / "clip.mp4") << "not a video either";
    std::ofstream(files / "dot.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";

    struct Case {
        const char* library;  // made unloadable: a file of that name that is no library
        const char* tool;
        json arguments;
        const char* message;  // in the error the tool answers with
    } cases[] = {
        {"libavutil.so.57", "enhance_video", {{"video_path", (files / "clip.mp4").string()}},
         "Reading video needs libavutil.so.57, which could not be loaded"},
        {"libavformat.so.59", "inpaint_video", {{"video_path", (files / "clip.mp4").string()}},
         "Reading video needs libavformat.so.59, which could not be loaded"},
        {"libheif.so.1", "export_image", {{"document", "doc"}, {"output", "doc.heic"}, {"format", "heic"}},
         "Writing HEIC files needs libheif.so.1, which could not be loaded"},
        {"librsvg-2.so.2", "import_svg", {{"document", "doc"}, {"path", (files / "dot.svg").string()}, {"rasterize", true}},
         "Rendering SVG files needs librsvg-2.so.2, which could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const fs::path broken = home / "broken" / c.library;
        fs::create_directories(broken.parent_path());
        std::ofstream(broken) << "this is not a shared library";
        ServerProcess server({CORVANE_SERVER_BINARY, "--workspace", workspace.string()},
                             {{"HOME", home.path().string()},
                              {"XDG_DATA_HOME", (home / "data").string()},
                              {"XDG_STATE_HOME", (home / "state").string()},
                              {"LD_LIBRARY_PATH", broken.parent_path().string()}});
        ASSERT_TRUE(server.readErrorLine());  // the ready line
        server.callTool("create_document", {{"document", "doc"}, {"width", 40}, {"height", 30}});

        const json reply = server.callTool(c.tool, c.arguments);
        EXPECT_TRUE(reply["result"].value("isError", false)) << reply.dump();
        EXPECT_THAT(reply["result"]["content"][0].value("text", ""), ::testing::HasSubstr(c.message));
        // The same call fails the same way, and other tools still work.
        EXPECT_THAT(server.callTool(c.tool, c.arguments)["result"]["content"][0].value("text", ""),
                    ::testing::HasSubstr(c.message));
        const json document = server.callTool("get_document", {{"document", "doc"}});
        EXPECT_FALSE(document["result"].value("isError", false)) << document.dump();
        fs::remove(broken);
    }
}

} // namespace
} // namespace corvane
