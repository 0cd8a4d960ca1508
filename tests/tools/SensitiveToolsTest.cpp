// The sensitive-data tools on documents in a temporary workspace, with a
// scripted detector so the replies can be checked line by line.
#include "SixteenBitPng.hpp"
#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "base/Unicode.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "sensitive/SensitiveContentDetector.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <zlib.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Stands in for the real detector and returns whatever the test has put in answer, without looking
// at the image or the requested kinds. The fixture keeps a shared pointer to it, so a test can
// change the script between two calls of the same registry.
class ScriptedDetector : public SensitiveDetecting {
public:
    SensitiveDetection answer;
    bool fail = false;
    int calls = 0;
    SensitiveDetection detect(const Image&, const std::set<SensitiveKind>&, const DetectionProgress& progress) override {
        // Counted before the possible throw, so failed scans show up in calls too.
        ++calls;
        // The progress callback may be empty, and calling an empty std::function would throw.
        if (progress) progress(1, 1);
        if (fail) throw DetectorError(Rect::fromXYWH(0, 0, 1, 1));
        return answer;
    }
};

// Gives every byte the same value, alpha included. Tests that use it care about the picture's
// dimensions, not its content.
std::string png(int width, int height) {
    Bitmap bitmap(width, height);
    for (auto& byte : bitmap.pixels) byte = 200;
    auto bytes = encodePng(bitmap, AlphaMode::straight);
    return std::string(bytes->begin(), bytes->end());
}

// A PNG whose header claims width x height, with no pixel data behind it.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // Appends the number with its highest byte first, as PNG requires: 20000 is 0x4E20 and becomes
    // 00 00 4E 20.
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    // Writes length, type, data and checksum in that order. The length counts the data alone,
    // while the checksum covers type and data together, which is why the two are joined in body
    // first. For IHDR the length is 13: two 4-byte sizes and five more bytes.
    auto chunk = [&](const std::string& type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    // The length is passed because the literal contains zero bytes; without it the string would
    // end after two bytes and the header would be too short.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IEND", "");
    return out;
}

// The frame size is given separately from the asset, so a test can make it disagree with the
// pixels, and several layers can name the same asset. The id is random, so expected texts have to
// be assembled from layer.id.
Layer imageLayer(std::string name, std::string assetId, double width, double height) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform.width = width;
    layer.transform.height = height;
    ImageContent content;
    content.assetId = std::move(assetId);
    layer.content = content;
    return layer;
}

class SensitiveTools : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir workspace;
    // The registry below is built from workspace and detector, so both must be declared before it.
    std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
    McpToolRegistry registry{McpDocumentStore(workspace.path()), toolCatalog(), detector};

    fs::path bundle() const { return workspace / "doc.corvane"; }
    // Replaces the document with the given layers and one asset per payload. A layer may name an
    // asset that is not in payloads; that is how a layer without pixels is made.
    void write(LayerList layers, std::map<std::string, std::string> payloads) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        for (const auto& [id, bytes] : payloads) {
            AssetReference a;
            a.id = id;
            a.filename = id + ".png";
            a.originalName = "shot.png";
            // The recorded size and file size are 1 whatever the payload holds. A tool that
            // rewrites the asset has to replace them, which the redaction test checks.
            a.size = {1, 1};
            a.fileSize = 1;
            contents.project.assets.push_back(a);
        }
        // The map is moved only after the loop, which still reads its entries by reference.
        contents.assetPayloads = std::move(payloads);
        ProjectBundleIO::write(contents, bundle());
    }
    std::string call(const std::string& tool, Json arguments) {
        arguments["document"] = "doc";
        return registry.callTool(tool, arguments).at(0)["text"].get<std::string>();
    }
    // Expects the call to be refused and returns the message. A call that succeeds is recorded as
    // a failure at once, and the empty result then fails the caller's comparison as well.
    std::string refusal(const std::string& tool, Json arguments) {
        try {
            call(tool, std::move(arguments));
        } catch (const McpToolError& e) {
            return e.message();
        }
        ADD_FAILURE() << tool << " succeeded";
        return {};
    }
};

