// The fast content-aware fill against its plain reference
// (ReferencePatchInpainter) on three small crops: a flat colour, striped
// texture and a photograph.
//
// Tolerance: none; the outputs must be bit-identical. The fast fill is
// written so that nothing it does for speed changes a value: its distance
// and vote sums add in the same order as the plain loops, its bound only
// rules out candidates that could not have won, the distances it skips after
// a vote are the ones the vote cannot change, its quantile is the sorted
// value, and each target's draws sit at a known place in one generator's
// sequence whichever thread makes them. Any difference is a fault in one of
// these shortcuts.
#include "imaging/PatchInpainter.hpp"

#include "InpaintTestSupport.hpp"
#include "ReferencePatchInpainter.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>

using namespace corvane;
using namespace corvane::test;

namespace {

// A 96 x 72 crop of scikit-image's "coffee" photograph (CC0, Rachel
// Michetti): the rim of a red saucer over wood grain.
InpaintImage coffeeCrop() {
    const std::filesystem::path path = std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/render/fixtures/coffee-saucer-96x72.png";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return {};
    const std::int64_t w = png.width, h = png.height;
    return imageOf(w, h, [&](std::int64_t x, std::int64_t y, int c) {
        return float(bytes[static_cast<std::size_t>((y * w + x) * 3 + c)]) / 255.0f;
    });
}

// Diagonal stripes of two colours, five pixels a period, with an alpha that
// varies so that the hole's alpha has to come from the matches.
InpaintImage stripes() {
    InpaintImage image = imageOf(72, 64, [](std::int64_t x, std::int64_t y, int c) {
        const bool dark = (x + 2 * y) % 5 < 2;
        return dark ? 0.15f + 0.05f * float(c) : 0.85f - 0.2f * float(c);
    });
    image.alpha = std::vector<float>(72 * 64);
    for (std::size_t p = 0; p < image.alpha->size(); ++p) (*image.alpha)[p] = p % 3 == 0 ? 0.5f : 1.0f;
    return image;
}

// "" when both images hold the same bits, else where they first differ.
std::string difference(const InpaintImage& fast, const InpaintImage& plain) {
    if (fast.width != plain.width || fast.height != plain.height || fast.rgb.size() != plain.rgb.size())
        return "sizes differ";
    std::ostringstream out;
    out << std::setprecision(9);
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < fast.rgb.size(); ++i)
        if (std::memcmp(&fast.rgb[i], &plain.rgb[i], sizeof(float)) != 0 && count++ == 0) first = i;
    if (count > 0) {
        const std::size_t p = first / 3;
        out << count << " channel values differ, first at (" << p % std::size_t(fast.width) << ", "
            << p / std::size_t(fast.width) << ") channel " << first % 3 << ": " << fast.rgb[first] << " against "
            << plain.rgb[first] << "; ";
    }
    if (fast.alpha != plain.alpha) out << "alpha differs";
    return out.str();
}

struct Fixture {
    const char* name;
    InpaintImage image;
    InpaintMask mask;
    PatchInpainter::Options options = PatchInpainter::Options::defaults();
};

void expectSameRun(const Fixture& f, const PatchInpainter::Options& options,
                   const std::optional<PatchInpainter::State>& previous, const char* what) {
    SCOPED_TRACE(std::string(f.name) + ", " + what);
    ReferencePatchInpainter reference(options);
    const PatchInpainter::Result plain = reference.run(f.image, f.mask, previous);
    // One thread, and every thread: the fast fill's sweeps only run side by
    // side on levels with at least 1024 targets, which the photograph has.
    for (const unsigned threads : {1u, 0u}) {
        PatchInpainter filler(options, threads);
        const PatchInpainter::Result fast = filler.run(f.image, f.mask, previous);
        EXPECT_EQ(difference(fast.image, plain.image), "") << threads << " threads";
        EXPECT_TRUE(fast.state == plain.state) << threads << " threads: the matches differ";
        EXPECT_TRUE(filler.lastRun() == reference.lastRun()) << threads << " threads: the levels ran differently";
    }
}

} // namespace

TEST(PatchInpainterReference, FastAndPlainFillsGiveTheSameBits) {
    const InpaintImage photo = coffeeCrop();
    ASSERT_EQ(photo.width, 96) << "tests/render/fixtures/coffee-saucer-96x72.png is missing or unreadable";
    PatchInpainter::Options wide = PatchInpainter::Options::defaults();
    wide.patchRadius = 4;  // wider than the bound's rows: every candidate's distance is summed
    wide.gradientBlend = false;
    const std::vector<Fixture> fixtures = {
        // Against the top edge, so the targets' patches are cut off there.
        {"flat", imageOf(48, 40, [](std::int64_t, std::int64_t, int c) { return 0.3f + 0.25f * float(c); }),
         maskWithRects(48, 40, {{16, 0, 14, 10}})},
        // Two pyramid levels: the finer one starts from the coarser one's matches.
        {"stripes", stripes(), maskWithRects(72, 64, {{24, 20, 20, 18}})},
        // Across the saucer's rim, 1080 targets at the finest level.
        {"photo", photo, maskWithRects(96, 72, {{34, 22, 30, 24}})},
        {"photo, radius 4, no blend", photo, maskWithRects(96, 72, {{34, 22, 30, 24}}), wide},
    };
    for (const Fixture& f : fixtures) {
        const PatchInpainter::Result first = ReferencePatchInpainter(f.options).run(f.image, f.mask);
        ASSERT_FALSE(first.state.sizes.empty()) << f.name << ": the fill did not search";
        expectSameRun(f, f.options, std::nullopt, "first run");
        // The next frame of a video: every level starts from the last matches,
        // and keeps them unless a candidate is clearly better.
        PatchInpainter::Options warm = f.options;
        warm.switchMargin = 0.2f;
        warm.fineEMIterations = 2;
        expectSameRun(f, warm, first.state, "warm run");
    }
}

TEST(PatchInpainterReference, FillsThePhotoFromItsOwnColours) {
    // The reference is only worth comparing with if it fills: the hole's
    // pixels change, stay in range, and the rest keeps every bit.
    const InpaintImage photo = coffeeCrop();
    ASSERT_EQ(photo.width, 96);
    const InpaintMask mask = maskWithRects(96, 72, {{34, 22, 30, 24}});
    const PatchInpainter::Result result = ReferencePatchInpainter().run(photo, mask);
    EXPECT_TRUE(outsideUnchanged(photo, result.image, mask));
    std::size_t changed = 0, values = 0;
    for (std::size_t p = 0; p < mask.hole.size(); ++p) {
        if (!mask.hole[p]) continue;
        values += 3;
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = result.image.rgb[p * 3 + c];
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
            changed += v != photo.rgb[p * 3 + c];
        }
    }
    EXPECT_GT(changed, values * 9 / 10);
}
