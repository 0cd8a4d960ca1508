/*
 * Gives generator tool tests a running server process and the means to feed it pictures and check
 * what it writes. Setup builds a workspace inside a temporary home and starts the server with its
 * home, data and state variables pointing there. A test then writes solid pictures into that home,
 * calls tools by name expecting either success or an error, and lists and decodes the resulting
 * files to compare pixels within a tolerance.
 */
#pragma once
// What the generator tools' end-to-end tests share: a server over a
// throw-away home, solid-colour pictures and the decoded files written.
#include "ServerProcess.hpp"
#include "TestSupport.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/RenderContext.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <memory>
#include <span>

namespace corvane::test {

inline std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bitmap bitmap(width, height);
    // Each pixel takes four bytes. With alpha at 255, premultiplied and straight colours are
    // equal, so r, g and b go in unscaled.
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = r;
        bitmap.pixels[i + 1] = g;
        bitmap.pixels[i + 2] = b;
        bitmap.pixels[i + 3] = 255;
    }
    const auto png = encodePng(bitmap, AlphaMode::premultiplied);
    return std::string(png->begin(), png->end());
}

inline DecodedImage decodedFile(const std::filesystem::path& file) {
    // The span below only points into this string, so it must stay a named local until decoding is
    // done.
    const std::string bytes = readFile(file);
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The bounds are inclusive and alpha is not compared: with r 255 and tolerance 8, a red of 247
// passes and 246 fails.
inline bool near(const std::uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

inline bool isRed(const Bitmap& pixels, int x, int y) { return near(pixels.at(x, y), 255, 0, 0, 8); }

class GeneratorToolsE2E : public ::testing::Test {
protected:
    // Declared first because workspace is built from it; members are destroyed in reverse, so the
    // server goes before its home does.
    TempDir home;
    std::filesystem::path workspace = home / "workspace";
    std::unique_ptr<ServerProcess> server;

    void SetUp() override {
        std::filesystem::create_directories(workspace);
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{CORVANE_SERVER_BINARY, "--workspace", workspace.string()},
            std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()}});
        // Holds each test back until the server has written a line to its error stream; without
        // one, setup fails.
        ASSERT_TRUE(server->readErrorLine().has_value());
    }

    std::filesystem::path picture(const std::string& name, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::filesystem::path file = home / name;
        writeFile(file, solidPng(width, height, r, g, b));
        return file;
    }

    nlohmann::json call(const std::string& tool, const nlohmann::json& arguments) { return server->callTool(tool, arguments)["result"]; }
    // A result without isError counts as success. The check is non-fatal, so the text is still
    // returned after a mismatch.
    std::string text(const std::string& tool, const nlohmann::json& arguments) {
        const nlohmann::json result = call(tool, arguments);
        EXPECT_FALSE(result.value("isError", false)) << tool << ": " << result.dump();
        return result["content"][0]["text"].get<std::string>();
    }
    std::string error(const std::string& tool, const nlohmann::json& arguments) {
        const nlohmann::json result = call(tool, arguments);
        EXPECT_TRUE(result.value("isError", false)) << tool << ": " << result.dump();
        return result["content"][0]["text"].get<std::string>();
    }
    static std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
        // Directory iteration has no specified order, so sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace corvane::test
