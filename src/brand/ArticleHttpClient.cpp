/*
 * Fetches a web page with libcurl, one request at a time, and hands it back as UTF-8 text. Each
 * pass of the loop in fetch vets the current host, pins the connection to the vetted addresses,
 * runs one transfer and either returns the body, throws or moves on to a redirect target. The
 * callbacks share one Hop per pass: they fill it, and to end a transfer early they record a reason
 * in it and return a failure to libcurl. A single deadline covers the whole chain of hops, name
 * resolution included.
 */
#include "brand/ArticleHttpClient.hpp"

#include "brand/CurlLibrary.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace corvane::ArticleIngest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view userAgent = "Corvane/1.0 (article-to-formats)";
constexpr std::string_view acceptHeader = "Accept: text/html,application/xhtml+xml";

// The other 3xx codes, such as 300 and 304, are not followed; judgeHeaders reports them as HTTP
// errors.
bool isRedirectStatus(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Also strips the CR LF that ends a header line, so onHeader sees the blank line after the headers
// as empty.
std::string trimAscii(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Numeric text of a socket address, or "" for another family.
std::string addressText(const sockaddr* address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buffer, sizeof buffer);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buffer, sizeof buffer);
    return buffer;
}

// Why a transfer was stopped from inside a callback.
enum class Stop { none, httpStatus, redirect, tooLarge, headersTooLarge };

// State of one request, handed to the callbacks as their user pointer, so it must outlive the
// transfer. A new one is made for each redirect, which restarts the byte counts and the vetted
// set.
struct Hop {
    const ArticleFetchLimits* limits = nullptr;
    const ArticleHttpClient::ConnectMap* connectMap = nullptr;
    std::set<std::string> vetted;
    long status = 0;
    std::string location;
    // Meaningful only while hasContentLength is true.
    std::uint64_t contentLength = 0;
    bool hasContentLength = false;
    std::size_t headerBytes = 0;
    std::string body;
    Stop stop = Stop::none;
    // Set together with Stop::tooLarge: the declared length, or the bytes counted when the body
    // crossed the cap.
    std::uint64_t tooLargeSize = 0;
};

// Judges the response once its headers are complete: an HTTP error or a
// redirect ends the hop before its body is read, and a declared length above
// the cap fails at once.
bool judgeHeaders(Hop& hop) {
    if (hop.status < 200) return true;  // an interim response; the real one follows
    // A redirect status without a Location falls through to the next test and ends as an HTTP
    // error.
    if (isRedirectStatus(hop.status) && !hop.location.empty()) {
        hop.stop = Stop::redirect;
        return false;
    }
    if (hop.status > 299) {
        hop.stop = Stop::httpStatus;
        return false;
    }
    // A body of exactly maxBodyBytes is accepted. A missing length passes here and leaves the cap
    // to onBody.
    if (hop.hasContentLength && hop.contentLength > hop.limits->maxBodyBytes) {
        hop.stop = Stop::tooLarge;
        hop.tooLargeSize = hop.contentLength;
        return false;
    }
    return true;
}

// libcurl calls this once per header line, status line and closing blank line included. Returning
// anything but the full length aborts the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    hop.headerBytes += length;
    if (hop.headerBytes > hop.limits->maxHeaderBytes) {
        hop.stop = Stop::headersTooLarge;
        return 0;
    }
    const std::string_view line(data, length);
    // A status line starts a new response, so fields of an interim one must not carry over;
    // headerBytes keeps counting across them. In "HTTP/1.1 404 Not Found" the three characters
    // after the first space give 404.
    if (line.substr(0, 5) == "HTTP/") {
        const auto space = line.find(' ');
        hop.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        hop.location.clear();
        hop.hasContentLength = false;
        return length;
    }
    if (trimAscii(line).empty()) return judgeHeaders(hop) ? length : 0;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string name = lowerAscii(trimAscii(line.substr(0, colon)));
    const std::string value = trimAscii(line.substr(colon + 1));
    if (name == "location") hop.location = value;
    // Values that are not plain digits are ignored. Nineteen digits always fit in 64 bits, so
    // stoull cannot overflow; longer values become UINT64_MAX.
    if (name == "content-length" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        hop.hasContentLength = true;
        hop.contentLength = value.size() > 19 ? UINT64_MAX : std::stoull(value);
    }
    return length;
}

