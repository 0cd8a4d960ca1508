// Several servers on one workspace, and servers killed in the middle of a save.
#include "ServerFixture.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <random>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;
using ::testing::HasSubstr;

class ConcurrencyE2E : public test::ServerFixture {
protected:
    // Each test starts its own servers, several on one workspace.
    void SetUp() override { fs::create_directories(workspace); }

    std::unique_ptr<ServerProcess> startAnother() {
        auto another = launch();
        EXPECT_FALSE(readyLine.empty());
        return another;
    }
    static bool succeeded(const json& reply) {
        return reply.contains("result") && !reply["result"].value("isError", false);
    }
    // Workspace entries a listing or an agent would see (hidden files aside).
    std::vector<std::string> visibleEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(workspace))
            if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Two agent chats on one folder: every edit each reports as done is in the
// document at the end, and a third process reading meanwhile never sees a
// half-written bundle.
TEST_F(ConcurrencyE2E, TwoServersEditingOneDocumentLoseNothing) {
    auto first = startAnother();
    auto second = startAnother();
    auto reader = startAnother();
    const json frame = {{"width", 10}, {"height", 10}};
    ASSERT_TRUE(succeeded(first->callTool("create_document", {{"document", "shared"}, {"width", 100}, {"height", 100}})));
    ASSERT_TRUE(succeeded(
        first->callTool("add_shape_layer", {{"document", "shared"}, {"shape", "rectangle"}, {"frame", frame}})));

    constexpr int perServer = 100;
    std::atomic<int> successes{0};
    std::atomic<bool> writing{true};
    auto edit = [&](ServerProcess& server) {
        for (int i = 0; i < perServer; ++i) {
            json reply = server.callTool("add_shape_layer", {{"document", "shared"}, {"shape", "ellipse"}, {"frame", frame}});
            if (succeeded(reply)) {
                ++successes;
            } else {
                ADD_FAILURE() << textOf(reply);
            }
        }
    };
    int reads = 0, failedReads = 0;
    std::thread readLoop([&] {
        while (writing) {
            ++reads;
            if (!succeeded(reader->callTool("get_document", {{"document", "shared"}}))) ++failedReads;
        }
    });
    std::thread a([&] { edit(*first); });
    std::thread b([&] { edit(*second); });
    a.join();
    b.join();
    writing = false;
    readLoop.join();

    EXPECT_EQ(successes, 2 * perServer);
    EXPECT_EQ(ProjectBundleIO::read(workspace / "shared.corvane").project.layers.size(), 2u * perServer + 1);
    EXPECT_THAT(textOf(reader->callTool("get_document", {{"document", "shared"}})), HasSubstr(" 201 top-level layers"));
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(visibleEntries(), std::vector<std::string>{"shared.corvane"});
}

// A save killed at any moment leaves the document as it was or as it became,
// never damaged, and nothing a listing would show.
TEST_F(ConcurrencyE2E, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewDocument) {
    // 12 MP of noise: a payload that takes a while to write and cannot be compressed away.
    Bitmap noise(4000, 3000);
    std::mt19937 random(19);
    for (auto& byte : noise.pixels) byte = static_cast<std::uint8_t>(random());
    for (std::size_t i = 3; i < noise.pixels.size(); i += 4) noise.pixels[i] = 255;
    const auto png = encodePng(noise, AlphaMode::premultiplied);
    ASSERT_TRUE(png);
    const fs::path picture = home / "photo.png";
    test::writeFile(picture, std::string(png->begin(), png->end()));
    const std::string addImage =
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
             {"params", {{"name", "add_image_layer"}, {"arguments", {{"document", "doc"}, {"image_path", picture.string()}}}}}}
            .dump();
    const std::string exportImage =
        json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
             {"params", {{"name", "export_image"}, {"arguments", {{"document", "doc"}, {"output", "out.png"}}}}}}
            .dump();
    const auto fresh = [&] {
        std::error_code ignored;
        fs::remove_all(workspace / "doc.corvane", ignored);
        ProjectBundleIO::Contents contents;
        contents.project.version = "1.0";
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
        ProjectBundleIO::write(contents, workspace / "doc.corvane");
    };

    // How long the two calls take when left alone: kills land anywhere in it.
    fresh();
    auto timed = startAnother();
    const auto start = std::chrono::steady_clock::now();
    timed->send(addImage);
    timed->send(exportImage);
    ASSERT_TRUE(timed->readLine(std::chrono::seconds(120)));
    ASSERT_TRUE(timed->readLine(std::chrono::seconds(120)));
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    timed.reset();

    int sawOld = 0, sawNew = 0;
    for (int run = 0; run < 50; ++run) {
        fresh();
        auto server = startAnother();
        server->send(addImage);
        server->send(exportImage);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % (span.count() + 1)));
        server->signal(SIGKILL);
        server->wait();
        server.reset();

        const auto contents = ProjectBundleIO::read(workspace / "doc.corvane");  // throws when damaged
        const auto& layers = contents.project.layers;
        ASSERT_LE(layers.size(), 1u) << "run " << run;
        if (layers.empty()) {
            ++sawOld;
        } else {
            ++sawNew;
            ASSERT_EQ(contents.assetPayloads.size(), 1u) << "run " << run;
            EXPECT_EQ(contents.assetPayloads.begin()->second.size(), png->size()) << "run " << run;
        }
        if (fs::exists(workspace / "out.png")) {
            EXPECT_GT(fs::file_size(workspace / "out.png"), 0u);
        }
        const auto entries = visibleEntries();
        for (const auto& name : entries)
            EXPECT_TRUE(name == "doc.corvane" || name == "out.png" || name == "out.png.manifest.json") << name;
        std::error_code ignored;
        fs::remove(workspace / "out.png", ignored);
        fs::remove(workspace / "out.png.manifest.json", ignored);
    }
    EXPECT_GT(sawOld + sawNew, 0);

    // The next save clears the staging copies the killed saves left beside the
    // bundle (a killed export's hidden temporary file stays, see the README).
    auto server = startAnother();
    EXPECT_TRUE(succeeded(server->callTool("add_image_layer", {{"document", "doc"}, {"image_path", picture.string()}})));
    EXPECT_THAT(textOf(server->callTool("list_documents")), ::testing::StartsWith("doc.corvane \u2014 400x300, "));
    for (const auto& entry : fs::directory_iterator(workspace))
        EXPECT_NE(entry.path().filename().string().rfind(".doc.corvane.tmp-", 0), 0u) << entry.path();
}

} // namespace
} // namespace corvane
