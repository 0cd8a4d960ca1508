/*
 * Exports small generated bitmaps through ExportEngine and has outside command-line tools such as
 * identify, exiftool and heif-info read the files back, so the encoders are not judged by their
 * own decoders. The size-budget tests look at the recorded probes: formats with a quality setting
 * search over quality, PNG and BMP search over scale, and PDF and SVG ignore the budget with a
 * warning. The failure tests check error codes and texts, and that no file or temporary is left.
 * Files go into a test::TempDir, and the tools have to be installed for the tests to pass.
 */
#include "render/ExportEngine.hpp"

#include "ExportTestTools.hpp"
#include "TestSupport.hpp"
#include "codecs/ColorProfiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <system_error>

namespace corvane {
namespace {

using test::gradientBitmap;
using test::quotedPath;
using test::runTool;
using test::solidBitmap;

// Starts from plain settings with metadata copying off and leaves the optional fields at their
// defaults, so a test switches on just what it is about.
ExportSettings settingsFor(ExportFormat format, ColorProfileType profile = ColorProfileType::sRGB) {
    ExportSettings s;
    s.format = format;
    s.quality = 85;
    s.progressive = false;
    s.preserveMetadata = false;
    s.stripLocation = false;
    s.colorProfile = profile;
    return s;
}

// Reads four bytes with the lowest first: 46 00 00 00 in hex gives 70. Going through uint8_t keeps
// a byte above 127 from turning negative where char is signed and filling the upper bits with
// ones. The caller has to make sure that at + 3 lies inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(s[at])} | (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 8) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 3])} << 24);
}

struct RoundTrip {
    ExportFormat format;
    ColorProfileType profile;
    const char* magick;   // what ImageMagick calls the decoded file; empty when it is checked otherwise
    bool resolution;      // the format has a resolution field
};

class ExportRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ExportRoundTrip, IndependentDecodersReadSizeProfileAndResolution) {
    const RoundTrip c = GetParam();
    test::TempDir dir;
    const auto file = dir / ("out." + std::string(fileExtension(c.format)));
    ExportEngine engine;
    // 37 x 23 is odd on both sides and not square, so swapped sides, or a size rounded up to even
    // by a codec, would show.
    const ExportResult result = engine.exportImage(gradientBitmap(37, 23), file, settingsFor(c.format, c.profile), nullptr, 150);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(result.bytesWritten, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_TRUE(result.warnings.empty());

    if (c.format == ExportFormat::heic) {
        const std::string info = runTool("heif-info " + quotedPath(file));
        EXPECT_THAT(info, ::testing::HasSubstr("37x23"));
    } else {
        // The unit is fixed to inches so that a format storing pixels per metre reads as the same
        // 150. [0] picks the first frame, which keeps the output to one record.
        const std::string id =
            runTool("identify -units PixelsPerInch -format '%m %w %h %x' " + quotedPath(file) + "[0]");
        std::string magick;
        int w = 0, h = 0;
        double dpi = 0;
        char buf[32] = {};
        // %31s leaves room for the closing zero in the 32-byte buffer. All four fields have to
        // parse, or the values below mean nothing.
        ASSERT_EQ(std::sscanf(id.c_str(), "%31s %d %d %lf", buf, &w, &h, &dpi), 4) << id;
        magick = buf;
        EXPECT_EQ(magick, c.magick);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        // The tolerance covers formats that store whole pixels per metre: 150 dpi is 5905.5, and
        // 5906 reads back as 150.01.
        if (c.resolution) {
            EXPECT_NEAR(dpi, 150, 0.1) << id;
        }
    }
    const std::string description = runTool("exiftool -s3 -ICC_Profile:ProfileDescription " + quotedPath(file));
    EXPECT_EQ(description, profileDescription(c.profile));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportRoundTrip,
    ::testing::Values(RoundTrip{ExportFormat::png, ColorProfileType::sRGB, "PNG", true},
                      RoundTrip{ExportFormat::png, ColorProfileType::displayP3, "PNG", true},
                      RoundTrip{ExportFormat::jpeg, ColorProfileType::adobeRGB, "JPEG", true},
                      RoundTrip{ExportFormat::webp, ColorProfileType::displayP3, "WEBP", false},
                      RoundTrip{ExportFormat::heic, ColorProfileType::sRGB, "", false},
                      RoundTrip{ExportFormat::tiff, ColorProfileType::adobeRGB, "TIFF", true},
                      RoundTrip{ExportFormat::gif, ColorProfileType::sRGB, "GIF", false},
                      RoundTrip{ExportFormat::bmp, ColorProfileType::displayP3, "BMP", true}),
    [](const auto& info) {
        // GoogleTest needs unique case names of letters, digits and underscores. PNG appears
        // twice, so the format alone would clash.
        return std::string(rawText(info.param.format)) + "_" + std::string(enumName(info.param.profile));
    });

TEST(ExportEngine, WebpLosslessKeepsEveryPixel) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::webp, ColorProfileType::system);
    s.webpLossless = true;
    // At quality 1 a lossy encode would change the pixels, so a lossless flag that had no effect
    // would be noticed.
    s.quality = 1;
    ExportEngine().exportImage(gradientBitmap(32, 32), dir / "a.webp", s);
    const std::string info = runTool("webpinfo " + quotedPath(dir / "a.webp"));
    EXPECT_THAT(info, ::testing::HasSubstr("VP8L"));
    // Decoded pixels match the source exactly.
    const std::string diff = runTool("convert " + quotedPath(dir / "a.webp") + " -depth 8 rgb:- | md5sum");
    Bitmap src = gradientBitmap(32, 32);
    std::string rgb;
    // The tool writes three bytes a pixel, so alpha is skipped here: take 3, step 4. Equal
    // checksums then mean equal pixels.
    for (std::size_t i = 0; i < src.pixels.size(); i += 4) rgb.append(reinterpret_cast<const char*>(&src.pixels[i]), 3);
    test::writeFile(dir / "src.rgb", rgb);
    EXPECT_EQ(diff, runTool("md5sum < " + quotedPath(dir / "src.rgb")));
}

