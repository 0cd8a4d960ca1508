/*
 * Replaces the sample texts a fill leaves untouched. Each remaining text slot is offered to a
 * small left-to-right parser for counters; a match is rebuilt with the real numbers, and anything
 * else becomes an empty text. The fill is changed in place, so it must already hold the caller's
 * own copy.
 */
#include "templates/SampleCopy.hpp"

#include <cctype>

namespace corvane {

namespace {

// The cast matters: std::isdigit is undefined for a negative char, which UTF-8 bytes can be.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string padded(std::size_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    // Pads but does not cut: 7 at width 2 gives "07", 123 stays "123".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

} // namespace

std::optional<std::string> slideCounterText(const std::string& sample, std::size_t number, std::size_t count) {
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        const std::size_t from = at;
        while (at < sample.size() && isBlank(sample[at])) ++at;
        return sample.substr(from, at - from);
    };
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < sample.size() && isDigit(sample[at])) ++at;
        return sample.substr(from, at - from);
    };
    const std::string lead = skipBlanks();
    const std::string first = digits();
    if (first.empty()) return std::nullopt;
    const std::string before = skipBlanks();
    std::string separator;
    if (at < sample.size() && sample[at] == '/') {
        separator = "/";
        ++at;
    } else if (sample.compare(at, 2, "of") == 0 && !before.empty()) {
        separator = "of";
        at += 2;
    } else {
        return std::nullopt;
    }
    const std::string after = skipBlanks();
    const std::string second = digits();
    if (second.empty()) return std::nullopt;
    const std::string trail = skipBlanks();
    // Leftover text means a sentence such as "3 of 7 tips", not a counter.
    if (at != sample.size()) return std::nullopt;
    // A zero-padded sample ("01 / 05") keeps its width.
    const std::size_t width = first.size() > 1 && first[0] == '0' ? first.size() : 1;
    return lead + padded(number, width) + before + separator + after + padded(count, width) + trail;
}

std::vector<std::string> clearSampleCopy(const Template& templ, TemplateFill& fill, std::size_t number,
                                         std::size_t count) {
    std::vector<std::string> emptied;
    for (const TemplateInstantiator::SlotInfo& slot : TemplateInstantiator::slots(templ)) {
        // A text the fill already holds is kept, even an empty one.
        if (slot.role != TemplateSlotRole::text || !slot.defaultText || fill.texts.count(slot.name)) continue;
        if (std::optional<std::string> counter = slideCounterText(*slot.defaultText, number, count)) {
            fill.texts[slot.name] = std::move(*counter);
        } else {
            fill.texts[slot.name] = "";
            emptied.push_back(slot.name);
        }
    }
    return emptied;
}

} // namespace corvane
