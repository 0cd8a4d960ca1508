/*
 * Plans which family member appears on each carousel slide and looks after the texts of the
 * planned slides. familySlides sorts the members, picks a cover, a call to action and the content
 * members, then lays them out as a plan of pointers that is copied into the result at the end. The
 * other public functions deal with slide texts: numbering a content slide, finding slots that
 * still show sample copy, and wording the warning about them. numberContentSlide resolves the text
 * keys itself, whereas slotsKeepingSampleText looks for exact layer names.
 */
#include "templates/TemplateFamilies.hpp"

#include "base/Unicode.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

namespace corvane::TemplateInstantiator {

namespace {

// An absent role equals neither literal and so ranks 1, as does any other text, "Cover" with a
// capital included.
int roleRank(const std::optional<std::string>& role) {
    if (role == "cover") return 0;
    if (role == "cta") return 2;
    return 1;
}

} // namespace

bool familyMemberOrder(const Template& a, const Template& b) {
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    const std::int64_t orderA = a.familyOrder.value_or(last);
    const std::int64_t orderB = b.familyOrder.value_or(last);
    if (orderA != orderB) return orderA < orderB;
    const int rankA = roleRank(a.familyRole);
    const int rankB = roleRank(b.familyRole);
    if (rankA != rankB) return rankA < rankB;
    // UTF-8 byte order is code-point order.
    return a.name < b.name;
}

std::vector<Template> familySlides(std::vector<Template> members, int count) {
    if (members.empty()) throw FamilyError("family has no members");
    if (count < 1) return {};
    // Sorting has to come before the pointers below are taken: it moves the elements, and a
    // pointer taken earlier would end up at another member. Members that tie keep their incoming
    // order.
    std::stable_sort(members.begin(), members.end(), familyMemberOrder);

    const Template* cover = nullptr;
    const Template* cta = nullptr;
    std::vector<const Template*> content;
    for (const Template& member : members) {
        // The first cover in member order wins, but the last call to action does, because each
        // later one replaces it. Surplus ones are not placed.
        if (member.familyRole == "cover" && !cover) cover = &member;
        if (member.familyRole == "cta") cta = &member;
        if (!member.familyRole || member.familyRole == "content") content.push_back(&member);
    }
    const bool untagged =
        std::none_of(members.begin(), members.end(), [](const Template& m) { return m.familyRole.has_value(); });
    // Untagged members A, B and C become cover A, content B and call to action C. With only one or
    // two, all stay content and are cycled.
    if (untagged && members.size() >= 3) {
        cover = &members.front();
        cta = &members.back();
        content.clear();
        for (std::size_t i = 1; i + 1 < members.size(); ++i) content.push_back(&members[i]);
    }
    // Compares ids rather than pointers, so a content member that shares the cover's or call to
    // action's id is dropped as well.
    std::erase_if(content, [&](const Template* m) {
        return (cover && m->id == cover->id) || (cta && m->id == cta->id);
    });

    const std::size_t slides = static_cast<std::size_t>(count);
    std::vector<const Template*> plan(slides, nullptr);
    if (cover) plan.front() = cover;
    // On a single slide the cover wins. Without a cover, that slide goes to a content member, even
    // when the family has a call to action.
    if (cta && slides > 1) plan.back() = cta;
    const std::size_t open = static_cast<std::size_t>(std::count(plan.begin(), plan.end(), nullptr));
    // This check also protects the modulo below from an empty content list. With a cover, a call
    // to action and 5 slides, 3 are open and the message suggests 2.
    if (open > 0 && content.empty()) {
        // Fewer slides only help when a cover can stand alone on them; a
        // family without a cover needs content members whatever the count.
        std::string message = "family has only cover/cta templates \u2014 add content members";
        if (cover) message += " or reduce slides to " + std::to_string(slides - open);
        throw FamilyError(message);
    }
    // Counts only the slides filled here, so the cycle starts at the first content member: cover
    // A, content B and C, call to action D over 6 slides give A B C B C D.
    std::size_t k = 0;
    for (const Template*& slide : plan)
        if (!slide) slide = content[k++ % content.size()];

    // The plan points into `members`, which ends with this call, so the slides are returned as
    // copies.
    std::vector<Template> result;
    result.reserve(slides);
    for (const Template* slide : plan) result.push_back(*slide);
    return result;
}

void numberContentSlide(std::map<std::string, std::string>& texts, const Template& templ, std::size_t position) {
    if (templ.familyRole != "content") return;
    const std::map<SemanticSlot, std::string> inferred = inferSlots(templ);
    const auto number = inferred.find(SemanticSlot::slideNumber);
    if (number == inferred.end()) return;
    std::set<std::string> slotNames;
    for (const SlotInfo& slot : slots(templ)) slotNames.insert(slot.name);
    // Resolving the keys first means a number sent under a canonical name also counts as given and
    // is not overwritten.
    if (resolveFillKeys(texts, templ, slotNames).contains(number->second)) return;
    std::string sample;
    for (const Layer& layer : templ.layers)
        if (layer.name == number->second)
            if (const auto* text = std::get_if<TextContent>(&layer.content)) sample = trimWhitespace(text->text);
    // Digits keep the sample's width ("01"); any other form gets the plain number.
    const bool digits = !sample.empty() && std::all_of(sample.begin(), sample.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Sample "01" gives "07" at position 7 and "12" at position 12. A number wider than the sample
    // is not cut: "1" at position 12 gives "12".
    std::string text = std::to_string(position);
    if (digits && text.size() < sample.size()) text.insert(0, sample.size() - text.size(), '0');
    texts[number->second] = text;
}

std::vector<std::string> slotsKeepingSampleText(const Template& templ, const std::map<std::string, std::string>& texts) {
    std::vector<std::string> kept;
    for (const Layer& layer : templ.layers) {
        if (layer.slotRole != TemplateSlotRole::text) continue;
        const auto* text = std::get_if<TextContent>(&layer.content);
        // Only the key is looked up, so a text sent as an empty string counts as filled. Blank
        // sample text is left out, as there is no copy to warn about.
        if (text == nullptr || trimWhitespace(text->text).empty() || texts.contains(layer.name)) continue;
        kept.push_back(layer.name);
    }
    return kept;
}

std::string sampleTextWarning(const std::vector<std::string>& slots) {
    if (slots.empty()) return {};
    std::string names;
    for (const std::string& slot : slots) names += (names.empty() ? "\"" : ", \"") + slot + "\"";
    return "kept the template's sample text in " + names + " \u2014 fill " + (slots.size() == 1 ? "it" : "them") +
           " or the slide shows the sample copy";
}

} // namespace corvane::TemplateInstantiator