TEST(ExportEngine, TransparencySurvivesInFormatsWithAlpha) {
    test::TempDir dir;
    // 100 / 128 x 255 = 199.2. A file that stored the premultiplied value as straight would read
    // back as 100.
    Bitmap half = solidBitmap(8, 8, 100, 0, 0, 128);  // premultiplied: straight red ≈ 199
    for (ExportFormat f : {ExportFormat::png, ExportFormat::tiff, ExportFormat::webp, ExportFormat::bmp}) {
        ExportSettings s = settingsFor(f, ColorProfileType::system);
        s.webpLossless = true;
        const auto file = dir / ("t." + std::string(fileExtension(f)));
        ExportEngine().exportImage(half, file, s);
        const std::string px = runTool("convert " + quotedPath(file) + "[0] -format '%[fx:int(255*u.r+0.5)] %[fx:int(255*u.a+0.5)]' info:");
        int r = 0, a = 0;
        ASSERT_EQ(std::sscanf(px.c_str(), "%d %d", &r, &a), 2) << rawText(f) << ": " << px;
        EXPECT_NEAR(a, 128, 1) << rawText(f);
        EXPECT_NEAR(r, 199, 2) << rawText(f);
    }
}

TEST(ExportEngine, TiffCompressionTagFollowsTheSetting) {
    test::TempDir dir;
    // The numbers are the TIFF tag's own values: 1 for none, 5 for LZW, 7 for JPEG. A missing
    // setting has to behave like none.
    const struct {
        std::optional<TIFFCompression> setting;
        const char* expected;
    } cases[] = {{std::nullopt, "1"}, {TIFFCompression::none, "1"}, {TIFFCompression::lzw, "5"}, {TIFFCompression::jpeg, "7"}};
    for (const auto& c : cases) {
        ExportSettings s = settingsFor(ExportFormat::tiff);
        s.tiffCompression = c.setting;
        const auto file = dir / "c.tiff";
        ExportEngine().exportImage(gradientBitmap(40, 20), file, s);
        EXPECT_EQ(runTool("exiftool -n -s3 -Compression " + quotedPath(file)), c.expected);
        EXPECT_EQ(runTool("identify -format '%w %h' " + quotedPath(file)), "40 20");
    }
}

