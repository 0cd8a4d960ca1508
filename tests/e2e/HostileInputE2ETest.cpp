// Requests and files an agent can hand the server that once hung it, filled
// its memory, read what it must not, or were answered as if all went well.
#include "ServerFixture.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "base/Base64.hpp"
#include "tools/support/ArgumentReaders.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string pngBytes(int width, int height) {
    Bitmap bitmap(width, height);
    for (auto& byte : bitmap.pixels) byte = 200;
    auto png = encodePng(bitmap, AlphaMode::premultiplied);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

class HostileInputE2E : public test::ServerFixture {
protected:
    // A stored document whose manifest JSON is changed by `edit` before it is written.
    void storeDocument(const fs::path& bundle, const std::function<void(json&)>& edit = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.version = "1.0";
        contents.project.canvas.width = 300;
        contents.project.canvas.height = 200;
        contents.project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
        ProjectBundleIO::write(contents, bundle);
        if (!edit) return;
        json manifest = json::parse(test::readFile(bundle / "manifest.json"));
        edit(manifest);
        test::writeFile(bundle / "manifest.json", manifest.dump());
    }
};

// Each of these once blocked the server for good, read gigabytes or read the
// server's own requests as image bytes; each must be refused at once, naming
// the path, with the next request answered as usual.
TEST_F(HostileInputE2E, ImagePathsThatAreNoRegularFilesAreRefusedAtOnce) {
    ok("create_document", {{"document", "doc"}, {"width", 200}, {"height", 200}});
    const fs::path fifo = home / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string reasons[][2] = {
        {"/dev/zero", "not a regular file"},   {"/dev/urandom", "not a regular file"},
        {fifo.string(), "not a regular file"}, {"/dev/stdin", "not a regular file"},
        {"/proc/self/fd/0", "not a regular file"}, {home.path().string(), "it is a folder"},
    };
    for (const auto& [path, reason] : reasons) {
        EXPECT_THAT(refused("add_image_layer", {{"document", "doc"}, {"image_path", path}}),
                    AllOf(HasSubstr("\"" + path + "\" couldn't be read"), HasSubstr(reason)));
    }
    EXPECT_THAT(ok("get_document", {{"document", "doc"}}), HasSubstr("0 top-level layers"));
}

// A bundle is read without following links and without blocking, and what is
// read is checked as create_document checks its arguments; list_documents and
// get_document agree on what they refuse.
TEST_F(HostileInputE2E, BundlesThatAreLinkedBlockingOrOutOfRangeAreRefused) {
    const fs::path outside = home / "outside.corvane";
    storeDocument(outside, [](json& m) { m["canvas"]["width"] = 777; });
    fs::create_directory_symlink(outside, workspace / "linked.corvane");
    fs::create_directories(workspace / "linkedmanifest.corvane");
    fs::create_symlink(outside / "manifest.json", workspace / "linkedmanifest.corvane" / "manifest.json");
    fs::create_directories(workspace / "zero.corvane");
    fs::create_symlink("/dev/zero", workspace / "zero.corvane" / "manifest.json");
    fs::create_directories(workspace / "fifo.corvane");
    ASSERT_EQ(::mkfifo((workspace / "fifo.corvane" / "manifest.json").c_str(), 0600), 0);
    storeDocument(workspace / "huge.corvane", [](json& m) {
        m["canvas"]["width"] = 16384;
        m["canvas"]["height"] = 16384;
    });
    storeDocument(workspace / "infinite.corvane", [](json& m) { m["canvas"]["backgroundColor"]["r"] = 1e39; });
    storeDocument(workspace / "plain.corvane");

    const std::string listing = ok("list_documents", json::object());
    EXPECT_THAT(listing, Not(HasSubstr("777")));
    for (const char* name : {"fifo", "huge", "infinite", "linked", "linkedmanifest", "zero"})
        EXPECT_THAT(listing, HasSubstr(std::string(name) + ".corvane (unreadable manifest)")) << listing;
    EXPECT_THAT(listing, HasSubstr("plain.corvane \u2014 300x200, 0 layers"));

    EXPECT_EQ(refused("get_document", {{"document", "huge"}}),
              "canvas 16384x16384 is ~268 MP \u2014 over the 100 MP render budget; use a smaller canvas");
    EXPECT_THAT(refused("get_document", {{"document", "infinite"}}), HasSubstr("canvas.backgroundColor.r"));
    EXPECT_THAT(refused("render_preview", {{"document", "huge"}}), HasSubstr("over the 100 MP render budget"));
    for (const char* name : {"linked", "linkedmanifest", "zero", "fifo"})
        EXPECT_TRUE(call("get_document", {{"document", name}}).isError) << name;
    // Refused on reading, the damaged document is never rewritten either.
    EXPECT_TRUE(call("add_shape_layer", {{"document", "infinite"}, {"shape", "rectangle"},
                                         {"frame", {{"width", 10}, {"height", 10}}}})
                    .isError);
}

