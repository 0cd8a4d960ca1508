/*
 * Runs small synthetic pictures through quantizeForGif() and maps the indices back through the
 * palette to compare them with the source. Three cases are told apart: few colours, which must
 * survive exactly; a smooth gradient, where averages count rather than single pixels; and partly
 * transparent pixels, which share one reserved index. Of the encoded file only the signature is
 * checked.
 */
#include "codecs/GifEncoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace corvane {
namespace {

// The view borrows the vector's memory, so the vector must outlive it and stay unresized. Rows are
// tightly packed: the stride is w * 4 bytes.
RasterView viewOf(const std::vector<std::uint8_t>& rgba, int w, int h, bool opaque) {
    RasterView v;
    v.width = w;
    v.height = h;
    v.rgba = rgba.data();
    v.stride = static_cast<std::size_t>(w) * 4;
    v.opaque = opaque;
    return v;
}

TEST(GifQuantizer, FewColoursAreKeptExactly) {
    const int w = 16, h = 16;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        // i % 3 and i % 5 take 15 combinations, which repeat every 15 pixels, so 256 pixels show
        // them all. The largest values, 201 and 203, fit a byte.
        px[4 * i] = static_cast<std::uint8_t>(i % 3 * 100 + 1);
        px[4 * i + 1] = static_cast<std::uint8_t>(i % 5 * 50 + 3);
        px[4 * i + 2] = 77;
        px[4 * i + 3] = 255;
    }
    const PalettedImage q = quantizeForGif(viewOf(px, w, h, true));
    EXPECT_EQ(q.palette.size(), 15u);
    EXPECT_EQ(q.transparentIndex, -1);
    for (int i = 0; i < w * h; ++i) {
        const auto& c = q.palette[q.indices[static_cast<std::size_t>(i)]];
        EXPECT_EQ(c[0], px[4 * i]);
        EXPECT_EQ(c[1], px[4 * i + 1]);
    }
}

TEST(GifQuantizer, SmoothGradientIsDitheredWithSmallError) {
    // 64 × 64 × 3 channels of distinct colours: far more than 256.
    const int w = 256, h = 64;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            // x sets red and, mirrored, blue, while y sets green in steps of 4. No two pixels are
            // alike: 256 * 64 = 16384 colours for at most 256 entries.
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y * 4), p[2] = static_cast<std::uint8_t>(255 - x);
            p[3] = 255;
        }
    const PalettedImage q = quantizeForGif(viewOf(px, w, h, true));
    EXPECT_LE(q.palette.size(), 256u);
    // More than half of the table must be in use, so a quantizer that settles for a few coarse
    // colours does not pass.
    EXPECT_GT(q.palette.size(), 128u);
    // Dithering keeps the local average: 8 × 8 block means stay close to the
    // source (a plain nearest-colour mapping of 256 entries is off by several levels).
    double worst = 0, total = 0;
    int blocks = 0;
    for (int by = 0; by < h; by += 8)
        for (int bx = 0; bx < w; bx += 8)
            for (int c = 0; c < 3; ++c) {
                double src = 0, got = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        src += px[static_cast<std::size_t>((y * w + x) * 4 + c)];
                        got += q.palette[q.indices[static_cast<std::size_t>(y * w + x)]][static_cast<std::size_t>(c)];
                    }
                // The sums run over 64 pixels, so dividing by 64 gives the difference of the block
                // means in 8-bit levels. Errors of opposite sign within a block cancel, which is
                // what dithering relies on.
                worst = std::max(worst, std::fabs(src - got) / 64);
                total += std::fabs(src - got) / 64;
                ++blocks;
            }
    EXPECT_LT(total / blocks, 1.5);
    EXPECT_LT(worst, 8.0);  // error that would leave the picture at its edges is dropped
}

TEST(GifQuantizer, TransparentPixelsGetTheirOwnEntry) {
    // The alphas are 255, 0, 200 and 100. GIF has no partial alpha, so 200 becomes opaque and 100
    // transparent; the test leaves open where between them the cut lies.
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 200, 9, 9, 9, 100};
    const PalettedImage q = quantizeForGif(viewOf(px, 4, 1, false));
    ASSERT_GE(q.transparentIndex, 0);
    EXPECT_EQ(q.indices[1], q.transparentIndex);
    EXPECT_EQ(q.indices[3], q.transparentIndex);
    EXPECT_NE(q.indices[0], q.transparentIndex);
    EXPECT_NE(q.indices[2], q.transparentIndex);
    const std::string gif = encodeGif(viewOf(px, 4, 1, false));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
}

} // namespace
} // namespace corvane
