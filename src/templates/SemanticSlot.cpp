/*
 * Guesses which layer plays which part, then uses that guess to redirect fill keys. Inference runs
 * in passes over the slot layers: names and texts with clear signs are claimed first, and the
 * type-size and area rankings share out what is left. Every claim goes through one Assignment, so
 * the order of the passes decides who wins a contested layer. Key resolution normalizes a key's
 * spelling, looks it up among the parts and swaps in the layer's name.
 */
#include "templates/SemanticSlot.hpp"

#include "base/Unicode.hpp"
#include "base/WebAddress.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane {

namespace {

using Keywords = std::vector<std::string_view>;
const Keywords kUrlWords{"url", "website", "site", "link", "handle", "domain"};
const Keywords kCtaWords{"cta", "button", "action", "swipe", "pill"};
const Keywords kSlideNumberWords{"number", "slide", "index", "count", "step"};
const Keywords kLogoWords{"logo", "mark", "brand"};

bool containsAny(const std::string& lowerName, const Keywords& words) {
    // Matches inside longer names as well: "footer_link_2" contains "link". The name must be lower
    // case already, as the word lists are.
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lowerName.find(w) != std::string::npos; });
}

char32_t firstCodePoint(const std::string& character) {
    const std::u32string points = toUtf32(character);
    return points.empty() ? U'\0' : points.front();
}

// Wider than the decimal digits: characters such as "½" have a numeric value too.
bool hasNumericValue(char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }

bool isLetterOrDigit(const std::string& character) {
    const char32_t c = firstCodePoint(character);
    return u_isalpha(static_cast<UChar32>(c)) || hasNumericValue(c);
}

// Space separators and tabs; line breaks are kept.
bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

struct TextCandidate {
    std::string name;
    std::string lowerName;
    float fontSize;
    std::string text;
};

struct ImageCandidate {
    std::string name;
    std::string lowerName;
    double area;
};

class Assignment {
public:
    bool assign(SemanticSlot slot, const std::string& name) {
        // The first claim on a part stands and a used name is refused, so callers can offer every
        // candidate in turn without checking. Layers that share a name count as one here.
        if (result_.count(slot) || !isFree(name)) return false;
        result_.emplace(slot, name);
        used_.insert(name);
        return true;
    }
    bool isFree(const std::string& name) const { return !used_.count(name); }
    std::map<SemanticSlot, std::string> take() { return std::move(result_); }

private:
    std::map<SemanticSlot, std::string> result_;
    std::set<std::string> used_;
};

bool looksLikeAddress(const TextCandidate& c) {
    if (containsAny(c.lowerName, kUrlWords)) return true;
    const std::string lower = lowercased(c.text);
    if (lower.starts_with("@")) return true;
    return mentionsWebAddress(lower);
}

// A text of one or two characters none of which is a letter or digit: a
// bullet, an arrow, a dash. An empty text is not one.
bool isOrnament(const std::string& text) {
    const auto characters = graphemes(trimWhitespace(text));
    if (characters.empty() || characters.size() > 2) return false;
    return std::none_of(characters.begin(), characters.end(), isLetterOrDigit);
}

} // namespace

bool looksLikeSlideNumber(std::string_view text) {
    std::u32string points = toUtf32(text);
    auto first = std::find_if_not(points.begin(), points.end(), isBlank);
    // The backward search stops at first. For a text of blanks alone both ends then meet in an
    // empty range; searching on to rend() would put last before first.
    auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), isBlank).base();
    const auto characters = graphemes(fromUtf32(std::u32string(first, last)));
    // "3/7" is three characters and passes; "10/12" is five and does not.
    if (characters.empty() || characters.size() > 3) return false;
    return std::all_of(characters.begin(), characters.end(), [](const std::string& ch) {
        return ch == "/" || hasNumericValue(firstCodePoint(ch));
    });
}

