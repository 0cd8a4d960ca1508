/*
 * Checks how a batch run names its outputs and how its enumerations list their cases. Each naming
 * row takes two steps: batchOutputExtension picks an extension from the operation and the source,
 * then batchOutputFilename joins it with the pattern and the sequence number. In the table a
 * conversion takes the new format's name, while the other operations keep the source's extension,
 * upper case included.
 */
#include "batch/BatchModel.hpp"

#include <gtest/gtest.h>

using namespace corvane;

TEST(BatchModel, OutputNamesFollowThePatternAndTheOperation) {
    const BatchOperation resize = BatchResizeParams{100, 100, true, BatchInterpolation::lanczos};
    const BatchOperation toJpeg = BatchConvertParams{ExportFormat::jpeg, 90, false};
    const BatchOperation dpi = BatchDPIParams{300};
    struct Case {
        const char* source;
        BatchNamingPattern pattern;
        BatchOperation operation;
        std::int64_t sequence;
        const char* expected;
    };
    // Only the last extension is split off, so archive.tar.png has the stem archive.tar. Padding
    // sets a minimum width: with three digits 1 becomes 001, but 1000 is not cut. README has no
    // extension, yet the dot is still written when a resize keeps the empty one.
    const std::vector<Case> cases = {
        {"/in/Photo.PNG", BatchNamingPattern::original(), resize, 1, "Photo.PNG"},
        {"/in/Photo.PNG", BatchNamingPattern::original(), toJpeg, 1, "Photo.jpeg"},
        {"/in/archive.tar.png", BatchNamingPattern::suffix("_web"), resize, 1, "archive.tar_web.png"},
        {"/in/x.png", BatchNamingPattern::prefix("web-"), dpi, 1, "web-x.png"},
        {"/in/x.png", BatchNamingPattern::prefix(""), resize, 1, "x.png"},
        {"/in/x.png", BatchNamingPattern::suffix(""), resize, 1, "x.png"},
        {"/in/first.png", BatchNamingPattern::sequential("img", 3), resize, 1, "img_001.png"},
        {"/in/other.png", BatchNamingPattern::sequential("img", 3), resize, 3, "img_003.png"},
        {"/in/other.png", BatchNamingPattern::sequential("img", 3), resize, 1000, "img_1000.png"},
        {"/in/other.png", BatchNamingPattern::sequential("img", 0), resize, 7, "img_7.png"},
        {"/in/README", BatchNamingPattern::original(), resize, 1, "README."},
        {"/in/README", BatchNamingPattern::original(), toJpeg, 1, "README.jpeg"},
        {"/in/.hidden.png", BatchNamingPattern::original(), resize, 1, ".hidden.png"},
    };
    for (const auto& c : cases) {
        std::string extension = batchOutputExtension(c.operation, c.source);
        EXPECT_EQ(batchOutputFilename(c.source, c.pattern, extension, c.sequence), c.expected) << c.source;
    }
    // The enum name doubles as the file extension, so renaming a case would rename converted
    // files.
    for (ExportFormat f : enumCases<ExportFormat>())
        EXPECT_EQ(batchOutputExtension(BatchConvertParams{f, 90, false}, "/in/a.PNG"), enumName(f));
}

TEST(BatchModel, EnumerationsListTheirCasesInOrder) {
    EXPECT_EQ(enumCaseNames<BatchInterpolation>(), (std::vector<std::string>{"lanczos", "linear", "nearest"}));
    EXPECT_EQ(enumCaseNames<WatermarkPosition>(),
              (std::vector<std::string>{"topLeft", "topRight", "bottomLeft", "bottomRight", "center"}));
    EXPECT_EQ(enumCaseNames<BatchState>(), (std::vector<std::string>{"idle", "running", "paused", "done", "cancelled"}));
    // Equality takes in the kind of pattern as well as its text.
    EXPECT_NE(BatchNamingPattern::prefix("a"), BatchNamingPattern::suffix("a"));
    EXPECT_EQ(BatchNamingPattern::sequential("a", 2), BatchNamingPattern::sequential("a", 2));
}
