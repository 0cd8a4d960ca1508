// Content-aware fill: text removal on a phone screenshot and a megapixel hole
// in a photo-like texture, each beside OpenCV's Telea inpainting on the same
// image and mask. Texture figure: high-pass energy inside the hole divided by
// that of the ring 3 to 8 pixels around it (a diffusion fill is near 0).
#include "base/SplitMix64.hpp"
#include "imaging/GradientDomainBlend.hpp"
#include "imaging/InpaintEngine.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cmath>

namespace corvane {
namespace {

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Smooth value noise at one scale, bilinear between lattice values.
struct ValueNoise {
    std::int64_t cell;
    std::int64_t cols;
    std::vector<float> lattice;
    ValueNoise(std::int64_t w, std::int64_t h, std::int64_t cellSize, std::uint64_t seed) : cell(cellSize) {
        cols = w / cell + 2;
        std::int64_t rows = h / cell + 2;
        SplitMix64 rng{seed};
        lattice.resize(static_cast<std::size_t>(cols * rows));
        for (float& v : lattice) v = rng.unitFloat();
    }
    float at(std::int64_t x, std::int64_t y) const {
        std::int64_t cx = x / cell, cy = y / cell;
        float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
        auto l = [&](std::int64_t i, std::int64_t j) { return lattice[static_cast<std::size_t>(j * cols + i)]; };
        float top = l(cx, cy) * (1 - fx) + l(cx + 1, cy) * fx, bottom = l(cx, cy + 1) * (1 - fx) + l(cx + 1, cy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

// Foliage-like: several octaves of value noise, tinted, with fine grain.
InpaintImage photoTexture(std::int64_t w, std::int64_t h) {
    ValueNoise coarse(w, h, 97, 1), mid(w, h, 23, 2), fine(w, h, 5, 3);
    SplitMix64 grain{4};
    InpaintImage image{w, h, std::vector<float>(static_cast<std::size_t>(w * h) * 3), std::nullopt};
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float v = 0.5f * coarse.at(x, y) + 0.3f * mid.at(x, y) + 0.2f * fine.at(x, y);
            float n = (grain.unitFloat() - 0.5f) * 0.06f;
            float* p = &image.rgb[static_cast<std::size_t>(y * w + x) * 3];
            p[0] = std::clamp(0.15f + 0.6f * v + n, 0.0f, 1.0f);
            p[1] = std::clamp(0.25f + 0.65f * v + n, 0.0f, 1.0f);
            p[2] = std::clamp(0.10f + 0.4f * v + n, 0.0f, 1.0f);
        }
    return image;
}

// A light app screen: bands of cards on a faintly noisy background.
InpaintImage screenshot(std::int64_t w, std::int64_t h) {
    SplitMix64 rng{7};
    InpaintImage image{w, h, std::vector<float>(static_cast<std::size_t>(w * h) * 3), std::nullopt};
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            bool card = (y / 180) % 2 == 1 && x > 40 && x < w - 40;
            float base = card ? 0.97f : 0.92f - 0.05f * float(y) / float(h);
            float n = (rng.unitFloat() - 0.5f) * 0.01f;
            float* p = &image.rgb[static_cast<std::size_t>(y * w + x) * 3];
            p[0] = base + n, p[1] = base + n, p[2] = std::min(base + 0.02f + n, 1.0f);
        }
    return image;
}

double textureRatio(const InpaintImage& image, const InpaintMask& mask) {
    const std::int64_t w = image.width, h = image.height;
    HoleFlags outer = dilateMask(mask.hole, w, h, 8), inner = dilateMask(mask.hole, w, h, 2);
    double holeSum = 0, ringSum = 0;
    std::int64_t holeN = 0, ringN = 0;
    for (std::int64_t y = 1; y < h - 1; ++y)
        for (std::int64_t x = 1; x < w - 1; ++x) {
            std::size_t p = static_cast<std::size_t>(y * w + x);
            bool hole = mask.hole[p], ring = outer[p] && !inner[p];
            if (!hole && !ring) continue;
            double e = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                double block = 0;
                for (std::int64_t dy = -1; dy <= 1; ++dy)
                    for (std::int64_t dx = -1; dx <= 1; ++dx) block += image.rgb[static_cast<std::size_t>((y + dy) * w + x + dx) * 3 + c];
                double hp = image.rgb[p * 3 + c] - block / 9;
                e += hp * hp;
            }
            if (hole) holeSum += e, ++holeN;
            else ringSum += e, ++ringN;
        }
    return ringN && holeN && ringSum > 0 ? (holeSum / double(holeN)) / (ringSum / double(ringN)) : 0.0;
}

InpaintImage teleaFill(const InpaintImage& image, const InpaintMask& mask) {
    const int w = int(image.width), h = int(image.height);
    cv::Mat src(h, w, CV_8UC3), holes(h, w, CV_8UC1), out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c)
                src.at<cv::Vec3b>(y, x)[c] = static_cast<std::uint8_t>(std::lround(image.rgb[p * 3 + static_cast<std::size_t>(c)] * 255));
            holes.at<std::uint8_t>(y, x) = mask.hole[p] ? 255 : 0;
        }
    cv::inpaint(src, holes, out, 3, cv::INPAINT_TELEA);
    InpaintImage result = image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                result.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
                    float(out.at<cv::Vec3b>(y, x)[c]) / 255.0f;
    return result;
}

