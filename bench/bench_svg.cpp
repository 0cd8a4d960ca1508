// SVG export of a 200-layer document holding one 12 MP photo (embedded at
// twice its shown size), against vips saving that photo alone as PNG; SVG
// import of a 5,000-element file against rsvg-convert rendering it; the
// rasterising import of a 2 MB file against rsvg-convert drawing it at the
// same size; and the refusal of entity bombs.
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/CorvaneError.hpp"
#include "svg/SVGExporter.hpp"
#include "svg/SVGImporter.hpp"
#include "svg/SVGRasterizer.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvane {
namespace {

// The static is filled on the first call and kept for the life of the process, so callers may hold
// the reference. The benchmark fetches it before its loop, which keeps the drawing and encoding
// out of the measured time.
const std::string& photoPng() {
    static const std::string bytes = [] {
        const int w = 4000, h = 3000;
        Bitmap b(w, h);
        // A fixed start value gives the same picture on every run. The multiplication below wraps
        // at 32 bits, which is well defined for unsigned numbers.
        std::uint32_t noise = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* q = b.at(x, y);
                // The shift by 28 leaves four bits, so the noise adds 0 to 15 to a left-to-right
                // ramp. The mask wraps instead of clamping: at x = 3999 the ramp is 254, and with
                // noise 15 the sum 269 is stored as 13.
                q[0] = static_cast<std::uint8_t>((x * 255 / w + (noise >> 28)) & 255);
                q[1] = static_cast<std::uint8_t>((y * 255 / h + (noise >> 29)) & 255);
                // The integer division comes first, so blue rises in steps of 40 every 30 diagonal
                // pixels, with noise of 0 to 31 on top. At x + y = 210 the step is 7 * 40 = 280,
                // which the mask turns into 24 before noise.
                q[2] = static_cast<std::uint8_t>(((x + y) / 30 * 40 + (noise >> 27)) & 255);
                q[3] = 255;
            }
        const auto png = encodePng(b, AlphaMode::straight);
        return std::string(png->begin(), png->end());
    }();
    return bytes;
}

// One photo layer plus 199 small ones gives the 200 layers. By i % 3 the small ones split into 67
// texts, 66 stars and 66 rectangles, so text and shape export both carry weight.
LayerList documentLayers() {
    LayerList layers;
    Layer photo;
    // 1080 x 810 has the same 4:3 shape as the 4000 x 3000 photo.
    photo.transform = {0, 0, 1080, 810, 0, false, false};
    ImageContent image;
    // Has to equal the key under which the benchmark puts the decoded photo in its image map.
    image.assetId = "PHOTO";
    photo.content = image;
    layers.push_back(photo);
    for (int i = 0; i < 199; ++i) {
        Layer layer;
        // The remainders keep positions on the canvas: i = 198 gives x = 990 and y = 1386 % 800 =
        // 586.
        layer.transform = {static_cast<double>(i * 5 % 1000), static_cast<double>(i * 7 % 800), 60, 40, i * 3.0, false, false};
        if (i % 3 == 0) {
            TextContent text;
            text.text = "Label " + std::to_string(i);
            text.fontFamily = "Inter";
            text.fontSize = 18;
            layer.content = text;
        } else {
            ShapeContent shape;
            shape.shapeType = i % 3 == 1 ? ShapeType::star : ShapeType::rectangle;
            shape.sides = 5;
            shape.fillColor = ColorValue{0.2f, 0.4f, 0.8f, 1};
            layer.content = shape;
        }
        layers.push_back(layer);
    }
    return layers;
}

