// The reference-image suite: every tests/render/<area>/<case>.json is a
// document or a list of tool calls that the built server renders, and
// <case>.png beside it is the picture it must give. The server is driven over
// stdio like an agent drives it, so the suite holds however the code behind
// the tools is arranged.
//
// A case file:
//   {
//     "what": "why this case exists, in a sentence",
//     "document": { ...a stored document manifest... },      (optional)
//     "assets": { "<file in the bundle's assets>": "{fixtures}/photo.png" },
//     "calls": [ {"tool": "add_shape_layer", "arguments": {...}, "as": "card"}, ... ],
//     "tolerance": {"channel": 1, "share": 0}                (optional)
//   }
// The document, when given, is written as the bundle "doc.corvane" before the
// calls run. "as" keeps the first layer id of that call's reply, and a later
// argument "$card" stands for it; "{fixtures}" in a string is the folder
// tests/render/fixtures. The last call must reply with an image. A pixel
// differs when one of its channels is more than "channel" away from the
// reference; the case fails when more than "share" of the pixels differ
// (defaults 1 and 0). A failed case writes <case>.actual.png and
// <case>.diff.png under reference-failures/ in the build folder.
//
// CORVANE_UPDATE_REFERENCES=1 (scripts/test --update-references) writes the
// new picture as <case>.new.png beside the reference instead of failing, for
// a person to look at and accept (scripts/test --accept-references).
#include "../e2e/ServerProcess.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <cctype>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCases = fs::path(CORVANE_SOURCE_DIR) / "tests" / "render";
const fs::path kFixtures = kCases / "fixtures";

struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // straight RGBA, 8 bits, top row first
};

// libpng's own reader and writer, so the comparison does not go through the
// codecs under test.
std::optional<Rgba> decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Rgba out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

void writePng(const fs::path& path, const Rgba& picture) {
    fs::create_directories(path.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr)) << path;
}

std::string decodeBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
    out.resize(size);
    return out;
}

struct Comparison {
    std::int64_t differing = 0;
    int largest = 0;
    Rgba diff;  // differing pixels red over a faded copy of the reference
};

Comparison compare(const Rgba& actual, const Rgba& reference, int channelTolerance) {
    Comparison result;
    result.diff = reference;
    const std::size_t count = static_cast<std::size_t>(reference.width) * static_cast<std::size_t>(reference.height);
    for (std::size_t p = 0; p < count; ++p) {
        int worst = 0;
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(actual.pixels[p * 4 + c]) - int(reference.pixels[p * 4 + c])));
        result.largest = std::max(result.largest, worst);
        std::uint8_t* d = &result.diff.pixels[p * 4];
        if (worst > channelTolerance) {
            ++result.differing;
            d[0] = 255, d[1] = 0, d[2] = 0, d[3] = 255;
        } else {
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(255 - (255 - d[c]) / 4);
            d[3] = 255;
        }
    }
    return result;
}

struct Case {
    std::string name;  // <area>_<case>, the test's name
    fs::path manifest;
};

void PrintTo(const Case& theCase, std::ostream* out) { *out << theCase.manifest; }

std::string testName(const fs::path& manifest) {
    std::string name = fs::relative(manifest, kCases).replace_extension().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Every case, or only CORVANE_REFERENCE_CASE (one ctest test per case file).
std::vector<Case> discoverCases() {
    std::vector<Case> cases;
    if (const char* one = std::getenv("CORVANE_REFERENCE_CASE")) {
        cases.push_back({testName(one), one});  // a missing file fails that test
        return cases;
    }
    if (!fs::is_directory(kCases)) return cases;
    for (const auto& entry : fs::recursive_directory_iterator(kCases)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || path.extension() != ".json") continue;
        if (path.parent_path() == kFixtures) continue;
        cases.push_back({testName(path), path});
    }
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

// Replaces "{fixtures}" in every string and "$name" strings by captured ids.
json substitute(const json& value, const std::map<std::string, std::string>& captured) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        if (text.size() > 1 && text[0] == '$') {
            auto it = captured.find(text.substr(1));
            if (it == captured.end()) throw std::runtime_error("no layer captured as " + text);
            return it->second;
        }
        for (std::size_t at; (at = text.find("{fixtures}")) != std::string::npos;)
            text.replace(at, 10, kFixtures.string());
        return text;
    }
    if (value.is_array() || value.is_object()) {
        json out = value;
        if (value.is_array())
            for (std::size_t i = 0; i < value.size(); ++i) out[i] = substitute(value[i], captured);
        else
            for (auto& [key, item] : value.items()) out[key] = substitute(item, captured);
        return out;
    }
    return value;
}