TEST(ExportEngine, ProgressiveJpegIsProgressive) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::jpeg);
    s.progressive = true;
    ExportEngine().exportImage(gradientBitmap(64, 64), dir / "p.jpg", s);
    // ImageMagick reports the interlace type of a progressive JPEG as JPEG; that is not the format
    // name.
    EXPECT_EQ(runTool("identify -format '%[interlace]' " + quotedPath(dir / "p.jpg")), "JPEG");
    EXPECT_THAT(runTool("exiftool -s3 -EncodingProcess " + quotedPath(dir / "p.jpg")), ::testing::HasSubstr("Progressive"));
}

TEST(ExportEngine, QualitySearchProbesUpwardsWhenTheBestQualityFits) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::jpeg);
    s.quality = 10;
    s.targetFileSizeKB = 10'000;
    const ExportResult r = ExportEngine().exportImage(gradientBitmap(48, 48), dir / "q.jpg", s);
    std::vector<double> probed;
    for (const auto& p : r.probes) probed.push_back(p.setting);
    // This is a binary search over 1 to 100 that moves up after each fit: (1 + 100) / 2 is 50,
    // then (51 + 100) / 2 is 75, then (76 + 100) / 2 is 88, until the single value 100 is left.
    // The starting quality of 10 plays no part.
    EXPECT_EQ(probed, (std::vector<double>{50, 75, 88, 94, 97, 99, 100}));
    EXPECT_EQ(r.quality, 100);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(s.quality, 10);  // the caller's record is not changed
}

TEST(ExportEngine, QualitySearchLandsOnTheHighestFittingQuality) {
    test::TempDir dir;
    ExportEngine engine;
    const Bitmap image = gradientBitmap(96, 96);
    for (ExportFormat f : {ExportFormat::jpeg, ExportFormat::webp, ExportFormat::heic}) {
        std::vector<BudgetProbe> unbounded;
        // A budget of 1 GiB lets everything fit. The run serves to learn the size at quality 50,
        // the first probe.
        ASSERT_TRUE(engine.findQualityForTargetSize(image, f, ColorProfileType::sRGB, 1 << 30, &unbounded));
        // A budget between the sizes of two probes picks the fitting one.
        std::vector<BudgetProbe> probes;
        const auto budget = unbounded[0].bytes.value();  // the size at quality 50
        const auto q = engine.findQualityForTargetSize(image, f, ColorProfileType::sRGB, budget, &probes);
        ASSERT_TRUE(q) << rawText(f);
        // Quality 50 fits its own size exactly, so a budget that is just met counts as fitting and
        // the answer can't be lower.
        EXPECT_GE(*q, 50) << rawText(f);
        for (const auto& p : probes) {
            if (p.fits) {
                EXPECT_LE(p.setting, *q);
            }
        }
        EXPECT_LE(probes.size(), 7u);
    }
}

TEST(ExportEngine, UnreachableBudgetWritesQualityOneAndWarns) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::jpeg);
    s.targetFileSizeKB = 1;
    const auto file = dir / "small.jpg";
    const ExportResult r = ExportEngine().exportImage(gradientBitmap(400, 300), file, s);
    EXPECT_EQ(r.quality, 1);
    // Guards the premise: were the file within 1024 bytes, no warning would be due and the
    // subtraction below would be meaningless.
    ASSERT_GT(std::filesystem::file_size(file), 1024u);
    ASSERT_EQ(r.warnings.size(), 1u);
    const std::string over = std::to_string(r.bytesWritten - 1024);
    EXPECT_THAT(r.warnings[0], ::testing::StartsWith("WARNING:"));
    EXPECT_THAT(r.warnings[0], ::testing::HasSubstr(std::to_string(r.bytesWritten) + " bytes, " + over + " bytes"));
}