// Gives the mean wall time of one run, with the start of the shell and of the program included.
// The first run that exits with a non-zero status ends the measurement with -1, which is why
// callers test for a value above zero before they record it.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_ExportSvg200Layers12MP(benchmark::State& state) {
    const std::string& png = photoPng();
    const LayerList layers = documentLayers();
    CanvasSpec canvas;
    canvas.width = 1080;
    canvas.height = 1080;
    double ours = 0;
    std::int64_t n = 0;
    // The loop body is also timed by hand, because the ratio to the external program needs the
    // mean as a plain number once the loop is over.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Decoding belongs to the measured work, since vips also starts from the PNG file and has
        // to decode it.
        std::optional<DecodedImage> decoded =
            tryDecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        // The map is built anew in each iteration because the freshly decoded pixels are moved
        // into it.
        SVGExporter::ImageMap images;
        images.emplace("PHOTO", std::move(decoded->pixels));
        benchmark::DoNotOptimize(SVGExporter(SVGExporter::Options{}).exportSVG(canvas, layers, images));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / "corvane_bench_svg_photo.png").string(), out = (dir / "corvane_bench_svg_out.png").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before vips opens it.
    std::ofstream(in, std::ios::binary) << png;
    const double vips = secondsOf("vips pngsave '" + in + "' '" + out + "' >/dev/null 2>&1", 2);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    state.counters["ours_ms"] = ours * 1000;
    // The comma puts both counters under the one condition, so a failed command adds neither.
    if (vips > 0) state.counters["vips_pngsave_ms"] = vips * 1000, state.counters["ours_over_vips"] = ours / vips;
    std::cout << "export_svg, 200 layers + 12 MP photo: ours " << ours * 1000 << " ms, vips pngsave " << vips * 1000
              << " ms (ratio " << ours / vips << ", target at most 1.5)\n";
}
BENCHMARK(BM_ExportSvg200Layers12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Paths with arcs, nested groups and gradients: 5,000 drawable elements.
std::string generatedSvg() {
    // The viewBox is half the stated size, so one user unit covers two pixels.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" viewBox=\"0 0 500 500\"><defs>";
    for (int i = 0; i < 20; ++i)
        out += "<linearGradient id=\"g" + std::to_string(i) + "\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#f80\"/>"
               "<stop offset=\"100%\" stop-color=\"rgb(0, 80, 200)\"/></linearGradient>";
    out += "</defs>";
    int made = 0;
    // The counter made runs on across groups: 100 groups of 50 elements reach 5,000. The second
    // test in the inner loop would cut the last group short if 5,000 stopped being a multiple of
    // 50.
    for (int group = 0; made < 5000; ++group) {
        out += "<g transform=\"translate(" + std::to_string(group % 50) + " " + std::to_string(group % 40) +
               ")\"><g transform=\"scale(1.01)\">";
        for (int k = 0; k < 50 && made < 5000; ++k, ++made) {
            // Spreads the elements without a random source: element 100 lands at x = 700 % 480 =
            // 220 and y = 1300 % 480 = 340.
            const int x = made * 7 % 480, y = made * 13 % 480;
            // Even k draws a path and odd k a rectangle, 2,500 of each. Since k is even for the
            // paths, they refer to g0, g2 and so on up to g18.
            if (k % 2 == 0)
                out += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) + " a10 6 30 1 1 12 4 q5 8 10 0 z\" fill=\"url(#g" +
                       std::to_string(k % 20) + ")\" stroke=\"#222\"/>";
            else
                out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"9\" height=\"7\" rx=\"2\" fill=\"teal\"/>";
        }
        out += "</g></g>";
    }
    return out + "</svg>";
}

void BM_ImportSvg5000Elements(benchmark::State& state) {
    const std::string svg = generatedSvg();
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A new importer per iteration keeps anything stored in the object from helping the next
        // import.
        SVGImporter importer;
        benchmark::DoNotOptimize(importer.importSVG(svg));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / "corvane_bench_5000.svg").string(), out = (dir / "corvane_bench_5000.png").string();
    std::ofstream(in, std::ios::binary) << svg;
    // This time also covers starting the process, drawing the picture and writing a PNG, whereas
    // the import above is timed in memory only.
    const double rsvg = secondsOf("rsvg-convert -o '" + out + "' '" + in + "' >/dev/null 2>&1", 3);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    state.counters["ours_ms"] = ours * 1000;
    if (rsvg > 0) state.counters["rsvg_convert_ms"] = rsvg * 1000, state.counters["ours_over_rsvg"] = ours / rsvg;
    std::cout << "import_svg, 5,000 elements: ours " << ours * 1000 << " ms, rsvg-convert " << rsvg * 1000 << " ms (ratio "
              << ours / rsvg << ", target at most 0.5)\n";
}
BENCHMARK(BM_ImportSvg5000Elements)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// About 2 MB of paths, gradients and strokes, as an illustration exported
// by a drawing program: 1000 x 1000 px.
std::string twoMegabyteSvg() {
    // The base gradient holds the only colour stops. The fifty that follow take theirs from it
    // through xlink:href and add just their own coordinates, so each use needs a reference to be
    // followed.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"1000\" height=\"1000\" viewBox=\"0 0 1000 1000\"><defs>"
                      "<linearGradient id=\"base\"><stop offset=\"0\" stop-color=\"#204a87\"/>"
                      "<stop offset=\"1\" stop-color=\"#fce94f\"/></linearGradient>";
    for (int i = 0; i < 50; ++i)
        out += "<linearGradient id=\"g" + std::to_string(i) + "\" xlink:href=\"#base\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
               std::to_string(i * 20) + "\" y1=\"0\" x2=\"" + std::to_string(i * 20 + 300) + "\" y2=\"400\"/>";
    out += "</defs>";
    std::uint32_t seed = 7;
    // Drops the low eight bits, which repeat after short periods in a generator of this kind, and
    // returns 24-bit values. The captured seed moves on with each call, starting from 7 every
    // time.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    // The size is tested before each path, so the last path is always complete and the text ends
    // slightly above two million bytes.
    while (out.size() < 2'000'000) {
        const int x = static_cast<int>(next() % 1000), y = static_cast<int>(next() % 1000);
        out += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y);
        // Six relative curves per path, each with six numbers from -30 to 29, since next() % 60
        // lies between 0 and 59.
        for (int k = 0; k < 6; ++k)
            out += " c" + std::to_string(static_cast<int>(next() % 60) - 30) + " " + std::to_string(static_cast<int>(next() % 60) - 30) +
                   " " + std::to_string(static_cast<int>(next() % 60) - 30) + " " + std::to_string(static_cast<int>(next() % 60) - 30) +
                   " " + std::to_string(static_cast<int>(next() % 60) - 30) + " " + std::to_string(static_cast<int>(next() % 60) - 30);
        // The remainder has to match the fifty gradient ids defined above. The stroke width comes
        // out as 1, 2 or 3.
        out += "z\" fill=\"url(#g" + std::to_string(next() % 50) + ")\" fill-opacity=\"0.8\" stroke=\"#2e3436\" stroke-width=\"" +
               std::to_string(1 + next() % 3) + "\" stroke-linejoin=\"round\"/>";
    }
    return out + "</svg>";
}

