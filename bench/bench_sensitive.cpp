// What the sensitive-data tools cost: the text pass of a scan over a phone
// screenshot beside the tesseract command on the same PNG, and painting 500
// rectangles into a 12 MP picture beside ImageMagick drawing the same ones.
#include "BenchMain.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/TextRecognizer.hpp"
#include "render/DesignEngine.hpp"
#include "sensitive/RedactionPainter.hpp"
#include "sensitive/SensitiveContentDetector.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace corvane {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// A 1170 x 2532 screenshot: rows of 28 px screen text, some of them secrets.
const fs::path& screenshot() {
    static const fs::path path = [] {
        const int width = 1170, height = 2532;
        DesignEngine design;
        Image picture = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, width, height));
        const char* rows[] = {"Account settings", "Email: jane.doe@example.com", "Card 4242 4242 4242 4242",
                              "Key AKIAIOSFODNN7EXAMPLE", "Server 192.168.10.24 is up", "Call +44 20 7946 0958",
                              "Notes for the Tuesday meeting"};
        int row = 0;
        for (double y = 60; y + 40 < height; y += 90, ++row) {
            TextContent text;
            text.text = rows[row % 7];
            text.fontFamily = "DejaVu Sans";
            text.fontSize = 28;
            text.color = ColorValue{0, 0, 0, 1};
            std::optional<Bitmap> bitmap = design.drawTextLayer(text, width - 60, 40);
            if (!bitmap) continue;
            Image layer = imageFromBitmap(std::move(*bitmap), AlphaMode::premultiplied);
            picture = sourceOver(layer.translated(40, height - y - layer.extent().height()), picture);
        }
        fs::path p = fs::temp_directory_path() / "corvane_bench_screenshot.png";
        writeBytes(p, *pngData(picture));
        return p;
    }();
    return path;
}

void BM_ScanScreenshotText(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = readAll(screenshot());
    const Image image = *imageFromEncodedData(bytes);
    SensitiveContentDetector detector;
    std::set<SensitiveKind> kinds;
    for (SensitiveKind kind : enumCases<SensitiveKind>())
        if (kind != SensitiveKind::face) kinds.insert(kind);
    detector.detect(image, kinds);  // loads the engine outside the timing
    double ours = 0;
    std::int64_t n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        found = detector.detect(image, kinds).findings.size();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // Same language, engine and page segmentation as the detector's recogniser.
    double peer = secondsOf("tesseract '" + screenshot().string() + "' - -l eng --oem 1 --psm 3 >/dev/null 2>&1", 2);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["findings"] = static_cast<double>(found);
    if (peer > 0) state.counters["tesseract_ms"] = peer * 1000, state.counters["ours_over_tesseract"] = ours / peer;
    std::cout << "scan 1170x2532 screenshot text: ours " << ours * 1000 << " ms (" << found << " findings), tesseract "
              << peer * 1000 << " ms, ratio " << ours / peer << " (target at most 1.3)\n";
}
BENCHMARK(BM_ScanScreenshotText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A 12 MP photo-like PNG and 500 rectangles spread over it.
const fs::path& photo() {
    static const fs::path path = [] {
        Bitmap bitmap(4000, 3000);
        std::mt19937 random(3);
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                std::uint8_t* p = bitmap.at(x, y);
                p[0] = static_cast<std::uint8_t>(x / 16), p[1] = static_cast<std::uint8_t>(y / 12);
                p[2] = static_cast<std::uint8_t>(random() & 0xFF), p[3] = 255;
            }
        fs::path p = fs::temp_directory_path() / "corvane_bench_photo.png";
        writeBytes(p, *encodePng(bitmap, AlphaMode::straight));
        return p;
    }();
    return path;
}

std::vector<PixelBox> fiveHundredRegions() {
    std::vector<PixelBox> out;
    std::mt19937 random(11);
    for (int i = 0; i < 500; ++i)
        out.push_back({static_cast<double>(random() % 3800), static_cast<double>(random() % 2900), 40.0 + random() % 160,
                       12.0 + random() % 60});
    return out;
}

double redactOnce(const std::vector<std::uint8_t>& bytes, const std::vector<PixelBox>& regions, const RedactionStyle& style) {
    auto start = std::chrono::steady_clock::now();
    Image image = *imageFromEncodedData(bytes);
    RedactionResult painted = redactRegions(image, regions, style);
    benchmark::DoNotOptimize(pngData(painted.image));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RedactFiveHundredSolidRegions(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = readAll(photo());
    const std::vector<PixelBox> regions = fiveHundredRegions();
    double ours = 0, pixelated = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        ours += redactOnce(bytes, regions, RedactionStyle::solid(ColorValue{0, 0, 0, 1}));
        pixelated += redactOnce(bytes, regions, RedactionStyle::pixelate(12));
        ++n;
    }
    ours /= static_cast<double>(n);
    pixelated /= static_cast<double>(n);
    // ImageMagick's policy refuses "@file" arguments, so the rectangles go inline.
    std::string rectangles;
    for (const PixelBox& r : regions)
        rectangles += "rectangle " + std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " " +
                      std::to_string(static_cast<int>(r.x + r.width - 1)) + "," +
                      std::to_string(static_cast<int>(r.y + r.height - 1)) + " ";
    const fs::path out = fs::temp_directory_path() / "corvane_bench_magick.png";
    double magick = secondsOf("/usr/bin/convert '" + photo().string() + "' -fill black -draw '" + rectangles + "' '" +
                                  out.string() + "' >/dev/null 2>&1",
                              2);
    fs::remove(out);
    state.counters["solid_ms"] = ours * 1000;
    state.counters["pixelate_ms"] = pixelated * 1000;
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["ours_over_convert"] = ours / magick;
    std::cout << "500 regions on 12 MP, decoded, painted and PNG-encoded: solid " << ours * 1000 << " ms, pixelate "
              << pixelated * 1000 << " ms, convert " << magick * 1000 << " ms, solid ratio " << ours / magick
              << " (target at most 1)\n";
}
BENCHMARK(BM_RedactFiveHundredSolidRegions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
