/*
 * Runs the server under test in a temporary home and turns its tool replies into test verdicts.
 * `SetUp` creates the workspace, then `startServer` goes through `launch`, which builds the
 * command line and environment and waits for the ready line. Tool calls pass through `call`, which
 * unpacks the JSON reply, and `okReply`, `ok` and `refused` add the check on the error flag.
 * Documents are written and read straight on disk, so tests can prepare a bundle and inspect the
 * result independently of the server's answers. The free functions at the end convert and build
 * image data for those checks.
 */
#include "ServerFixture.hpp"

#include "base/Record.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <span>

namespace corvane::test {

namespace fs = std::filesystem;
using nlohmann::json;

void ServerFixture::SetUp() {
    // The folder has to exist before the server is started with it as its workspace.
    fs::create_directories(workspace);
    startServer();
}

std::map<std::string, std::string> ServerFixture::environment() const {
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", dataHome.string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()}};
}

std::unique_ptr<ServerProcess> ServerFixture::launch(std::vector<std::string> arguments,
                                                     const std::map<std::string, std::string>& extra,
                                                     const std::string& binary) {
    // The default applies only to an empty list. A caller that passes arguments of its own must
    // include --workspace if it wants this folder.
    if (arguments.empty()) arguments = {"--workspace", workspace.string()};
    arguments.insert(arguments.begin(), binary);
    std::map<std::string, std::string> env = environment();
    // Applied last, so `extra` can replace even HOME or the XDG folders.
    for (const auto& [key, value] : extra) env[key] = value;
    auto process = std::make_unique<ServerProcess>(arguments, env);
    // Waits for the first line on stderr. A timeout or an early exit leaves `readyLine` empty
    // instead of throwing, and the caller has to check it. Each launch overwrites the previous
    // value.
    readyLine = process->readErrorLine().value_or("");
    return process;
}

void ServerFixture::startServer(const std::string& binary, const std::map<std::string, std::string>& extra) {
    // The old server goes first: two on one workspace would share its locks.
    server.reset();
    server = launch({}, extra, binary);
    ASSERT_FALSE(readyLine.empty()) << "the server printed no ready line";
}

// Copies the binary alone to bin/ in the temporary home. Overwriting lets a test call this more
// than once.
std::string ServerFixture::serverWithoutInstalledModels() const {
    const fs::path lone = home / "bin" / "corvane-mcp";
    fs::create_directories(lone.parent_path());
    fs::copy_file(CORVANE_SERVER_BINARY, lone, fs::copy_options::overwrite_existing);
    return lone.string();
}

Reply ServerFixture::call(const std::string& tool, const json& arguments) {
    const json reply = server->callTool(tool, arguments);
    // A protocol error carries no "result". The check is not fatal, so the test goes on with an
    // empty Reply whose `isError` is false.
    EXPECT_TRUE(reply.contains("result")) << tool << ": " << reply.dump();
    Reply r;
    if (!reply.contains("result")) return r;
    const json& result = reply["result"];
    r.isError = result.value("isError", false);
    r.content = result.value("content", json::array());
    // Only the first text item becomes `text`; later ones remain reachable through `content`.
    for (const json& item : r.content)
        if (item.is_object() && item.value("type", "") == "text") {
            r.text = item.value("text", "");
            break;
        }
    return r;
}

Reply ServerFixture::okReply(const std::string& tool, const json& arguments) {
    Reply r = call(tool, arguments);
    // Not fatal either: the test is marked as failed but still receives the reply.
    EXPECT_FALSE(r.isError) << tool << ": " << r.text;
    return r;
}

std::string ServerFixture::ok(const std::string& tool, const json& arguments) { return okReply(tool, arguments).text; }

std::string ServerFixture::refused(const std::string& tool, const json& arguments) {
    Reply r = call(tool, arguments);
    EXPECT_TRUE(r.isError) << tool << " succeeded: " << r.text;
    return r.text;
}

std::string ServerFixture::refused(const std::string& tool, const std::string& document, const json& arguments) {
    // The snapshot must be taken before the call, or a write made by the refused tool would go
    // unnoticed.
    const auto before = bundleFiles(document);
    const std::string message = refused(tool, arguments);
    EXPECT_EQ(bundleFiles(document), before) << tool << " wrote the bundle on a refusal";
    return message;
}

// Looks at the first content item only, unlike `call`, which searches for the first text item. A
// reply without a result gives an empty string and no test failure.
std::string ServerFixture::textOf(const json& reply) {
    const json* content = reply.contains("result") ? &reply["result"]["content"] : nullptr;
    if (!content || !content->is_array() || content->empty()) return {};
    return (*content)[0].value("text", "");
}

void ServerFixture::writeDocument(const std::string& name, const ProjectBundleIO::Contents& contents) const {
    ProjectBundleIO::write(contents, bundle(name));
}

ProjectBundleIO::Contents ServerFixture::readDocument(const std::string& name) const {
    return ProjectBundleIO::read(bundle(name));
}

std::string ServerFixture::manifest(const std::string& name) const { return readFile(bundle(name) / "manifest.json"); }

void ServerFixture::placeTemplate(const Template& t, const std::map<std::string, std::string>& images) const {
    const fs::path folder = dataHome / "Corvane/Templates" / t.id;
    fs::create_directories(folder / "assets");
    writeFile(folder / "template.json", storedJsonText(t.encode()));
    for (const auto& [id, bytes] : images) writeFile(folder / "assets" / (id + ".png"), bytes);
}

// Keyed by path relative to the bundle, so comparing two maps reveals added, removed and changed
// files alike. A bundle that does not exist gives an empty map.
std::map<std::string, std::string> ServerFixture::bundleFiles(const std::string& name) const {
    std::map<std::string, std::string> files;
    for (const std::string& file : filesBelow(bundle(name))) files[file] = readFile(bundle(name) / file);
    return files;
}

std::string base64(const std::string& bytes) {
    // Four characters for every three bytes begun: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator and is
    // not counted in `n`.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string decodeBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Malformed input gives an empty string, the same result as empty input.
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    // EVP counts the padding as decoded bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
    out.resize(size);
    return out;
}

DecodedImage decodeBytes(const std::string& bytes) {
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

DecodedImage decodedFile(const fs::path& file) { return decodeBytes(readFile(file)); }

DecodedImage decodedImageItem(const json& content) {
    for (const json& item : content)
        if (item.value("type", "") == "image") {
            EXPECT_EQ(item.value("mimeType", ""), "image/png");
            return decodeBytes(decodeBase64(item.value("data", "")));
        }
    // Marks the test as failed and returns an empty image; the dump is cut to 400 characters to
    // keep the log readable.
    ADD_FAILURE() << "no image item in " << content.dump().substr(0, 400);
    return {};
}

Bitmap solidBitmap(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bitmap bitmap(width, height);
    // Four bytes per pixel in the order R, G, B, A.
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        bitmap.pixels[i] = r;
        bitmap.pixels[i + 1] = g;
        bitmap.pixels[i + 2] = b;
        bitmap.pixels[i + 3] = 255;
    }
    return bitmap;
}

std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // With alpha at 255, premultiplied and straight colours are equal, so the PNG holds exactly
    // the given values.
    const auto png = encodePng(solidBitmap(width, height, r, g, b), AlphaMode::premultiplied);
    return std::string(png->begin(), png->end());
}

std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    // The recursive iterator would throw on a missing folder.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    // Directory order is unspecified, so sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace corvane::test
