/*
 * Runs the batch image operations (resize, convert, beautify, watermark and resolution change) on
 * real files and checks what they write. Most tests follow one path: ExportEngine or the convert
 * tool makes a source in a TempDir, an operation turns it into an output file, and decodeFile or
 * exiftool inspects the result. Failures are checked through the kind of CorvaneError and the
 * domain and code of its underlying error. The helpers for fitted sizes and watermark corners are
 * checked on plain numbers.
 */
#include "batch/BatchOperations.hpp"

#include "TestSupport.hpp"
#include "render/ExportEngine.hpp"
#include "render/ExportTestTools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace corvane;
using namespace corvane::test;

namespace {

DecodedImage decodeFile(const std::filesystem::path& path) {
    std::string bytes = readFile(path);
    // The span only views the bytes, so the string has to live until decodeImage returns.
    return decodeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The batch tool's fixed look.
BeautifyStyle fixedStyle() {
    BeautifyStyle style;
    style.backgroundGradient.type = GradientType::linear;
    style.backgroundGradient.angle = 135;
    style.backgroundGradient.stops = {GradientStop{ColorValue{5 / 255.0f, 117 / 255.0f, 230 / 255.0f, 1}, 0},
                                      GradientStop{ColorValue{2 / 255.0f, 27 / 255.0f, 121 / 255.0f, 1}, 1}};
    // A fraction of the image's own size, added on each edge: a width of 1000 gains 150 on the
    // left and 150 on the right.
    style.padding = 0.15;
    style.cornerRadius = 12;
    style.shadowRadius = 20;
    style.shadowOpacity = 0.3f;
    // A positive second value moves the shadow down the picture.
    style.shadowOffset = {0, 8};
    style.meshSeed = 1;
    return style;
}

// Runs something that should fail and returns the underlying error code for the caller to compare.
// A wrong kind or domain is recorded as a failure, but the code is still returned. If nothing is
// thrown, that is recorded too, and -1 makes the caller's comparison with a positive code fail.
// Exceptions of other types pass through to the test.
std::int64_t underlyingCode(const std::function<void()>& run, CorvaneError::Case expected, const std::string& domain) {
    try {
        run();
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), expected) << e.description();
        EXPECT_EQ(e.underlying().domain, domain);
        return e.underlying().code;
    }
    ADD_FAILURE() << "no error";
    return -1;
}

} // namespace

TEST(BatchOperations, KeepAspectFitsTheImageInsideTheBox) {
    struct Case {
        std::int64_t w, h, boxW, boxH, expectW, expectH;
    };
    // The smaller of the two ratios scales both sides: 4000 x 3000 in 1000 x 1000 has ratios 0.25
    // and 0.333, so 0.25 gives 1000 x 750. Small images are enlarged, as 100 x 50 shows. At a
    // ratio of 0.1 a width of 3 would be 0.3 and is held at 1; at 0.25 a height of 30 would be 7.5
    // and is cut to 7.
    for (const Case& c : std::vector<Case>{{4000, 3000, 1000, 1000, 1000, 750},
                                           {100, 50, 1000, 1000, 1000, 500},
                                           {3, 1000, 100, 100, 1, 100},
                                           {40, 30, 10, 10, 10, 7}}) {
        EXPECT_EQ(batchFittedSize(c.w, c.h, c.boxW, c.boxH), (std::pair<std::int64_t, std::int64_t>{c.expectW, c.expectH}))
            << c.w << "x" << c.h;
    }
    // An upper-case extension is recognised too, and an empty one falls back to PNG.
    EXPECT_EQ(batchFormatForExtension("JPG"), ExportFormat::jpeg);
    EXPECT_EQ(batchFormatForExtension("tif"), ExportFormat::tiff);
    EXPECT_EQ(batchFormatForExtension(""), ExportFormat::png);
}

