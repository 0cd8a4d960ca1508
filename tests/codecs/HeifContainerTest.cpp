/*
 * Builds one-item HEIF files byte by byte from nested boxes, bends one declared size, offset or
 * count at a time, and expects heifContainerProblem() to name the reason. The same bytes then go
 * to probeImage() and decodeImage(), which must refuse them too. Sound containers, a grid fixture
 * and a freshly encoded picture guard the other side: the checks must not reject real files.
 */
#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ColorProfiles.hpp"
#include "codecs/HeifContainer.hpp"
#include "codecs/HeifEncoder.hpp"
#include "codecs/ImageDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using codec::heifContainerProblem;

// Writes the low `size` bytes of value, highest first, as HEIF stores its numbers. Higher bytes
// are dropped silently, so the caller must choose a width that fits.
void put(Bytes& out, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes fourcc(const char* t) { return Bytes(t, t + 4); }

// A box whose size field says `declared` bytes more than it holds.
Bytes box(const char* type, const Bytes& payload, std::int64_t declared = 0) {
    Bytes out;
    // The size covers the 8 bytes of size field and type as well as the payload. The sum is signed
    // so that `declared` could also make a box claim less than it holds.
    put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.size()) + 8 + declared), 4);
    return out + fourcc(type) + payload;
}

Bytes fullBox(const char* type, int version, const Bytes& payload) {
    Bytes head;
    // The version takes the top byte and leaves the 24 flag bits below it zero.
    put(head, static_cast<std::uint64_t>(version) << 24, 4);
    return box(type, head + payload);
}

// Takes pairs of a value and its width in bytes: {{1, 2}, {0, 4}} writes 00 01 00 00 00 00.
Bytes fields(std::initializer_list<std::pair<std::uint64_t, int>> values) {
    Bytes out;
    for (auto [value, size] : values) put(out, value, size);
    return out;
}

// A one-item HEIF container: item 1, an 'hvc1' picture of 64 x 48, whose
// data is one extent. `method` 0 places the extent in 'mdat' (offsets from
// the start of the file), 1 in 'idat'.
struct Layout {
    int method = 0;
    std::uint64_t offset = 0;   // 0: where the data really is
    std::uint64_t length = 16;  // bytes the extent declares
    std::int64_t mdatExtra = 0; // added to the mdat box's size field
    int itemEntries = 1;        // the item list's declared count
    int itemCount = 1;          // the item locations' declared count
};

Bytes container(const Layout& l) {
    // Filler, not a coded picture. These containers can pass the structure check, but their item
    // is not meant to be decoded.
    const Bytes data(16, 0xab);
    const Bytes ftyp = box("ftyp", fourcc("heic") + fields({{0, 4}}) + fourcc("mif1") + fourcc("heic"));
    const Bytes hdlr = fullBox("hdlr", 0, fields({{0, 4}}) + fourcc("pict") + fields({{0, 4}, {0, 4}, {0, 4}, {0, 1}}));
    const Bytes pitm = fullBox("pitm", 0, fields({{1, 2}}));
    const Bytes infe = fullBox("infe", 2, fields({{1, 2}, {0, 2}}) + fourcc("hvc1") + Bytes{0});
    const Bytes iinf = fullBox("iinf", 0, fields({{static_cast<std::uint64_t>(l.itemEntries), 2}}) + infe);
    const Bytes ispe = fullBox("ispe", 0, fields({{64, 4}, {48, 4}}));
    // One entry, for item 1, with one property. In 0x81 the high bit marks the property as
    // essential and the low bits are its index, counted from 1: the 'ispe' box, alone in 'ipco'.
    const Bytes ipma = fullBox("ipma", 0, fields({{1, 4}, {1, 2}, {1, 1}, {0x81, 1}}));
    const Bytes iprp = box("iprp", box("ipco", ispe) + ipma);
    const Bytes idat = l.method == 1 ? box("idat", data) : Bytes{};
    // Called twice, because the location written inside 'meta' depends on the size of 'meta'
    // itself. The offset field is 4 bytes wide whatever its value, so meta(0) has the final
    // length.
    auto meta = [&](std::uint64_t offset) {
        // Version 1 locations: 4-byte offsets and lengths, no base offset.
        const Bytes iloc = fullBox("iloc", 1,
                                   fields({{0x44, 1}, {0x00, 1}, {static_cast<std::uint64_t>(l.itemCount), 2}, {1, 2},
                                           {static_cast<std::uint64_t>(l.method), 2}, {0, 2}, {1, 2}, {offset, 4},
                                           {l.length, 4}}));
        return fullBox("meta", 0, hdlr + pitm + iloc + iinf + iprp + idat);
    };
    // The last 8 bytes are the header of 'mdat'; its payload starts right after them.
    const std::size_t dataStart = ftyp.size() + meta(0).size() + 8;
    // For 'idat' an offset of 0 is already right, since it counts from the start of that box's
    // data.
    const std::uint64_t offset = l.offset ? l.offset : (l.method == 0 ? dataStart : 0);
    return ftyp + meta(offset) + box("mdat", data, l.mdatExtra);
}

