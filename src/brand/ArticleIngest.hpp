#pragma once
// The article pipeline: a public web page is judged, fetched, read for its
// title, summary and key points, and planned as carousel slides. This is the
// only code of the program that touches the network. Text taken from a page is
// slot copy only; nothing acts on it.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ArticleIngest {

class ArticleIngestError : public std::exception {
public:
    enum class Case { badURL, refusedScheme, refusedHost, tooLarge, http, empty };

    static ArticleIngestError badURL(std::string text);
    static ArticleIngestError refusedScheme(std::string scheme);
    static ArticleIngestError refusedHost(std::string host);
    static ArticleIngestError tooLarge(std::uint64_t size);
    static ArticleIngestError http(long code);
    static ArticleIngestError empty();

    Case kind() const noexcept { return kind_; }
    // The text payload (URL text, scheme or host); empty for the other cases.
    const std::string& text() const noexcept { return text_; }
    // The number payload (body size or status code); 0 for the other cases.
    std::uint64_t number() const noexcept { return number_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    ArticleIngestError(Case kind, std::string text, std::uint64_t number, std::string message);
    Case kind_;
    std::string text_;
    std::uint64_t number_ = 0;
    std::string message_;
};

struct Article {
    std::string title;
    std::optional<std::string> summary;
    std::vector<std::string> points;
    std::string sourceURL;
    bool isTrusted = false;
    bool operator==(const Article&) const = default;
};

enum class SlideRole { cover, content, cta };
std::string_view slideRoleName(SlideRole role);

struct PlannedSlide {
    SlideRole role = SlideRole::content;
    std::string headline;
    std::optional<std::string> body;
    bool operator==(const PlannedSlide&) const = default;
};

// The HTTP client's own failures (connection, TLS, a name that does not
// resolve, too many redirects, time limits), passed on with the client's text.
class ArticleFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A name lookup that outlived its deadline; callers turn it into the fetch's
// own time-limit message.
class ArticleDeadlineError : public ArticleFetchError {
public:
    using ArticleFetchError::ArticleFetchError;
};
// "Fetching <url> did not finish within <limit>".
std::string deadlineMessage(std::string_view url, std::chrono::milliseconds limit);

// ---- Guard ---------------------------------------------------------------

// A host name to its addresses as numeric texts, in the resolver's order.
using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

// An absolute http(s) URL that passed the guard's text rules, kept as the one
// parsed handle that the request is made with, so the host judged is the host
// fetched.
class ArticleUrl {
public:
    ArticleUrl(ArticleUrl&&) noexcept;
    ArticleUrl& operator=(ArticleUrl&&) noexcept;
    ~ArticleUrl();

    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    // The host as the parser gives it (IPv6 literals in brackets).
    const std::string& host() const { return host_; }
    // The host as the resolver takes it: no brackets, lower case, no trailing dot.
    const std::string& bareHost() const { return bareHost_; }
    int port() const { return port_; }
    // The parsed handle (a CURLU*), owned by this object.
    void* handle() const { return handle_; }

private:
    friend ArticleUrl parseURL(std::string_view text);
    ArticleUrl() = default;
    void* handle_ = nullptr;
    std::string text_, scheme_, host_, bareHost_;
    int port_ = 0;
};

// The text rules only: scheme, host present, no zone id. Throws badURL or
// refusedScheme.
ArticleUrl parseURL(std::string_view text);

// The longest the whole fetch may take, name lookups included.
inline constexpr std::chrono::milliseconds defaultFetchDeadline{30000};

// Text rules, then every address the host resolves to, through the system
// resolver bounded by the default deadline. Throws badURL, refusedScheme or
// refusedHost (or ArticleFetchError when the lookup outlives the deadline).
ArticleUrl validateURL(std::string_view text);

// True when the host must not be contacted, by its text or by any address it
// resolves to (system resolver).
bool isRefusedHost(std::string_view host);
// True for any address outside the public unicast space, and for this
// machine's own addresses; also for hosts whose text reads as such an address.
bool isPrivateAddress(std::string_view text);
// The system resolver: any family, stream sockets, numeric texts in the
// resolver's order; empty when the name does not resolve.
std::vector<std::string> resolveNumericAddresses(const std::string& host);

// Runs the resolver on a worker thread and waits for it until the deadline;
// a silent name server cannot hold the caller longer. Throws ArticleFetchError
// ArticleDeadlineError when the deadline passes.
std::vector<std::string> resolveBefore(const Resolver& resolver, const std::string& host,
                                       std::chrono::steady_clock::time_point deadline);

// Judges the host of a parsed URL: refused by its text, or by any of its
// addresses (first hit in resolver order). Returns the vetted addresses (the
// host itself for a numeric host; empty when the name does not resolve).
std::vector<std::string> vetHost(const ArticleUrl& url, const Resolver& resolver,
                                 std::chrono::steady_clock::time_point deadline);

// ---- Fetch -----------------------------------------------------------------

class ArticleHttpClient;
// GETs the page and returns it as text (UTF-8, else Latin-1). Throws
// ArticleIngestError, or ArticleFetchError with the client's own error.
std::string fetchHTML(const ArticleUrl& url, ArticleHttpClient& client);

// ---- Extraction and plan -----------------------------------------------------

// The three element patterns the extractor reads.
enum class ElementPattern { title, heading, paragraph };

Article extract(std::string_view html, std::string sourceURL);
// The content of every match of the element pattern, in order (ASCII letters
// compared without case).
std::vector<std::string> captures(std::string_view text, ElementPattern pattern);
// Each tag becomes one space; white-space runs become one space (no trimming).
std::string stripTags(std::string_view text);
// Named, decimal and hexadecimal references decoded; white space collapsed
// and trimmed.
std::string decodeEntities(std::string_view text);
// Up to and including the first ".", "!" or "?"; the whole text without one.
std::string firstSentence(std::string_view text);
// Collapsed and, past limit characters, cut at a word boundary with "…".
std::string clamp(std::string_view text, std::size_t limit);
// Cover, up to slideCount - 2 content slides, call to action.
std::vector<PlannedSlide> plan(const Article& article, int slideCount);
// The host of an absolute URL of any scheme, as the parser gives it (empty
// when it names none); nothing when the text does not parse as a URL.
std::optional<std::string> urlHost(std::string_view text);

} // namespace corvane::ArticleIngest