TEST(ExportEngine, DownscaleSearchKeepsFittingPicturesAndFallsBackToFivePercent) {
    test::TempDir dir;
    ExportEngine engine;
    // Noise hardly compresses, so the file size follows the pixel count and a small budget is
    // truly out of reach.
    const Bitmap image = test::noiseBitmap(2000, 1000);

    ExportSettings roomy = settingsFor(ExportFormat::png);
    roomy.targetFileSizeKB = 10'000;
    ExportResult r = engine.exportImage(image, dir / "big.png", roomy);
    EXPECT_EQ(r.width, 2000);
    EXPECT_EQ(r.probes.size(), 1u);
    EXPECT_TRUE(r.warnings.empty());

    ExportSettings tight = settingsFor(ExportFormat::png);
    tight.targetFileSizeKB = 1;  // even the 100 × 50 noise PNG at 5 % is larger
    r = engine.exportImage(image, dir / "tiny.png", tight);
    EXPECT_EQ(runTool("identify -format '%w %h' " + quotedPath(dir / "tiny.png")), "100 50");
    // One probe at full size and eight halvings between 0.05 and 1. The first of those is (0.05 +
    // 1) / 2 = 0.525.
    EXPECT_EQ(r.probes.size(), 9u);
    EXPECT_DOUBLE_EQ(r.probes[1].setting, 0.525);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_THAT(r.warnings[0], ::testing::StartsWith("WARNING:"));
}

TEST(ExportEngine, DownscaleSearchReturnsTheLargestFittingProbe) {
    ExportEngine engine;
    const Bitmap image = gradientBitmap(300, 300);
    const auto full = engine.encodedSize(image, ColorProfileType::system, ExportFormat::bmp).value();
    std::vector<BudgetProbe> probes;
    const Bitmap out = engine.downscaleForTargetSize(image, ExportFormat::bmp, ColorProfileType::system, full / 3, &probes);
    ASSERT_EQ(probes.size(), 9u);
    // The probes don't come in order of size, so the largest fitting width is found by looking at
    // all of them.
    int largest = 0;
    for (const auto& p : probes)
        if (p.fits) largest = std::max(largest, p.width);
    EXPECT_EQ(out.width, largest);
    EXPECT_LE(*engine.encodedSize(out, ColorProfileType::system, ExportFormat::bmp), full / 3);
    // BMP sizes scale with the area: a third of the bytes is a bit over half the side.
    EXPECT_GT(out.width, 150);
}

TEST(ExportEngine, BudgetIsIgnoredForPdfAndSvgWithAWarning) {
    test::TempDir dir;
    for (ExportFormat f : {ExportFormat::pdf, ExportFormat::svg}) {
        ExportSettings s = settingsFor(f);
        s.targetFileSizeKB = 1;
        const ExportResult r = ExportEngine().exportImage(gradientBitmap(300, 200), dir / ("b." + std::string(fileExtension(f))), s);
        // No probes and an unchanged width show that neither quality nor scale was searched; the
        // warning is the only trace of the budget.
        EXPECT_TRUE(r.probes.empty());
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0], "WARNING: targetFileSizeKB 1 is not applied to " + std::string(fileExtension(f)) +
                                     " exports (they have no quality or size to trade); the file is " +
                                     std::to_string(r.bytesWritten) + " bytes.");
        EXPECT_EQ(r.width, 300);
    }
}

TEST(ExportEngine, PdfHasOnePageAtThePictureSize) {
    test::TempDir dir;
    const auto file = dir / "page.pdf";
    ExportEngine().exportImage(gradientBitmap(108, 135), file, settingsFor(ExportFormat::pdf, ColorProfileType::displayP3));
    const std::string info = runTool("pdfinfo " + quotedPath(file));
    EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +1\n"));
    EXPECT_THAT(info, ::testing::ContainsRegex("Page size: +108 x 135 pts"));
}

