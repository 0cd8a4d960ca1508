// Frames per second of the video restoration on a 10 s 1080x1920 clip: the
// content-aware fill of one 300x120 region carried warm from frame to frame
// (target: at least 15 fps on 8 cores after the first frame); the denoise and
// sharpen chain at 1x, against the ffmpeg command line running the same chain
// on the same file (the ratio is printed); and 2x super-resolution on a
// 640x360 clip (target: at least 2 fps on 8 cores; skipped without the model).
#include "BenchMain.hpp"
#include "base/SplitMix64.hpp"
#include "imaging/InpaintEngine.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/UpscaleEngine.hpp"
#include "video/VideoEncoder.hpp"
#include "video/VideoFilterGraph.hpp"
#include "video/VideoSource.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace corvane {
namespace {

namespace fs = std::filesystem;

Bitmap frameOf(int width, int height, int index) {
    Bitmap frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.at(x, y);
            p[0] = static_cast<std::uint8_t>((x + index) / 8);
            p[1] = static_cast<std::uint8_t>(y / 8);
            p[2] = static_cast<std::uint8_t>(100 + ((x * 7 + y * 3 + index) % 50));
            p[3] = 255;
        }
    return frame;
}

// A clip written once per run in the temporary folder.
const fs::path& clip(int width, int height, int frames, const std::string& name) {
    static std::map<std::string, fs::path> made;
    auto [it, fresh] = made.try_emplace(name, fs::temp_directory_path() / name);
    if (fresh) {
        VideoSettings settings;
        settings.width = width;
        settings.height = height;
        settings.fps = 30;
        settings.totalFrames = frames;
        VideoEncoder encoder(it->second, settings);
        for (int i = 0; i < frames; ++i) encoder.addFrame(frameOf(width, height, i));
        encoder.finish();
    }
    return it->second;
}

std::vector<Bitmap> decoded(const fs::path& path) {
    const VideoProbe probe = probeVideo(path);
    VideoFrameReader reader(path, probe);
    std::vector<Bitmap> frames;
    while (auto f = reader.next()) frames.push_back(std::move(*f));
    return frames;
}

void BM_InpaintVideoWarm(benchmark::State& state) {
    const std::vector<Bitmap> frames = decoded(clip(1080, 1920, 300, "corvane-bench-portrait.mp4"));
    const InpaintMask mask = InpaintMask::fromRects(1080, 1920, {Rect::fromXYWH(390, 1600, 300, 120)}, 6);
    for (auto _ : state) {
        InpaintEngine engine(3, true, GrainMatcher{SplitMix64{1}});
        std::optional<InpaintEngine::State> warm;
        engine.inpaint(*InpaintImage::fromBitmap(frames[0], AlphaMode::straight), mask, warm);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 1; i < frames.size(); ++i)
            benchmark::DoNotOptimize(engine.inpaint(*InpaintImage::fromBitmap(frames[i], AlphaMode::straight), mask, warm));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps_after_first"] = static_cast<double>(frames.size() - 1) / seconds;
    }
}
BENCHMARK(BM_InpaintVideoWarm)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_EnhanceDenoiseSharpen(benchmark::State& state) {
    const fs::path& path = clip(1080, 1920, 300, "corvane-bench-portrait.mp4");
    const std::string chain = denoiseFilter(0.5) + "," + sharpenFilter(0.5);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const VideoProbe probe = probeVideo(path);
        VideoFrameReader reader(path, probe);
        VideoFilterGraph graph(chain, reader.width(), reader.height(), 30, 1);
        std::int64_t frames = 0;
        while (auto f = reader.next()) frames += static_cast<std::int64_t>(graph.push(*f).size());
        frames += static_cast<std::int64_t>(graph.flush().size());
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto cliStart = std::chrono::steady_clock::now();
        const std::string command = "ffmpeg -v error -i '" + path.string() + "' -vf '" + chain + "' -f null - 2>/dev/null";
        const int rc = std::system(command.c_str());
        const double cli = std::chrono::duration<double>(std::chrono::steady_clock::now() - cliStart).count();
        state.counters["fps"] = static_cast<double>(frames) / ours;
        if (rc == 0) {
            state.counters["ffmpeg_fps"] = static_cast<double>(frames) / cli;
            std::cout << "denoise+sharpen: ours " << ours << " s, ffmpeg " << cli << " s, ratio " << ours / cli << "\n";
        }
    }
}
BENCHMARK(BM_EnhanceDenoiseSharpen)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_EnhanceUpscale2x(benchmark::State& state) {
    MLEngine ml;
    try {
        ml.loadModel(MLEngine::UpscaleFactor::x2);
    } catch (const std::exception&) {
        state.SkipWithError("no super-resolution model installed");
        return;
    }
    const std::vector<Bitmap> frames = decoded(clip(640, 360, 60, "corvane-bench-small.mp4"));
    UpscaleEngine engine(ml);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Bitmap& f : frames)
            benchmark::DoNotOptimize(engine.upscaleWithProgress(f, MLEngine::UpscaleFactor::x2, {[](auto, auto) {}, [] {}}));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps"] = static_cast<double>(frames.size()) / seconds;
    }
}
BENCHMARK(BM_EnhanceUpscale2x)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