TEST_F(SensitiveTools, DetectReportsFindingsMaskedWithNotesAndInconclusiveLayers) {
    // The frame is 0.6 px wider than the 200 px picture, enough for the size warning, although the
    // warning prints it truncated as 200x100. The next test uses 0.4 px and expects no warning.
    Layer shot = imageLayer("Screenshot", "a1", 200.6, 100);
    // The address in the name has to be masked in the reply. The masked name has 16 characters and
    // is cut to 14 plus an ellipsis; \"Mail\" with the same mask, 13 characters in the redaction
    // test, is printed whole.
    Layer copy = imageLayer("Copy of ops@corvane.dev", "a1", 200, 100);
    // No payload is written for a2, so this layer must be reported as inconclusive instead of
    // being counted among the scanned ones without findings.
    Layer empty = imageLayer("Missing", "a2", 10, 10);
    // The stored crop measures y from the bottom edge, while the reply measures from the top: in a
    // picture 100 px high, y 20 and height 50 become 100 - 20 - 50 = 30, printed as 10,30 100x50.
    std::get<ImageContent>(shot.content).crop = CropRect{10, 20, 100, 50};
    write({shot, copy, empty}, {{"a1", png(200, 100)}});
    detector->answer.textRead = true;
    // Coordinates are printed truncated, 12.9 as 12 and 150.7 as 150, and the confidence 0.934
    // with two decimals. The face has no preview text, so its line carries no quotes.
    detector->answer.findings = {{SensitiveKind::email, {12.9, 30.2, 150.7, 22}, "\u2022\u2022\u2022\u2022.com", 0.934f},
                                 {SensitiveKind::face, {10, 20, 64, 64}, std::nullopt, 0.88f}};
    const std::string layers = "layers \"Screenshot\" " + shot.id + ", \"Copy of \u2022\u2022\u2022\u2022.d\u2026\" " + copy.id;
    EXPECT_EQ(call("detect_sensitive_data", Json::object()),
              "Scanned 3 image layers (~1 MP total). Pass layer_id to scan just one.\n\n"
              "email (0.93) \"\u2022\u2022\u2022\u2022.com\" @ 12,30 150x22 — " + layers + "\n"
              "face (0.88) @ 10,20 64x64 — " + layers + "\n"
              "Scan was INCONCLUSIVE for 1 of 3 image layers — layer \"Missing\" " + empty.id +
              " (no pixel payload in the document — not scanned). This is NOT the same as \"clean\": nothing there was "
              "confirmed safe. Look at it yourself before you publish.\n"
              "WARNING: layer \"Screenshot\" " + shot.id + "'s CANVAS FRAME is 200x100 but its actual PIXEL SIZE is 200x100 px "
              "— the coordinates above are PIXEL coordinates, not the frame get_document prints as frame=().\n"
              "NOTE: " + layers + " has a crop (10,30 100x50, top-left origin) — coordinates above are measured against the "
              "FULL, UNCROPPED asset pixels, not the cropped view that actually renders.\n\n"
              "Coordinates are IMAGE PIXELS, TOP-LEFT origin, y down, printed as x,y WxH — the exact convention "
              "redact_layer's `regions` argument expects, so a finding rectangle can be passed straight through to paint "
              "over what you confirm (or auto: true with the same kinds). Previews above are masked on purpose — never the "
              "whole value.");
    EXPECT_EQ(detector->calls, 1);  // two layers, one asset, one scan
}

