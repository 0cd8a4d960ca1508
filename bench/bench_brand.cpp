// Design-token reading over a 4 MiB style sheet and over hostile 4 MiB texts,
// and list_brand_kits through the tool registry over a 500-kit store. There
// is no peer tool for the token mapping; the times are absolute.
#include "brand/BrandKitStore.hpp"
#include "brand/BrandTokenParser.hpp"
#include "model/McpDocumentStore.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Times BrandTokenParser on four generated texts and the list_brand_kits tool on a generated kit
// store. Each parser benchmark builds its text once in a function-local static and hands it to
// parseAndMap, which times parsing and mapping together. The tool benchmark must point
// XDG_DATA_HOME at its own folder before it touches BrandKitStore::shared(), then fills the store
// once and times only the registry calls.
constexpr std::size_t kFourMiB = 4u << 20;

// 20,000 custom properties in a root block and 50 dark blocks, padded with
// ordinary rules to 4 MiB.
std::string largeStyleSheet() {
    std::string css = ":root {\n";
    // These lines come to 508,890 bytes, about an eighth of kFourMiB, so the .card rules added
    // last make up most of the text.
    for (int i = 0; i < 20000; ++i) css += "  --token-" + std::to_string(i) + ": #0F62FE;\n";
    css += "  --primary: var(--token-7);\n  --background: #ffffff;\n}\n";
    // Each dark block sets --background again but adds its own --fg- name, so the input has both
    // repeated and new properties.
    for (int i = 0; i < 50; ++i)
        css += "@media (prefers-color-scheme: dark) { :root { --background: #000000; --fg-" + std::to_string(i) +
               ": #eeeeee; } }\n";
    while (css.size() < kFourMiB) css += ".card { padding: 4px; margin: 0 auto; color: inherit; }\n";
    return css;
}

void parseAndMap(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const auto tables = BrandTokenParser::parse(text);
        benchmark::DoNotOptimize(BrandTokenParser::map(tables.light, tables.dark, BrandTokenParser::Scheme::dark));
    }
    // The total counts the text once per iteration, so throughput can be compared between texts of
    // different lengths.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TokensLargeStyleSheet(benchmark::State& state) {
    static const std::string css = largeStyleSheet();
    parseAndMap(state, css);
}
BENCHMARK(BM_TokensLargeStyleSheet)->Unit(benchmark::kMillisecond);

void BM_TokensUnterminatedComment(benchmark::State& state) {
    static const std::string css = [] {
        std::string text;
        while (text.size() < kFourMiB / 2) text += "--a: #fff;";
        // By now the text holds 209,716 copies of the 10-byte declaration. The comment opened here
        // is never closed, because resize fills the rest with x up to exactly 4 MiB.
        text += "/*";
        text.resize(kFourMiB, 'x');
        return text;
    }();
    parseAndMap(state, css);
}
BENCHMARK(BM_TokensUnterminatedComment)->Unit(benchmark::kMillisecond);

void BM_TokensOpenBraces(benchmark::State& state) {
    static const std::string text(2'000'000, '{');
    parseAndMap(state, text);
}
BENCHMARK(BM_TokensOpenBraces)->Unit(benchmark::kMillisecond);

void BM_TokensDeepJson(benchmark::State& state) {
    static const std::string text = [] {
        // Each piece is 5 bytes and opens an object that is never closed, so the text ends 838,861
        // levels deep.
        std::string json;
        while (json.size() < kFourMiB) json += "{\"a\":";
        return json;
    }();
    parseAndMap(state, text);
}
BENCHMARK(BM_TokensDeepJson)->Unit(benchmark::kMillisecond);

void BM_ListBrandKits500(benchmark::State& state) {
    // The shared store follows XDG_DATA_HOME, set before its first use.
    static const fs::path home = fs::temp_directory_path() / "corvane_bench_brand";
    // The static initializer runs this once, however often the library calls the function to
    // settle on an iteration count.
    static const bool ready = [] {
        fs::remove_all(home);
        fs::create_directories(home / "workspace");
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        for (int i = 0; i < 500; ++i) {
            BrandKit kit;
            kit.id = "kit_" + std::to_string(i);
            // Names run against the ids: kit_0 is Kit 499 and kit_499 is Kit 0, so saving order is
            // not name order.
            kit.name = "Kit " + std::to_string(499 - i);
            kit.palette.id = "brand";
            kit.palette.name = kit.name + " palette";
            kit.palette.family = "Brand";
            kit.palette.paintColor = ColorValue{1, 1, 1, 1};
            kit.fontHeading = "Inter";
            kit.url = "https://example.com";
            // Every fifth kit, 100 of the 500, is saved with a short byte string as well.
            BrandKitStore::shared().save(kit, i % 5 == 0 ? std::optional<std::string>("\x89PNG") : std::nullopt);
        }
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    McpToolRegistry registry(McpDocumentStore(home / "workspace"), toolCatalog());
    for (auto _ : state) benchmark::DoNotOptimize(registry.callTool("list_brand_kits", Json::object()));
}
BENCHMARK(BM_ListBrandKits500)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN();
