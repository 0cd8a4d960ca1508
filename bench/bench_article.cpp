// Article extraction over a realistic 4 MiB page and over hostile 4 and 8 MiB
// inputs (the 8 MiB runs show the growth stays linear), the defining patterns
// run through ICU's backtracking engine on the realistic page as the peer, and
// a 4 MiB fetch from a local server through the guarded client.
#include "brand/ArticleHttpClient.hpp"
#include "brand/ArticleIngest.hpp"

#include "LocalHttpServer.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <string>

namespace corvane {
namespace {

namespace ai = ArticleIngest;

constexpr std::size_t kFourMiB = 4u << 20;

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

std::string repeated(const std::string& unit, std::size_t size) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
}

void extractPage(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ai::extract(html, "https://example.com/article"));
        } catch (const ai::ArticleIngestError&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_ExtractRealistic4MiB(benchmark::State& state) {
    static const std::string html = realisticPage(kFourMiB);
    extractPage(state, html);
}
BENCHMARK(BM_ExtractRealistic4MiB)->Unit(benchmark::kMillisecond);

// The hostile inputs: unclosed paragraph openers, an unclosed script, comment
// openers, an unclosed heading, and numeric references without an end.
std::string hostile(int which, std::size_t size) {
    switch (which) {
    case 0: return repeated("<p", size);
    case 1: return "<script>" + repeated("x", size);
    case 2: return repeated("<!--", size);
    case 3: return "<h1>" + repeated("y", size);
    default: return "<title>" + repeated("&#1234567890", size);
    }
}

void BM_ExtractHostile(benchmark::State& state) {
    const std::string html = hostile(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) << 20);
    extractPage(state, html);
}
BENCHMARK(BM_ExtractHostile)->ArgsProduct({{0, 1, 2, 3, 4}, {4, 8}})->Unit(benchmark::kMillisecond);

// The peer: cleaning and the three captures as ICU regular expressions.
void BM_IcuPatternsRealistic4MiB(benchmark::State& state) {
    static const std::string html = realisticPage(kFourMiB);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(html);
    std::vector<std::unique_ptr<icu::RegexMatcher>> cleaning;
    for (const char* t : {"script", "style", "noscript", "svg", "head"})
        cleaning.push_back(std::make_unique<icu::RegexMatcher>(
            icu::UnicodeString::fromUTF8(std::string("<") + t + "[^>]*>[\\s\\S]*?</" + t + ">"),
            UREGEX_CASE_INSENSITIVE, status));
    icu::RegexMatcher comments("<!--[\\s\\S]*?-->", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher title("<title[^>]*>([\\s\\S]*?)</title>", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher headings("<h[12345][^>]*>([\\s\\S]*?)</h[12345]>", UREGEX_CASE_INSENSITIVE, status);
    icu::RegexMatcher paragraphs("<p[^>]*>([\\s\\S]*?)</p>", UREGEX_CASE_INSENSITIVE, status);
    for (auto _ : state) {
        icu::UnicodeString text = input;
        for (auto& m : cleaning) {
            m->reset(text);
            text = m->replaceAll(" ", status);
        }
        comments.reset(text);
        text = comments.replaceAll(" ", status);
        title.reset(input);
        benchmark::DoNotOptimize(title.find());
        std::size_t found = 0;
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
    ai::ArticleHttpClient client([](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; },
                                 {{"93.184.216.34", "127.0.0.1"}}, {});
    const ai::ArticleUrl url = ai::parseURL("http://news.example:" + std::to_string(server.port()) + "/page");
    for (auto _ : state) benchmark::DoNotOptimize(ai::fetchHTML(url, client));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFourMiB));
}
BENCHMARK(BM_Fetch4MiBFromLocalServer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