void compare(benchmark::State& state, const InpaintImage& image, const InpaintMask& mask) {
    using Clock = std::chrono::steady_clock;
    double oursMs = 0, teleaMs = 0;
    InpaintImage ours, telea;
    for (auto _ : state) {
        InpaintEngine engine(3, true, GrainMatcher{SplitMix64{0x5EED}});
        auto t0 = Clock::now();
        ours = engine.inpaint(image, mask);
        auto t1 = Clock::now();
        telea = teleaFill(image, mask);
        auto t2 = Clock::now();
        oursMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        teleaMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(oursMs / 1000.0);
    }
    state.counters["oursMs"] = oursMs;
    state.counters["teleaMs"] = teleaMs;
    state.counters["timeRatioToTelea"] = oursMs / std::max(teleaMs, 1e-9);
    state.counters["textureOurs"] = textureRatio(ours, mask);
    state.counters["textureTelea"] = textureRatio(telea, mask);
    state.counters["peakRssMB"] = peakRssMb();
}

// Target: at most 1 s.
void BM_TextRemovalScreenshot12Holes(benchmark::State& state) {
    const std::int64_t w = 1170, h = 2532;
    InpaintImage image = screenshot(w, h);
    std::vector<Rect> rects;
    // One line of text inside each of twelve bands, clear of the band edges.
    for (int i = 1; i <= 12; ++i) rects.push_back(Rect::fromXYWH(285, 180 * i + 68, 600, 44));
    compare(state, image, InpaintMask::fromRects(w, h, rects, 0));
}
BENCHMARK(BM_TextRemovalScreenshot12Holes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The gradient-domain blend alone, on a system the size of the text removal's
// finest level (316,800 free pixels in the same twelve holes), filled the way
// a patch match fills them: 8 x 8 tiles copied from clear rows above with
// their own small shifts. Target: at most 35 ms.
void BM_GradientBlendTwelveTextLines(benchmark::State& state) {
    const std::int64_t w = 1170, h = 2532;
    const InpaintImage image = screenshot(w, h);
    std::vector<Rect> rects;
    for (int i = 1; i <= 12; ++i) rects.push_back(Rect::fromXYWH(285, 180 * i + 68, 600, 44));
    const InpaintMask mask = InpaintMask::fromRects(w, h, rects, 0);
    std::vector<std::int32_t> nnf(mask.hole.size(), -1);
    std::vector<float> filled = image.rgb;
    SplitMix64 rng{9};
    std::vector<std::int64_t> shift(static_cast<std::size_t>((w / 8 + 1) * (h / 8 + 1)) * 2);
    for (std::size_t i = 0; i < shift.size(); i += 2) {
        shift[i] = static_cast<std::int64_t>(rng.unitFloat() * 17.0f) - 8;
        shift[i + 1] = 52 + static_cast<std::int64_t>(rng.unitFloat() * 9.0f);
    }
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::size_t p = static_cast<std::size_t>(y * w + x);
            if (!mask.hole[p]) continue;
            const std::size_t tile = static_cast<std::size_t>((y / 8) * (w / 8 + 1) + x / 8) * 2;
            const std::size_t source = static_cast<std::size_t>((y - shift[tile + 1]) * w + x + shift[tile]);
            nnf[p] = static_cast<std::int32_t>(source);
            for (std::size_t c = 0; c < 3; ++c) filled[p * 3 + c] = image.rgb[source * 3 + c];
        }
    for (auto _ : state) {
        std::vector<float> rgb = filled;
        const auto start = std::chrono::steady_clock::now();
        gradientDomainBlend(w, h, rgb, mask.hole, nnf);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_GradientBlendTwelveTextLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Target: at most 15 s on 8 cores, peak RSS at most 2 GB.
void BM_MegapixelHolePhoto4000x3000(benchmark::State& state) {
    const std::int64_t w = 4000, h = 3000;
    InpaintImage image = photoTexture(w, h);
    compare(state, image, InpaintMask::fromRects(w, h, {Rect::fromXYWH(1500, 1000, 1000, 1000)}, 0));
}
BENCHMARK(BM_MegapixelHolePhoto4000x3000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