TEST(ExportEngine, IcoDirectoryStatesRealSizesAndOffsets) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::ico);
    // Given out of order, while the directory is expected in rising order. A size sets the width
    // here and the height follows, so the 2:1 picture gives 16 x 8 for 16.
    s.icoSizes = std::vector<std::int64_t>{64, 16, 32, 48};
    const auto file = dir / "icon.ico";
    ExportEngine().exportImage(gradientBitmap(200, 100), file, s);
    const std::string bytes = test::readFile(file);
    // The header takes 6 bytes and each of the four entries 16: 6 + 4 x 16 = 70, which is also
    // where the first image starts.
    ASSERT_GE(bytes.size(), 70u);
    // Three little-endian 16-bit fields: 0, type 1 for an icon, and 4 images. The explicit length
    // is needed because the literal would otherwise end at its first zero.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\1\0\4\0", 6));
    const int expected[4][2] = {{16, 8}, {32, 16}, {48, 24}, {64, 32}};
    std::uint32_t offset = 70;
    for (int i = 0; i < 4; ++i) {
        // Entry 1, for example, starts at 6 + 16 = 22. Within an entry, bytes 0 and 1 are the
        // sides, 8 the data length and 12 the data offset.
        const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[e]), expected[i][0]);
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[e + 1]), expected[i][1]);
        EXPECT_EQ(le32(bytes, e + 12), offset);
        const std::uint32_t length = le32(bytes, e + 8);
        const std::string png = bytes.substr(offset, length);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        test::writeFile(dir / "part.png", png);
        EXPECT_EQ(runTool("identify -format '%w %h' " + quotedPath(dir / "part.png")),
                  std::to_string(expected[i][0]) + " " + std::to_string(expected[i][1]));
        // The images must lie end to end in directory order; the check after the loop then proves
        // that nothing follows the last.
        offset += length;
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_THAT(runTool("file -b " + quotedPath(file)), ::testing::HasSubstr("icon resource - 4 icons"));
}

TEST(ExportEngine, IcoSizesOutsideTheUsableRangeFailWithoutWriting) {
    test::TempDir dir;
    ExportSettings s = settingsFor(ExportFormat::ico);
    for (std::int64_t bad : {0, -3, 100000}) {
        // The valid 16 shows that one bad size fails the whole export, instead of being dropped
        // from the icon.
        s.icoSizes = std::vector<std::int64_t>{16, bad};
        try {
            ExportEngine().exportImage(gradientBitmap(20, 20), dir / "bad.ico", s);
            FAIL() << bad;
        } catch (const CorvaneError& e) {
            EXPECT_EQ(e.message(), "Failed to export as ico");
            EXPECT_EQ(e.underlying().code, 1);
            EXPECT_EQ(e.underlying().description, "Failed to create CGImage for ICO size " + std::to_string(bad));
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.ico"));
    }
}

TEST(ExportEngine, TracedSvgOutlinesTheDarkShape) {
    test::TempDir dir;
    Bitmap b = solidBitmap(60, 40, 255, 255, 255);
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 50; ++x) {
            std::uint8_t* p = b.at(x, y);
            // 200 is C8 in hex, hence the fill #0000C8. The rectangle spans x 20 to 49 and y 10 to
            // 29, and its outline starts at the top-left corner, 20,10.
            p[0] = 0, p[1] = 0, p[2] = 200;
        }
    const auto file = dir / "t.svg";
    ExportEngine().exportImage(b, file, settingsFor(ExportFormat::svg));
    const std::string text = test::readFile(file);
    EXPECT_THAT(text, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                             "width=\"60\" height=\"40\" viewBox=\"0 0 60 40\">\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("  <path d=\"M20,10 L"));
    EXPECT_THAT(text, ::testing::HasSubstr(" fill=\"#0000C8\" fill-rule=\"evenodd\"/>\n</svg>\n"));
}

