// list_assets through the tool registry over a 10,000-record index, and
// save_asset of a 12 MP JPEG (decode, PNG encode, atomic write, index update)
// beside ImageMagick converting the same JPEG to PNG in the same run.
#include "brand/AssetLibraryStore.hpp"
#include "codecs/JpegEncoder.hpp"
#include "model/McpDocumentStore.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Prepares what both benchmarks use: an emptied home folder, a tool registry on a workspace inside
// it, and a generated 12 MP JPEG.
struct Fixture {
    fs::path home = fs::temp_directory_path() / "corvane_bench_assets";
    // A pointer, so the registry can be built in the constructor body after the folders and the
    // environment variable are in place. A plain member would be constructed before that body
    // runs.
    std::unique_ptr<McpToolRegistry> registry;
    fs::path photo;
    Fixture() {
        fs::remove_all(home);
        fs::create_directories(home / "workspace");
        // The shared library follows XDG_DATA_HOME, set before its first use.
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(home / "workspace"), toolCatalog());
        photo = home / "photo.jpg";
        const int width = 4000, height = 3000;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            noise = noise * 1664525u + 1013904223u;
            const std::size_t pixel = i / 4;
            // Red follows the column and green the row, each with a little noise, while blue is
            // noise alone from 0 to 63. For pixel 6000 the column is 2000 and the row 1, so the
            // base values are 2000 * 255 / 4000 = 127 and 0.
            rgba[i] = static_cast<std::uint8_t>(pixel % width * 255 / width + (noise >> 29));
            rgba[i + 1] = static_cast<std::uint8_t>(pixel / width * 255 / height + (noise >> 28));
            rgba[i + 2] = static_cast<std::uint8_t>(noise >> 26);
            rgba[i + 3] = 255;
        }
        RasterView view;
        view.width = width;
        view.height = height;
        // The view only points at the pixels, so the vector has to stay alive until the encoder
        // returns.
        view.rgba = rgba.data();
        view.stride = static_cast<std::size_t>(width) * 4;
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before a benchmark opens it.
        std::ofstream(photo, std::ios::binary) << encodeJpeg(view, JpegOptions{});
    }
};

Fixture& fixture() {
    // Built on the first call and not at program start, so main has already set up the allocator,
    // and the photo is made only if a benchmark that needs it runs.
    static Fixture f;
    return f;
}

void BM_ListAssets10000(benchmark::State& state) {
    // Has to come before any use of the shared library, because the fixture sets the environment
    // variable that decides where the library lives.
    auto& f = fixture();
    static const bool filled = [&] {
        Json array = Json::array();
        for (int i = 0; i < 10000; ++i) {
            LibraryAsset a;
            // Starting from 10000000 gives every id the same eight digits, and no two are alike.
            a.id = "asset_" + std::to_string(10000000 + i);
            a.name = "Item " + std::to_string(i);
            a.tags = {"logo", "brand"};
            a.width = 1920;
            a.height = 1080;
            a.kind = "image";
            a.fileExtension = "png";
            array.push_back(a.encode());
        }
        // Writes the index directly, which avoids saving 10,000 real pictures just to list them.
        std::ofstream(AssetLibraryStore::shared().directory() / "index.json") << storedJsonText(array);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    for (auto _ : state) benchmark::DoNotOptimize(f.registry->callTool("list_assets", Json::object()));
}
// Registered ahead of the save benchmark, which replaces the index with an empty one. The 10,000
// records are written only once per process, so in the opposite order this would list the wrong
// index.
BENCHMARK(BM_ListAssets10000)->Unit(benchmark::kMillisecond);

void BM_SaveAsset12MPJpeg(benchmark::State& state) {
    auto& f = fixture();
    // A small index, so the time is the image's.
    std::ofstream(AssetLibraryStore::shared().directory() / "index.json") << "[]";
    const Json arguments = {{"name", "Photo"}, {"image_path", f.photo.string()}};
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Timed by hand as well, because the mean is needed inside this function for the ratio to
        // the peer.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("save_asset", arguments));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    const fs::path peer = f.home / "peer.png";
    const auto start = std::chrono::steady_clock::now();
    // One run of the peer, set against the mean of ours. Its time also includes starting a shell
    // and the process.
    const int status = std::system(("/usr/bin/convert '" + f.photo.string() + "' '" + peer.string() + "' >/dev/null 2>&1").c_str());
    const double magick = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uintmax_t ourSize = 0;
    // Directory order is unspecified, so the size comes from whichever PNG is visited last. Every
    // iteration saved the same photo.
    for (const auto& e : fs::directory_iterator(AssetLibraryStore::shared().directory()))
        if (e.path().extension() == ".png") ourSize = e.file_size();
    state.counters["ours_ms"] = ours * 1000;
    // Reported only if the peer succeeded. The ratio is its time over ours, so larger is better
    // for us: 2000 ms against 800 ms gives 2.5.
    if (status == 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_ours"] = magick / ours;
    std::cout << "save_asset 12 MP JPEG: ours " << ours * 1000 << " ms (" << ourSize << " bytes), convert "
              << magick * 1000 << " ms (" << (status == 0 ? fs::file_size(peer) : 0)
              << " bytes); convert / ours " << magick / ours << ", target at least 2\n";
}
BENCHMARK(BM_SaveAsset12MPJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN();