TEST_F(SensitiveTools, DetectCleanUnreadableAndRefusals) {
    // A frame 0.4 px off its pixels is the same size: no WARNING.
    Layer shot = imageLayer("Shot", "a1", 200.4, 99.6);
    Layer text;
    text.id = makeUuid();
    text.name = "Title";
    text.content = TextContent{};
    write({shot, text}, {{"a1", png(200, 100)}});
    detector->answer.textRead = true;
    // The same closing as in the test above but without the sentence on masked previews, since
    // these scans show none.
    const std::string closing =
        "\n\nCoordinates are IMAGE PIXELS, TOP-LEFT origin, y down, printed as x,y WxH — the exact convention redact_layer's "
        "`regions` argument expects, so a finding rectangle can be passed straight through to paint over what you confirm "
        "(or auto: true with the same kinds).";
    // The id is passed in lower case to show that layers are found regardless of the case of their
    // id.
    EXPECT_EQ(call("detect_sensitive_data", {{"layer_id", lowercased(shot.id)}}),
              "Scanned 1 image layer (~1 MP total).\n\nNo sensitive content found in 1 image layer. Detection is a heuristic, "
              "not a guarantee — take a look yourself before you publish it." + closing);
    // From here the detector throws. The tool must turn that into an inconclusive result for the
    // layer; neither an error nor the \"No sensitive content\" text would be right.
    detector->fail = true;
    EXPECT_EQ(call("detect_sensitive_data", Json::object()),
              "Scanned 1 image layer (~1 MP total).\n\nScan was INCONCLUSIVE for 1 of 1 image layer — layer \"Shot\" " + shot.id +
                  " (Vision could not read any text there). This is NOT the same as \"clean\": nothing there was confirmed "
                  "safe. Look at it yourself before you publish." + closing);
    EXPECT_EQ(refusal("detect_sensitive_data", {{"layer_id", text.id}}),
              "layer " + text.id + " is not an image layer — text and shape layers have no pixels to scan.");
    EXPECT_EQ(refusal("detect_sensitive_data", {{"kinds", {"passport"}}}),
              "unknown kind \"passport\". Valid: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face");
    // An empty list is refused, not read as a request for all kinds: a scan that looks for nothing
    // would report no findings.
    EXPECT_EQ(refusal("detect_sensitive_data", {{"kinds", Json::array()}}),
              "kinds is empty — nothing would be scanned, and an empty result would look clean. Omit kinds to look for all "
              "nine, or name at least one of: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face");
    // Overwrites the bundle with a document that has just the text layer; the same registry picks
    // up the new content on the next call.
    write({text}, {});
    EXPECT_EQ(refusal("detect_sensitive_data", {{"kinds", {"email"}}}),
              "\"doc\" has no image layers to scan — detect_sensitive_data only looks at image layer pixels; there is nothing "
              "here for it to check.");
}

TEST_F(SensitiveTools, OverBudgetHeaderIsNeitherDecodedNorScanned) {
    Layer big = imageLayer("Huge", "a1", 20000, 15001);
    // 20000 x 15001 is 300,020,000 pixels, just over the budget though it still prints as ~300 MP.
    // There is no pixel data behind the header, so the size has to come from the header alone.
    write({big}, {{"a1", pngHeaderOnly(20000, 15001)}});
    const std::string scan = call("detect_sensitive_data", Json::object());
    EXPECT_NE(scan.find("Scanned 1 image layer (~300 MP total)."), std::string::npos) << scan;
    EXPECT_NE(scan.find("(~300 MP, over the 300 MP scan budget — not scanned)"), std::string::npos) << scan;
    const std::string budget = "this layer's pixels are ~300 MP — over the 300 MP redaction budget; downscale the source image first";
    // The region leaves out x and y, which is allowed. It would lie inside the picture, so the
    // budget is the sole reason to refuse.
    EXPECT_EQ(refusal("redact_layer", {{"layer_id", big.id}, {"regions", {{{"width", 5}, {"height", 5}}}}}), budget);
    EXPECT_EQ(refusal("redact_layer", {{"layer_id", big.id}, {"auto", true}}), budget);
    // Covers the scan and both redactions above: the budget check has to come before the detector,
    // for auto as well.
    EXPECT_EQ(detector->calls, 0);
}

