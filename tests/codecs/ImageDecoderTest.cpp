/*
 * Makes its own JPEG, PNG and BMP bytes, or has system tools convert a PNG, and checks what
 * probeImage(), decodeImage() and tryDecodeImage() make of them. Probing reports the header as
 * stored, while decoding also turns the picture upright and may shrink it. Failures come in two
 * forms, an McpToolError from decodeImage() and an empty result from tryDecodeImage(), and both
 * are checked. The PNG builders write chunks by hand, so that headers and row data can be wrong in
 * one chosen place.
 */
#include "SixteenBitPng.hpp"
#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "codecs/CodecSupport.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Stored pixels w x h: the left half red, the right half blue.
Bitmap halves(int w = 16, int h = 8) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = x < w / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 255;
        }
    return b;
}

// A minimal EXIF block (little-endian TIFF) holding only the orientation.
Bytes exifWithOrientation(int orientation) {
    // After the "Exif" prefix comes a TIFF header whose directory starts at offset 8. It has one
    // entry: tag 0x0112, type 3 (a 16-bit number), count 1, and the value in the first bytes of a
    // 4-byte field. The last four zeros say that no further directory follows.
    Bytes e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
               static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    return e;
}

Bytes encodeJpeg(const Bitmap& b, const Bytes& exif) {
    jpeg_compress_struct c{};
    // The compressor keeps a pointer to err, so err must live until jpeg_destroy_compress(). The
    // standard handler ends the process on a fatal error, which is acceptable for a test helper.
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(b.width);
    c.image_height = static_cast<JDIMENSION>(b.height);
    c.input_components = 4;
    // An input layout of libjpeg-turbo that takes the bitmap's four-byte pixels as they are; JPEG
    // does not store the alpha. It must be set before jpeg_set_defaults(), which derives its
    // settings from it.
    c.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Markers have to be written between jpeg_start_compress() and the first scanline. EXIF lives
    // in APP1.
    if (!exif.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    while (c.next_scanline < c.image_height) {
        // JSAMPROW is not const, but the compressor only reads the rows. The library advances
        // next_scanline itself, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(b.row(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // Buffer and size are final only after jpeg_finish_compress(). The library allocated the
    // memory with malloc and jpeg_destroy_compress() does not release it, so it is copied here and
    // freed below.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// Loose limits on purpose: JPEG shifts pure colours a little, and green is not looked at.
bool isRed(const std::uint8_t* p) { return p[0] > 200 && p[2] < 60; }
bool isBlue(const std::uint8_t* p) { return p[2] > 200 && p[0] < 60; }

TEST(ImageDecoderTest, ExifOrientationSixAndEightDecodeUpright) {
    // 6: the stored left edge is the top of the picture; 8: it is the bottom.
    struct Case {
        int orientation;
        bool redOnTop;
    } cases[] = {{6, true}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        Bytes jpeg = encodeJpeg(halves(), exifWithOrientation(c.orientation));
        auto info = probeImage(jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->orientation, c.orientation);
        // Probing gives the stored width of 16, while the decoded picture below is 8 wide, because
        // orientations 6 and 8 swap the sides.
        EXPECT_EQ(info->width, 16);
        DecodedImage d = decodeImage(jpeg);
        ASSERT_EQ(d.pixels.width, 8);
        ASSERT_EQ(d.pixels.height, 16);
        EXPECT_EQ(isRed(d.pixels.at(4, 2)), c.redOnTop);
        EXPECT_EQ(isBlue(d.pixels.at(4, 13)), c.redOnTop);
        EXPECT_EQ(isBlue(d.pixels.at(4, 2)), !c.redOnTop);
        // The image source is upright too: its top rows (high y) hold the top of the picture.
        auto image = imageFromEncodedData(jpeg);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->extent(), Rect::fromXYWH(0, 0, 8, 16));
        // The image core counts y upwards, so y from 8 to 16 is the upper half of a picture 16
        // high.
        Bitmap top = RenderContext().render(crop(*image, Rect::fromXYWH(0, 8, 8, 8)), {0, 8, 8, 8});
        EXPECT_EQ(isRed(top.at(4, 3)), c.redOnTop);
    }
}

TEST(ImageDecoderTest, JpegDecodesReducedInEighthsOfItsSize) {
    const Bytes jpeg = encodeJpeg(halves(64, 32), {});
    const ImageCodec* codec = codecFor(jpeg);
    ASSERT_TRUE(codec);
    // The scale is rounded up to the next eighth, so the result is never smaller than asked: 0.3 *
    // 8 = 2.4 becomes 3/8, or 24 x 12 out of 64 x 32, while 0.25 is exactly 2/8. It stays between
    // 1/8 and 1, so 0.01 gives 0.125 and 2 gives 1. NaN decodes at full size.
    struct Case {
        double scale;
        double reduced;
        int width, height;
    } cases[] = {{1, 1, 64, 32}, {0.5, 0.5, 32, 16}, {0.3, 0.375, 24, 12}, {0.26, 0.375, 24, 12},
                 {0.25, 0.25, 16, 8}, {0.01, 0.125, 8, 4}, {2, 1, 64, 32}, {std::nan(""), 1, 64, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(codec->reducedScale(c.scale), c.reduced);
        std::optional<DecodedImage> d = tryDecodeImage(jpeg, c.scale);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->pixels.width, c.width);
        EXPECT_EQ(d->pixels.height, c.height);
        EXPECT_EQ(d->info.width, 64);  // the header's size stays the full one
        EXPECT_TRUE(isRed(d->pixels.at(c.width / 4, c.height / 2)));
        EXPECT_TRUE(isBlue(d->pixels.at(c.width * 3 / 4, c.height / 2)));
    }
    // Reduced pixels are turned upright like full ones.
    std::optional<DecodedImage> turned = tryDecodeImage(encodeJpeg(halves(64, 32), exifWithOrientation(6)), 0.25);
    ASSERT_TRUE(turned);
    // A quarter of 64 x 32 is 16 x 8, which orientation 6 turns into 8 x 16 with the red left edge
    // on top.
    EXPECT_EQ(turned->pixels.width, 8);
    EXPECT_EQ(turned->pixels.height, 16);
    EXPECT_TRUE(isRed(turned->pixels.at(4, 2)));
    // Codecs without a reduced decode give the full size.
    const Bytes png = *encodePng(halves(64, 32), AlphaMode::straight);
    EXPECT_EQ(codecFor(png)->reducedScale(0.25), 1);
    EXPECT_EQ(tryDecodeImage(png, 0.25)->pixels.width, 64);
}

TEST(ImageDecoderTest, OrientationTableMapsEveryCase) {
    // A 2 x 1 stored image (A B); each orientation's upright layout.
    Bitmap ab(2, 1);
    ab.at(0, 0)[0] = 1;
    ab.at(1, 0)[0] = 2;
    struct Case {
        int orientation, w, h;
        std::vector<int> upright;  // red values, rows top-down
    } cases[] = {{1, 2, 1, {1, 2}}, {2, 2, 1, {2, 1}}, {3, 2, 1, {2, 1}}, {4, 2, 1, {1, 2}},
                 {5, 1, 2, {1, 2}}, {6, 1, 2, {1, 2}}, {7, 1, 2, {2, 1}}, {8, 1, 2, {2, 1}}};
    for (const Case& c : cases) {
        Bitmap out = codec::applyOrientation(ab, c.orientation);
        ASSERT_EQ(out.width, c.w) << c.orientation;
        ASSERT_EQ(out.height, c.h) << c.orientation;
        std::vector<int> got;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) got.push_back(out.at(x, y)[0]);
        EXPECT_EQ(got, c.upright) << c.orientation;
    }
}

// The CRC-32 that PNG puts after each chunk, one bit at a time. 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG that is a header only: a valid IHDR of the given size and nothing else.
Bytes pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes chunk = {'I', 'H', 'D', 'R'};
    put32(chunk, w);
    put32(chunk, h);
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing.
    for (std::uint8_t v : {8, 6, 0, 0, 0}) chunk.push_back(v);
    // The length field counts the 13 data bytes without the chunk type, whereas the checksum below
    // covers type and data.
    put32(b, 13);
    b.insert(b.end(), chunk.begin(), chunk.end());
    put32(b, crc32(chunk.data(), chunk.size()));
    return b;
}