// Work that grows without bound from a small request is refused when the call
// is made, naming the bound; a stored document stays cheap to render.
// The most memory the server process has held so far, from its status file.
std::int64_t peakResidentMb(pid_t pid) {
    std::istringstream status(test::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) / 1024;
    return -1;
}

// A PNG that is only a header declaring width x height.
std::string pngHeaderBase64(std::uint32_t width, std::uint32_t height) {
    std::string header = pngBytes(1, 1);
    for (int i = 0; i < 4; ++i) {
        header[16 + static_cast<std::size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
        header[20 + static_cast<std::size_t>(i)] = static_cast<char>(height >> (24 - 8 * i));
    }
    const auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(header.data() + 12), 17));
    for (int i = 0; i < 4; ++i) header[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    return encodeBase64(header.substr(0, 33) + header.substr(header.size() - 12));
}

// Sizes a few bytes of argument can blow up: each is answered at once with
// a clear refusal or a result no costlier than a normal one, and the server
// never holds much memory for them. (Seconds here are a hang guard; the
// speed itself is measured in the benchmarks.)
TEST_F(HostileInputE2E, HostileSizesAnswerAtOnceWithinBoundedMemory) {
    ok("create_document", {{"document", "doc"}, {"width", 2000}, {"height", 2000}});
    struct Case {
        const char* what;
        const char* tool;
        json arguments;
        const char* refusal;  // nullptr: the call succeeds
    };
    const Case cases[] = {
        {"dots of radius 1e29", "add_pattern_layer", {{"pattern", "dots"}, {"line_width", 1e29}}, nullptr},
        {"grid lines 1e29 wide", "add_pattern_layer", {{"pattern", "grid"}, {"line_width", 1e29}}, nullptr},
        {"waves 1e29 wide", "add_pattern_layer", {{"pattern", "waves"}, {"line_width", 1e29}}, nullptr},
        {"dots 1e29 apart", "add_pattern_layer", {{"pattern", "dots"}, {"spacing", 1e29}}, nullptr},
        {"stripes 1e29 apart and wide", "add_pattern_layer",
         {{"pattern", "stripes"}, {"spacing", 1e29}, {"line_width", 1e29}}, nullptr},
        {"an image declaring 60000x60000", "add_image_layer", {{"image_base64", pngHeaderBase64(60000, 60000)}},
         "Image too large: 60000x60000 (max 16384 per side)"},
        {"an image declaring 16384x16384", "add_image_layer", {{"image_base64", pngHeaderBase64(16384, 16384)}},
         "Image too large: 16384x16384 is ~268 MP (max 100 MP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json arguments = c.arguments;
        arguments["document"] = "doc";
        const auto start = std::chrono::steady_clock::now();
        const Reply reply = call(c.tool, arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        if (c.refusal) {
            EXPECT_TRUE(reply.isError);
            EXPECT_EQ(reply.text, c.refusal);
        } else {
            EXPECT_FALSE(reply.isError) << reply.text;
        }
    }
    EXPECT_LT(peakResidentMb(server->pid()), 600);
    ok("render_preview", {{"document", "doc"}, {"max_dimension", 256}});
}

TEST_F(HostileInputE2E, DrawingsMasksAndTextsAreBoundedWhenTheCallIsMade) {
    ok("create_document", {{"document", "doc"}, {"width", 300}, {"height", 200}});
    const json frame = {{"width", 300}, {"height", 200}};
    auto drawing = [&](const json& stroke) {
        return call("add_drawing_layer", {{"document", "doc"}, {"frame", frame}, {"strokes", json::array({stroke})}});
    };
    json zigzag = json::array();
    for (int i = 0; i < 200; ++i) zigzag.push_back({i % 2 ? 999000 : 0, 10});
    json tooMany = json::array();
    for (int i = 0; i < 10001; ++i) tooMany.push_back({i % 300, 10});
    const std::pair<json, std::string> refusals[] = {
        {{{"points", {{0, 0}, {10, 10}}}, {"size", 1e29}}, "stroke size must be at most 1024 px"},
        {{{"points", zigzag}, {"size", 10}}, "would take more than 1000000 brush dabs"},
        {{{"points", tooMany}}, "a stroke has at most 10000 points, got 10001"},
    };
    for (const auto& [stroke, message] : refusals) {
        Reply r = drawing(stroke);
        EXPECT_TRUE(r.isError);
        EXPECT_THAT(r.text, HasSubstr(message));
    }
    EXPECT_FALSE(drawing({{"points", {{0, 0}, {290, 190}}}, {"size", 1024}}).isError);

    const std::string id = ok("add_shape_layer", {{"document", "doc"}, {"shape", "rectangle"}, {"frame", frame}})
                               .substr(std::string("Added shape layer ").size(), 36);
    for (const json& rect : {json{{"width", 1e30}, {"height", 1e30}}, json{{"width", 2e6}, {"height", 100}},
                             json{{"x", -1e9}, {"width", 10}, {"height", 10}}})
        EXPECT_EQ(refused("set_layer_mask", {{"document", "doc"}, {"layer_id", id}, {"rect", rect}}),
                  "rect must lie within \u00b165536 px with width/height at most 65536 (layer-local)");
    ok("set_layer_mask", {{"document", "doc"}, {"layer_id", id}, {"rect", {{"width", 16384}, {"height", 96}}}});

    // One long unbreakable word in a narrow frame is laid out in linear time
    // (this once took minutes); texts past the cap are refused.
    EXPECT_THAT(ok("measure_text", {{"text", std::string(8000, 'x')}, {"frame", {{"width", 100}, {"height", 100}}}}),
                StartsWith("fits: false"));
    EXPECT_EQ(refused("measure_text", {{"text", std::string(20001, 'x')}, {"frame", {{"width", 100}}}}),
              "text is 20001 characters; a text layer takes at most 20000 \u2014 split the copy over several layers");
    EXPECT_THAT(refused("add_text_layer", {{"document", "doc"}, {"text", std::string(1 << 20, 'x')}, {"frame", frame}}),
                StartsWith("text is 1048576 characters"));
}

// A small preview of a large canvas is drawn from bands of it, never from the
// whole canvas at once; what it shows is still the canvas, reduced.
TEST_F(HostileInputE2E, ASmallPreviewOfALargeCanvasShowsItReduced) {
    ok("create_document", {{"document", "big"}, {"width", 8000}, {"height", 6000}, {"background", "#FFFFFF"}});
    ok("add_shape_layer", {{"document", "big"}, {"shape", "rectangle"}, {"fill", "#FF0000"},
                           {"frame", {{"width", 4000}, {"height", 6000}}}});
    json reply = server->callTool("render_preview", {{"document", "big"}, {"max_dimension", 80}});
    const json& item = reply["result"]["content"][0];
    ASSERT_EQ(item.value("type", ""), "image") << reply.dump().substr(0, 300);
    const auto png = decodeBase64Strict(item["data"].get<std::string>());
    ASSERT_TRUE(png);
    const auto decoded = tryDecodeImage({reinterpret_cast<const std::uint8_t*>(png->data()), png->size()});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->pixels.width, 80);
    ASSERT_EQ(decoded->pixels.height, 60);
    const std::uint8_t* left = decoded->pixels.at(10, 30);
    const std::uint8_t* right = decoded->pixels.at(70, 30);
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[1], 15);
    EXPECT_GT(right[1], 240);
}

