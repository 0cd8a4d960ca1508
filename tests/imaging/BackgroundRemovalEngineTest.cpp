#include "TinySegmenter.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/BackgroundRemovalEngine.hpp"
#include "imaging/GrabCutSegmenter.hpp"
#include "imaging/SegmentationModel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A mask image of one linear value per pixel, as the engine makes them.
Image maskOf(int w, int h, const std::function<float(int x, int y)>& value) {
    Tile tile(PixelRect{0, 0, w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = tile.at(x, y);
            p[0] = p[1] = p[2] = value(x, y);
            p[3] = 1;
        }
    return imageFromTile(std::move(tile));
}

std::array<float, 4> pixel(const Image& image, int x, int y) {
    FloatBitmap f = RenderContext({.threads = 1}).renderFloat(image, PixelRect{x, y, 1, 1}, AlphaMode::straight);
    const float* p = f.at(0, 0);
    return {p[0], p[1], p[2], p[3]};
}

Image solid(float r, float g, float b, int w, int h) {
    return crop(constantColor(ColorValue{r, g, b, 1}), Rect::fromXYWH(0, 0, w, h));
}

// A segmenter that hands out a fixed mask.
class FixedSegmenter final : public ForegroundSegmenter {
public:
    explicit FixedSegmenter(MaskPixels m) : mask(std::move(m)) {}
    std::string displayName() const override { return "fixed"; }
    MaskPixels segment(const Bitmap&) override { return mask; }
    MaskPixels mask;
};

TEST(BackgroundRemovalEngine, LevelsActOnTheMasksOwnValues) {
    // low 0.35, high 0.9 as the default edge cleanup sets them.
    const float s = 1.0f / (0.9f - 0.35f);
    const double b = -0.35 * static_cast<double>(s);
    for (auto [in, out] : {std::pair{0.35f, 0.0f}, {0.9f, 1.0f}, {0.625f, 0.5f}, {0.1f, 0.0f}, {0.97f, 1.0f}}) {
        const Image levelled = BackgroundRemovalEngine::applyLevels(maskOf(1, 1, [&](int, int) { return in; }), s, b);
        EXPECT_NEAR(pixel(levelled, 0, 0)[1], out, 1e-5f) << in;
        EXPECT_EQ(pixel(levelled, 0, 0)[3], 1.0f);
    }
}

TEST(BackgroundRemovalEngine, RawSettingsMaskThePictureWithNothingElse) {
    const Image picture = solid(0.8f, 0.4f, 0.2f, 8, 8);
    const Image mask = maskOf(8, 8, [](int x, int) { return x / 7.0f; });
    const Image cut = BackgroundRemovalEngine::refineAndComposite(picture, mask, false, 0, 0, 0, 1);
    const std::string graph = cut.describe();
    for (const char* absent : {"CIGaussianBlur", "CIMorphologyMinimum", "CIColorMatrix", "CIColorClamp"})
        EXPECT_THAT(graph, Not(HasSubstr(absent))) << graph;
    for (int x = 0; x < 8; ++x) {
        const auto p = pixel(cut, x, 3);
        const auto want = pixel(picture, x, 3);
        EXPECT_NEAR(p[3], x / 7.0f, 1e-5f);
        if (x > 0) {
            EXPECT_NEAR(p[0], want[0], 1e-4f);
        }
    }
    // The default settings do add every step.
    const std::string full = BackgroundRemovalEngine::refineAndComposite(picture, mask, true, 2, 2, 0.35f, 0.9f).describe();
    for (const char* present : {"CIGaussianBlur", "CIMorphologyMinimum", "CIColorMatrix", "foregroundColors"})
        EXPECT_THAT(full, HasSubstr(present));
}

TEST(BackgroundRemovalEngine, DecontaminationKeepsSureSubjectAndDropsSureBackground) {
    // Red subject on the left, blue background on the right, a soft edge between.
    const int w = 64, h = 16;
    Tile colours(PixelRect{0, 0, w, h});
    auto maskAt = [](int x, int) { return std::clamp((40.0f - x) / 16.0f, 0.0f, 1.0f); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float m = maskAt(x, y);
            float* p = colours.at(x, y);
            p[0] = m;  // observed = m·red + (1 − m)·blue
            p[1] = 0;
            p[2] = 1 - m;
            p[3] = 1;
        }
    const Image picture = imageFromTile(std::move(colours));
    const Image mask = maskOf(w, h, maskAt);
    const Image f = BackgroundRemovalEngine::decontaminateColors(picture, mask);
    EXPECT_NEAR(pixel(f, 5, 8)[0], pixel(picture, 5, 8)[0], 1e-5f);  // mask 1: the observed colour
    EXPECT_NEAR(pixel(f, 5, 8)[2], pixel(picture, 5, 8)[2], 1e-5f);
    const auto before = pixel(picture, 32, 8);  // mask 0.5
    const auto after = pixel(f, 32, 8);
    EXPECT_LT(after[2], before[2] * 0.5f) << "blue bleeding into the soft edge stays";
    EXPECT_GT(after[0], before[0]);
    const Image cut = BackgroundRemovalEngine::refineAndComposite(picture, mask, true, 0, 0, 0, 1);
    EXPECT_EQ(pixel(cut, 60, 8)[3], 0.0f);  // mask 0: transparent, whatever F is
}

// The cut-out and the decontaminated colours against the formula worked out
// directly, in double: wb = clamp(1.25 − 12.5 M), den = min(blur(wb) + 0.001, 1),
// B = blur(I·wb) ÷ den, F = (I − B (1 − M)) ÷ max(M, 0.08), the blurs
// (radius 16) over the picture extended by its edges. The picture is smaller
// than the blur's reach and off the origin; its mask has hard areas, a ramp
// and a lone soft pixel; tiles of several sizes cut through all of them.
TEST(BackgroundRemovalEngine, DecontaminationFollowsTheFormulaOnEveryPixel) {
    const PixelRect rect{-13, 6, 70, 40};
    const int w = rect.width, h = rect.height;
    auto maskAt = [](int i, int j) {
        if (i == 66 && j == 3) return 0.4f;
        return std::clamp((18.0f - std::hypot(i - 30.0f, j - 20.0f)) / 6.0f, 0.0f, 1.0f);
    };
    auto colourAt = [](int i, int j, int c) {
        return c == 0 ? 0.2f + 0.01f * i : c == 1 ? 0.9f - 0.02f * j : 0.5f + 0.4f * std::sin(0.3f * i + 0.2f * j);
    };
    Tile colours(rect), masks(rect);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            float* p = colours.at(rect.x + i, rect.y + j);
            float* m = masks.at(rect.x + i, rect.y + j);
            for (int c = 0; c < 3; ++c) p[c] = colourAt(i, j, c), m[c] = maskAt(i, j);
            p[3] = m[3] = 1;
        }
    const Image picture = imageFromTile(std::move(colours));
    const Image mask = imageFromTile(std::move(masks));

    // The expected F per pixel, channels 0-2.
    const int reach = 48;
    std::vector<double> taps(reach + 1);
    double total = 0;
    for (int k = 0; k <= reach; ++k) total += (k == 0 ? 1 : 2) * (taps[k] = std::exp(-0.5 * k * k / 256.0));
    auto blurred = [&](const std::function<double(int, int)>& f) {
        std::vector<double> across(static_cast<std::size_t>(w * h)), out(across.size());
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                double a = 0;
                for (int k = -reach; k <= reach; ++k) a += taps[std::abs(k)] * f(std::clamp(i + k, 0, w - 1), j);
                across[j * w + i] = a / total;
            }
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                double a = 0;
                for (int k = -reach; k <= reach; ++k) a += taps[std::abs(k)] * across[std::clamp(j + k, 0, h - 1) * w + i];
                out[j * w + i] = a / total;
            }
        return out;
    };
    auto weightAt = [&](int i, int j) { return std::clamp(1.25 - 12.5 * maskAt(i, j), 0.0, 1.0); };
    const std::vector<double> den = blurred(weightAt);
    std::vector<std::array<double, 3>> expected(static_cast<std::size_t>(w * h)), background(expected.size());
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> mean = blurred([&](int i, int j) { return colourAt(i, j, c) * weightAt(i, j); });
        for (int n = 0; n < w * h; ++n) {
            const double m = maskAt(n % w, n / w);
            const double b = background[n][c] = mean[n] / std::min(den[n] + 0.001, 1.0);
            expected[n][c] = (colourAt(n % w, n / w, c) - b * (1 - m)) / std::max(m, 0.08);
        }
    }
    // Through the mask, the cut-out is the picture less B behind it,
    // I − B (1 − alpha), within 0...alpha. The alpha is raised towards the
    // least that keeps the colour within 0...1 only where the refined mask
    // is below the segmenter's own; here they are one mask, so it is the
    // mask's value.
    auto cutAlpha = [&](int n) { return maskAt(n % w, n / w); };

    const Image cut = BackgroundRemovalEngine::refineAndComposite(picture, mask, true, 0, 0, 0, 1);
    const Image foreground = BackgroundRemovalEngine::decontaminateColors(picture, mask);
    EXPECT_EQ(cut.extent(), picture.extent());
    EXPECT_EQ(foreground.extent(), picture.extent());
    for (int tileSize : {16, 50, 0}) {
        SCOPED_TRACE(tileSize);
        const Tile cutPixels = RenderContext({.tileSize = tileSize}).renderWorking(cut, rect);
        const Tile colourPixels = RenderContext({.tileSize = tileSize}).renderWorking(foreground, rect);
        int wrong = 0;
        for (int n = 0; n < w * h; ++n) {
            const int x = rect.x + n % w, y = rect.y + n / w;
            const double m = maskAt(n % w, n / w), alpha = cutAlpha(n);
            const float* q = cutPixels.at(x, y);
            const float* f = colourPixels.at(x, y);
            bool ok = std::abs(q[3] - alpha) < 1e-5 && f[3] == 1.0f;
            for (int c = 0; c < 3; ++c) {
                const double premultiplied = m == 1 ? colourAt(n % w, n / w, c)
                                                    : std::clamp(colourAt(n % w, n / w, c) - background[n][c] * (1 - alpha), 0.0, alpha);
                ok = ok && std::abs(q[c] - premultiplied) < 1e-4 && std::abs(f[c] - expected[n][c]) < 1e-4;
            }
            if (!ok && ++wrong < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") mask " << m << ": cut " << q[0] << " " << q[1] << " "
                              << q[2] << " " << q[3] << ", F " << f[0] << " " << f[1] << " " << f[2] << ", expected F "
                              << expected[n][0] << " " << expected[n][1] << " " << expected[n][2];
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BackgroundRemovalEngine, AHugeFeatherFinishesAndFlattensTheMask) {
    const Image picture = solid(1, 0, 0, 300, 200);
    const Image mask = maskOf(300, 200, [](int x, int) { return x < 150 ? 1.0f : 0.0f; });
    const Image cut = BackgroundRemovalEngine::refineAndComposite(picture, mask, false, 1e9f, 0, 0, 1);
    const Bitmap out = RenderContext().render(cut, PixelRect{0, 0, 300, 200}, AlphaMode::straight);
    // It acts as a feather of the longer side: over the step extended by its
    // edges, the alpha at the left edge is Φ(150 / 300) ≈ 0.69, at the right 0.31.
    const Image asLonger = BackgroundRemovalEngine::refineAndComposite(picture, mask, false, 300, 0, 0, 1);
    EXPECT_EQ(out.pixels, RenderContext().render(asLonger, PixelRect{0, 0, 300, 200}, AlphaMode::straight).pixels);
    EXPECT_NEAR(out.at(0, 100)[3], 0.69 * 255, 8);
    EXPECT_NEAR(out.at(299, 100)[3], 0.31 * 255, 8);
    // A moderate feather blurs as the direct path does.
    const Image direct = crop(gaussianBlur(clampToExtent(mask), 16), mask.extent());
    const Image reduced = BackgroundRemovalEngine::blurClamped(mask, mask.extent(), 32);
    EXPECT_GT(pixel(reduced, 140, 100)[1], pixel(reduced, 160, 100)[1]);
    EXPECT_NEAR(pixel(direct, 150, 100)[1], 0.5f, 0.05f);
    EXPECT_NEAR(pixel(reduced, 150, 100)[1], 0.5f, 0.05f);
    EXPECT_NEAR(pixel(reduced, 0, 0)[1], 1.0f, 0.01f);  // edge repeated, not faded
}

TEST(BackgroundRemovalEngine, NoSubjectFailsAndTheMaskIsScaledToThePicture) {
    BackgroundRemovalEngine nothing(std::make_shared<FixedSegmenter>(MaskPixels{2, 2, {0.1f, 0.2f, 0.3f, 0.49f}}));
    try {
        nothing.removeBackground(solid(0, 0, 1, 20, 20), true, 2, 2, 0.35f, 0.9f);
        FAIL() << "found a subject";
    } catch (const BackgroundRemovalEngine::Error& e) {
        EXPECT_EQ(e.kind(), BackgroundRemovalEngine::RemovalError::segmentationFailed);
        EXPECT_STREQ(e.what(), "Background segmentation failed");
    }
    // Top row subject: the mask image has row 0 of the segmenter at the top.
    BackgroundRemovalEngine top(std::make_shared<FixedSegmenter>(MaskPixels{1, 2, {1.0f, 0.0f}}));
    const Image mask = top.foregroundMask(Bitmap(10, 20), 10, 20);
    EXPECT_EQ(mask.extent(), Rect::fromXYWH(0, 0, 10, 20));
    EXPECT_NEAR(pixel(mask, 5, 19)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(pixel(mask, 5, 0)[1], 0.0f, 1e-5f);
}

TEST(SegmentationModel, TheTinyModelSeesRedAsSubject) {
    test::TempDir dir;
    test::writeTinySegmenter(dir / "m");
    std::unique_ptr<SegmentationModel> model = SegmentationModel::load(dir / "m");
    EXPECT_EQ(model->displayName(), "Tiny red-subject segmenter");
    Bitmap picture(200, 100);  // left half red, right half blue
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            std::uint8_t* p = picture.at(x, y);
            p[0] = x < 100 ? 255 : 0;
            p[2] = x < 100 ? 0 : 255;
            p[3] = 255;
        }
    const MaskPixels mask = model->segment(picture);
    ASSERT_EQ(mask.width, 64);
    ASSERT_EQ(mask.height, 64);
    EXPECT_GT(mask.values[32 * 64 + 5], 0.99f);
    EXPECT_LT(mask.values[32 * 64 + 60], 0.01f);

    // All blue: no subject.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i] = 0, picture.pixels[i + 2] = 255;
    BackgroundRemovalEngine engine(std::move(model));
    EXPECT_THROW(engine.foregroundMask(picture, 200, 100), BackgroundRemovalEngine::Error);
}

TEST(SegmentationModel, RefusesWhatOpenCvCannotRunWithTheReason) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"float16", [](auto& f) { test::writeTinySegmenter(f, test::TinyVariant::float16); }, "float16"},
        {"truncated", [](auto& f) { test::writeTinySegmenter(f, test::TinyVariant::truncated); }, "truncated"},
        {"no manifest", [](auto& f) {
             test::writeTinySegmenter(f);
             std::filesystem::remove(f / "manifest.json");
         }, "manifest.json"},
        {"bad output kind", [](auto& f) {
             test::writeTinySegmenter(f);
             test::writeFile(f / "manifest.json", R"({"name": "x", "file": "model.onnx", "input": {"multiple": 32}, "output": "mask"})");
         }, "\"output\""},
        {"file outside the folder", [](auto& f) {
             test::writeTinySegmenter(f);
             test::writeFile(f / "manifest.json", R"({"name": "x", "file": "../model.onnx", "input": {"multiple": 32}})");
         }, "\"file\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir / std::to_string(n++);
        c.make(folder);
        try {
            SegmentationModel::load(folder);
            ADD_FAILURE() << "loaded";
        } catch (const ModelLoadError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
}

// A red disc on light grey with a little grain, at the sizes that are cut
// directly and through the coarse copy.
TEST(GrabCutSegmenter, FindsADiscOnAPlainBackground) {
    struct Case {
        int width, height;
        int maskWidth, maskHeight;
    };
    const Case cases[] = {{200, 160, 200, 160}, {600, 450, 600, 450}, {1600, 1200, 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const double cx = c.width / 2.0, cy = c.height / 2.0, radius = 0.3 * c.height;
        Bitmap picture(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::uint8_t* p = picture.at(x, y);
                const bool disc = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < radius;
                const int grain = static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) % 9u);
                p[0] = static_cast<std::uint8_t>((disc ? 215 : 196) + grain);
                p[1] = static_cast<std::uint8_t>((disc ? 30 : 196) + grain);
                p[2] = static_cast<std::uint8_t>((disc ? 30 : 200) + grain);
                p[3] = 255;
            }
        const MaskPixels mask = GrabCutSegmenter().segment(picture);
        ASSERT_EQ(mask.width, c.maskWidth);
        ASSERT_EQ(mask.height, c.maskHeight);
        const double scale = static_cast<double>(mask.width) / c.width;
        auto at = [&](int x, int y) { return mask.values[static_cast<std::size_t>(y) * mask.width + x]; };
        const int row = mask.height / 2;
        EXPECT_EQ(at(mask.width / 2, row), 1.0f);
        EXPECT_EQ(at(0, 0), 0.0f);
        EXPECT_EQ(at(mask.width - 1, mask.height - 1), 0.0f);
        EXPECT_EQ(at(mask.width / 10, row), 0.0f);
        int left = 0;
        while (left < mask.width && at(left, row) == 0.0f) ++left;
        int right = mask.width - 1;
        while (right >= 0 && at(right, row) == 0.0f) --right;
        EXPECT_NEAR(left, (cx - radius) * scale, 2.0);
        EXPECT_NEAR(right + 1, (cx + radius) * scale, 2.0);
    }
    // A big picture is cut on a copy of at most 640 pixels a side.
    const MaskPixels small = GrabCutSegmenter().segment(Bitmap(1280, 960));
    EXPECT_EQ(small.width, 640);
    EXPECT_EQ(small.height, 480);
}

// A product shot: a bottle with a thin neck, a cap and a near-white label,
// drawn anti-aliased on a white backdrop with a little grain, and cut out
// with the tool's default settings (feather 2, edge cleanup 0.5). Laid back
// over white, the cut-out must give the photo back: a dark rim or a shrunk
// outline shows as a loss of several dB. The label, enclosed by the bottle,
// is part of the subject however close to white it is.
TEST(BackgroundRemovalEngine, AProductCutOutOfWhiteGoesBackOverWhiteUnchanged) {
    // Larger than the segmenter works at, so its mask is enlarged to the
    // photo as it is for a real product shot.
    const double k = 2.5;
    const int w = static_cast<int>(600 * k), h = static_cast<int>(450 * k);
    struct Part {
        std::function<bool(double, double)> inside;
        std::array<int, 3> colour;
    };
    const std::vector<Part> parts = {
        {[](double x, double y) { return x >= 228 && x < 372 && y >= 150 && y < 400 && std::abs(x - 300) < 72 - std::max(0.0, 160 - y); },
         {40, 90, 150}},                                                                         // the body, sloped shoulders
        {[](double x, double y) { return x >= 296 && x < 304 && y >= 70 && y < 150; }, {40, 120, 60}},  // the neck
        {[](double x, double y) { return std::hypot((x - 300) / 16, (y - 66) / 9) < 1; }, {180, 30, 30}},  // the cap
        {[](double x, double y) { return x >= 250 && x < 350 && y >= 220 && y < 310; }, {250, 250, 248}},  // the label
    };
    Bitmap photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four by four samples a pixel: edges as an anti-aliased renderer draws them.
            std::array<double, 3> sum{};
            for (int s = 0; s < 16; ++s) {
                const double px = (x + (s % 4 + 0.5) / 4) / k, py = (y + (s / 4 + 0.5) / 4) / k;
                std::array<int, 3> c = {255, 255, 255};
                for (const Part& part : parts)
                    if (part.inside(px, py)) c = part.colour;
                for (int k = 0; k < 3; ++k) sum[k] += c[k] / 16.0;
            }
            const int grain = static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) % 3u) - 1;
            std::uint8_t* p = photo.at(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(sum[k])) + grain, 0, 255));
            p[3] = 255;
        }
    BackgroundRemovalEngine engine(std::make_shared<GrabCutSegmenter>());
    const Image picture = imageFromBitmap(photo, AlphaMode::straight);
    const auto removal = engine.removeBackground(picture, true, 2, 2, 0.35f, 0.9f);
    const PixelRect all{0, 0, w, h};
    // Laid over white as the compositor does it, and as an 8-bit viewer
    // does: blending the stored sRGB values.
    const Bitmap back = RenderContext().render(sourceOver(removal.cutOut, solid(1, 1, 1, w, h)), all, AlphaMode::straight);
    const Bitmap cut = RenderContext().render(removal.cutOut, all, AlphaMode::straight);
    double linear = 0, viewer = 0;
    for (std::size_t i = 0; i < photo.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(back.pixels[i + c]) - photo.pixels[i + c];
            const double a = cut.pixels[i + 3] / 255.0;
            const double e = a * cut.pixels[i + c] + (1 - a) * 255 - photo.pixels[i + c];
            linear += d * d, viewer += e * e;
        }
    auto psnr = [&](double squared) { return 10 * std::log10(255.0 * 255.0 / (squared / (3.0 * w * h))); };
    EXPECT_GE(psnr(linear), 38.0);
    EXPECT_GE(psnr(viewer), 38.0);
    std::cout << "cut out and laid back over white: " << psnr(linear) << " dB (" << psnr(viewer) << " dB blending sRGB values)\n";
    auto alphaAt = [&](double x, double y) { return cut.at(static_cast<int>(x * k), static_cast<int>(y * k))[3]; };
    EXPECT_EQ(alphaAt(300, 265), 255) << "the label";
    // The neck keeps all but what its colours cannot tell from white.
    EXPECT_GE(alphaAt(300, 100), 245) << "the neck";
    EXPECT_EQ(alphaAt(20, 20), 0) << "the backdrop";
}

} // namespace
} // namespace corvane