TEST(ImageDecoderTest, DecompressionBombIsRefusedBeforeAllocation) {
    // 100000 x 100000 RGBA would be 40 GB: the sanitizer's allocator would
    // abort the test had anything tried to allocate it.
    Bytes bomb = pngHeaderOnly(100000, 100000);
    auto info = probeImage(bomb);
    // Probing still succeeds and reports the size; the budget applies to decoding.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 100000);
    try {
        decodeImage(bomb);
        FAIL() << "decoded a bomb";
    } catch (const McpToolError& e) {
        EXPECT_EQ(e.message(), "Image too large: 100000x100000 (max 16384 per side)");
    }
    EXPECT_FALSE(imageFromEncodedData(bomb));
    // One budget for every header: a side or the area one pixel over is
    // refused with the size; within it, a header without pixel data is merely
    // unreadable, not a crash.
    struct Case {
        std::uint32_t width, height;
        const char* message;
    };
    // The area limit is inclusive: 10000 x 10000 is exactly 100 million pixels and passes, while
    // 10001 x 10000 is 100010000 and fails, although its message rounds to 100 MP. 16384 x 6103 is
    // 99991552, just under the limit at the greatest side. For 16385 x 10 the side is what counts,
    // not the tiny area.
    const Case cases[] = {
        {16385, 10, "Image too large: 16385x10 (max 16384 per side)"},
        {10, 16385, "Image too large: 10x16385 (max 16384 per side)"},
        {16384, 16384, "Image too large: 16384x16384 is ~268 MP (max 100 MP)"},
        {10001, 10000, "Image too large: 10001x10000 is ~100 MP (max 100 MP)"},
        {10000, 10000, "Not a readable image"},
        {16384, 6103, "Not a readable image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Bytes header = pngHeaderOnly(c.width, c.height);
        try {
            decodeImage(header);
            FAIL();
        } catch (const McpToolError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // Within the budget decodeBudgetError() is empty, and value_or() fills in the message that
        // the decoder gives for a header without pixels.
        EXPECT_EQ(decodeBudgetError(c.width, c.height).value_or("Not a readable image"), c.message);
        // Asking for an eighth of the size does not get an oversized header past the budget, and
        // this form returns empty where decodeImage() throws.
        EXPECT_FALSE(tryDecodeImage(header, 0.125));
    }
    // A BMP whose header promises more rows than the file holds.
    Bytes bmp(54, 0);
    // Little-endian fields: pixel data at byte 54, an info header of 40 bytes, 0x3E00 = 15872 for
    // width and height, one plane, 32 bits per pixel. The file ends at byte 54, so it holds no
    // pixel at all. Only the type of the error is checked, not its message.
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = 0x00, bmp[19] = 0x3E, bmp[22] = 0x00, bmp[23] = 0x3E, bmp[26] = 1, bmp[28] = 32;
    EXPECT_THROW(decodeImage(bmp), McpToolError);
}

TEST(ImageDecoderTest, UnreadableBytes) {
    // Empty and plain text match no format, while the others begin with a real PNG, JPEG or GIF
    // signature and break off or turn to nonsense after it. They must end in the same message.
    for (const std::string& text : {std::string(), std::string("hello world"), std::string("\x89PNG\r\n\x1a\n garbage", 17),
                                    std::string("\xFF\xD8\xFF\xE0 truncated", 14), std::string("GIF89a")}) {
        try {
            decodeImage(toBytes(text));
            FAIL() << text;
        } catch (const McpToolError& e) {
            EXPECT_EQ(e.message(), "Not a readable image");
        }
    }
}

TEST(ImageDecoderTest, PngRoundTripKeepsStraightPixelsExactly) {
    Bitmap b(5, 3);
    // Alpha varies too, and in these 60 bytes it is never zero: i * 37 is a multiple of 256 only
    // at i = 0, which is a red byte. The colours can therefore survive the way through the image
    // core below, where a fully transparent pixel could lose its own.
    for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
    auto png = encodePng(b, AlphaMode::straight);
    ASSERT_TRUE(png);
    DecodedImage d = decodeImage(*png);
    EXPECT_TRUE(d.pixels.pixels == b.pixels);
    EXPECT_TRUE(d.info.hasAlpha);
    // Through the image core and back: pngData gives the same pixels.
    auto again = pngData(imageFromDecoded(d));
    ASSERT_TRUE(again);
    EXPECT_TRUE(decodeImage(*again).pixels.pixels == b.pixels);
    EXPECT_FALSE(pngData(constantColor({1, 0, 0, 1})));  // infinite extent
    EXPECT_FALSE(encodePng(Bitmap(), AlphaMode::straight));
}

TEST(ImageDecoderTest, EmbeddedProfileIsConvertedToSrgb) {
    // A linear-light profile with sRGB primaries: stored 128 is 0.5 linear, i.e. sRGB 188.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels, so it is freed once. The profile keeps its own copy.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second fills the allocated
    // bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);

    Bitmap grey(2, 2);
    for (std::size_t i = 0; i < grey.pixels.size(); i += 4) grey.pixels[i] = grey.pixels[i + 1] = grey.pixels[i + 2] = 128, grey.pixels[i + 3] = 255;
    codec::convertProfileToSrgb(grey, icc);
    // 128 / 255 is about 0.502 in linear light. The sRGB curve makes that 1.055 * 0.502^(1/2.4) -
    // 0.055 = 0.737, or 188. Alpha is not a colour and stays at 255.
    EXPECT_NEAR(grey.pixels[0], 188, 1);
    EXPECT_NEAR(grey.pixels[2], 188, 1);
    EXPECT_EQ(grey.pixels[3], 255);
}

// Fixtures of the other formats made by the system's converters.
std::optional<Bytes> convertWith(const std::string& tool, const std::filesystem::path& dir, const Bytes& png, const std::string& ext) {
    if (!std::filesystem::exists(tool)) return std::nullopt;
    std::filesystem::path in = dir / "in.png", out = dir / ("out." + ext);
    test::writeFile(in, std::string(png.begin(), png.end()));
    // heif-enc takes its output after -o, while convert takes input, then output, and picks the
    // format from the extension. The paths stand in single quotes, so the directory name must not
    // contain one.
    std::string cmd = tool == "/usr/bin/heif-enc" ? tool + " -q 90 -o '" + out.string() + "' '" + in.string() + "' >/dev/null 2>&1"
                                                   : tool + " '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    // Both are checked, since either a failing command or a missing output leaves nothing to read.
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(out)) return std::nullopt;
    return toBytes(test::readFile(out));
}

TEST(ImageDecoderTest, EveryFormatDecodes) {
    test::TempDir dir;
    Bitmap src(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = src.at(x, y);
            // Four flat quarters that differ in red from left to right and in green from top to
            // bottom, so a mirrored or flipped decode shows up.
            p[0] = x < 16 ? 250 : 10;
            p[1] = y < 8 ? 200 : 40;
            p[2] = 90;
            p[3] = 255;
        }
    Bytes png = *encodePng(src, AlphaMode::straight);
    // The tolerance is 0 for TIFF and BMP, which must come back exactly, and wider for the other
    // formats.
    struct Case {
        std::string tool, ext;
        ImageFormat format;
        int tolerance;
    } cases[] = {{"/usr/bin/convert", "jpg", ImageFormat::jpeg, 24}, {"/usr/bin/convert", "webp", ImageFormat::webp, 24},
                 {"/usr/bin/convert", "tiff", ImageFormat::tiff, 0},  {"/usr/bin/convert", "gif", ImageFormat::gif, 24},
                 {"/usr/bin/convert", "bmp", ImageFormat::bmp, 0},    {"/usr/bin/heif-enc", "heic", ImageFormat::heic, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        auto bytes = convertWith(c.tool, dir.path(), png, c.ext);
        // A missing converter counts as a failure, not as a skipped test, but the remaining
        // formats are still tried.
        if (!bytes) {
            ADD_FAILURE() << "could not make a fixture with " << c.tool;
            continue;
        }
        auto info = probeImage(*bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, c.format);
        DecodedImage d = decodeImage(*bytes);
        ASSERT_EQ(d.pixels.width, 32);
        ASSERT_EQ(d.pixels.height, 16);
        // One point in each quarter, at least three pixels from its edges, where lossy formats
        // blur neighbouring colours least.
        for (auto [x, y] : {std::pair{3, 3}, std::pair{28, 3}, std::pair{3, 12}, std::pair{28, 12}})
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(d.pixels.at(x, y)[k], src.at(x, y)[k], c.tolerance) << x << "," << y << " channel " << k;
        EXPECT_EQ(d.pixels.at(3, 3)[3], 255);
    }
}

} // namespace
} // namespace corvane

