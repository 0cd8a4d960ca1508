// The guard decides whether an address may be contacted at all. Hosts are
// judged by their text (names for this machine or its network) and, in binary,
// by every address they resolve to: anything outside public unicast space, and
// every address of this machine's own interfaces, is refused.
#include "brand/ArticleIngest.hpp"

#include "base/Unicode.hpp"
#include "brand/CurlLibrary.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvane::ArticleIngest {

ArticleIngestError::ArticleIngestError(Case kind, std::string text, std::uint64_t number, std::string message)
    : kind_(kind), text_(std::move(text)), number_(number), message_(std::move(message)) {}

// The message is built before the text is moved into the error; in the other order it would quote
// a moved-from string.
ArticleIngestError ArticleIngestError::badURL(std::string text) {
    std::string message = "Not a usable URL: " + (text.empty() ? std::string("(empty)") : text);
    return ArticleIngestError(Case::badURL, std::move(text), 0, std::move(message));
}
ArticleIngestError ArticleIngestError::refusedScheme(std::string scheme) {
    std::string message = "Only http and https URLs are supported (got " + scheme + ")";
    return ArticleIngestError(Case::refusedScheme, std::move(scheme), 0, std::move(message));
}
ArticleIngestError ArticleIngestError::refusedHost(std::string host) {
    std::string message = "Refused " + host + ": it resolves to a private or loopback address";
    return ArticleIngestError(Case::refusedHost, std::move(host), 0, std::move(message));
}
ArticleIngestError ArticleIngestError::tooLarge(std::uint64_t size) {
    return ArticleIngestError(Case::tooLarge, {}, size, "Response too large (" + std::to_string(size) + " bytes)");
}
ArticleIngestError ArticleIngestError::http(long code) {
    return ArticleIngestError(Case::http, {}, static_cast<std::uint64_t>(code),
                              "The page returned HTTP " + std::to_string(code));
}
ArticleIngestError ArticleIngestError::empty() {
    return ArticleIngestError(Case::empty, {}, 0, "No readable article text found at that URL");
}

std::string deadlineMessage(std::string_view url, std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    // Whole seconds read as seconds, anything else as milliseconds: 30000 gives "30 seconds", 1500
    // gives "1500 ms".
    const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
    return "Fetching " + std::string(url) + " did not finish within " + amount;
}

namespace {

// ---- Binary address judgement ----------------------------------------------

struct Range4 {
    // Host byte order, as v4 builds it; addresses taken from socket structures need ntohl before
    // they are compared with it.
    std::uint32_t base;
    int bits;
};
constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Not public unicast: this network, private, shared, loopback, link-local,
// protocol assignments, documentation, relay, benchmarking, multicast,
// reserved and broadcast.
constexpr std::array<Range4, 15> refused4{{
    {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10},  {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},  {v4(192, 0, 0, 0), 24},   {v4(192, 0, 2, 0), 24},
    {v4(192, 88, 99, 0), 24}, {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15},  {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 4},    {v4(240, 0, 0, 0), 4},
}};

bool inRange4(std::uint32_t a, const Range4& r) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    return (a & mask) == (r.base & mask);
}

struct Range6 {
    std::array<std::uint8_t, 16> base;
    int bits;
};
// Inside global unicast 2000::/3, still not public: protocol assignments,
// documentation, 6to4 relays and the newer documentation block.
const std::array<Range6, 4> refused6Inside{{
    {{0x20, 0x01}, 23},
    {{0x20, 0x01, 0x0d, 0xb8}, 32},
    {{0x20, 0x02}, 16},
    {{0x3f, 0xff}, 20},
}};

// Compares byte by byte, using up eight bits of the prefix each time. For a /23 the first two
// bytes must match fully and seven bits remain, giving mask 0xFE, so a third byte of 0 or 1
// matches a base of 0 and 2 does not.
bool inRange6(const std::uint8_t* a, const std::array<std::uint8_t, 16>& base, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((a[i] & mask) != (base[i] & mask)) return false;
    }
    return true;
}

// Recognises IPv4 addresses written as IPv6, ::ffff:a.b.c.d, whose last four bytes are the IPv4
// address.
bool isMapped4(const std::uint8_t* a) {
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a, prefix, 12) == 0;
}

std::uint32_t mappedPart(const std::uint8_t* a) { return v4(a[12], a[13], a[14], a[15]); }