// The first layer id (a UUID) in a reply's text, or "".
std::string firstId(const std::string& text) {
    constexpr std::size_t kLength = 36;
    for (std::size_t at = 0; at + kLength <= text.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < kLength && match; ++i) {
            const char c = text[at + i];
            match = (i == 8 || i == 13 || i == 18 || i == 23) ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }
        if (match) return text.substr(at, kLength);
    }
    return {};
}

class ReferenceImage : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceImage, RendersAsItsReference) {
    const Case& theCase = GetParam();
    const json spec = json::parse(test::readFile(theCase.manifest));
    const fs::path referencePath = fs::path(theCase.manifest).replace_extension(".png");

    test::TempDir home;
    const fs::path workspace = home / "workspace";
    fs::create_directories(workspace);
    if (spec.contains("document")) {
        const fs::path bundle = workspace / "doc.corvane";
        fs::create_directories(bundle / "assets");
        test::writeFile(bundle / "manifest.json", spec["document"].dump(2));
        const json assets = spec.value("assets", json::object());
        for (const auto& [file, source] : assets.items())
            fs::copy_file(substitute(source, {}).get<std::string>(), bundle / "assets" / file);
    }

    test::ServerProcess server({CORVANE_SERVER_BINARY, "--workspace", workspace.string()},
                               {{"HOME", home.path().string()},
                                {"XDG_DATA_HOME", (home / ".local/share").string()},
                                {"XDG_STATE_HOME", (home / ".local/state").string()}});
    ASSERT_TRUE(server.readErrorLine().has_value());  // the ready line

    std::map<std::string, std::string> captured;
    json last;
    for (const json& call : spec.at("calls")) {
        const std::string tool = call.at("tool");
        json reply = server.callTool(tool, substitute(call.value("arguments", json::object()), captured));
        ASSERT_TRUE(reply.contains("result")) << tool << ": " << reply.dump();
        last = reply["result"];
        ASSERT_FALSE(last.value("isError", false)) << tool << ": " << last.dump();
        if (call.contains("as")) {
            const std::string text = last["content"][0].value("text", "");
            const std::string id = firstId(text);
            ASSERT_FALSE(id.empty()) << tool << " replied no layer id: " << text;
            captured[call["as"].get<std::string>()] = id;
        }
    }

    std::string encoded;
    for (const json& item : last.value("content", json::array()))
        if (item.value("type", "") == "image") encoded = item.value("data", "");
    ASSERT_FALSE(encoded.empty()) << "the last call replied no image";
    const auto actual = decodePng(decodeBase64(encoded));
    ASSERT_TRUE(actual.has_value()) << "the reply's image is not a PNG";

    const bool update = std::getenv("CORVANE_UPDATE_REFERENCES") != nullptr;
    const fs::path newPath = fs::path(theCase.manifest).replace_extension(".new.png");
    std::optional<Rgba> reference;
    if (fs::exists(referencePath)) reference = decodePng(test::readFile(referencePath));
    if (!reference) {
        if (update) {
            writePng(newPath, *actual);
            std::cout << "new reference to review: " << newPath.string() << "\n";
            return;
        }
        FAIL() << "no reference " << referencePath << " (scripts/test --update-references writes one to review)";
    }

    const json tolerance = spec.value("tolerance", json::object());
    const int channel = tolerance.value("channel", 1);
    const double share = tolerance.value("share", 0.0);
    bool same = actual->width == reference->width && actual->height == reference->height;
    Comparison comparison;
    if (same) {
        comparison = compare(*actual, *reference, channel);
        const double total = double(reference->width) * double(reference->height);
        same = double(comparison.differing) <= share * total;
    }
    if (same) {
        std::error_code ignored;
        fs::remove(newPath, ignored);  // a stale proposal from an earlier run
        return;
    }
    if (update) {
        writePng(newPath, *actual);
        std::cout << "changed reference to review: " << newPath.string() << "\n";
        return;
    }
    const fs::path failures =
        fs::path(CORVANE_BINARY_DIR) / "reference-failures" / fs::relative(referencePath.parent_path(), kCases);
    const std::string stem = referencePath.stem().string();
    writePng(failures / (stem + ".actual.png"), *actual);
    if (actual->width != reference->width || actual->height != reference->height) {
        FAIL() << theCase.name << ": " << actual->width << "x" << actual->height << " rendered, reference is "
               << reference->width << "x" << reference->height << "; see " << (failures / (stem + ".actual.png"));
    }
    writePng(failures / (stem + ".diff.png"), comparison.diff);
    FAIL() << theCase.name << ": " << comparison.differing << " of " << reference->width * reference->height
           << " pixels differ by more than " << channel << " (largest " << comparison.largest << "); see "
           << (failures / (stem + ".diff.png"));
}

INSTANTIATE_TEST_SUITE_P(References, ReferenceImage, ::testing::ValuesIn(discoverCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceImage);

} // namespace
} // namespace corvane
