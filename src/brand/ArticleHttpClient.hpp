#pragma once
// The one HTTP(S) client of the program, used only by the article fetch.
// Every hop is judged by the guard, resolved once, and connected only to the
// addresses that passed; proxies, cookies and other outside configuration are
// off, redirects are followed by hand, and the whole fetch has one deadline.
#include "brand/ArticleIngest.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace corvane::ArticleIngest {

struct ArticleFetchLimits {
    std::chrono::milliseconds totalDeadline = defaultFetchDeadline;
    // The request fails when no byte arrives for this long.
    std::chrono::milliseconds idleTimeout{12000};
    std::size_t maxBodyBytes = 4194304;
    std::size_t maxHeaderBytes = 256 * 1024;
    int maxRedirects = 10;
};

class ArticleHttpClient {
public:
    // Vetted address → the address actually dialled. The identity in
    // production; tests map public-looking addresses onto a local server.
    using ConnectMap = std::map<std::string, std::string>;

    ArticleHttpClient(Resolver resolver, ConnectMap connectMap, ArticleFetchLimits limits);

    // The client of the tool: the system resolver, no address mapping, the
    // fixed limits. Nothing in the arguments or the environment configures it.
    static ArticleHttpClient& shared();

    // GETs the page and returns its body bytes (see fetchHTML for the text).
    std::string fetch(const ArticleUrl& url);

    const ArticleFetchLimits& limits() const { return limits_; }

private:
    Resolver resolver_;
    ConnectMap connectMap_;
    ArticleFetchLimits limits_;
};

} // namespace corvane::ArticleIngest
