/*
 * Runs the article client against a local HTTP server and checks the page text, the error and the
 * number of requests for each answer. Each URL is parsed and handed to fetchHTML; the client asks
 * an injected resolver for addresses, judges them, and connects through a map that swaps
 * public-looking addresses for loopback. Host names, redirects and address checks can so be
 * exercised without leaving the machine. Servers record what they saw, so a test can also show
 * that a refused hop was never requested.
 */
#include "brand/ArticleHttpClient.hpp"

#include "LocalHttpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <variant>

namespace corvane::ArticleIngest {
namespace {

using test::LocalHttpServer;
using Body = LocalHttpServer::BodyMode;

// Names resolve to public-looking addresses, which the connect map sends to
// the local server; the guard judges the public-looking ones.
const Resolver testResolver = [](const std::string& host) -> std::vector<std::string> {
    // mixed.example pairs a public address with a private one, so a guard that looked at the first
    // address alone would let it through. A name not listed here gets an empty list, which means
    // it did not resolve.
    if (host == "news.example") return {"93.184.216.34"};
    if (host == "other.example") return {"93.184.216.35"};
    if (host == "mixed.example") return {"93.184.216.36", "10.0.0.1"};
    return {};
};
// The public address of mixed.example is mapped too: if the guard let that host through, the
// request could reach the local server and show up in the request count.
const ArticleHttpClient::ConnectMap toLocal{
    {"93.184.216.34", "127.0.0.1"}, {"93.184.216.35", "127.0.0.1"}, {"93.184.216.36", "127.0.0.1"}};

std::string fetchFrom(ArticleHttpClient& client, const std::string& url) {
    return fetchHTML(parseURL(url), client);
}

// The variant compares its active alternative first, so a page text can never equal an error case,
// and one EXPECT_EQ covers both success and failure.
struct Outcome {
    std::variant<std::string, ArticleIngestError::Case> result;
    std::string message;  // the error's message, when it failed
};

// Turns a failure into a value so that one table can hold both kinds of row. An exception of an
// unrelated type is not caught and fails the test.
Outcome run(ArticleHttpClient& client, const std::string& url) {
    try {
        return {fetchFrom(client, url), ""};
    } catch (const ArticleIngestError& e) {
        return {e.kind(), e.what()};
    }
}

TEST(ArticleFetch, SendsTheHeadersAndChecksTheAnswer) {
    LocalHttpServer server;
    const std::string base = "http://news.example:" + std::to_string(server.port());
    const std::string other = "http://other.example:" + std::to_string(server.port());
    server.route("/page", {200, {{"Content-Type", "text/html"}}, "<p>hello</p>"});
    server.route("/missing", {404, {}, "nope"});
    server.route("/broken", {500, {}, ""});
    server.route("/nothing", {204, {}, ""});
    // The byte E9 alone is not valid UTF-8 and no charset is announced; the expected result is the
    // same letter re-encoded as the two bytes C3 A9.
    server.route("/latin1", {200, {}, "Caf\xE9"});
    // Three requests in all: /chain on news.example, /hop on other.example, then a relative
    // Location that must resolve against other.example and keep its query string.
    server.route("/chain", {302, {{"Location", other + "/hop"}}, ""});
    server.route("/hop", {301, {{"Location", "/page?from=hop"}}, ""});
    server.route("/page?from=hop", {200, {}, "arrived"});
    // The first hop is public and the target is not, so each of these redirects must be judged
    // again: one request arrives and the second is never sent.
    server.route("/to-private", {302, {{"Location", "http://10.0.0.5:" + std::to_string(server.port()) + "/x"}}, ""});
    server.route("/to-mixed", {307, {{"Location", "http://mixed.example:" + std::to_string(server.port()) + "/x"}}, ""});
    server.route("/to-ftp", {308, {{"Location", "ftp://news.example/x"}}, ""});
    // The cap is 4194304 bytes, inclusive: exactly that many are accepted and one more is refused.
    // With an announced length the error gives the full 4194305.
    server.route("/exact", {200, {}, "", 4194304});
    server.route("/over", {200, {}, "", 4194305});
    server.route("/over-unannounced", {200, {}, "", 4194305, Body::withoutLength});

    ArticleHttpClient client(testResolver, toLocal, {});
    using C = ArticleIngestError::Case;
    struct Case {
        std::string path;
        std::variant<std::string, C> result;
        std::string message;
        std::size_t requests;  // seen by the server for this case
    };
    // Order matters: the checks after the loop pick requests by position, so a row added before
    // /chain shifts their indexes.
    const Case cases[] = {
        {"/page", std::string("<p>hello</p>"), "", 1},
        {"/missing", C::http, "The page returned HTTP 404", 1},
        {"/broken", C::http, "The page returned HTTP 500", 1},
        {"/nothing", std::string(), "", 1},
        {"/latin1", std::string("Caf\xC3\xA9"), "", 1},
        {"/chain", std::string("arrived"), "", 3},
        {"/to-private", C::refusedHost, "Refused 10.0.0.5: it resolves to a private or loopback address", 1},
        {"/to-mixed", C::refusedHost, "Refused mixed.example: it resolves to a private or loopback address", 1},
        {"/to-ftp", C::refusedScheme, "Only http and https URLs are supported (got ftp)", 1},
        {"/exact", std::string(4194304, 'a'), "", 1},
        {"/over", C::tooLarge, "Response too large (4194305 bytes)", 1},
    };
    for (const auto& c : cases) {
        // The server keeps its requests across rows, so each row is measured as a difference.
        const std::size_t before = server.requests().size();
        const Outcome got = run(client, base + c.path);
        EXPECT_EQ(got.result, c.result) << c.path << " " << got.message;
        EXPECT_EQ(got.message, c.message) << c.path;
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.path;
    }

    const auto first = server.requests().front();
    EXPECT_EQ(first.target, "/page");
    EXPECT_EQ(first.host, "news.example:" + std::to_string(server.port()));
    EXPECT_EQ(first.headers.at("user-agent"), "Corvane/1.0 (article-to-formats)");
    EXPECT_EQ(first.headers.at("accept"), "text/html,application/xhtml+xml");
    const auto requests = server.requests();
    // Index 6 follows from the table: the five rows before /chain send requests 0 to 4, /chain
    // itself is 5 and its first redirect is 6.
    EXPECT_EQ(requests[6].host, "other.example:" + std::to_string(server.port())) << "the redirect's own host is sent";

    // Without a length the client stops at the first chunk past the cap and
    // reports what it received.
    try {
        fetchFrom(client, base + "/over-unannounced");
        ADD_FAILURE() << "accepted an oversized body";
    } catch (const ArticleIngestError& e) {
        EXPECT_EQ(e.kind(), C::tooLarge);
        // How far past the cap the count lands depends on how the bytes arrive, so only the lower
        // bound is fixed.
        EXPECT_GT(e.number(), 4194304u);
    }
}

TEST(ArticleFetch, BoundsEndlessAnswersAndRedirectLoops) {
    LocalHttpServer server;
    const std::string base = "http://news.example:" + std::to_string(server.port());
    server.route("/loop", {302, {{"Location", "/loop"}}, ""});
    server.route("/endless", {200, {}, "", 0, Body::chunkedEndless});
    server.route("/drip", {200, {}, "", 0, Body::drip, std::chrono::milliseconds(10)});

    ArticleFetchLimits limits;
    // Short enough to keep the test quick, yet the endless body must pass 4 MiB within it, or the
    // deadline would end that fetch before the size check does.
    limits.totalDeadline = std::chrono::milliseconds(700);
    ArticleHttpClient client(testResolver, toLocal, limits);

    try {
        fetchFrom(client, base + "/loop");
        ADD_FAILURE() << "followed a loop";
    } catch (const ArticleFetchError& e) {
        EXPECT_STREQ(e.what(), "Too many redirects (more than 10)");
    }
    // The first request plus ten followed redirects; the redirect in the eleventh answer is the
    // one too many.
    EXPECT_EQ(server.requests().size(), 11u);

    try {
        fetchFrom(client, base + "/endless");
        ADD_FAILURE() << "accepted an endless body";
    } catch (const ArticleIngestError& e) {
        EXPECT_EQ(e.kind(), ArticleIngestError::Case::tooLarge);
        EXPECT_GT(e.number(), 4194304u);
        // Allows two blocks of 65536 bytes beyond the cap, 4325376 in all, so the body cannot be
        // collected first and measured afterwards.
        EXPECT_LE(e.number(), 4194304u + 2 * 65536u) << "memory stays bounded";
    }

    try {
        fetchFrom(client, base + "/drip");
        ADD_FAILURE() << "a drip never ends";
    } catch (const ArticleFetchError& e) {
        EXPECT_EQ(std::string(e.what()), "Fetching " + base + "/drip did not finish within 700 ms");
    }

    // A name server that never answers is bounded by the same deadline.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The resolver holds its own reference to the flag, since it may still be running after the
    // fetch has given up and thrown.
    ArticleHttpClient silent(
        [release](const std::string&) {
            // Up to 300 naps of 10 ms make at least 3 seconds, far beyond the 700 ms deadline,
            // while still ending if nobody sets the flag.
            for (int i = 0; i < 300 && !release->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::vector<std::string>{"93.184.216.34"};
        },
        toLocal, limits);
    try {
        fetchFrom(silent, base + "/drip");
        ADD_FAILURE() << "waited for a silent resolver";
    } catch (const ArticleFetchError& e) {
        EXPECT_EQ(std::string(e.what()), "Fetching " + base + "/drip did not finish within 700 ms");
    }
    // Lets a resolver that is still sleeping return at its next check instead of using up its 3
    // seconds.
    release->store(true);
}

TEST(ArticleFetch, ResolvesOncePerHopAndConnectsOnlyToVettedAddresses) {
    LocalHttpServer server;
    const std::string base = "http://rebind.example:" + std::to_string(server.port());
    server.route("/page", {200, {}, "vetted"});
    // A name that answers public first and loopback afterwards: the page must
    // come from the address that was judged.
    auto calls = std::make_shared<std::atomic<int>>(0);
    ArticleHttpClient client(
        [calls](const std::string&) {
            return std::vector<std::string>{++*calls == 1 ? "93.184.216.34" : "127.0.0.1"};
        },
        toLocal, {});
    EXPECT_EQ(fetchFrom(client, base + "/page"), "vetted");
    EXPECT_EQ(calls->load(), 1);

    // A name that resolves nowhere passes the guard and fails in the fetch.
    ArticleHttpClient nowhere([](const std::string&) { return std::vector<std::string>{}; }, toLocal, {});
    try {
        fetchFrom(nowhere, base + "/page");
        ADD_FAILURE();
    } catch (const ArticleFetchError& e) {
        EXPECT_STREQ(e.what(), "Could not resolve host: rebind.example");
    }
    // The one connection belongs to the first client; the name without addresses caused none.
    EXPECT_EQ(server.connections(), 1);
}

TEST(ArticleFetch, IgnoresProxySettingsInTheEnvironment) {
    // The proxy has no routes, because it is there to count connections and should get none.
    LocalHttpServer server, proxy;
    server.route("/page", {200, {}, "direct"});
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
    // Set before the client is built, so neither its construction nor the fetch can miss them.
    for (const char* name : names) setenv(name, proxyUrl.c_str(), 1);
    ArticleHttpClient client(testResolver, toLocal, {});
    std::string got;
    // Any exception is kept as text so that the variables are still removed below and do not reach
    // later tests in this process; the comparison then shows the message.
    try {
        got = fetchFrom(client, "http://news.example:" + std::to_string(server.port()) + "/page");
    } catch (const std::exception& e) {
        got = e.what();
    }
    for (const char* name : names) unsetenv(name);
    EXPECT_EQ(got, "direct");
    EXPECT_EQ(proxy.connections(), 0);
}

} // namespace
} // namespace corvane::ArticleIngest