Bytes fixture(const std::string& relative) {
    const std::string text = test::readFile(std::string(CORVANE_SOURCE_DIR) + "/" + relative);
    return Bytes(text.begin(), text.end());
}

TEST(HeifContainer, SoundStructuresPass) {
    EXPECT_EQ(heifContainerProblem(container({})), std::nullopt);
    EXPECT_EQ(heifContainerProblem(container({.method = 1})), std::nullopt);
    // An extent of length 0 runs to the end of the file.
    EXPECT_EQ(heifContainerProblem(container({.length = 0})), std::nullopt);
    // A grid of tiles, its canvas the size of the item.
    EXPECT_EQ(heifContainerProblem(fixture("tests/fuzz/corpus/decode_heif/gradient.heic")), std::nullopt);
}

TEST(HeifContainer, ImpossibleDeclarationsAreRefused) {
    Bytes largeSize = container({});
    // The mdat box, rewritten to a 64-bit size field that says 4 GB.
    const std::size_t mdat = largeSize.size() - 24;
    ASSERT_EQ(std::string(largeSize.begin() + static_cast<long>(mdat) + 4, largeSize.begin() + static_cast<long>(mdat) + 8), "mdat");
    largeSize.insert(largeSize.begin() + static_cast<long>(mdat) + 8, 8, 0);
    // A 32-bit size of 1 means that a 64-bit size follows the type, which is why eight zero bytes
    // were inserted there. Byte 11 is the fourth of those eight, with four more below it, so a 1
    // there is worth 2^32.
    largeSize[mdat + 3] = 1;
    largeSize[mdat + 11] = 1;  // 2^32 bytes

    Bytes tinyBox = container({});
    // A box cannot be smaller than its 8-byte header, and a reader that advances by a size below
    // that would walk out of step.
    tinyBox.insert(tinyBox.end(), {0, 0, 0, 4, 'f', 'r', 'e', 'e'});

    Bytes cutHeader = container({});
    // Six bytes remain where a header needs eight.
    cutHeader.insert(cutHeader.end(), {0, 0, 0, 9, 'f', 'r'});

    // One value is bent per built file. With 4000 extra bytes 'mdat' declares 4024 instead of 24;
    // a length of 17 is one byte more than 'idat' holds; an offset of 1 << 20 lies far beyond a
    // file of a few hundred bytes.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;  // a word the reason must hold
    } cases[] = {
        {"a box that declares more bytes than the file has", container({.mdatExtra = 4000}), "'mdat'"},
        {"a 64-bit box size past the file", largeSize, "'mdat'"},
        {"a box smaller than its own header", tinyBox, "header"},
        {"a box header cut off at the end", cutHeader, "cut off"},
        {"an item extent that runs past the end of the file", container({.length = 4096}), "past the end of the file"},
        {"an item extent that starts past the end of the file", container({.offset = 1u << 20}), "starts past"},
        {"an item extent past the end of 'idat'", container({.method = 1, .length = 17}), "'idat'"},
        {"more item entries declared than present", container({.itemEntries = 40000}), "40000"},
        {"more item locations declared than the box holds", container({.itemCount = 3}), "cut off"},
        {"a grid whose canvas is larger than the item (found by fuzzing)",
         fixture("tests/fuzz/regressions/decode_heif/grid-canvas-larger-than-its-size.heic"), "grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = heifContainerProblem(c.bytes);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        // Callers of the decoder see the general message only; the detailed reason comes from
        // heifContainerProblem() alone.
        EXPECT_FALSE(probeImage(c.bytes));
        try {
            decodeImage(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const McpToolError& e) {
            EXPECT_STREQ(e.what(), "Not a readable image");
        }
    }
}

TEST(HeifContainer, EncodedPicturesStillDecode) {
    Bitmap pixels(40, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = pixels.at(x, y);
            p[0] = x < 20 ? 240 : 20;
            p[2] = 120;
            p[3] = 255;
        }
    const RasterImage raster(pixels, ColorProfileType::sRGB, true);
    const std::string encoded = encodeHeic(raster.view(), {});
    const Bytes bytes(encoded.begin(), encoded.end());
    EXPECT_EQ(heifContainerProblem(bytes), std::nullopt);
    const DecodedImage decoded = decodeImage(bytes);
    EXPECT_EQ(decoded.pixels.width, 40);
    EXPECT_EQ(decoded.pixels.height, 24);
    // The sample lies well inside the left part, away from the colour edge at x = 20. The wide
    // tolerance allows for lossy coding.
    EXPECT_NEAR(decoded.pixels.at(5, 5)[0], 240, 30);

    const DecodedImage grid = decodeImage(fixture("tests/fuzz/corpus/decode_heif/gradient.heic"));
    EXPECT_EQ(grid.pixels.width, 4);
    EXPECT_EQ(grid.pixels.height, 3);
}

} // namespace
} // namespace corvane