TEST_F(HostileInputE2E, FailuresAreNotReportedAsSuccess) {
    // An asset file that cannot be read is refused by name, not left out.
    storeDocument(workspace / "source.corvane");
    const fs::path picture = home / "picture.png";
    test::writeFile(picture, pngBytes(8, 8));
    ok("add_image_layer", {{"document", "source"}, {"image_path", picture.string()}});
    const fs::path assets = workspace / "source.corvane" / "assets";
    const fs::path asset = fs::directory_iterator(assets)->path();
    fs::rename(asset, home / "moved.png");
    fs::create_symlink(home / "moved.png", asset);
    EXPECT_THAT(refused("duplicate_document", {{"source", "source"}, {"document", "copy"}}),
                AllOf(StartsWith("Cannot copy source: its asset file assets/" + asset.filename().string()),
                      HasSubstr("nothing was written")));
    EXPECT_FALSE(fs::exists(workspace / "copy.corvane"));

    // A size target a format cannot honour is said so.
    EXPECT_THAT(ok("export_image", {{"document", "source"}, {"output", "out.pdf"}, {"target_size_kb", 1}}),
                HasSubstr("\nWARNING: targetFileSizeKB 1 is not applied to pdf exports"));
}

// Lines the JSON parser refuses, notifications and ids beyond 64 bits, over
// the real process: every request is answered for its id, and nothing else is.
TEST_F(HostileInputE2E, EveryRequestIsAnsweredForItsIdAndNotificationsAreNot) {
    server->send(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_documents"}})");
    server->send(R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})");
    auto line = server->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})");
    server->send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","arguments":{"n":1e400}}})");
    line = server->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, StartsWith(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,)"));
    server->send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"\ud800"}})");
    line = server->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, HasSubstr("unknown tool: \xEF\xBF\xBD"));
}

} // namespace
} // namespace corvane
