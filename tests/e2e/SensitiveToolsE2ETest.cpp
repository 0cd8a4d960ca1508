// detect_sensitive_data and redact_layer through the built server, on a
// screenshot with planted secrets drawn by the text engine and read by the
// real text recogniser.
#include "ServerFixture.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "sensitive/SensitiveTestImages.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Four U+2022 characters, the mask the scan is expected to print before the tail of a value, as in
// the expected previews ending in ".com" and "4242".
const std::string kBullets = "\u2022\u2022\u2022\u2022";

// Blank lines inside the text are kept as empty strings, but a final newline adds no entry:
// "a\n\nb\n" gives "a", "", "b". The tests index into the result, so both properties matter to
// them.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Width and height set only the layer's transform, not the pixel size of the asset. Two layers may
// therefore show one asset at different sizes, as `shot` and `copy` do.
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

// A PNG whose header claims width x height, with no pixel data behind it.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](std::string& s, std::uint32_t v) {
        // Most significant byte first, as PNG requires: 20000 is 0x4E20 and becomes 00 00 4E 20.
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    // The length counts the data alone, while the CRC covers type and data. IEND thus has length 0
    // but still carries a CRC over its four type letters.
    auto chunk = [&](const std::string& type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    // Bit depth 8, colour type 6 (RGBA), then zero for compression, filter and interlace. The
    // explicit length 5 is needed because the literal holds NUL bytes and would otherwise end
    // after the second byte.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IEND", "");
    return out;
}

struct Box {
    int x, y, w, h;
};

// The rectangles of the finding lines ("... @ x,y WxH — ...").
std::vector<Box> findingBoxes(const std::string& reply) {
    std::vector<Box> out;
    // Moving on by 3 steps past the marker just examined, so a reply with several findings yields
    // its boxes in reply order.
    for (std::size_t at = reply.find(" @ "); at != std::string::npos; at = reply.find(" @ ", at + 3)) {
        Box box{};
        char tail = 0;
        // The fifth conversion proves that the height was read and that a blank follows it. A " @
        // " in other text, with no rectangle behind it, fails to fill all five and is skipped.
        if (std::sscanf(reply.c_str() + at, " @ %d,%d %dx%d%c", &box.x, &box.y, &box.w, &box.h, &tail) == 5 && tail == ' ')
            out.push_back(box);
    }
    return out;
}

// Checks each pixel of the part of the box that lies in the image, and wants opaque black. {800,
// 250, 60, 30} on a 900x300 image covers x 800 to 859 and y 250 to 279. A box wholly outside has
// no pixel to check and gives true, so pass boxes that touch the image.
bool blackInside(const DecodedImage& image, const Box& box) {
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, image.pixels.height); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, image.pixels.width); ++x) {
            const std::uint8_t* p = image.pixels.at(x, y);
            if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 255) return false;
        }
    return true;
}

class SensitiveToolsE2E : public test::ServerFixture {
protected:
    // Both layers name asset "a1", so painting the pixels of one must show in the other. The
    // redaction test relies on this for its note about "Shot copy".
    Layer shot = imageLayer("Screenshot", "a1", 900, 300);
    Layer copy = imageLayer("Shot copy", "a1", 450, 150);