// Counts the bytes really received, whatever length was declared. The chunk that would cross the
// cap is not stored, and the size reported is the count so far, not the full size of the page.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    if (hop.body.size() + length > hop.limits->maxBodyBytes) {
        hop.stop = Stop::tooLarge;
        hop.tooLargeSize = hop.body.size() + length;
        return 0;
    }
    hop.body.append(data, length);
    return length;
}

// Only addresses that passed the guard for this hop are dialled.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    // The lookup compares text, so vetted addresses must be spelled the way inet_ntop writes them.
    auto& hop = *static_cast<Hop*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const std::string text = addressText(&address->addr);
    if (text.empty() || !hop.vetted.count(text)) return CURL_SOCKET_BAD;
    // The map is keyed by the vetted address. Its value is written into libcurl's own address
    // structure, so the connection goes there with the port unchanged; IPv6 addresses are not
    // mapped.
    const auto mapped = hop.connectMap->find(text);
    if (mapped != hop.connectMap->end() && address->family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address->addr);
        if (inet_pton(AF_INET, mapped->second.c_str(), &in->sin_addr) != 1) return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void globalInit() {
    static std::once_flag once;
    requireCurl("Fetching web pages");
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The redirect target resolved against the current address.
std::string resolveLocation(const ArticleUrl& current, const std::string& location) {
    CURLU* target = curl_url_dup(static_cast<CURLU*>(current.handle()));
    if (!target) throw ArticleIngestError::badURL(location);
    std::string text = location;
    // Setting a URL on a handle that already holds one resolves it as relative: at path /news/a,
    // "b" gives /news/b. The work is done on a duplicate so the current address stays intact.
    // Foreign schemes are let through and an unresolvable location is returned as written, leaving
    // the verdict to parseURL.
    if (curl_url_set(target, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* value = nullptr;
        if (curl_url_get(target, CURLUPART_URL, &value, 0) == CURLUE_OK && value) text = value;
        curl_free(value);
    }
    curl_url_cleanup(target);
    return text;
}

} // namespace

ArticleHttpClient::ArticleHttpClient(Resolver resolver, ConnectMap connectMap, ArticleFetchLimits limits)
    : resolver_(std::move(resolver)), connectMap_(std::move(connectMap)), limits_(limits) {
    globalInit();
}

ArticleHttpClient& ArticleHttpClient::shared() {
    static ArticleHttpClient client(resolveNumericAddresses, {}, ArticleFetchLimits{});
    return client;
}

std::string ArticleHttpClient::fetch(const ArticleUrl& first) {
    const auto deadline = Clock::now() + limits_.totalDeadline;
    const auto deadlineError = [&] { return ArticleFetchError(deadlineMessage(first.text(), limits_.totalDeadline)); };
    // Owns the address that current points to after a redirect. The new target is computed from
    // *current before next is overwritten, so the two may be the same object.
    std::optional<ArticleUrl> next;
    const ArticleUrl* current = &first;
    for (int redirects = 0;; ++redirects) {
        std::vector<std::string> addresses;
        try {
            addresses = vetHost(*current, resolver_, deadline);
        } catch (const ArticleDeadlineError&) {
            throw deadlineError();
        }
        if (addresses.empty()) throw ArticleFetchError("Could not resolve host: " + current->bareHost());

        Hop hop;
        hop.limits = &limits_;
        hop.connectMap = &connectMap_;
        hop.vetted.insert(addresses.begin(), addresses.end());

        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) throw ArticleFetchError("Could not start the HTTP client");
        CURL* c = easy.get();
        // Builds a CURLOPT_RESOLVE entry: host h, port 443 and addresses A (IPv4) and B (IPv6)
        // give "h:443:A,[B]". libcurl then does no lookup of its own, which could return other
        // addresses than the vetted ones.
        std::string pin = current->bareHost() + ":" + std::to_string(current->port()) + ":";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const bool v6 = addresses[i].find(':') != std::string::npos;
            // Appended piece by piece: GCC 12 warns falsely about the concatenation.
            if (i) pin += ',';
            if (v6) pin += '[';
            pin += addresses[i];
            if (v6) pin += ']';
        }
        // libcurl does not copy these lists, so they must live until the transfer is over.
        std::unique_ptr<curl_slist, ListDeleter> resolve(curl_slist_append(nullptr, pin.c_str()));
        std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, std::string(acceptHeader).c_str()));
        char errorText[CURL_ERROR_SIZE] = {};

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Zero must not reach CURLOPT_TIMEOUT_MS, where it means no timeout at all.
        if (left.count() <= 0) throw deadlineError();
        curl_easy_setopt(c, CURLOPT_CURLU, current->handle());
        curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &hop);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // The asterisk matches every host. Through a proxy, libcurl would dial the proxy instead
        // of an address vetted for this host.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Following redirects inside libcurl would skip vetHost for the new host; the loop does it
        // instead.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(userAgent).c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        // Less than one byte per second for this long counts as idle. The time is in whole
        // seconds, so 500 ms would become 0 and switch the check off; it is raised to 1.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<std::int64_t>(1, limits_.idleTimeout.count() / 1000)));

        const CURLcode result = curl_easy_perform(c);
        // A stop made by a callback reaches result only as a generic write error, so the recorded
        // reason is tested first.
        if (hop.stop == Stop::httpStatus) throw ArticleIngestError::http(hop.status);
        if (hop.stop == Stop::tooLarge) throw ArticleIngestError::tooLarge(hop.tooLargeSize);
        if (hop.stop == Stop::headersTooLarge)
            throw ArticleFetchError("Response headers too large (more than " + std::to_string(limits_.maxHeaderBytes) +
                                    " bytes)");
        if (hop.stop == Stop::redirect) {
            // With maxRedirects at 5, up to six requests are made; a redirect from the sixth
            // throws.
            if (redirects >= limits_.maxRedirects)
                throw ArticleFetchError("Too many redirects (more than " + std::to_string(limits_.maxRedirects) + ")");
            // The target is judged like the first address before it is requested.
            next = parseURL(resolveLocation(*current, hop.location));
            current = &*next;
            continue;
        }
        if (result != CURLE_OK) {
            // The idle limit and the total timeout give the same code, so the clock tells them
            // apart. The 50 ms margin covers a timer that fires slightly early, as the time left
            // was rounded down to milliseconds.
            if (result == CURLE_OPERATION_TIMEDOUT && Clock::now() + std::chrono::milliseconds(50) >= deadline)
                throw deadlineError();
            throw ArticleFetchError(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result)));
        }
        long status = hop.status;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // Catches a transfer that ended with only an interim status, which judgeHeaders lets pass.
        if (status != 0 && (status < 200 || status > 299)) throw ArticleIngestError::http(status);
        return std::move(hop.body);
    }
}

std::string fetchHTML(const ArticleUrl& url, ArticleHttpClient& client) {
    std::string body = client.fetch(url);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    // The cast holds only while maxBodyBytes stays below 2 GiB.
    const auto length = static_cast<std::int32_t>(body.size());
    bool valid = true;
    for (std::int32_t i = 0; i < length && valid;) {
        UChar32 c = 0;
        // U8_NEXT yields a negative value for an ill-formed sequence. One such sequence sends the
        // whole body down the Latin-1 path; an empty body counts as valid.
        U8_NEXT(bytes, i, length, c);
        valid = c >= 0;
    }
    if (valid) return body;
    // Not UTF-8: every byte is an ISO Latin-1 character.
    std::string text;
    text.reserve(body.size() * 2);
    for (const unsigned char b : body) {
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six
            // into the second.
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

} // namespace corvane::ArticleIngest
