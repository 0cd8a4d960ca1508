/*
 * Cuts an article's texts to slide length and puts them in order: cover first, content slides in
 * the middle, call to action last. The planner sends each text through one clamping step, which
 * collapses white space and counts graphemes rather than bytes, so a cut does not split a
 * character. The call to action shows the source's host, read with libcurl's URL parser, or the
 * source text itself when no host is found. The functions share no mutable state.
 */
#include "brand/ArticleIngest.hpp"

#include "base/Unicode.hpp"

#include <curl/curl.h>

namespace corvane::ArticleIngest {
namespace {

constexpr std::size_t coverHeadlineLimit = 90;
constexpr std::size_t coverBodyLimit = 220;
constexpr std::size_t contentHeadlineLimit = 90;
constexpr std::size_t ctaHeadlineLimit = 90;
constexpr std::size_t ctaBodyLimit = 220;
constexpr std::string_view ctaHeadline = "Read the full piece";
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

std::string collapsedAndTrimmed(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (const auto& word : splitWords(text)) {
        if (pendingSpace) out.push_back(' ');
        out += word;
        pendingSpace = true;
    }
    return out;
}

// The host of the source address without "www.", or the whole text when it
// names no host.
std::string sourceLabel(const std::string& sourceURL) {
    std::string label = urlHost(sourceURL).value_or("");
    if (label.empty()) return sourceURL;
    for (std::size_t at = label.find("www."); at != std::string::npos; at = label.find("www.", at)) label.erase(at, 4);
    return label;
}

} // namespace

std::optional<std::string> urlHost(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;  // the parser would see only a prefix
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> host;
    const std::string owned(text);
    // The flag makes the parser accept schemes libcurl cannot transfer, so a source with an
    // unfamiliar scheme still yields its host.
    if (curl_url_set(url, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        host = curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part ? std::string(part) : std::string();
        curl_free(part);
    }
    curl_url_cleanup(url);
    return host;
}

std::string_view slideRoleName(SlideRole role) {
    switch (role) {
    case SlideRole::cover: return "cover";
    case SlideRole::content: return "content";
    case SlideRole::cta: return "cta";
    }
    return "content";
}

std::string clamp(std::string_view text, std::size_t limit) {
    const std::string collapsed = collapsedAndTrimmed(text);
    if (graphemeCount(collapsed) <= limit) return collapsed;
    const auto characters = graphemes(collapsed);
    std::size_t keep = limit;
    // Walks back from the limit and stops at the nearest space. With limit 10, "aaaa bbbb cccc"
    // has it at index 9, above 5, and becomes "aaaa bbbb…"; in "aaa bbbbbbbbbb" it is at 3, so the
    // word is cut after ten characters rather than losing most of the text.
    for (std::size_t i = limit; i-- > 0;) {
        if (characters[i] == " ") {
            if (i > limit / 2) keep = i;
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) out += characters[i];
    // The ellipsis is added on top of the kept characters, so a cut text can be limit + 1
    // graphemes long.
    out += ellipsis;
    return out;
}

std::vector<PlannedSlide> plan(const Article& article, int slideCount) {
    std::vector<PlannedSlide> slides;
    PlannedSlide cover{SlideRole::cover, clamp(article.title, coverHeadlineLimit), std::nullopt};
    if (article.summary) cover.body = clamp(*article.summary, coverBodyLimit);
    slides.push_back(std::move(cover));
    // Cover and call to action use two of the slides, so 5 leaves room for three points. Below 3
    // there are no content slides, but both end slides are still made; testing first keeps a small
    // count from wrapping to a huge size.
    const std::size_t contentCount = slideCount >= 3 ? static_cast<std::size_t>(slideCount - 2) : 0;
    for (std::size_t i = 0; i < contentCount && i < article.points.size(); ++i)
        slides.push_back({SlideRole::content, clamp(article.points[i], contentHeadlineLimit), std::nullopt});
    // Without a source the call to action names no address at all.
    std::optional<std::string> ctaBody;
    if (const std::string label = sourceLabel(article.sourceURL); !collapsedAndTrimmed(label).empty())
        ctaBody = clamp(label, ctaBodyLimit);
    slides.push_back({SlideRole::cta, clamp(ctaHeadline, ctaHeadlineLimit), std::move(ctaBody)});
    return slides;
}

} // namespace corvane::ArticleIngest