    // Builds one asset record per payload, with the map key as asset id. This overload hides the
    // one in ServerFixture, hence the qualified call at the end.
    void writeDocument(const std::string& name, LayerList layers, std::map<std::string, std::string> payloads) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 900;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        for (const auto& [id, bytes] : payloads) {
            AssetReference a;
            a.id = id;
            a.filename = id + ".png";
            a.originalName = "shot.png";
            // Neither 1x1 nor the byte count of 1 describes the payload. The redaction test later
            // expects 900x300 and the real byte count here, which shows that the server rewrote
            // the record.
            a.size = {1, 1};
            a.fileSize = 1;
            contents.project.assets.push_back(a);
        }
        // Moved only after the loop, which still reads the ids from `payloads`.
        contents.assetPayloads = std::move(payloads);
        ServerFixture::writeDocument(name, contents);
    }
    void writeScreenshot() {
        // Text, x and y of each line. The third line holds no secret, so the scan must list two
        // findings, not three.
        std::vector<test::DrawnLine> drawn{
            {"Contact: jane.doe@example.com", 40, 40}, {"Card 4242 4242 4242 4242", 40, 160}, {"Meeting notes for Tuesday", 40, 240}};
        auto png = encodePng(test::drawTextPicture(900, 300, drawn, 32), AlphaMode::straight);
        writeDocument("shot", {shot, copy}, {{"a1", std::string(png->begin(), png->end())}});
    }
    // Reads the bundle from disk again, so it shows what the server saved and not what it replied.
    // `contents` owns the bytes that the decoder is given and has to outlive that call.
    DecodedImage storedPixels(const std::string& name) const {
        ProjectBundleIO::Contents contents = readDocument(name);
        const std::string& bytes = contents.assetPayloads.at("a1");
        return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
};

TEST_F(SensitiveToolsE2E, ScanListsPlantedSecretsMaskedWithRectangles) {
    writeScreenshot();
    const std::string reply = ok("detect_sensitive_data", {{"document", "shot"}, {"layer_id", shot.id}});
    std::vector<std::string> got = lines(reply);
    // Summary, blank line, two findings, blank line, closing note: six lines. The fatal check
    // guards the indexing below.
    ASSERT_EQ(got.size(), 6u) << reply;
    // 900x300 is 0.27 MP, yet 1 is expected, while the last test expects 300 for 300.02 MP. Plain
    // rounding would fail here and rounding up would fail there.
    EXPECT_EQ(got[0], "Scanned 1 image layer (~1 MP total).");
    EXPECT_EQ(got[1], "");
    EXPECT_THAT(got[2], StartsWith("email ("));
    EXPECT_THAT(got[2], HasSubstr(") \"" + kBullets + ".com\" @ "));
    EXPECT_THAT(got[2], testing::EndsWith(" — layer \"Screenshot\" " + shot.id));
    EXPECT_THAT(got[3], StartsWith("creditCard ("));
    EXPECT_THAT(got[3], HasSubstr(") \"" + kBullets + "4242\" @ "));
    EXPECT_EQ(got[4], "");
    EXPECT_THAT(got[5], StartsWith("Coordinates are IMAGE PIXELS, TOP-LEFT origin"));
    EXPECT_THAT(got[5], testing::EndsWith(" Previews above are masked on purpose — never the whole value."));
    // The rectangles hold the drawn lines (32 px text from y 40 and y 160).
    std::vector<Box> boxes = findingBoxes(reply);
    ASSERT_EQ(boxes.size(), 2u);
    // The bounds are one-sided: a box may be larger than the text, but it must cover rows 45 to 69
    // for the first line and 165 to 189 for the second.
    EXPECT_LE(boxes[0].y, 45);
    EXPECT_GE(boxes[0].y + boxes[0].h, 70);
    EXPECT_LE(boxes[1].y, 165);
    EXPECT_GE(boxes[1].y + boxes[1].h, 190);
    EXPECT_EQ(reply.find("jane.doe"), std::string::npos);
    // Searches for two adjacent groups, because the masked preview itself rightly contains a
    // single "4242".
    EXPECT_EQ(reply.find("4242 4242"), std::string::npos);
}