TEST_F(SensitiveTools, RedactPaintsStoresAndReports) {
    Layer shot = imageLayer("Shot", "a1", 100, 50);
    Layer copy = imageLayer("Mail ops@corvane.dev", "a1", 100, 50);
    write({shot, copy}, {{"a1", png(100, 50)}});
    // Two emails and a face, all inside the 100x50 picture. Together with the explicit region at
    // 1,1 they make the 4 painted regions; the one at x 500 lies outside and is counted in the
    // warning instead.
    detector->answer.findings = {{SensitiveKind::email, {40, 10, 20, 10}, "x", 0.9f},
                                 {SensitiveKind::face, {0, 30, 10, 10}, std::nullopt, 0.9f},
                                 {SensitiveKind::email, {60, 30, 20, 10}, "y", 0.9f}};
    // Strength is truncated, so 6.8 is reported as pixelate 6. Explicit regions and detected ones
    // are painted in the same call.
    const std::string reply = call("redact_layer", {{"layer_id", shot.id},
                                                    {"auto", true},
                                                    {"style", "pixelate"},
                                                    {"strength", 6.8},
                                                    {"regions", {{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}},
                                                                 {{"x", 500}, {"y", 1}, {"width", 5}, {"height", 5}}}}});
    // The second layer shares the asset and so loses its pixels too, which the reply must say,
    // with the address in that layer's name masked. Pixelating also brings the advice to use solid
    // for text.
    EXPECT_EQ(reply,
              "Redacted 4 regions on \"Shot\" (pixelate 6).\n"
              "Auto-detected: 1x face, 2x email.\n"
              "WARNING: 1 region(s) fell outside the image and were NOT painted — if one of those was meant to cover a secret, "
              "that secret is STILL VISIBLE in the saved document. Regions are image pixels, top-left origin, not canvas "
              "coordinates.\n"
              "NOTE: 1 other layer(s) share this exact asset (duplicate_layer copies share pixels) and were REDACTED TOO, "
              "whether you meant to touch them or not: \"Mail \u2022\u2022\u2022\u2022.dev\".\n"
              "The original pixels are gone from the saved document — this cannot be undone.\n"
              "WARNING: blurred and pixelated TEXT is statistically recoverable — the character alphabet is small enough to "
              "search. Use style: \"solid\" for keys, card numbers, IBANs and addresses; blur/pixelate are fine for faces or "
              "general obscuring, not for text you need gone for good.");
    ProjectBundleIO::Contents after = ProjectBundleIO::read(bundle());
    // A reference into after, which therefore has to outlive the checks below.
    const std::string& payload = after.assetPayloads.at("a1");
    // The fixture recorded 1 for the size and the file size, so these values can only come from
    // the tool measuring the picture it stored.
    EXPECT_EQ(after.project.assets[0].size.width, 100);
    EXPECT_EQ(after.project.assets[0].fileSize, static_cast<std::int64_t>(payload.size()));
}

