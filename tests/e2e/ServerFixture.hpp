#pragma once
// What every end-to-end test shares: the built server started over a
// throw-away home and workspace, tool calls with their verdicts, and readers
// for what the server wrote (bundles, files, image items).
#include "ServerProcess.hpp"
#include "TestSupport.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Bitmap.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

// One tools/call answer.
struct Reply {
    std::string text;  // the first text item's text, empty when there is none
    bool isError = false;
    nlohmann::json content = nlohmann::json::array();  // every content item
};

class ServerFixture : public ::testing::Test {
protected:
    TempDir home;
    std::filesystem::path workspace = home / "workspace";
    // XDG_DATA_HOME: the user libraries live in Corvane/ below it.
    std::filesystem::path dataHome = home / ".local/share";
    std::unique_ptr<ServerProcess> server;

    // Creates the workspace and starts the server on it. A fixture that
    // places files the server reads at start-up does so before calling this.
    void SetUp() override;

    // HOME, XDG_DATA_HOME and XDG_STATE_HOME inside `home`, so no server
    // touches the real home.
    std::map<std::string, std::string> environment() const;
    // The built server with `arguments` after the binary (by default
    // "--workspace <workspace>"), `extra` added to the environment; the ready
    // line it prints on stderr is read, and `readyLine` holds it.
    std::unique_ptr<ServerProcess> launch(std::vector<std::string> arguments = {},
                                          const std::map<std::string, std::string>& extra = {},
                                          const std::string& binary = CORVANE_SERVER_BINARY);
    // (Re)starts `server` as `launch` does; fails the test without a ready line.
    void startServer(const std::string& binary = CORVANE_SERVER_BINARY,
                     const std::map<std::string, std::string>& extra = {});
    // A copy of the server away from the source tree, where it finds no
    // model installed in resources/models: a fresh machine.
    std::string serverWithoutInstalledModels() const;
    std::string readyLine;

    // Any answer; one that is not a tools/call result fails the test.
    Reply call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    // The whole reply, after checking the call went through.
    Reply okReply(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    // Its text.
    std::string ok(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    // The refusal's message, after checking the call was refused.
    std::string refused(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    // The same, and the bundle of `document` must be left exactly as it was.
    std::string refused(const std::string& tool, const std::string& document, const nlohmann::json& arguments);

    // The first text of a raw tools/call reply, for tests that talk to a
    // server of their own.
    static std::string textOf(const nlohmann::json& reply);

    // Documents in the workspace.
    std::filesystem::path bundle(const std::string& name) const { return workspace / (name + ".corvane"); }
    void writeDocument(const std::string& name, const ProjectBundleIO::Contents& contents) const;
    ProjectBundleIO::Contents readDocument(const std::string& name) const;
    Project project(const std::string& name) const { return readDocument(name).project; }
    std::string manifest(const std::string& name) const;
    // A template in the user library, as its store writes one:
    // "<id>/template.json" and "<id>/assets/<asset id>.png" for each image.
    void placeTemplate(const Template& t, const std::map<std::string, std::string>& images = {}) const;

    // Every file of the bundle with its bytes, to compare before and after a call.
    std::map<std::string, std::string> bundleFiles(const std::string& name) const;
};

// Standard Base64, by OpenSSL rather than the code under test.
std::string base64(const std::string& bytes);
std::string decodeBase64(const std::string& text);

DecodedImage decodeBytes(const std::string& bytes);
DecodedImage decodedFile(const std::filesystem::path& file);
// The first image item of a reply's content, decoded; without one the test fails.
DecodedImage decodedImageItem(const nlohmann::json& content);

// An opaque picture of one colour, and the same as a PNG.
Bitmap solidBitmap(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Every regular file below `folder`, relative to it, sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& folder);

} // namespace corvane::test