bool isOwnAddress4(std::uint32_t a);
bool isOwnAddress6(const std::uint8_t* a);

bool refused4Binary(std::uint32_t a) {
    for (const auto& r : refused4)
        if (inRange4(a, r)) return true;
    return isOwnAddress4(a);
}

bool refused6Binary(const std::uint8_t* a) {
    if (isMapped4(a)) return refused4Binary(mappedPart(a));
    // The top three bits must be 001, so only first bytes 0x20 to 0x3F go on. Loopback, unique
    // local, link-local and multicast addresses all fall outside and need no table entries.
    if ((a[0] & 0xE0) != 0x20) return true;  // outside 2000::/3
    for (const auto& r : refused6Inside)
        if (inRange6(a, r.base, r.bits)) return true;
    return isOwnAddress6(a);
}

// An interface can carry a public address that no range table would catch, so the interfaces are
// read again on each call and compared in host byte order. The loop ends through its condition
// rather than a return, so the list is freed on a match too. Entries without an address are
// skipped.
bool isOwnAddress4(std::uint32_t a) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == a;
    freeifaddrs(list);
    return found;
}

// Works like the IPv4 check, but compares all sixteen bytes in network order, so nothing is
// converted.
bool isOwnAddress6(const std::uint8_t* a) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET6)
            found = std::memcmp(reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr.s6_addr, a, 16) == 0;
    freeifaddrs(list);
    return found;
}

// A numeric host in any form a resolver accepts: IPv6, dotted quad, and the
// short, octal, hexadecimal and single-integer IPv4 forms ("127.1",
// "0x7f.0.0.1", "2130706433").
struct Numeric {
    // AF_INET or AF_INET6 once parsed. The bytes are in network order, and an IPv4 address uses
    // only the first four.
    int family = 0;
    std::array<std::uint8_t, 16> bytes{};
};

std::optional<Numeric> parseNumeric(const std::string& text) {
    Numeric n;
    if (inet_pton(AF_INET6, text.c_str(), n.bytes.data()) == 1) {
        n.family = AF_INET6;
        return n;
    }
    // inet_aton may accept an address followed by white space and other text, so the characters
    // are limited first. The set holds hexadecimal digits, "x" and the dot; a name such as
    // "cafe.de" passes this filter but is then turned down by inet_aton and stays a name.
    if (text.empty() || text.find_first_not_of("0123456789abcdefxABCDEFX.") != std::string::npos) return std::nullopt;
    in_addr a{};
    if (inet_aton(text.c_str(), &a) == 1) {
        n.family = AF_INET;
        std::memcpy(n.bytes.data(), &a.s_addr, 4);
        return n;
    }
    return std::nullopt;
}

bool refusedNumeric(const Numeric& n) {
    if (n.family == AF_INET6) return refused6Binary(n.bytes.data());
    std::uint32_t be = 0;
    std::memcpy(&be, n.bytes.data(), 4);
    return refused4Binary(ntohl(be));
}

std::string numericText(const Numeric& n) {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(n.family, n.bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// The textual rules: a text that reads as a private IPv4 address when split
// at its dots, and the IPv6 prefixes of loopback, link-local and unique local.
bool privateByText(std::string_view text) {
    if (text == "::1" || text == "::") return true;
    // The colon is required so that ordinary names beginning with the same letters, such as
    // "fd.example.org", are not taken for unique local addresses.
    if (text.find(':') != std::string_view::npos &&
        (startsWith(text, "fe80:") || startsWith(text, "fc") || startsWith(text, "fd")))
        return true;
    std::vector<int> numbers;
    std::size_t pos = 0;
    // The loop runs while pos equals the size too, so an empty last piece is visited before pos
    // moves past the end. Pieces that are not decimal numbers up to 255 are skipped, not fatal:
    // "10.0.0.1.example.org" still yields four numbers and counts as private. Three digits at most
    // keep stoi within range.
    while (pos <= text.size()) {
        std::size_t dot = text.find('.', pos);
        if (dot == std::string_view::npos) dot = text.size();
        const std::string_view piece = text.substr(pos, dot - pos);
        if (!piece.empty() && piece.size() <= 3 && piece.find_first_not_of("0123456789") == std::string_view::npos) {
            const int value = std::stoi(std::string(piece));
            if (value <= 255) numbers.push_back(value);
        }
        pos = dot + 1;
    }
    if (numbers.size() != 4) return false;
    const int a = numbers[0], b = numbers[1];
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

// Brings a host to the form the text rules and the address parser expect: "[::1]" becomes "::1"
// and "LOCALHOST." becomes "localhost".
std::string normalizedHost(std::string_view host) {
    std::string h(host);
    if (!h.empty() && h.front() == '[') h.erase(0, 1);
    if (!h.empty() && h.back() == ']') h.pop_back();
    for (char& c : h)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!h.empty() && h.back() == '.') h.pop_back();
    return h;
}

// Refused by the host's own text, before any lookup.
bool refusedByText(const std::string& bare) {
    if (bare.empty()) return true;
    if (bare == "localhost" || endsWith(bare, ".localhost") || endsWith(bare, ".local")) return true;
    if (bare.find('%') != std::string::npos) return true;  // an IPv6 zone id names a local interface
    return isPrivateAddress(bare);
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// A part that is absent or cannot be read comes back as an empty string. The text is copied before
// libcurl's buffer is released.
std::string getPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(url, part, &value, flags) == CURLUE_OK && value) out = value;
    curl_free(value);
    return out;
}

} // namespace

