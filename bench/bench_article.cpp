// Article extraction over a realistic 4 MiB page and over hostile 4 and 8 MiB
// inputs (the 8 MiB runs show the growth stays linear), the defining patterns
// run through ICU's backtracking engine on the realistic page as the peer, and
// a 4 MiB fetch from a local server through the guarded client, and the whole
// article_to_formats call on supplied HTML (median time per rendered slide).
#include "brand/ArticleHttpClient.hpp"
#include "brand/ArticleIngest.hpp"
#include "model/McpDocumentStore.hpp"
#include "render/FontRegistry.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "templates/Template.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include "LocalHttpServer.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace ai = ArticleIngest;

constexpr std::size_t kFourMiB = 4u << 20;

// The size is tested only before a section is added, so the page ends up to one section, plus the
// closing tags, over the request. Decoys are mixed in: a paragraph inside a script string,
// comments, and an svg path element whose tag also begins with "<p".
std::string realisticPage(std::size_t size) {
    std::string html = "<html><head><title>A long read &mdash; the story</title><style>p{margin:0}</style>"
                       "<script>var x = '<p>not text</p>';</script></head><body><nav><a href='/'>Home</a></nav>";
    for (int i = 0; html.size() < size; ++i) {
        html += "<h2 class=\"section\">Section " + std::to_string(i) + " of the piece</h2>\n";
        html += "<p>Caf&eacute; owners said the change was welcome. It came after months of talks with the city, "
                "and <a href=\"/x\">several</a> groups agreed &amp; signed on.</p>\n";
        html += "<!-- ad slot --><div class=\"ad\"><script>load(" + std::to_string(i) + ")</script></div>\n";
        html += "<p>Short one.</p><figure><svg><path d=\"M0 0L10 10\"/></svg></figure>\n";
    }
    return html + "</body></html>";
}

// The result is rounded up to whole units, and the reserve covers that overshoot, so the string
// never reallocates. With the 12-byte numeric reference and 4 MiB, 349,526 units give 4,194,312
// bytes, 8 over. The unit must not be empty, or the loop would not end.
std::string repeated(const std::string& unit, std::size_t size) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

// An ArticleIngestError counts as a finished iteration, because refusing an input is also an
// outcome whose cost matters here. Any other exception leaves the benchmark.
void extractPage(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ai::extract(html, "https://example.com/article"));
        } catch (const ai::ArticleIngestError&) {
        }
    }
    // Uses the string's real length, not the nominal size, since the builders overshoot.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_ExtractRealistic4MiB(benchmark::State& state) {
    // The library calls this function several times while it looks for an iteration count. The
    // static builds the page once for all of those calls.
    static const std::string html = realisticPage(kFourMiB);
    extractPage(state, html);
}
BENCHMARK(BM_ExtractRealistic4MiB)->Unit(benchmark::kMillisecond);

// The hostile inputs: unclosed paragraph openers, an unclosed script, comment
// openers, an unclosed heading, and numeric references without an end.
std::string hostile(int which, std::size_t size) {
    // Each input has openers that never find their end. At 4 MiB the first one holds 2,097,152 of
    // them, so a scanner that searched to the end of the text for each would take quadratic time.
    switch (which) {
    case 0: return repeated("<p", size);
    case 1: return "<script>" + repeated("x", size);
    case 2: return repeated("<!--", size);
    case 3: return "<h1>" + repeated("y", size);
    default: return "<title>" + repeated("&#1234567890", size);
    }
}

void BM_ExtractHostile(benchmark::State& state) {
    // The second argument is in MiB: 8 << 20 is 8,388,608 bytes.
    const std::string html = hostile(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) << 20);
    extractPage(state, html);
}
// Five inputs times two sizes make ten runs. Comparing the 4 and 8 MiB times of one input shows
// how its cost grows.
BENCHMARK(BM_ExtractHostile)->ArgsProduct({{0, 1, 2, 3, 4}, {4, 8}})->Unit(benchmark::kMillisecond);