// The tools that rewrite an asset change only the pixels they paint: the
// rest of the stored picture equals the source as an 8-bit reader sees it,
// for a 16-bit source (rounded, not cut to its high bytes) and an 8-bit one.
TEST_F(SensitiveTools, RewritingToolsLeaveEveryPixelOutsideWhatTheyPaintAlone) {
    const int w = 200, h = 100;
    // Neighbouring pixels of the noise differ widely, so a picture that was shifted, smoothed or
    // resampled on the way would not match. Alpha, the fourth byte of each pixel, is kept at 255.
    Bitmap noise(w, h);
    for (std::size_t i = 0; i < noise.pixels.size(); ++i)
        noise.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const auto eightBit = encodePng(noise, AlphaMode::straight);
    struct Source {
        const char* name;
        std::string png;
        // Gives the 8-bit value expected at x, y for colour channel c. The 8-bit case reads noise
        // by reference, so noise has to live as long as the list of sources.
        std::function<std::uint8_t(int, int, int)> expected;
    };
    const std::vector<Source> sources = {
        {"16-bit", test::sixteenBitPng(w, h, test::gradientSample),
         [](int x, int y, int c) { return test::asEightBits(test::gradientSample(x, y, c)); }},
        {"8-bit", std::string(eightBit->begin(), eightBit->end()), [&](int x, int y, int c) { return noise.at(x, y)[c]; }},
    };
    struct ToolCase {
        const char* tool;
        Json arguments;
        Rect changed;  // what the tool may touch, image pixels, top-left origin
    };
    // Each rectangle bounds what the arguments ask for. The brush stroke is a single point at
    // 50,50, and its rectangle reaches 10 px to each side of it; padding 0 keeps the fill to its
    // region.
    const std::vector<ToolCase> tools = {
        {"redact_layer", {{"regions", {{{"x", 20}, {"y", 30}, {"width", 40}, {"height", 20}}}}}, Rect::fromXYWH(20, 30, 40, 20)},
        {"clone_heal", {{"source", {150, 50}}, {"path", {{50, 50}}}, {"brush_size", 10}}, Rect::fromXYWH(40, 40, 20, 20)},
        {"inpaint_layer", {{"regions", {{{"x", 90}, {"y", 40}, {"width", 20}, {"height", 20}}}}, {"padding", 0}},
         Rect::fromXYWH(90, 40, 20, 20)},
    };
    for (const Source& source : sources)
        for (const ToolCase& t : tools) {
            SCOPED_TRACE(std::string(source.name) + " " + t.tool);
            Layer shot = imageLayer("Shot", "a1", w, h);
            // The document is written anew for each pair of source and tool, so no tool starts
            // from pixels another one has already changed.
            write({shot}, {{"a1", source.png}});
            // A copy, because the layer id is new in each round and must not be written into the
            // shared table.
            Json arguments = t.arguments;
            arguments["layer_id"] = shot.id;
            call(t.tool, arguments);
            // The result is looked up under the old asset id, so the tool has to replace the
            // payload in place.
            const std::string stored = ProjectBundleIO::read(bundle()).assetPayloads.at("a1");
            const DecodedImage after = decodeImage(std::vector<std::uint8_t>(stored.begin(), stored.end()));
            ASSERT_EQ(after.pixels.width, w);
            // A margin of a few pixels for the soft rim of a brush or a fill.
            const Rect near = Rect::fromXYWH(t.changed.minX - 6, t.changed.minY - 6, t.changed.width() + 12, t.changed.height() + 12);
            int outside = 0, differ = 0, inside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The right and lower edges are exclusive. For the redaction, x from 20 to 60
                    // grows by 6 on both sides, so columns 14 to 65 count as near and the rest as
                    // far.
                    const bool far = x < near.minX || x >= near.maxX || y < near.minY || y >= near.maxY;
                    // A pixel that lost its full opacity counts as changed even when its colours
                    // still match.
                    bool same = after.pixels.at(x, y)[3] == 255;
                    for (int c = 0; c < 3; ++c) same = same && after.pixels.at(x, y)[c] == source.expected(x, y, c);
                    // The comma joins both updates into one statement, which lets the else below
                    // belong to this if without braces. Near pixels are counted only when they
                    // changed.
                    if (far) ++outside, differ += same ? 0 : 1;
                    else if (!same) ++inside;
                }
            EXPECT_EQ(differ, 0) << "of " << outside << " pixels outside";
            // Without this check a tool that did nothing would pass, since it also leaves the
            // outside alone.
            EXPECT_GT(inside, 0) << "the tool painted nothing";
        }
}