// The default initialisers have already set the handle to null, so the assignment finds nothing to
// release.
ArticleUrl::ArticleUrl(ArticleUrl&& other) noexcept { *this = std::move(other); }
ArticleUrl& ArticleUrl::operator=(ArticleUrl&& other) noexcept {
    if (this != &other) {
        if (handle_) curl_url_cleanup(static_cast<CURLU*>(handle_));
        handle_ = other.handle_;
        // Ownership passes over here; without the null both destructors would clean up the same
        // handle.
        other.handle_ = nullptr;
        text_ = std::move(other.text_);
        scheme_ = std::move(other.scheme_);
        host_ = std::move(other.host_);
        bareHost_ = std::move(other.bareHost_);
        port_ = other.port_;
    }
    return *this;
}
ArticleUrl::~ArticleUrl() {
    if (handle_) curl_url_cleanup(static_cast<CURLU*>(handle_));
}

ArticleUrl parseURL(std::string_view given) {
    const std::string text = trimWhitespace(given);
    if (text.empty()) throw ArticleIngestError::badURL(std::string(given));
    // Finds the scheme by hand so that the two errors stay apart. "example.com/page" stops at the
    // slash without a colon and is a bad URL, while "mailto:x" has a scheme and is refused for it.
    // The errors for a bad URL carry the text as given, before trimming.
    std::size_t colon = 0;
    const bool letterFirst = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
    while (letterFirst && colon < text.size() && isSchemeChar(text[colon])) ++colon;
    if (!letterFirst || colon >= text.size() || text[colon] != ':') throw ArticleIngestError::badURL(std::string(given));
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme != "http" && scheme != "https") throw ArticleIngestError::refusedScheme(scheme);
    // The URL parser reads "https:///x" as the host "x"; an address whose
    // authority is empty names no host and is refused as written.
    const std::size_t authority = colon + 3;
    // For a text that ends right after the colon, the comparison already differs, so the indexing
    // behind it is not reached.
    if (text.compare(colon, 3, "://") != 0 || authority >= text.size() || text[authority] == '/' ||
        text[authority] == '?' || text[authority] == '#')
        throw ArticleIngestError::badURL(std::string(given));

    requireCurl("Reading web addresses");
    ArticleUrl url;
    CURLU* handle = curl_url();
    if (!handle) throw ArticleIngestError::badURL(std::string(given));
    // Handed to the object at once, so each throw below releases the handle through the
    // destructor.
    url.handle_ = handle;
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        throw ArticleIngestError::badURL(std::string(given));
    url.host_ = getPart(handle, CURLUPART_HOST);
    if (url.host_.empty()) throw ArticleIngestError::badURL(std::string(given));
    url.scheme_ = scheme;
    url.bareHost_ = normalizedHost(url.host_);
    // The parser reports a zone id as a part of its own, so it is asked for separately instead of
    // being looked for in the host.
    if (!getPart(handle, CURLUPART_ZONEID).empty()) throw ArticleIngestError::refusedHost(url.host_);
    // The flag supplies the scheme's port when the URL names none: 80 for http, 443 for https.
    url.port_ = std::atoi(getPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    // Kept as the parser writes the URL back, which can differ from the text that was passed in.
    url.text_ = getPart(handle, CURLUPART_URL);
    return url;
}