TEST(BatchOperations, SourcesOverTheSideLimitOrNotRegularFilesFailToLoad) {
    TempDir dir;
    // A PNG whose header says 16385 x 100: its size is refused before any pixel is read.
    const auto wide = dir / "wide.png";
    {
        ExportSettings png;
        png.format = ExportFormat::png;
        ExportEngine().exportImage(gradientBitmap(100, 100), wide, png);
        std::string bytes = readFile(wide);
        // A PNG opens with an 8-byte signature, followed by the IHDR chunk: its length at offset
        // 8, its type at 12, 13 bytes of data from 16 and its CRC at 29. The first four data bytes
        // are the width.
        ASSERT_EQ(bytes.substr(12, 4), "IHDR");
        const std::uint32_t width = 16385;
        // PNG stores integers with the high byte first: 16385 is 0x4001, written as 00 00 40 01.
        for (int i = 0; i < 4; ++i) bytes[16 + static_cast<std::size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
        // The CRC covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, but not its
        // length. With a stale CRC the file could be refused for its checksum instead of its size,
        // and the test would prove nothing about the limit.
        const std::uint32_t crc = static_cast<std::uint32_t>(
            ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
        for (int i = 0; i < 4; ++i) bytes[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
        writeFile(wide, bytes);
        ASSERT_EQ(runTool("exiftool -s -s -s -ImageWidth " + quotedPath(wide)), "16385");
    }
    const auto out = dir / "out.png";
    // The four operations that need the pixels report the same kind and the same code, 1, each
    // under its own domain.
    EXPECT_EQ(underlyingCode([&] { batchResize(wide, out, 10, 10, true); }, CorvaneError::Case::imageLoadFailed, "BatchResize"), 1);
    EXPECT_EQ(underlyingCode([&] { batchConvert(wide, out, ExportFormat::jpeg, 90, false); }, CorvaneError::Case::imageLoadFailed,
                             "BatchConvert"),
              1);
    EXPECT_EQ(underlyingCode([&] { batchBeautify(wide, out, fixedStyle()); }, CorvaneError::Case::imageLoadFailed, "BatchBeautify"),
              1);
    EXPECT_EQ(underlyingCode([&] { batchWatermark(wide, out, BatchWatermarkParams{"x", std::nullopt, WatermarkPosition::center, 1, 0.1f}); },
                             CorvaneError::Case::imageLoadFailed, "BatchWatermark"),
              1);
    // A refused source must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    // The resolution change touches no pixel, so the size limit does not apply.
    EXPECT_NO_THROW(batchChangeDPI(wide, out, 300));
    EXPECT_EQ(runTool("exiftool -s -s -s -ImageWidth " + quotedPath(out)), "16385");

    // A FIFO named like an image fails at once instead of waiting for a writer.
    const auto fifo = dir / "pipe.png";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // without the early check this test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        batchResize(fifo, out, 10, 10, true);
        ADD_FAILURE() << "no error";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.underlying().description, "not a regular file");
    }

    // A beautified canvas over 16384 a side is refused, not allocated.
    const auto longStrip = dir / "strip.png";
    {
        ExportSettings png;
        png.format = ExportFormat::png;
        ExportEngine().exportImage(gradientBitmap(16384, 2), longStrip, png);
    }
    // The source is within the limit at 16384 wide, but padding of 0.15 on both sides makes the
    // canvas about 16384 * 1.3 = 21299 wide. Since the source itself loaded, the kind is
    // exportFailed and the code 2.
    EXPECT_EQ(underlyingCode([&] { batchBeautify(longStrip, out, fixedStyle()); }, CorvaneError::Case::exportFailed,
                             "BatchBeautify"),
              2);
}

// A resize decodes a JPEG at the coarsest DCT reduction that still covers
// the output, then resamples: the output keeps the size a full decode gives
// and stays within a level or so of its pixels.
TEST(BatchOperations, ResizedJpegsDecodeReducedYetMatchTheFullDecode) {
    TempDir dir;
    const auto photo = dir / "photo.jpg";
    {
        // Soft shapes, a few hard edges and a little sensor-like noise.
        Bitmap picture(1600, 1200);
        // The fixed starting value makes the noise, and so the JPEG, the same on each run.
        std::uint32_t noise = 1;
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 1600; ++x) {
                noise = noise * 1103515245u + 12345u;
                // The top three bits give 0 to 7, so n runs from -4 to 3.
                const int n = static_cast<int>(noise >> 29) - 4;
                // A disc of radius 300 around (900, 500); its rim is the hard edge, and it shows
                // in green only.
                const bool inside = (x - 900) * (x - 900) + (y - 500) * (y - 500) < 300 * 300;
                std::uint8_t* p = picture.at(x, y);
                p[0] = static_cast<std::uint8_t>(std::clamp(128 + int(100 * std::sin(x / 90.0) * std::cos(y / 70.0)) + n, 0, 255));
                // The clamp is needed before the cast to a byte: near the bottom of the disc, at y
                // = 799, the sum can reach 200 + 79 + 3 = 282, which would wrap to a dark value.
                p[1] = static_cast<std::uint8_t>(std::clamp((inside ? 200 : 60) + y / 10 + n, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(200 - x / 10 + n, 0, 255));
                p[3] = 255;
            }
        ExportSettings jpeg;
        jpeg.format = ExportFormat::jpeg;
        jpeg.quality = 95;
        ExportEngine().exportImage(picture, photo, jpeg);
    }
    // Decoded from the same JPEG rather than taken from the original picture, so that compression
    // losses are on both sides of the comparison and only the way of decoding differs.
    const DecodedImage full = decodeFile(photo);
    struct Case {
        std::int64_t width, height;
        bool keepAspect;
        int expectWidth, expectHeight;
    };
    // Reductions go in eighths of 1600 x 1200. A width of 500 needs 0.3125 of the source, so 3/8
    // is the first that covers it. A width of 1500 needs 0.9375, more than 7/8, so the decode
    // stays full. Stretched to 300 x 500, the width needs 0.1875 but the height 0.417, and the
    // height decides.
    const Case cases[] = {
        {800, 800, true, 800, 600},     // one half
        {500, 500, true, 500, 375},     // from three eighths
        {200, 200, true, 200, 150},     // from one eighth
        {1500, 1500, true, 1500, 1125}, // no reduction covers it
        {300, 500, false, 300, 500},    // stretched: the longer ratio decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.keepAspect ? " fitted" : " stretched"));
        const auto out = dir / "out.png";
        batchResize(photo, out, c.width, c.height, c.keepAspect);
        const DecodedImage resized = decodeFile(out);
        // These must stop the test on a mismatch, because the loop below walks both pixel arrays
        // with a single index.
        ASSERT_EQ(resized.pixels.width, c.expectWidth);
        ASSERT_EQ(resized.pixels.height, c.expectHeight);
        const Bitmap reference = scaleImageHighQuality(full.pixels, c.expectWidth, c.expectHeight);
        double total = 0;
        std::size_t far = 0;
        for (std::size_t i = 0; i < reference.pixels.size(); ++i) {
            const int d = std::abs(int(reference.pixels[i]) - int(resized.pixels.pixels[i]));
            // Differences are summed over every byte of the picture, alpha included, and far
            // counts those of more than 4 levels.
            total += d;
            far += d > 4 ? 1 : 0;
        }
        const double values = static_cast<double>(reference.pixels.size());
        // The reduced decode averages within DCT blocks and upsamples its
        // chroma more simply, so hard colour edges move by a few levels more.
        EXPECT_LE(total / values, 1.5);
        // The average alone could hide a few large errors, so the share of values more than 4
        // levels off is held to 3 in 100, which leaves room for the rim of the disc.
        EXPECT_LE(static_cast<double>(far) / values, 0.03);
    }
}

TEST(BatchOperations, RotatedPhotosComeOutUprightWithoutTheirOrientation) {
    TempDir dir;
    const auto photo = dir / "photo.jpg";
    runTool("convert -size 64x48 gradient:red-blue " + quotedPath(photo));
    // Orientation 6 means that the stored 64 x 48 picture has to be turned a quarter clockwise to
    // stand upright, where it measures 48 x 64. The # makes exiftool take the raw number instead
    // of a description.
    runTool("exiftool -q -overwrite_original -Orientation#=6 -Make=Phone " + quotedPath(photo));
    ASSERT_EQ(runTool("exiftool -s -s -s -Orientation# " + quotedPath(photo)), "6");

    batchResize(photo, dir / "small.jpg", 24, 24, true);
    batchConvert(photo, dir / "copy.png", ExportFormat::png, 90, false);
    batchBeautify(photo, dir / "pretty.jpg", fixedStyle());
    batchWatermark(photo, dir / "stamped.jpg", BatchWatermarkParams{"hi", std::nullopt, WatermarkPosition::center, 1, 0.5f});
    struct Expect {
        const char* name;
        int w, h;
    };
    // All sizes start from the upright 48 x 64. Fitted into 24 x 24 the ratio is 24 / 64 = 0.375,
    // which gives 18 x 24. Beautifying multiplies both sides by 1.3, and 62.4 x 83.2 becomes 62 x
    // 83. Converting and watermarking keep the size.
    for (const Expect& e : {Expect{"small.jpg", 18, 24}, Expect{"copy.png", 48, 64}, Expect{"pretty.jpg", 62, 83}, Expect{"stamped.jpg", 48, 64}}) {
        DecodedImage d = decodeFile(dir / e.name);
        EXPECT_EQ(d.info.orientation, 1) << e.name;
        EXPECT_EQ(d.pixels.width, e.w) << e.name;
        EXPECT_EQ(d.pixels.height, e.h) << e.name;
        const std::string orientation = runTool("exiftool -s -s -s -Orientation# " + quotedPath(dir / e.name));
        // A missing tag and the value 1 both mean upright. A 6 left in place would make viewers
        // turn pixels that have already been turned.
        EXPECT_TRUE(orientation.empty() || orientation == "1") << e.name << ": " << orientation;
    }
    // The resize keeps the other metadata; the plain convert carries none.
    EXPECT_EQ(runTool("exiftool -s -s -s -Make " + quotedPath(dir / "small.jpg")), "Phone");
    EXPECT_EQ(runTool("exiftool -s -s -s -Make " + quotedPath(dir / "copy.png")), "");
}

TEST(BatchOperations, ConvertWritesOurEncoderAtTheGivenQuality) {
    TempDir dir;
    Bitmap picture = gradientBitmap(40, 30);
    ExportSettings png;
    png.format = ExportFormat::png;
    // PNG is lossless, so the conversion starts from the same pixels as the reference written
    // below.
    ExportEngine().exportImage(picture, dir / "in.png", png);
    batchConvert(dir / "in.png", dir / "out.jpeg", ExportFormat::jpeg, 90, false);
    ExportSettings jpeg;
    jpeg.format = ExportFormat::jpeg;
    jpeg.quality = 90;
    ExportEngine().exportImage(picture, dir / "reference.jpeg", jpeg);
    // Comparing the files byte for byte also catches a different quality or encoder setting, which
    // a comparison of sizes or rough colours would miss.
    EXPECT_EQ(readFile(dir / "out.jpeg"), readFile(dir / "reference.jpeg"));
}

TEST(BatchOperations, BeautifyCentresTheScreenshotOnTheGradientWithAShadowBelow) {
    TempDir dir;
    ExportSettings png;
    png.format = ExportFormat::png;
    ExportEngine().exportImage(solidBitmap(1000, 600, 250, 250, 250), dir / "shot.png", png);
    batchBeautify(dir / "shot.png", dir / "out.png", fixedStyle());
    // The same style at zero shadow opacity gives a twin picture, and the difference between the
    // two is the shadow alone.
    BeautifyStyle noShadow = fixedStyle();
    noShadow.shadowOpacity = 0;
    batchBeautify(dir / "shot.png", dir / "plain.png", noShadow);
    DecodedImage d = decodeFile(dir / "out.png"), plain = decodeFile(dir / "plain.png");
    // 1000 + 2 * 150 = 1300 and 600 + 2 * 90 = 780: each axis is padded by 0.15 of its own length.
    ASSERT_EQ(d.pixels.width, 1300);
    ASSERT_EQ(d.pixels.height, 780);
    // Bottom-right corner: the first stop, #0575E6.
    const std::uint8_t* corner = d.pixels.at(1299, 779);
    EXPECT_NEAR(corner[0], 5, 6);
    EXPECT_NEAR(corner[1], 117, 6);
    EXPECT_NEAR(corner[2], 230, 6);
    EXPECT_EQ(corner[3], 255);
    // The screenshot fills (150, 90)-(1150, 690), its corners rounded.
    EXPECT_EQ(d.pixels.at(650, 390)[0], 250);
    // Ten pixels in from both edges is already inside the rounded corner of radius 12, while the
    // exact corner at (150, 90) is cut away and shows the background.
    EXPECT_EQ(d.pixels.at(160, 100)[0], 250);
    EXPECT_NE(d.pixels.at(150, 90)[0], 250);
    // The shadow falls downward: it darkens just below the screenshot more than just above.
    auto darkening = [&](int x, int y) {
        // Summed over red, green and blue; positive where the shadow makes the picture darker.
        int sum = 0;
        for (std::size_t c = 0; c < 3; ++c) sum += int(plain.pixels.at(x, y)[c]) - int(d.pixels.at(x, y)[c]);
        return sum;
    };
    // Both probes lie 6 pixels outside the screenshot, one under its bottom edge at 690 and one
    // over its top edge at 90. With the shadow moved 8 pixels down, the lower probe must be darker
    // by more than 10 levels in total.
    EXPECT_GT(darkening(650, 690 + 6), darkening(650, 90 - 6) + 10);
    EXPECT_GE(darkening(650, 90 - 6), 0);
}

TEST(BatchOperations, ResolutionChangeRewritesOnlyTheResolutionFields) {
    TempDir dir;
    const auto photo = dir / "photo.jpg";
    runTool("convert -size 64x48 gradient:red-blue " + quotedPath(photo));
    runTool("exiftool -q -overwrite_original -Orientation#=6 -Make=Phone " + quotedPath(photo));
    batchChangeDPI(photo, dir / "out.jpg", 300);
    // A JPEG can state its resolution twice, in the JFIF header and in Exif IFD0. Both have to
    // change, or programs would disagree depending on which one they read. Orientation and Make
    // are listed to show that other tags survive.
    const std::string tags = runTool("exiftool -s -s -JFIF:XResolution -JFIF:YResolution -JFIF:ResolutionUnit "
                                     "-IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit -Orientation# -Make " +
                                     quotedPath(dir / "out.jpg"));
    EXPECT_EQ(tags, "XResolution: 300\nYResolution: 300\nResolutionUnit: inches\nXResolution: 300\nYResolution: 300\n"
                    "ResolutionUnit: inches\nOrientation: 6\nMake: Phone");
    DecodedImage before = decodeFile(photo), after = decodeFile(dir / "out.jpg");
    // Identical pixels show that the picture was not put through a second lossy compression.
    EXPECT_EQ(after.pixels.pixels, before.pixels.pixels);

    ExportSettings png;
    png.format = ExportFormat::png;
    ExportEngine().exportImage(gradientBitmap(20, 10), dir / "in.png", png);
    batchChangeDPI(dir / "in.png", dir / "out.png", 300);
    // PNG counts pixels per metre: 300 / 0.0254 = 11811.02, stored as 11811.
    EXPECT_EQ(runTool("exiftool -s -s -s -PixelsPerUnitX -PixelsPerUnitY -PixelUnits " + quotedPath(dir / "out.png")),
              "11811\n11811\nmeters");
    EXPECT_EQ(decodeFile(dir / "out.png").pixels.pixels, decodeFile(dir / "in.png").pixels.pixels);

    ExportSettings bmp;
    bmp.format = ExportFormat::bmp;
    ExportEngine().exportImage(gradientBitmap(20, 10), dir / "in.bmp", bmp);
    batchChangeDPI(dir / "in.bmp", dir / "out.bmp", 300);
    const std::string a = readFile(dir / "in.bmp"), b = readFile(dir / "out.bmp");
    ASSERT_EQ(a.size(), b.size());
    // BMP also counts pixels per metre, low byte first, with the horizontal value starting at
    // offset 38. Offset 54 is 14 + 40, the end of the file header and a 40-byte info header, and
    // from there on the files must be equal.
    EXPECT_EQ(static_cast<std::uint8_t>(b[38]) | (static_cast<std::uint8_t>(b[39]) << 8), 11811);
    EXPECT_EQ(a.substr(54), b.substr(54));

    ExportSettings gif;
    gif.format = ExportFormat::gif;
    ExportEngine().exportImage(gradientBitmap(20, 10), dir / "in.gif", gif);
    // GIF has no field for a resolution in dots per inch, so the change is refused and no output
    // appears.
    EXPECT_EQ(underlyingCode([&] { batchChangeDPI(dir / "in.gif", dir / "out.gif", 300); }, CorvaneError::Case::exportFailed,
                             "BatchDPI"),
              2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
}

TEST(BatchOperations, WatermarkTextSitsInsideItsCornerBox) {
    // A box of 100 x 20 on a canvas of 1000 x 300 with a margin of 40, and y counted from the
    // bottom. At the bottom right x is 1000 - 100 - 40 = 860 and y is the margin itself; at the
    // top left y is 300 - 20 - 40 = 240; centred, the box starts at (450, 140).
    EXPECT_EQ(watermarkCorner(WatermarkPosition::bottomRight, 1000, 300, 100, 20, 40), (std::pair<double, double>{860, 40}));
    EXPECT_EQ(watermarkCorner(WatermarkPosition::topLeft, 1000, 300, 100, 20, 40), (std::pair<double, double>{40, 240}));
    EXPECT_EQ(watermarkCorner(WatermarkPosition::center, 1000, 300, 100, 20, 40), (std::pair<double, double>{450, 140}));

    TempDir dir;
    ExportSettings png;
    png.format = ExportFormat::png;
    ExportEngine().exportImage(solidBitmap(1000, 300, 0, 0, 0), dir / "black.png", png);
    // W = 1000 and scale 0.1: a font of 40 pixels, 40 pixels from the right and bottom edges.
    batchWatermark(dir / "black.png", dir / "out.png", BatchWatermarkParams{"MARK", std::nullopt, WatermarkPosition::bottomRight, 1, 0.1f});
    DecodedImage d = decodeFile(dir / "out.png");
    // The bounds start inverted so that the first bright pixel sets all four. If there is none,
    // brightest stays 0 and the checks below fail.
    int brightest = 0, minX = 1000, maxX = 0, minY = 300, maxY = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1000; ++x) {
            int v = d.pixels.at(x, y)[0];
            // Skips the black background and the faintest edge pixels of the letters, which would
            // otherwise widen the measured box.
            if (v < 40) continue;
            brightest = std::max(brightest, v);
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    EXPECT_GT(brightest, 200);
    EXPECT_NEAR(maxX, 1000 - 40, 2);
    // Bitmap rows count from the top, unlike the corner values above, so a bottom margin of 40
    // puts the lowest text pixel near row 260.
    EXPECT_NEAR(maxY, 300 - 40, 2);
    EXPECT_GT(minX, 700);  // a 40-pixel line of four capitals
    EXPECT_GT(minY, 200);

    // Without text the stamp image is used; one that cannot be read names itself.
    test::writeFile(dir / "stamp.png", "not an image");
    try {
        batchWatermark(dir / "black.png", dir / "out2.png",
                       BatchWatermarkParams{"", dir / "stamp.png", WatermarkPosition::topLeft, 0.5f, 0.1f});
        ADD_FAILURE() << "no error";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::imageLoadFailed);
        // Code 6 tells an unreadable stamp from an unreadable source, which gives 1 under the same
        // kind of error.
        EXPECT_EQ(e.underlying().code, 6);
        EXPECT_THAT(e.description(), ::testing::HasSubstr("stamp.png"));
    }
    ExportEngine().exportImage(solidBitmap(20, 10, 255, 255, 255), dir / "white.png", png);
    // A scale of 0.1 makes the stamp a tenth of the canvas width, 100 pixels, and its 2 to 1 shape
    // then gives a height of 50.
    batchWatermark(dir / "black.png", dir / "out3.png", BatchWatermarkParams{"", dir / "white.png", WatermarkPosition::topLeft, 1, 0.1f});
    DecodedImage stamped = decodeFile(dir / "out3.png");
    // 100 x 50 pixels, 16 from the top-left corner.
    EXPECT_GT(stamped.pixels.at(16 + 50, 16 + 25)[0], 250);
    // (10, 10) lies in the margin, and x = 126 in the next check lies past the stamp's right edge
    // at 116; both must still be black.
    EXPECT_EQ(stamped.pixels.at(10, 10)[0], 0);
    EXPECT_EQ(stamped.pixels.at(16 + 110, 16 + 25)[0], 0);
}