std::map<SemanticSlot, std::string> inferSlots(const Template& templ) {
    std::vector<TextCandidate> texts;
    std::vector<ImageCandidate> images;
    for (const auto& layer : templ.layers) {
        if (layer.slotRole == TemplateSlotRole::text) {
            if (const auto* content = std::get_if<TextContent>(&layer.content))
                texts.push_back({layer.name, lowercased(layer.name), content->fontSize, content->text});
        } else if (layer.slotRole == TemplateSlotRole::image) {
            images.push_back({layer.name, lowercased(layer.name), layer.transform.width * layer.transform.height});
        }
    }

    Assignment slots;
    // The earliest matching layer gets the part. A later match stays free for the passes below, so
    // a second layer named "link_button" can still become the cta.
    for (const auto& c : texts)
        if (looksLikeAddress(c)) slots.assign(SemanticSlot::url, c.name);
    for (const auto& c : texts)
        if (containsAny(c.lowerName, kCtaWords)) slots.assign(SemanticSlot::cta, c.name);
    for (const auto& c : texts)
        if (containsAny(c.lowerName, kSlideNumberWords) || looksLikeSlideNumber(c.text))
            slots.assign(SemanticSlot::slideNumber, c.name);
    for (const auto& c : images)
        if (containsAny(c.lowerName, kLogoWords)) slots.assign(SemanticSlot::logo, c.name);

    // Headline, body and subheadline from the free texts, largest type first.
    std::vector<const TextCandidate*> ranked;
    // The pointers refer into texts, which must not grow from here on.
    for (const auto& c : texts)
        if (slots.isFree(c.name) && !isOrnament(c.text)) ranked.push_back(&c);
    // The stable sort keeps layer order among equal font sizes, so the result does not vary
    // between runs.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const TextCandidate* a, const TextCandidate* b) { return a->fontSize > b->fontSize; });
    if (!ranked.empty()) {
        slots.assign(SemanticSlot::headline, ranked.front()->name);
        std::vector<const TextCandidate*> others;
        for (const auto* c : ranked)
            if (slots.isFree(c->name)) others.push_back(c);
        const TextCandidate* longest = nullptr;
        std::size_t longestLength = 0;
        for (const auto* c : others) {
            const std::size_t length = graphemeCount(c->text);
            // Strictly longer, so of two equally long texts the one in larger type is kept.
            if (!longest || length > longestLength) {
                longest = c;
                longestLength = length;
            }
        }
        // A body needs at least 40 characters. With "Sale" at 72, "Today only" at 30 and a
        // 60-character text at 18, the headline is "Sale", the body the long text and the
        // subheadline "Today only".
        if (longest && longestLength > 39) slots.assign(SemanticSlot::body, longest->name);
        for (const auto* c : others)
            if (slots.isFree(c->name)) {
                slots.assign(SemanticSlot::subheadline, c->name);
                break;
            }
    }

    const ImageCandidate* largest = nullptr;
    // A layer already claimed as logo is passed over, so a template whose sole image is its logo
    // gets no image part. On equal areas the earlier layer stays.
    for (const auto& c : images)
        if (slots.isFree(c.name) && (!largest || c.area > largest->area)) largest = &c;
    if (largest) slots.assign(SemanticSlot::image, largest->name);
    return slots.take();
}

std::string normalizeKey(std::string_view key) {
    std::string dashed(key);
    std::replace(dashed.begin(), dashed.end(), '-', '_');
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= dashed.size()) {
        // Without another "_" the end is clamped to the key's length, and start then steps past it
        // and ends the loop. Empty pieces are skipped, so "slide__number" still gives two.
        const std::size_t end = std::min(dashed.find('_', start), dashed.size());
        if (end > start) pieces.push_back(dashed.substr(start, end - start));
        start = end + 1;
    }
    // The original key is returned, not the dashed copy, so "slideNumber" keeps its capital and
    // "-cta" its dash.
    if (pieces.size() < 2) return std::string(key);
    std::string out = lowercased(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) out += titlecased(pieces[i]);
    return out;
}

std::map<std::string, std::string> resolveFillKeys(const std::map<std::string, std::string>& entries,
                                                   const Template& templ, const std::set<std::string>& slotNames) {
    // Also true for an empty map, which comes back without any inference.
    if (std::all_of(entries.begin(), entries.end(), [&](const auto& e) { return slotNames.count(e.first) > 0; }))
        return entries;
    const auto inferred = inferSlots(templ);
    std::map<std::string, std::string> resolved;
    // The map is visited in key order, so two keys aimed at one layer resolve
    // the same way on every run.
    for (const auto& [key, value] : entries) {
        // Real slot names come first: a layer called "headline" receives its own entry even if
        // inference gave that part to another layer.
        if (slotNames.count(key)) {
            resolved[key] = value;
            continue;
        }
        const auto slot = enumFromName<SemanticSlot>(normalizeKey(key));
        const auto layer = slot ? inferred.find(*slot) : inferred.end();
        if (layer == inferred.end()) {
            resolved[key] = value;  // names no slot: the caller reports it
            continue;
        }
        // Looking in entries as well protects a layer name that has not been visited yet. Between
        // "slide-number" and "slide_number" the first wins, as "-" sorts before "_".
        if (resolved.count(layer->second) || entries.count(layer->second)) continue;
        resolved[layer->second] = value;
    }
    return resolved;
}

} // namespace corvane
