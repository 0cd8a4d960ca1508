/*
 * These tests pin how export formats and export settings are turned into text and JSON and read
 * back. The format tests look up raw text, list the formats in order and ask for the type and
 * compression code of a few. The settings tests start from one shared set of required values,
 * encode it to JSON, alter the record or the settings, and decode through a RecordReader.
 * Comparison of whole settings objects then shows whether a value was lost or changed.
 */
#include "render/ExportFormat.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ExportFormat, RawTextsReadExactly) {
    const struct {
        const char* text;
        // An empty optional means the text must be refused: matching is case-sensitive and takes
        // no aliases, so "jpg" does not find jpeg.
        std::optional<ExportFormat> format;
    } cases[] = {{"jpeg", ExportFormat::jpeg}, {"tiff", ExportFormat::tiff}, {"svg", ExportFormat::svg},
                 {"jpg", std::nullopt},        {"tif", std::nullopt},        {"JPEG", std::nullopt},
                 {"PNG", std::nullopt},        {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(exportFormatFromRawText(c.text), c.format) << c.text;
    EXPECT_EQ(tiffCompressionFromRawText("lzw"), TIFFCompression::lzw);
    EXPECT_EQ(tiffCompressionFromRawText("LZW"), std::nullopt);
}

TEST(ExportFormat, CasesInOrderWithTheirTypes) {
    std::vector<std::string> texts;
    for (ExportFormat f : allExportFormats()) texts.emplace_back(rawText(f));
    // The vector comparison pins the order as well as the spelling, so inserting or moving a
    // format fails here.
    EXPECT_EQ(texts, (std::vector<std::string>{"png", "jpeg", "webp", "heic", "tiff", "gif", "bmp", "ico", "pdf", "svg"}));
    EXPECT_EQ(utType(ExportFormat::jpeg).identifier, "public.jpeg");
    EXPECT_EQ(utType(ExportFormat::pdf).mimeType, "application/pdf");
    EXPECT_EQ(tiffCompressionCode(TIFFCompression::none), 1);
    EXPECT_EQ(tiffCompressionCode(TIFFCompression::lzw), 5);
    EXPECT_EQ(tiffCompressionCode(TIFFCompression::jpeg), 7);
}

ExportSettings required() {
    ExportSettings s;
    s.format = ExportFormat::webp;
    s.quality = 80;
    s.progressive = true;
    s.preserveMetadata = false;
    s.stripLocation = true;
    s.colorProfile = ColorProfileType::displayP3;
    return s;
}

TEST(ExportSettings, RequiredFieldsOnlyWriteSixKeysAndReadBack) {
    const Json j = required().encode();
    // Unset optional fields are left out of the record, not written as null.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j.at("format"), "webp");
    EXPECT_EQ(j.at("colorProfile"), "displayP3");
    EXPECT_EQ(ExportSettings::decode(RecordReader(j)), required());
}

TEST(ExportSettings, OptionalFieldsRoundTripAndNullReadsAsAbsent) {
    ExportSettings s = required();
    s.resizeOnExport = ResizeOnExport{640, 480, true};
    s.targetFileSizeKB = 250;
    s.tiffCompression = TIFFCompression::lzw;
    s.icoSizes = std::vector<std::int64_t>{16, 32};
    s.webpLossless = false;
    s.svgTraceImages = true;
    s.svgTraceThreshold = 0.4196f;
    s.svgIncludeBackground = false;
    const Json j = s.encode();
    // Six required keys plus the eight optional ones set above.
    EXPECT_EQ(j.size(), 14u);
    EXPECT_EQ(j.at("tiffCompression"), "lzw");
    EXPECT_EQ(ExportSettings::decode(RecordReader(j)), s);

    Json withNulls = required().encode();
    withNulls["targetFileSizeKB"] = nullptr;
    withNulls["icoSizes"] = nullptr;
    // An unknown key is ignored by decoding.
    withNulls["someday"] = 3;
    EXPECT_EQ(ExportSettings::decode(RecordReader(withNulls)), required());
}

TEST(ExportSettings, ReadingRefusesMissingOrWrongFields) {
    Json j = required().encode();
    j.erase("quality");
    EXPECT_THROW(ExportSettings::decode(RecordReader(j)), RecordError);
    j = required().encode();
    j["format"] = "jpg";
    EXPECT_THROW(ExportSettings::decode(RecordReader(j)), RecordError);
    j = required().encode();
    // A nested record is checked too: one with only a width and a height lacks its third value and
    // is refused.
    j["resizeOnExport"] = Json{{"width", 1}, {"height", 2}};
    EXPECT_THROW(ExportSettings::decode(RecordReader(j)), RecordError);
}

TEST(ExportSettings, AbsentAndEmptySizeListsDiffer) {
    ExportSettings a = required(), b = required();
    b.icoSizes = std::vector<std::int64_t>{};
    EXPECT_NE(a, b);
}

TEST(ExportSettings, ByteBudget) {
    // The budget is kilobytes times 1024, so 300 gives 307200. Zero and negative targets mean no
    // budget. So does a product too large for 64 bits: 2^53 times 1024 is 2^63, one more than
    // INT64_MAX.
    const struct {
        std::optional<std::int64_t> kb;
        std::optional<std::int64_t> bytes;
    } cases[] = {{std::nullopt, std::nullopt}, {0, std::nullopt},      {-5, std::nullopt}, {1, 1024},
                 {300, 307200},                {std::int64_t{1} << 53, std::nullopt}, {INT64_MAX, std::nullopt}};
    for (const auto& c : cases) {
        ExportSettings s = required();
        s.targetFileSizeKB = c.kb;
        EXPECT_EQ(s.byteBudget(), c.bytes);
    }
}

} // namespace
} // namespace corvane