// Does no lookup: a name that is not numeric gives false unless its text reads as a private
// address. Brackets, case and a trailing dot are removed only for the binary check.
bool isPrivateAddress(std::string_view text) {
    if (privateByText(text)) return true;
    const auto numeric = parseNumeric(normalizedHost(text));
    return numeric && refusedNumeric(*numeric);
}

std::vector<std::string> resolveNumericAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With one socket type asked for, an address is not repeated for each type it supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    std::vector<std::string> out;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || !answer) return out;
    for (addrinfo* a = answer; a; a = a->ai_next) {
        char buffer[1025] = {};
        if (getnameinfo(a->ai_addr, a->ai_addrlen, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) == 0)
            out.emplace_back(buffer);
    }
    freeaddrinfo(answer);
    return out;
}

std::vector<std::string> resolveBefore(const Resolver& resolver, const std::string& host,
                                       std::chrono::steady_clock::time_point deadline) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::vector<std::string> addresses;
        std::exception_ptr error;
    };
    // Shared by the caller and the worker, so it lives until the later of the two lets go of it.
    auto state = std::make_shared<State>();
    // The worker owns copies of everything it touches, so a lookup that never
    // returns outlives its caller harmlessly.
    std::thread([state, resolver, host] {
        std::vector<std::string> addresses;
        std::exception_ptr error;
        // An exception leaving a thread's function would end the program, so it is stored and
        // thrown again on the caller's thread.
        try {
            addresses = resolver(host);
        } catch (...) {
            error = std::current_exception();
        }
        // The lock is taken only after the lookup. Held during it, the lock would block the
        // waiting caller, which must get the mutex back before it can report a timeout.
        std::lock_guard lock(state->mutex);
        state->addresses = std::move(addresses);
        state->error = error;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    // The predicate covers a worker that finishes before the wait begins, as well as spurious
    // wake-ups. The wait gives false only if the result is still not there at the deadline.
    if (!state->done.wait_until(lock, deadline, [&] { return state->finished; }))
        throw ArticleDeadlineError("Looking up " + host + " took too long");
    if (state->error) std::rethrow_exception(state->error);
    return state->addresses;
}

std::vector<std::string> vetHost(const ArticleUrl& url, const Resolver& resolver,
                                 std::chrono::steady_clock::time_point deadline) {
    const std::string& bare = url.bareHost();
    if (refusedByText(bare)) throw ArticleIngestError::refusedHost(url.host());
    // A numeric host was already judged in binary by the text step, so it is returned in canonical
    // form without a lookup.
    if (const auto numeric = parseNumeric(bare)) return {numericText(*numeric)};
    std::vector<std::string> vetted;
    for (const std::string& address : resolveBefore(resolver, bare, deadline)) {
        const auto numeric = parseNumeric(normalizedHost(address));
        // An answer that cannot be judged (a scoped link-local text, say) is refused.
        if (!numeric || refusedNumeric(*numeric) || privateByText(address)) throw ArticleIngestError::refusedHost(url.host());
        vetted.push_back(numericText(*numeric));
    }
    return vetted;
}

ArticleUrl validateURL(std::string_view text) {
    ArticleUrl url = parseURL(text);
    try {
        // Only the verdict matters here and the returned addresses are dropped. A name that does
        // not resolve gives an empty list, not an error, so its URL is still returned.
        vetHost(url, resolveNumericAddresses, std::chrono::steady_clock::now() + defaultFetchDeadline);
    } catch (const ArticleDeadlineError&) {
        // Thrown as the general fetch error, so the caller sees the fetch's wording and not that
        // of the lookup. Refusals pass through unchanged.
        throw ArticleFetchError(deadlineMessage(url.text(), defaultFetchDeadline));
    }
    return url;
}

bool isRefusedHost(std::string_view host) {
    const std::string bare = normalizedHost(host);
    if (refusedByText(bare)) return true;
    // Private numeric hosts were refused just above, so one that gets here is public and needs no
    // lookup.
    if (parseNumeric(bare)) return false;
    try {
        for (const auto& address :
             resolveBefore(resolveNumericAddresses, bare, std::chrono::steady_clock::now() + defaultFetchDeadline))
            if (isPrivateAddress(address)) return true;
    } catch (const ArticleDeadlineError&) {
        return true;  // a host that cannot be judged is not contacted
    }
    // Also reached when the name resolves to nothing, as there is then no address to object to.
    return false;
}

} // namespace corvane::ArticleIngest