TEST_F(SensitiveToolsE2E, RedactExplicitThenAutoPaintsForGood) {
    writeScreenshot();
    // Both regions outside: refused, and nothing on disk changes.
    const std::string outside = refused(
        "redact_layer", "shot",
        {{"document", "shot"},
         {"layer_id", shot.id},
         {"regions", {{{"x", 950}, {"width", 10}, {"height", 10}}, {{"y", 400}, {"width", 5}, {"height", 5}}}}});
    EXPECT_THAT(outside, StartsWith("all 2 region(s) fell outside the 900x300 px image — nothing was painted."));

    // The id is sent in lower case and the call must find the layer all the same.
    const std::string manual = ok("redact_layer", {{"document", "shot"},
                                                   {"layer_id", lowercased(shot.id)},
                                                   {"regions", {{{"x", 800}, {"y", 250}, {"width", 60}, {"height", 30}}}}});
    EXPECT_EQ(lines(manual), (std::vector<std::string>{
                                 "Redacted 1 region on \"Screenshot\" (solid #000000).",
                                 "NOTE: 1 other layer(s) share this exact asset (duplicate_layer copies share pixels) and were "
                                 "REDACTED TOO, whether you meant to touch them or not: \"Shot copy\".",
                                 "The original pixels are gone from the saved document — this cannot be undone.",
                             }));
    EXPECT_TRUE(blackInside(storedPixels("shot"), {800, 250, 60, 30}));
    ProjectBundleIO::Contents stored = ProjectBundleIO::read(bundle("shot"));
    EXPECT_EQ(stored.project.assets[0].size.width, 900);
    EXPECT_EQ(stored.project.assets[0].size.height, 300);
    EXPECT_EQ(stored.project.assets[0].fileSize, static_cast<std::int64_t>(stored.assetPayloads.at("a1").size()));

    const std::string scan = ok("detect_sensitive_data", {{"document", "shot"}, {"layer_id", shot.id}});
    // The manual region starts at y 250, below both secrets, so both must still be found. The
    // boxes are kept from this scan because the pixels they point at are about to be painted over.
    std::vector<Box> boxes = findingBoxes(scan);
    ASSERT_EQ(boxes.size(), 2u) << scan;
    const std::string automatic = ok("redact_layer", {{"document", "shot"}, {"layer_id", shot.id}, {"auto", true}});
    std::vector<std::string> got = lines(automatic);
    // Only a minimum, since more lines, such as the note on shared assets, may follow the two
    // checked here.
    ASSERT_GE(got.size(), 2u) << automatic;
    EXPECT_EQ(got[0], "Redacted 2 regions on \"Screenshot\" (solid #000000).");
    // Here creditCard stands before email, although the scan lists the email first.
    EXPECT_EQ(got[1], "Auto-detected: 1x creditCard, 1x email.");
    const DecodedImage painted = storedPixels("shot");
    for (const Box& box : boxes) EXPECT_TRUE(blackInside(painted, box));

    // A second scan finds none of them.
    const std::string rescan = ok("detect_sensitive_data", {{"document", "shot"}, {"layer_id", shot.id}});
    EXPECT_TRUE(findingBoxes(rescan).empty()) << rescan;
    EXPECT_THAT(rescan, HasSubstr("No sensitive content found in 1 image layer."));
}

TEST_F(SensitiveToolsE2E, OverBudgetHeaderIsReportedNotScanned) {
    // 20000 x 15001 is 300,020,000 pixels, just over the 300 MP budget; a height of 15000 would
    // meet it exactly. Rounded, it still reads "~300 MP" in the messages.
    Layer huge = imageLayer("Huge", "a1", 20000, 15001);
    // There is no pixel data to decode, so the expected messages can come only from the size in
    // the header.
    writeDocument("huge", {huge}, {{"a1", pngHeaderOnly(20000, 15001)}});
    // Without a layer_id the scan covers the document's image layers.
    const std::string scan = ok("detect_sensitive_data", {{"document", "huge"}});
    EXPECT_THAT(scan, StartsWith("Scanned 1 image layer (~300 MP total).\n\n"));
    EXPECT_THAT(scan, HasSubstr("layer \"Huge\" " + huge.id + " (~300 MP, over the 300 MP scan budget — not scanned)"));
    EXPECT_EQ(refused("redact_layer", "huge", {{"document", "huge"}, {"layer_id", huge.id}, {"auto", true}}),
              "this layer's pixels are ~300 MP — over the 300 MP redaction budget; downscale the source image first");
}

} // namespace
} // namespace corvane
