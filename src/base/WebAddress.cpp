#include "base/WebAddress.hpp"

#include "base/Unicode.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <string>

namespace corvane {

namespace {

// The endings a bare name is recognised by; the pattern below lists the same.
constexpr std::array<std::string_view, 10> kDomainEndings{"com", "pl", "io", "net", "org",
                                                          "co",  "app", "dev", "info", "xyz"};
constexpr const char16_t* kBareNamePattern = u"[a-z0-9-]+\\.(com|pl|io|net|org|co|app|dev|info|xyz)\\b";

// A cheap necessary condition of the pattern on lower-cased text: a dot after
// something, followed by one of the endings. Most texts fail it and never
// reach the regular expression.
bool mayHoldBareName(std::string_view lower) {
    for (std::size_t dot = lower.find('.'); dot != std::string_view::npos; dot = lower.find('.', dot + 1)) {
        if (dot == 0) continue;
        const std::string_view rest = lower.substr(dot + 1);
        for (std::string_view ending : kDomainEndings)
            if (rest.starts_with(ending)) return true;
    }
    return false;
}

bool holdsBareName(const std::string& lower) {
    if (!mayHoldBareName(lower)) return false;
    // Compiled once; a pattern is safe to share between threads, matchers are per call.
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        return icu::RegexPattern::compile(icu::UnicodeString(kBareNamePattern), UREGEX_CASE_INSENSITIVE, where,
                                          status);
    }();
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(lower.data(), static_cast<int32_t>(lower.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

} // namespace

bool mentionsWebAddress(std::string_view text) {
    const std::string lower = lowercased(text);
    if (lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos ||
        lower.find("www.") != std::string::npos)
        return true;
    return holdsBareName(lower);
}

} // namespace corvane
