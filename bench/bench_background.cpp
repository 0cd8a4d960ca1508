// What a background removal costs on a 12 MP photo: the mask refinement,
// the composite and the PNG store with a given mask (erode 2, levels
// 0.35–0.9, feather 2, decontamination), against ImageMagick doing the same
// matte work on the same files (erode disk 2, level 35 %–90 %, blur σ 2,
// copy-opacity composite, PNG); and each segmenter per photo. Targets: the
// refinement within 1.0 s on 8 cores and at most half ImageMagick's time; the
// built-in segmenter within 1.0 s on 8 cores.
#include "BenchMain.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/BackgroundRemovalEngine.hpp"
#include "imaging/GrabCutSegmenter.hpp"
#include "imaging/ModelFolders.hpp"
#include "imaging/SegmentationModel.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvane {
namespace {

// Twelve million pixels, or 48 MB as four-byte RGBA. The picture and its mask both use these,
// which keeps them aligned.
constexpr int W = 4000, H = 3000;

// A product shot: a warm disc with texture on a soft grey gradient.
const Bitmap& photo() {
    // Built on the first call and then shared by the benchmarks through a reference, so none of
    // them may change it.
    static const Bitmap b = [] {
        Bitmap out(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = out.at(x, y);
                // The disc's radius of 1100 leaves 400 px of ground above and below it. The grain
                // adds 0 to 12 and the ground darkens by at most 49 towards the bottom, so no
                // channel leaves the byte range.
                const bool disc = std::hypot(x - W / 2.0, y - H / 2.0) < 1100;
                const int grain = (x * 31 + y * 17) % 13;
                p[0] = static_cast<std::uint8_t>(disc ? 200 + grain : 210 - y / 60);
                p[1] = static_cast<std::uint8_t>(disc ? 90 + grain : 212 - y / 60);
                p[2] = static_cast<std::uint8_t>(disc ? 40 + grain : 215 - y / 60);
                p[3] = 255;
            }
        return out;
    }();
    return b;
}

Bitmap maskBitmap() {
    Bitmap out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - W / 2.0, y - H / 2.0);
            // A soft edge about 8 px wide, centred on the disc's edge: full white up to a distance
            // of about 1096, 128 at 1100 and black from 1104. The levels and feather steps need
            // such partial values to have something to work on.
            const auto v = static_cast<std::uint8_t>(std::clamp((1104 - d) * 32, 0.0, 255.0));
            std::uint8_t* p = out.at(x, y);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return out;
}

Image linearMask(const Bitmap& mask) {
    // The tile starts with undefined contents, so the loops have to write all four floats of every
    // pixel, alpha included.
    Tile tile = Tile::uninitialized(PixelRect{0, 0, mask.width, mask.height});
    for (int y = 0; y < mask.height; ++y) {
        float* q = tile.row(y);
        // The rows are read in reverse, as the bitmap starts at the top and the tile at the
        // bottom. Without this the mask would be upside down against the picture.
        const std::uint8_t* p = mask.row(mask.height - 1 - y);
        for (int x = 0; x < mask.width; ++x, q += 4, p += 4) {
            // A plain division with no gamma step, so the byte is taken as coverage: 128 becomes
            // about 0.502.
            q[0] = q[1] = q[2] = p[0] / 255.0f;
            q[3] = 1;
        }
    }
    return imageFromTile(std::move(tile));
}

void writePng(const Bitmap& b, const std::filesystem::path& path) {
    auto png = encodePng(b, AlphaMode::straight, 1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Wall time of a shell command in seconds, or -1 if it exits with an error. Callers have to check
// the sign before they use the result.
double secondsOf(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RefineCompositeAndStore12MP(benchmark::State& state) {
    const Image picture = imageFromBitmap(photo(), AlphaMode::straight);
    const Bitmap maskBytes = maskBitmap();
    const Image mask = linearMask(maskBytes);
    double ours = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // These values have to stay equal to the ones in the ImageMagick command below (Disk:2,
        // 35%,90% and 0x2), otherwise the ratio compares different work.
        const Image cut = BackgroundRemovalEngine::refineAndComposite(picture, mask, true, 2, 2, 0.35f, 0.9f);
        // Encoding counts towards the time because the peer's command writes a PNG too.
        benchmark::DoNotOptimize(pngData(cut));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    ours /= static_cast<double>(runs);
    const auto dir = std::filesystem::temp_directory_path() / "corvane_bench_background";
    std::filesystem::create_directories(dir);
    writePng(photo(), dir / "photo.png");
    writePng(maskBytes, dir / "mask.png");
    // The escaped parentheses limit the erode, level and blur steps to the mask. CopyOpacity then
    // makes the result the photo's alpha. The measured time also covers starting the process and
    // reading both PNG files.
    const double magick = secondsOf("/usr/bin/convert '" + (dir / "photo.png").string() + "' \\( '" +
                                    (dir / "mask.png").string() +
                                    "' -colorspace gray -morphology Erode Disk:2 -level 35%,90% -blur 0x2 \\) "
                                    "-alpha off -compose CopyOpacity -composite '" + (dir / "out.png").string() +
                                    "' >/dev/null 2>&1");
    std::filesystem::remove_all(dir);
    state.counters["ours_ms"] = ours * 1000;
    // A failed command returned -1, and its counters are then left out.
    if (magick > 0) state.counters["magick_ms"] = magick * 1000, state.counters["magick_over_ours"] = magick / ours;
    std::cout << "12 MP refine + composite + PNG: ours " << ours * 1000 << " ms, ImageMagick " << magick * 1000
              << " ms (ratio " << magick / ours << ")\n";
}
BENCHMARK(BM_RefineCompositeAndStore12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_BuiltInSegmenter12MP(benchmark::State& state) {
    // Constructed once outside the loop, so only the segmentation itself is timed.
    GrabCutSegmenter segmenter;
    for (auto _ : state) benchmark::DoNotOptimize(segmenter.segment(photo()));
}
BENCHMARK(BM_BuiltInSegmenter12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_InstalledModel12MP(benchmark::State& state) {
    // The model is an optional install. Where it is absent the benchmark is marked as skipped with
    // a hint, and the others still run.
    const auto folder = modelFolder(SegmentationModel::modelName);
    if (!folder) {
        state.SkipWithError("no segmentation model installed (scripts/setup --with-segmentation-model)");
        return;
    }
    // Loaded before the loop, so the figure is the cost per photo without the load.
    std::unique_ptr<SegmentationModel> model = SegmentationModel::load(*folder);
    for (auto _ : state) benchmark::DoNotOptimize(model->segment(photo()));
}
BENCHMARK(BM_InstalledModel12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
