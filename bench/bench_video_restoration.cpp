// Frames per second of the video restoration tools, end to end through the
// tool registry (decode, filters, network, encode, the MP4 written), each
// with the ffmpeg command doing the same on the same clip in the same run
// and the ratio (ours' time / ffmpeg's time) printed:
// - enhance_video 2x at 640x360 and at 1280x720 (skipped without the
//   model), against denoise plus a Lanczos 2x scale; targets at least 4 fps
//   at 640x360 on 15 cores (2 on 8) and 1 fps at 1280x720;
// - enhance_video denoise+sharpen at 1x on 1080x1920, against the same
//   filter graph; target a ratio of at most 1.5;
// - inpaint_video of one 300x120 region at 1080x1920, against delogo, and
//   the fill alone after the first frame, on two kinds of picture; target
//   at least 15 fps.
// - the 2x network alone on the same frame sizes (no decode, filters or
//   encode), with the CPU seconds a frame costs on all threads and the
//   cores that kept busy: the ceiling the 2x figures above can reach.
// Run on a quiet machine: the figures scale with the free cores.
#include "BenchMain.hpp"
#include "imaging/InpaintMask.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/VideoFrameFiller.hpp"
#include "imaging/VideoUpscaler.hpp"
#include "model/McpDocumentStore.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "video/VideoEncoder.hpp"
#include "video/VideoFilterGraph.hpp"
#include "video/VideoSource.hpp"

#include <nlohmann/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include <sys/resource.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Moving gradients with texture, so every frame differs around the region
// and no fill can be reused.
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

fs::path folder() {
    static const fs::path made = [] {
        const fs::path f = fs::temp_directory_path() / "corvane-bench-video-restoration";
        fs::remove_all(f);
        fs::create_directories(f / "workspace");
        return f;
    }();
    return made;
}