TEST(ExportEngine, FailuresCarryTheirCodesAndLeaveNoFile) {
    test::TempDir dir;
    const auto file = dir / "never";
    const Bitmap empty;
    const struct {
        ExportFormat format;
        Bitmap image;
        std::string text;
        int code;
        std::string description;
    } cases[] = {
        {ExportFormat::png, empty, "png", 1, "Failed to create CGImage"},
        {ExportFormat::jpeg, empty, "jpeg", 1, "Failed to create CGImage"},
        {ExportFormat::webp, gradientBitmap(16384, 1), "webp", 2,
         "webp holds at most 16383 px a side; this image is 16384x1 \u2014 export it smaller or as png"},
        {ExportFormat::pdf, empty, "pdf", 1, "Failed to create CGImage for PDF export"},
        {ExportFormat::svg, empty, "svg", 1, "Failed to create CGImage for tracing"},
        {ExportFormat::ico, empty, "ico", 1, "Failed to create CGImage for ICO size 16"},
    };
    // Code 1 stands for a picture that could not be made and code 2 for one the format can't hold:
    // WebP stops at 16383, one less than the 16384 used here. The ICO case sets no sizes, and its
    // message names 16.
    for (const auto& c : cases) {
        try {
            ExportEngine().exportImage(c.image, file, settingsFor(c.format));
            FAIL() << c.text;
        } catch (const CorvaneError& e) {
            EXPECT_EQ(e.kind(), CorvaneError::Case::exportFailed);
            EXPECT_EQ(e.message(), "Failed to export as " + c.text);
            EXPECT_EQ(e.underlying().domain, "ExportEngine");
            EXPECT_EQ(e.underlying().code, c.code) << c.text;
            EXPECT_EQ(e.underlying().description, c.description);
        }
        EXPECT_FALSE(std::filesystem::exists(file)) << c.text;
    }
}

TEST(ExportEngine, QualitySearchWithoutAPictureFailsWithCodeThree) {
    try {
        // Calls the search directly, so no file is involved. The limit here is in bytes, unlike
        // targetFileSizeKB.
        ExportEngine().findQualityForTargetSize(Bitmap(), ExportFormat::heic, ColorProfileType::sRGB, 1000);
        FAIL();
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.message(), "Failed to export as heic");
        EXPECT_EQ(e.underlying().code, 3);
        EXPECT_EQ(e.underlying().description, "");
    }
}

TEST(ExportEngine, AFailedWriteLeavesWhatWasThere) {
    test::TempDir dir;
    // A folder in the way: the final rename fails after everything was encoded.
    const auto occupied = dir / "occupied.pdf";
    std::filesystem::create_directory(occupied);
    // A rename cannot replace a folder with a file, and the entry inside lets the test see that
    // the folder's contents survived.
    test::writeFile(occupied / "inside", "old");
    for (ExportFormat f : {ExportFormat::pdf, ExportFormat::png, ExportFormat::ico}) {
        EXPECT_THROW(ExportEngine().exportImage(gradientBitmap(8, 8), occupied, settingsFor(f)), std::system_error);
        EXPECT_EQ(test::readFile(occupied / "inside"), "old");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }
}

// A phone photo's metadata: rotated, its own pixel size, a location and IPTC.
std::filesystem::path phonePhoto(const test::TempDir& dir) {
    const auto photo = dir / "photo.jpg";
    runTool("convert -size 64x48 xc:gray " + quotedPath(photo));
    // The # writes the raw number, and orientation 6 means a quarter turn. The stated 4032 x 3024
    // differs from the real 64 x 48, so a copied size can be recognised later. -overwrite_original
    // keeps exiftool from leaving a backup beside the photo.
    runTool("exiftool -q -overwrite_original -Orientation#=6 -ExifImageWidth=4032 -ExifImageHeight=3024 "
            "-Make=Phone -Model=X1 -Artist=Someone -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 "
            "-GPSLongitudeRef=E -IPTC:City=Paris -XMP:Creator=Someone -XResolution=300 -YResolution=300 "
            "-ResolutionUnit=inches " + quotedPath(photo));
    return photo;
}