#include <zlib.h>

namespace corvane {
namespace {

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    auto put32 = [&png](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // Marks the start of the type, after the length, because the checksum covers type and data but
    // not the length.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The leading :: selects zlib's function; without it the bitwise crc32 defined earlier in this
    // namespace would hide it.
    put32(static_cast<std::uint32_t>(::crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A well-formed 4x4 RGBA PNG whose rows all carry `filter` as their filter byte.
Bytes pngWithRowFilter(std::uint8_t filter) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(png, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 6, 0, 0, 0});
    Bytes raw;
    for (int y = 0; y < 4; ++y) {
        // A row is its filter byte followed by 4 pixels of 4 bytes, so the data comes to 4 * 17 =
        // 68 bytes before compression.
        raw.push_back(filter);
        raw.insert(raw.end(), 16, 0x80);
    }
    // compressBound() gives the worst case. compress() then sets size to what it really wrote, and
    // the buffer is cut to that, so no stray bytes follow the stream.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes deflated(size);
    compress(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    deflated.resize(size);
    appendChunk(png, "IDAT", deflated);
    appendChunk(png, "IEND", {});
    return png;
}

// Sixteen bits become eight as an 8-bit reader makes them: rounded, not cut.
TEST(PngDecoder, SixteenBitSamplesAreRoundedToEight) {
    const std::string png = test::sixteenBitPng(200, 100, test::gradientSample);
    const DecodedImage d = decodeImage(Bytes(png.begin(), png.end()));
    ASSERT_EQ(d.pixels.width, 200);
    // Counts the mismatches but reports just the first three, since a wrong rounding rule could
    // otherwise print thousands of lines. The count rises only when the comparison before it has
    // failed.
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 3; ++c)
                if (d.pixels.at(x, y)[c] != test::asEightBits(test::gradientSample(x, y, c)) && ++wrong < 4)
                    ADD_FAILURE() << x << "," << y << " channel " << c << ": " << int(d.pixels.at(x, y)[c]) << " for "
                                  << test::gradientSample(x, y, c);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(d.pixels.at(0, 0)[3], 255);
}

// libpng leaves a bad row through longjmp; nothing of ours may be skipped on
// the way out (the leak checker reports what was).
TEST(PngDecoder, BadRowDataFailsCleanly) {
    // Filter 0 must decode first. It shows that the hand-made PNG is sound, so the refusals below
    // come from filter 7 alone; PNG defines filters 0 to 4.
    ASSERT_TRUE(tryDecodeImage(pngWithRowFilter(0)).has_value());
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_FALSE(tryDecodeImage(pngWithRowFilter(7)).has_value());
    try {
        decodeImage(pngWithRowFilter(7));
        ADD_FAILURE() << "decoded";
    } catch (const McpToolError& e) {
        EXPECT_EQ(e.message(), "Not a readable image");
    }
}

} // namespace
} // namespace corvane