// A clip written once per run.
const fs::path& clip(int width, int height, int frames) {
    static std::map<std::string, fs::path> made;
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(frames) + ".mp4";
    auto [it, fresh] = made.try_emplace(name, folder() / name);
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

McpToolRegistry& registry() {
    static McpToolRegistry r(McpDocumentStore(folder() / "workspace"), toolCatalog());
    return r;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the tool and the peer command once each; fps of both and the ratio.
void compare(benchmark::State& state, const std::string& what, const std::string& tool, const Json& arguments,
             const std::string& peer, int frames) {
    for (auto _ : state) {
        const double ours = seconds([&] {
            const ContentList reply = registry().callTool(tool, arguments);
            benchmark::DoNotOptimize(reply);
        });
        const double theirs = seconds([&] {
            if (std::system(("ffmpeg -v error -y " + peer + " 2>/dev/null").c_str()) != 0) std::cerr << "peer failed\n";
        });
        state.counters["fps"] = frames / ours;
        state.counters["ffmpeg_fps"] = frames / theirs;
        state.counters["ratio"] = ours / theirs;
        std::cout << what << ": ours " << ours << " s (" << frames / ours << " fps), ffmpeg " << theirs << " s ("
                  << frames / theirs << " fps), ratio " << ours / theirs << "\n";
    }
}

bool modelInstalled() {
    try {
        MLEngine().loadModel(MLEngine::UpscaleFactor::x2);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void BM_EnhanceUpscale2x(benchmark::State& state) {
    if (!modelInstalled()) {
        state.SkipWithError("no super-resolution model installed");
        return;
    }
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    const fs::path& source = clip(width, height, frames);
    const std::string graph = denoiseFilter(0.5) + ",scale=" + std::to_string(2 * width) + ":" +
                              std::to_string(2 * height) + ":flags=lanczos";
    compare(state, "enhance 2x " + std::to_string(width) + "x" + std::to_string(height), "enhance_video",
            {{"video_path", source.string()}, {"upscale", 2}, {"output", "up.mp4"}},
            "-i " + quoted(source) + " -vf '" + graph + "' -c:v libx264 -preset veryfast -crf 20 " +
                quoted(folder() / "peer-up.mp4"),
            frames);
}
BENCHMARK(BM_EnhanceUpscale2x)
    ->Args({640, 360, 30})
    ->Args({1280, 720, 10})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// CPU seconds of every thread of the process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_UpscaleNetwork(benchmark::State& state) {
    if (!modelInstalled()) {
        state.SkipWithError("no super-resolution model installed");
        return;
    }
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    MLEngine engine;
    VideoUpscaler upscaler(engine, width, height);
    std::vector<Bitmap> batch;
    for (std::size_t i = 0; i < upscaler.batchFrames(); ++i) batch.push_back(frameOf(width, height, static_cast<int>(i)));
    benchmark::DoNotOptimize(upscaler.upscale(batch));  // the network sizes its buffers on its first run
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        const double wall = seconds([&] {
            for (int done = 0; done < frames; done += static_cast<int>(batch.size()))
                benchmark::DoNotOptimize(upscaler.upscale(batch));
        });
        const int ran = (frames + static_cast<int>(batch.size()) - 1) / static_cast<int>(batch.size()) *
                        static_cast<int>(batch.size());
        const double used = processCpuSeconds() - cpu;
        state.counters["fps"] = ran / wall;
        state.counters["cpu_s_per_frame"] = used / ran;
        state.counters["cores_busy"] = used / wall;
        std::cout << "network 2x " << width << "x" << height << ": " << ran / wall << " fps, " << used / ran
                  << " CPU s a frame, " << used / wall << " cores busy\n";
    }
}
BENCHMARK(BM_UpscaleNetwork)
    ->Args({640, 360, 20})
    ->Args({1280, 720, 6})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EnhanceDenoiseSharpen(benchmark::State& state) {
    const int frames = 90;
    const fs::path& source = clip(1080, 1920, frames);
    const std::string graph = denoiseFilter(0.5) + "," + sharpenFilter(0.5);
    compare(state, "denoise+sharpen 1080x1920", "enhance_video",
            {{"video_path", source.string()}, {"denoise", 0.5}, {"sharpen", 0.5}, {"output", "clean.mp4"}},
            "-i " + quoted(source) + " -vf '" + graph + "' -c:v libx264 -preset veryfast -crf 20 " +
                quoted(folder() / "peer-clean.mp4"),
            frames);
}
BENCHMARK(BM_EnhanceDenoiseSharpen)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_InpaintVideo(benchmark::State& state) {
    const int frames = 150;
    const fs::path& source = clip(1080, 1920, frames);
    compare(state, "inpaint 300x120 at 1080x1920", "inpaint_video",
            {{"video_path", source.string()},
             {"regions", Json::array({{{"x", 390}, {"y", 1600}, {"width", 300}, {"height", 120}}})},
             {"output", "clean-logo.mp4"}},
            "-i " + quoted(source) +
                " -vf 'delogo=x=390:y=1600:w=300:h=120' -c:v libx264 -preset veryfast -crf 20 " +
                quoted(folder() / "peer-delogo.mp4"),
            frames);
}
BENCHMARK(BM_InpaintVideo)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// ffmpeg's test pattern: sharp bars, text and moving parts, which the
// patch search finds harder to match than smooth gradients.
const fs::path& patternClip() {
    static const fs::path made = [] {
        const fs::path path = folder() / "pattern-1080x1920.mp4";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1080x1920:r=30:d=2 -c:v libx264 "
                                    "-preset veryfast -pix_fmt yuv420p " + quoted(path) + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) fs::remove(path);
        return path;
    }();
    return made;
}

// The fill alone, warm, after the first frame: what the 15 fps target is
// about; on the moving gradients (0) and on the test pattern (1).
void BM_InpaintVideoFillAfterFirst(benchmark::State& state) {
    const fs::path& source = state.range(0) == 0 ? clip(1080, 1920, 150) : patternClip();
    if (!fs::exists(source)) {
        state.SkipWithError("ffmpeg could not make the test pattern");
        return;
    }
    const VideoProbe probe = probeVideo(source);
    VideoFrameReader reader(source, probe);
    std::vector<Bitmap> decoded;
    while (auto f = reader.next()) decoded.push_back(std::move(*f));
    const InpaintMask mask = InpaintMask::fromRects(1080, 1920, {Rect::fromXYWH(390, 1600, 300, 120)}, 6);
    for (auto _ : state) {
        VideoFrameFiller filler(mask, 1);
        Bitmap first = decoded[0];
        filler.fill(first);
        std::vector<Bitmap> frames(decoded.begin() + 1, decoded.end());
        const double took = seconds([&] {
            for (Bitmap& f : frames) filler.fill(f);
        });
        state.counters["fps_after_first"] = static_cast<double>(frames.size()) / took;
    }
}
BENCHMARK(BM_InpaintVideoFillAfterFirst)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