TEST(ExportEngine, PreservedMetadataDropsOrientationAndSourceSize) {
    test::TempDir dir;
    const ImageMetadata source = ImageMetadata::fromFile(phonePhoto(dir));
    ASSERT_FALSE(source.exif.empty());
    ASSERT_TRUE(source.dpi);
    EXPECT_DOUBLE_EQ(*source.dpi, 300);
    for (ExportFormat f : {ExportFormat::jpeg, ExportFormat::png, ExportFormat::webp, ExportFormat::tiff, ExportFormat::heic}) {
        ExportSettings s = settingsFor(f);
        s.preserveMetadata = true;
        const auto file = dir / ("m." + std::string(fileExtension(f)));
        // No resolution is passed, so the 300 found below has to come from the source metadata.
        ExportEngine().exportImage(gradientBitmap(40, 30), file, s, &source);
        const std::string tags = runTool("exiftool -s -s -Orientation -ExifImageWidth -Make -Model -GPSLatitude -City "
                                         "-Creator -XResolution " + quotedPath(file));
        SCOPED_TRACE(std::string(rawText(f)) + ":\n" + tags);
        EXPECT_THAT(tags, ::testing::HasSubstr("Make: Phone"));
        EXPECT_THAT(tags, ::testing::HasSubstr("Model: X1"));
        EXPECT_THAT(tags, ::testing::HasSubstr("GPSLatitude:"));
        EXPECT_THAT(tags, ::testing::HasSubstr("Creator: Someone"));
        EXPECT_THAT(tags, ::testing::HasSubstr("XResolution: 300"));
        // TIFF states its own top-left row order; nothing may say "rotate".
        if (tags.find("Orientation") != std::string::npos) {
            // The tag may be absent; if present it has to be the upright value, because a copied 6
            // would make viewers turn the picture.
            EXPECT_THAT(tags, ::testing::HasSubstr("Orientation: Horizontal (normal)"));
        }
        EXPECT_THAT(tags, ::testing::Not(::testing::HasSubstr("4032")));
        EXPECT_EQ(runTool("exiftool -s3 -ImageSize " + quotedPath(file)), "40x30");
    }
}

TEST(ExportEngine, StripLocationRemovesGpsAndIptcButKeepsTheRest) {
    test::TempDir dir;
    const ImageMetadata source = ImageMetadata::fromFile(phonePhoto(dir));
    ExportSettings s = settingsFor(ExportFormat::jpeg);
    s.preserveMetadata = true;
    s.stripLocation = true;
    const auto file = dir / "clean.jpg";
    ExportEngine().exportImage(gradientBitmap(40, 30), file, s, &source);
    const std::string all = runTool("exiftool -a -G1 -s " + quotedPath(file));
    // -G1 prints the group in front of each tag, so the search catches a leftover in either the
    // group or the tag name. City sits in the IPTC group and goes with it.
    EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("GPS")));
    EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("IPTC")));
    EXPECT_THAT(all, ::testing::HasSubstr("Make"));
    EXPECT_THAT(all, ::testing::HasSubstr("Artist"));
}

TEST(ExportEngine, MetadataIsOnlyCopiedWhenAsked) {
    test::TempDir dir;
    const ImageMetadata source = ImageMetadata::fromFile(phonePhoto(dir));
    const auto file = dir / "plain.jpg";
    // The source is handed over, but preserveMetadata is false, so its tags must stay out. The
    // explicit 72 still counts and must not give way to the source's 300.
    ExportEngine().exportImage(gradientBitmap(40, 30), file, settingsFor(ExportFormat::jpeg), &source, 72);
    EXPECT_EQ(runTool("exiftool -s3 -Make " + quotedPath(file)), "");
    EXPECT_EQ(runTool("identify -units PixelsPerInch -format '%x' " + quotedPath(file)), "72");
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The HEVC encoder refuses some extreme shapes; the failure must say which
// image and what to do instead, not a bare "Failed to finalize export".
TEST(ExportEngine, HeicEncoderRefusalsNameTheShapeAndTheWayOut) {
    test::TempDir dir;
    try {
        ExportEngine().exportImage(gradientBitmap(16384, 1), dir / "thin.heic", settingsFor(ExportFormat::heic));
        // Whether this shape is refused depends on the installed encoder, so acceptance skips the
        // test and does not fail it.
        GTEST_SKIP() << "this HEVC encoder takes a 16384x1 image";
    } catch (const CorvaneError& e) {
        EXPECT_THAT(e.underlying().description, ::testing::StartsWith("the HEIC encoder refused a 16384x1 image ("));
        EXPECT_THAT(e.underlying().description, ::testing::EndsWith("export it as png or webp, or at a less extreme shape"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "thin.heic"));
}

} // namespace
} // namespace corvane
