// Decoding a 12 MP JPEG, against vips and ImageMagick on the same file.
#include "codecs/ImageDecoder.hpp"

#include <cstdio>
#include <jpeglib.h>

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvane {
namespace {

// Compares decodeImage with two command-line tools on one generated JPEG. The picture is drawn and
// written to the temporary folder on the first call of fixture() and its path is kept for the
// process. The benchmark reads the file into memory before its loop, so our time covers decoding
// alone, while secondsOf times whole shell commands including process start and file reading. Its
// negative result marks a command that failed.
const std::filesystem::path& fixture() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "corvane_bench_12mp.jpg";
        const int w = 4000, h = 3000;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
        std::uint32_t noise = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* q = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                q[0] = static_cast<std::uint8_t>((x * 255 / w + (noise >> 28)) & 255);
                q[1] = static_cast<std::uint8_t>((y * 255 / h + (noise >> 29)) & 255);
                q[2] = static_cast<std::uint8_t>(((x + y) / 30 * 40 + (noise >> 27)) & 255);
            }
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        FILE* f = std::fopen(p.c_str(), "wb");
        jpeg_stdio_dest(&c, f);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = rgb.data() + static_cast<std::size_t>(c.next_scanline) * w * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return p;
    }();
    return path;
}

// A default-constructed iterator marks the end of the stream, so a file that cannot be opened
// gives an empty vector.
std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives the mean wall-clock seconds per run, shell start included, or -1 as soon as one run exits
// with a non-zero status. runs must be above zero because it is the divisor.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_DecodeJpeg12MP(benchmark::State& state) {
    auto bytes = readAll(fixture());
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Timed by hand as well, because the ratios to the other tools need our mean as a plain
        // number inside this function.
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodeImage(bytes));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    const std::string in = fixture().string();
    const std::string out = (std::filesystem::temp_directory_path() / "corvane_bench_out.v").string();
    // The paths are in single quotes so that spaces in the temporary folder's name do not split
    // them, and output is discarded to keep the benchmark's report readable.
    double vips = secondsOf("vips copy '" + in + "' '" + out + "' >/dev/null 2>&1", 3);
    // Raw pixels sent to /dev/null keep disk writing out of this figure, unlike the vips command,
    // which writes a .v file.
    double magick = secondsOf("/usr/bin/convert '" + in + "' rgba:/dev/null >/dev/null 2>&1", 3);
    std::filesystem::remove(out);
    state.counters["ours_ms"] = ours * 1000;
    // The comma operator puts both assignments under the one condition, so a failed command adds
    // neither counter.
    if (vips > 0) state.counters["vips_copy_ms"] = vips * 1000, state.counters["vips_over_ours"] = vips / ours;
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_ours"] = magick / ours;
    // A failed command still appears in this line, as -1000 ms with a negative ratio.
    std::cout << "decode 12 MP JPEG: ours " << ours * 1000 << " ms, vips copy " << vips * 1000 << " ms (ratio " << vips / ours
              << "), convert " << magick * 1000 << " ms (ratio " << magick / ours << ")\n";
}
BENCHMARK(BM_DecodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