// The peer: cleaning and the three captures as ICU regular expressions.
void BM_IcuPatternsRealistic4MiB(benchmark::State& state) {
    static const std::string html = realisticPage(kFourMiB);
    UErrorCode status = U_ZERO_ERROR;
    // Converted to UTF-16 before the loop, so the peer's time covers matching and replacing but
    // not decoding.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(html);
    std::vector<std::unique_ptr<icu::RegexMatcher>> cleaning;
    // [\s\S] is used because a dot does not match line breaks by default, and the lazy *? stops at
    // the first closing tag instead of the last. Compiling the patterns here keeps that cost out
    // of the timing.
    for (const char* t : {"script", "style", "noscript", "svg", "head"})
        cleaning.push_back(std::make_unique<icu::RegexMatcher>(
            icu::UnicodeString::fromUTF8(std::string("<") + t + "[^>]*>[\\s\\S]*?</" + t + ">"),
            UREGEX_CASE_INSENSITIVE, status));
    icu::RegexMatcher comments("<!--[\\s\\S]*?-->", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher title("<title[^>]*>([\\s\\S]*?)</title>", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher headings("<h[12345][^>]*>([\\s\\S]*?)</h[12345]>", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher paragraphs("<p[^>]*>([\\s\\S]*?)</p>", UREGEX_CASE_INSENSITIVE, status);
    for (auto _ : state) {
        // A fresh copy each time, because the cleaning below rewrites the text and the next
        // iteration needs the full page again.
        icu::UnicodeString text = input;
        for (auto& m : cleaning) {
            // A matcher refers to the string it was reset to and does not copy it. Since text is
            // replaced after every pass, each matcher must be reset before it is used.
            m->reset(text);
            text = m->replaceAll(" ", status);
        }
        comments.reset(text);
        text = comments.replaceAll(" ", status);
        // Searches the untouched input: the cleaning has removed the whole head, and the title
        // with it.
        title.reset(input);
        benchmark::DoNotOptimize(title.find());
        std::size_t found = 0;
        // Runs on the cleaned text. On the raw page the paragraph pattern would also match the svg
        // path tags and the paragraph inside the script string.
        headings.reset(text);
        while (headings.find()) ++found;
        paragraphs.reset(text);
        while (paragraphs.find()) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_IcuPatternsRealistic4MiB)->Unit(benchmark::kMillisecond);

void BM_Fetch4MiBFromLocalServer(benchmark::State& state) {
    test::LocalHttpServer server;
    server.route("/page", {200, {}, "", kFourMiB});
    // The resolver answers every host name with one fixed public address, and the pair after it
    // maps that address to loopback. The client thus handles an ordinary public host name while
    // the bytes come from the server above.
    ai::ArticleHttpClient client([](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; },
                                 {{"93.184.216.34", "127.0.0.1"}}, {});
    // The port is known only once the server exists, so the URL is built at run time. Parsing
    // stays outside the timed loop.
    const ai::ArticleUrl url = ai::parseURL("http://news.example:" + std::to_string(server.port()) + "/page");
    for (auto _ : state) benchmark::DoNotOptimize(ai::fetchHTML(url, client));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFourMiB));
}
BENCHMARK(BM_Fetch4MiBFromLocalServer)->Unit(benchmark::kMillisecond);

// An article of four key points (six slides with cover and call to action)
// into three formats: 18 slides per call, each re-laid, filled and encoded.
void BM_ArticleToFormatsHtml6Slides3Formats(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The template stores follow XDG_DATA_HOME, set before their first use.
    static const fs::path home = fs::temp_directory_path() / "corvane_bench_article";
    // Runs once per process, although the library enters this function again for calibration and
    // for every repetition. The folder is emptied first, so files left by an earlier run cannot
    // affect this one.
    static const bool ready = [] {
        fs::remove_all(home);
        fs::create_directories(home / "workspace");
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        FontRegistry::registerBundledFonts();
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    const std::vector<Template>& catalogue = TemplateLibrary::all();
    // Picks the first built-in square template by its canvas size, so the benchmark does not
    // depend on a particular template id.
    const auto square = std::find_if(catalogue.begin(), catalogue.end(), [](const Template& t) {
        return t.canvas.width == 1080 && t.canvas.height == 1080;
    });
    if (square == catalogue.end()) {
        state.SkipWithError("no 1080x1080 built-in template");
        // SkipWithError only marks the run as failed. Without the return, the code below would
        // dereference the end iterator.
        return;
    }
    std::string html = "<html><head><title>Quarterly product update</title></head><body><h1>Quarterly product update</h1>";
    for (const char* point : {"Exports are twice as fast", "Layouts adapt to every format", "Brand kits sync everywhere",
                              "Templates gained data bars"})
        html += std::string("<h2>") + point + "</h2><p>" + point +
                ", and the change reaches every workspace this week without any setup at all.</p>";
    html += "</body></html>";
    // Built once outside the loop. Six slides in each of three formats give the 18 used in the
    // counter below, so changing either value means changing that number too.
    const Json arguments = {{"html", html},
                            {"template_id", square->id},
                            {"formats", {"square", "portrait", "story"}},
                            {"max_slides", 6},
                            {"output_dir", "article"}};
    McpToolRegistry registry(McpDocumentStore(home / "workspace"), toolCatalog());
    (void)registry.callTool("article_to_formats", arguments);  // fonts and engines warmed
    for (auto _ : state) benchmark::DoNotOptimize(registry.callTool("article_to_formats", arguments));
    // The two flags turn 18 per iteration into elapsed seconds per slide. A call that takes 3.6 s
    // makes 5 slides a second, which inverts to 0.2.
    state.counters["s_per_slide"] =
        benchmark::Counter(18, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArticleToFormatsHtml6Slides3Formats)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // the slides render on every core: the wait is wall time
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane

// Stands outside the namespaces because main must be a global function.
CORVANE_BENCHMARK_MAIN()