// What import_svg {"rasterize": true} does with the file's bytes: read it,
// draw it at twice its size and encode the asset.
void BM_RasterImport2MB(benchmark::State& state) {
    const std::string svg = twoMegabyteSvg();
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / "corvane_bench_2mb.svg").string(), out = (dir / "corvane_bench_2mb.png").string();
    // Written ahead of the loop because the rasterizer is given this path along with the bytes,
    // and kept until rsvg-convert has read it.
    std::ofstream(in, std::ios::binary) << svg;
    double ours = 0;
    std::int64_t n = 0;
    int width = 0, height = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const SVGRasterizer picture(svg, in);
        // The 1000 x 1000 picture asks for 2000 x 2000, but the size that fitRasterSize returns is
        // the one used. It is stored outside the loop so that rsvg-convert draws exactly as many
        // pixels.
        const FittedRasterSize size = fitRasterSize(2 * picture.width(), 2 * picture.height());
        width = size.width, height = size.height;
        benchmark::DoNotOptimize(
            encodePng(picture.render(size.width, size.height, AlphaMode::straight), AlphaMode::straight));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    const double rsvg = secondsOf("rsvg-convert -w " + std::to_string(width) + " -h " + std::to_string(height) + " -o '" + out +
                                      "' '" + in + "' >/dev/null 2>&1",
                                  3);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    state.counters["svg_mb"] = static_cast<double>(svg.size()) / 1e6;
    state.counters["ours_ms"] = ours * 1000;
    if (rsvg > 0) state.counters["rsvg_convert_ms"] = rsvg * 1000, state.counters["ours_over_rsvg"] = ours / rsvg;
    std::cout << "import_svg rasterize, " << svg.size() / 1000 << " kB at " << width << "x" << height << ": ours "
              << ours * 1000 << " ms, rsvg-convert " << rsvg * 1000 << " ms (ratio " << ours / rsvg
              << ", target at most 1)\n";
}
BENCHMARK(BM_RasterImport2MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Each of the nine levels refers ten times to the one below it, so the single &l9; stands for 10^9
// copies of l0 while the file itself stays below 2 kB.
std::string billionLaughs() {
    std::string out = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        out += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) out += "&l" + std::to_string(i - 1) + ";";
        out += "\">";
    }
    return out + "]><svg><text>&l9;</text></svg>";
}

// A 100 kB entity referenced 10,000 times: a gigabyte of text.
std::string quadraticBlowUp() {
    // The entity is only one level deep, so a limit on nesting depth alone would not stop it. The
    // file itself is about 130 kB.
    std::string out = "<!DOCTYPE svg [<!ENTITY a \"" + std::string(100000, 'x') + "\">]><svg><text>";
    for (int i = 0; i < 10000; ++i) out += "&a;";
    return out + "</text></svg>";
}

// Success here means that importSVG throws a CorvaneError, and the time measured is the time to
// that throw. A normal return marks the benchmark as failed, and an exception of another type is
// not caught.
void refusal(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        try {
            SVGImporter().importSVG(bytes);
            state.SkipWithError("the file was not refused");
        } catch (const CorvaneError&) {
        }
    }
}

// The text is built once as an argument and lives until refusal returns, so making it is not part
// of the loop.
void BM_RefuseBillionLaughs(benchmark::State& state) { refusal(state, billionLaughs()); }
void BM_RefuseQuadraticBlowUp(benchmark::State& state) { refusal(state, quadraticBlowUp()); }
// Each under a second.
BENCHMARK(BM_RefuseBillionLaughs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RefuseQuadraticBlowUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
