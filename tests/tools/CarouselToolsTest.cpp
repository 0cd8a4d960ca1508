/*
 * Exercises the argument readers, file naming and reply text of the carousel tool directly,
 * without a document or a registry. Tables of JSON arguments go through carouselMeshArguments and
 * carouselOutputArguments, and the fields that come back are compared row by row, while refusals
 * are compared as whole messages. The report tests build a CarouselReport by hand through reportOf
 * and compare or search the text of reply(). No slide is rendered or written, so the paths and
 * byte sizes in those reports are plain inputs.
 */
#include "tools/CarouselTools.hpp"

#include "base/McpToolError.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Runs the callable and hands back the refusal text, so a test can compare it in one line. Without
// a throw it returns a marker that equals none of the expected messages; an exception of another
// type passes through and fails the test.
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "(no error)";
}

// A colour list, palette or brand kit asks for a mesh merely by being present, even as null or
// with the wrong type, whereas seamless must be the boolean true. The seed is truncated and then
// kept at 1 or more: 2.9 gives 2 and -3 gives 1.
TEST(CarouselMeshArguments, AskedForByAnyMeshSourceOrSeamlessTrue) {
    const struct {
        const char* what;
        Json arguments;
        bool mesh;
        std::size_t colors;
        std::uint64_t seed;
        bool vibrant;
    } cases[] = {
        {"nothing", Json::object(), false, 0, 0, false},
        {"seamless false", {{"seamless", false}}, false, 0, 0, false},
        {"seamless as text", {{"seamless", "true"}}, false, 0, 0, false},
        {"seamless true: the default colours", {{"seamless", true}}, true, 4, 1, false},
        {"colours win over seamless false",
         {{"seamless", false}, {"seamless_colors", {"#FF0000", "#00FF00", "#0000FF"}}}, true, 3, 1, false},
        {"a null colour list is present", {{"seamless_colors", nullptr}}, true, 4, 1, false},
        {"a palette of the wrong type is present", {{"seamless_palette", 5}}, true, 4, 1, false},
        {"a brand kit of the wrong type is present", {{"seamless_brand_kit", false}}, true, 4, 1, false},
        {"seed cut toward zero", {{"seamless", true}, {"seamless_seed", 2.9}}, true, 4, 2, false},
        {"negative seed", {{"seamless", true}, {"seamless_seed", -3}}, true, 4, 1, false},
        {"vibrant", {{"seamless", true}, {"seamless_style", "vibrant"}}, true, 4, 1, true},
        {"Vibrant is soft", {{"seamless", true}, {"seamless_style", "Vibrant"}}, true, 4, 1, false},
        {"a style of the wrong type is soft", {{"seamless", true}, {"seamless_style", true}}, true, 4, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<CarouselMesh> mesh = carouselMeshArguments(c.arguments);
        // A mismatch ends the whole test here. When both sides agree that there is no mesh, the
        // next line skips the field checks, so the zeros in those rows are placeholders and the
        // empty optional is not dereferenced.
        ASSERT_EQ(mesh.has_value(), c.mesh);
        if (!mesh) continue;
        EXPECT_EQ(mesh->colors.size(), c.colors);
        EXPECT_EQ(mesh->seed, c.seed);
        EXPECT_EQ(mesh->vibrant, c.vibrant);
    }
    // The colour is copied out of a temporary optional that dies at the end of this statement;
    // binding it to a reference would dangle. The second entry shows that eight hex digits are
    // accepted beside six.
    const ColorValue red = carouselMeshArguments({{"seamless_colors", {"#FF0000", "#00FF0080"}}})->colors.at(0);
    EXPECT_EQ(red, (ColorValue{1, 0, 0, 1}));

    // An explicit list that is too short is refused, unlike the null list in the table, which
    // falls back to the four default colours.
    EXPECT_EQ(failure([] { carouselMeshArguments({{"seamless_colors", {"#FF0000"}}}); }),
              "need at least 2 colors for a mesh (got 1)");
    EXPECT_EQ(failure([] { carouselMeshArguments({{"seamless", true}, {"seamless_seed", 1e30}}); }),
              "seamless_seed must be a whole number within the 64-bit integer range");
    // Without a mesh the seed is never read.
    EXPECT_FALSE(carouselMeshArguments({{"seamless_seed", 1e30}}));
}

// Values of the wrong type fall back to the defaults, except for format, which is refused. Numeric
// quality is held between 0.1 and 1, so 0.05 becomes 0.1 and 7 becomes 1.0, and it is read even
// when the format is png.
TEST(CarouselOutputArguments, ReadsFormatQualityPrefixAndNumbering) {
    const struct {
        const char* what;
        Json arguments;
        std::string prefix;
        bool jpeg;
        double quality;
        bool numbering;
    } cases[] = {
        {"defaults", Json::object(), "slide", false, 0.9, false},
        {"JPG in capitals", {{"format", "JPG"}}, "slide", true, 0.9, false},
        {"png", {{"format", "png"}}, "slide", false, 0.9, false},
        {"quality below the floor", {{"jpg_quality", 0.05}}, "slide", false, 0.1, false},
        {"quality at the floor", {{"jpg_quality", 0.1}}, "slide", false, 0.1, false},
        {"quality past 1", {{"jpg_quality", 7}}, "slide", false, 1.0, false},
        {"integer quality", {{"jpg_quality", 1}}, "slide", false, 1.0, false},
        {"quality kept", {{"jpg_quality", 0.55}}, "slide", false, 0.55, false},
        {"quality as text", {{"jpg_quality", "0.5"}}, "slide", false, 0.9, false},
        {"numbering", {{"numbering", true}}, "slide", false, 0.9, true},
        {"numbering as text", {{"numbering", "true"}}, "slide", false, 0.9, false},
        {"prefix", {{"filename_prefix", "launch"}}, "launch", false, 0.9, false},
        {"empty prefix", {{"filename_prefix", ""}}, "", false, 0.9, false},
        {"dots are a plain name part", {{"filename_prefix", ".."}}, "..", false, 0.9, false},
        {"prefix of the wrong type", {{"filename_prefix", 3}}, "slide", false, 0.9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CarouselOutput output = carouselOutputArguments(c.arguments);
        EXPECT_EQ(output.prefix, c.prefix);
        EXPECT_EQ(output.jpeg, c.jpeg);
        EXPECT_DOUBLE_EQ(output.jpegQuality, c.quality);
        EXPECT_EQ(output.numbering, c.numbering);
    }
    // Another word, even jpeg, would quietly give PNG files.
    EXPECT_EQ(failure([] { carouselOutputArguments({{"format", "jpeg"}}); }), "format must be one of: png, jpg (got \"jpeg\")");
    // The offending value is echoed as JSON, so the number appears bare where the text above
    // appears in quotes.
    EXPECT_EQ(failure([] { carouselOutputArguments({{"format", 1}}); }), "format must be one of: png, jpg (got 1)");
    // The slash is what gets refused here. The table accepts a bare \"..\" because the number and
    // extension are appended to it, which leaves an ordinary file name.
    EXPECT_EQ(failure([] { carouselOutputArguments({{"filename_prefix", "../out"}}); }),
              "filename_prefix \"../out\" must be a plain file name part inside output_dir (no \"/\" or NUL)");
    // The length of 3 is passed so that the NUL stays inside the string; built from the literal
    // alone it would end after \"a\" and be accepted. The message shows the NUL as a question
    // mark.
    EXPECT_EQ(failure([] { carouselOutputArguments({{"filename_prefix", std::string("a\0b", 3)}}); }),
              "filename_prefix \"a?b\" must be a plain file name part inside output_dir (no \"/\" or NUL)");
}

TEST(CarouselFileName, PadsTheNumberToTwoDigits) {
    EXPECT_EQ(carouselFileName("slide", 1, false), "slide_01.png");
    EXPECT_EQ(carouselFileName("slide", 10, false), "slide_10.png");
    EXPECT_EQ(carouselFileName("x", 3, true), "x_03.jpg");
    EXPECT_EQ(carouselFileName("", 20, false), "_20.png");
}

// Builds a report whose slide count is independent of how many files it lists: one file is added
// for each entry in bytes, numbered from 1. Callers use the gap between the two.
CarouselReport reportOf(std::size_t slides, const std::vector<std::size_t>& bytes) {
    CarouselReport report;
    report.slideCount = slides;
    report.width = 1080;
    report.height = 1350;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        report.addSlide(i + 1, "/out/" + carouselFileName("slide", i + 1, false), bytes[i], {});
    return report;
}

TEST(CarouselReport, ListsFilesThenTheShortsNoteLargeFilesAndWarnings) {
    // Eleven slides are announced but ten sizes given; the eleventh is added below with its
    // warnings. Slides 2 and 4 are the two above 5,000,000 bytes.
    CarouselReport report = reportOf(11, {10, 5'000'001, 10, 6'000'000, 10, 10, 10, 10, 10, 10});
    report.seamless = true;
    report.addSlide(11, "/out/slide_11.png", 10, {"no slot named \"Ghost\"", "\"Title\" shrank 40%"});
    std::string expected = "Carousel: 11 slides (1080x1350, seamless mesh) \u2192\n";
    // The line break goes between paths and not after the last one, because each note that follows
    // brings its own leading break.
    for (int n = 1; n <= 11; ++n) expected += "/out/" + carouselFileName("slide", n, false) + (n < 11 ? "\n" : "");
    expected += "\nNote: YouTube Shorts carousels cap at 10 images \u2014 this set fits Instagram (max 20)."
                "\nWARNING: over 5 MB (YouTube ad limit): slide_02.png, slide_04.png \u2014 use format jpg or lower "
                "jpg_quality."
                "\nWarnings: slide 11 (slide_11.png): no slot named \"Ghost\"; slide 11 (slide_11.png): \"Title\" "
                "shrank 40%";
    EXPECT_EQ(report.reply(), expected);

    EXPECT_EQ(reportOf(2, {1, 2}).reply(), "Carousel: 2 slides (1080x1350) \u2192\n/out/slide_01.png\n/out/slide_02.png");
}

// Both limits are exclusive: 5,000,000 bytes and 10 slides stay quiet, one more of either triggers
// its line.
TEST(CarouselReport, BoundariesOfTheSizeWarningAndTheShortsNote) {
    const struct {
        std::size_t slides;
        std::size_t bytes;
        bool note;
        bool warning;
    } cases[] = {{10, 5'000'000, false, false}, {10, 5'000'001, false, true}, {11, 100, true, false},
                 {20, 100, true, false}, {2, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slides << " slides, " << c.bytes << " bytes");
        // Two files are listed whatever the slide count, so the note must depend on slideCount and
        // not on the length of the list.
        const std::string reply = reportOf(c.slides, {c.bytes, 1}).reply();
        EXPECT_EQ(reply.find("\nNote: YouTube Shorts") != std::string::npos, c.note);
        // The dash straight after slide_01.png also proves that the second file, at 1 byte, is not
        // named in the warning.
        EXPECT_EQ(reply.find("\nWARNING: over 5 MB (YouTube ad limit): slide_01.png \u2014") != std::string::npos,
                  c.warning);
    }
}

} // namespace
} // namespace corvane