// Each refused call must leave the stored document byte for byte as it was, including when
// detection fails halfway through a request that also has valid explicit regions.
TEST_F(SensitiveTools, RedactRefusalsLeaveTheDocumentAlone) {
    Layer shot = imageLayer("Shot", "a1", 100, 50);
    Layer text;
    text.id = makeUuid();
    text.name = "ops@corvane.dev";
    text.content = TextContent{};
    write({shot, text}, {{"a1", png(100, 50)}});
    // Manifest and picture are both kept, since a redaction could alter either one. The picture's
    // file name is the one write() gave the asset.
    const std::string before = test::readFile(bundle() / "manifest.json");
    const std::string payload = test::readFile(bundle() / "a1.png");
    const Json id = shot.id;
    struct Case {
        Json arguments;
        std::string message;
    };
    // The auto row finds nothing because the detector's answer is still empty. In the last row one
    // region starts at x 200 in a picture 100 px wide, and the other ends at y -45, above the top
    // edge; a single region inside would be enough for the call to go through.
    const std::vector<Case> cases = {
        {{{"layer_id", "nope"}}, "No layer nope in doc"},
        {{{"layer_id", text.id}},
         "layer " + text.id + " (\"\u2022\u2022\u2022\u2022.dev\") is not an image layer — text and shape layers have no pixels "
         "to redact. Edit the text with set_layer_props, or remove the layer with remove_layer."},
        {{{"layer_id", id}, {"kinds", {"email"}}, {"regions", {{{"width", 5}, {"height", 5}}}}},
         "kinds only applies with auto: true — pass auto: true to detect and filter by kind, or drop kinds if you're only "
         "supplying explicit regions."},
        {{{"layer_id", id}, {"auto", true}, {"kinds", {"passport"}}},
         "unknown kind \"passport\". Valid: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face"},
        {{{"layer_id", id}, {"auto", true}, {"kinds", Json::array()}},
         "kinds is empty — nothing would be scanned, and an empty result would look clean. Omit kinds to look for all nine, "
         "or name at least one of: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face"},
        {{{"layer_id", id}},
         "nothing to redact: pass regions ([{x,y,width,height}] in image pixels, top-left origin), or auto: true to detect "
         "sensitive content automatically. Run detect_sensitive_data first if you want to see what would be found before "
         "painting over it."},
        {{{"layer_id", id}, {"auto", true}},
         "auto-detection found nothing to redact, and no explicit regions were given — nothing was painted. Run "
         "detect_sensitive_data to see the raw scan, or pass regions directly if you know where the secret is."},
        {{{"layer_id", id}, {"regions", {{{"x", 200}, {"width", 5}, {"height", 5}}, {{"y", -50}, {"width", 5}, {"height", 5}}}}},
         "all 2 region(s) fell outside the 100x50 px image — nothing was painted. Regions are IMAGE PIXELS with a TOP-LEFT "
         "origin (y down) measured against the layer's OWN pixel size, not the layer's frame on the canvas — that is the most "
         "common way to get this wrong."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal("redact_layer", c.arguments), c.message) << c.arguments.dump();
    // Set after the table, whose rows need a detector that answers. The explicit region alone
    // would be valid, but the call is refused as a whole, so nobody takes a half-finished
    // redaction for a complete one.
    detector->fail = true;
    const std::string failed = refusal("redact_layer", {{"layer_id", id}, {"auto", true}, {"regions", {{{"width", 5}, {"height", 5}}}}});
    // Finding the text at position 0 means the message starts with it. The reason in brackets is
    // the detector's own wording and is not compared.
    EXPECT_EQ(failed.rfind("auto-detection failed (", 0), 0u) << failed;
    EXPECT_NE(failed.find(") — nothing was painted, the document is UNCHANGED, and the 1 explicit region(s) you also passed"),
              std::string::npos);
    // Compared once after all the refusals, so a write by any of them shows up here, though not
    // which one made it.
    EXPECT_EQ(test::readFile(bundle() / "manifest.json"), before);
    EXPECT_EQ(test::readFile(bundle() / "a1.png"), payload);
}

} // namespace
} // namespace corvane
