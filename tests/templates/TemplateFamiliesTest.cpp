/*
 * Checks how the templates of a family are laid out as a run of slides, how content slides get
 * their number and how slots left with sample text are reported. The first test is a table run
 * through plan(), which builds a family from short rows, calls familySlides and returns either the
 * slide ids or the error text as one comparable value. The second test takes a template from the
 * built-in library and calls the numbering and warning functions on it directly.
 */
#include "templates/TemplateFamilies.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace corvane;
using namespace corvane::TemplateInstantiator;

namespace {

struct Member {
    const char* id;
    // Without a role the template is untagged, and its part is worked out from its position and
    // the size of the family.
    std::optional<std::string> role;
    // Members without an order sort after all members that have one.
    std::optional<std::int64_t> order;
    const char* name = nullptr;  // defaults to the id
};

// The templates share one familyId and keep the order of the rows, which the case about equal
// members depends on.
std::vector<Template> family(const std::vector<Member>& members) {
    std::vector<Template> out;
    for (const Member& m : members) {
        Template t;
        t.id = m.id;
        t.name = m.name ? m.name : m.id;
        t.familyId = "fam";
        t.familyRole = m.role;
        t.familyOrder = m.order;
        out.push_back(std::move(t));
    }
    return out;
}

// The cases add a hint to this text only when the family has a cover: reduce to 2 slides with a
// cta, to 1 without. A cta alone gets no hint, as it fails even for one slide.
const std::string kOnlyCoverCta = "family has only cover/cta templates \u2014 add content members";

using Ids = std::vector<std::string>;
using Outcome = std::variant<Ids, std::string>;  // slide ids, or the FamilyError message

// Returns the error text instead of letting the exception out, so one comparison per case covers
// success and failure. A variant compares equal only when both sides hold the same alternative, so
// a message can never pass for a list of ids.
Outcome plan(const std::vector<Member>& members, int count) {
    try {
        Ids ids;
        for (const Template& t : familySlides(family(members), count)) ids.push_back(t.id);
        return ids;
    } catch (const FamilyError& e) {
        EXPECT_STREQ(e.what(), e.message.c_str());
        return e.message;
    }
}

} // namespace

TEST(TemplateFamiliesTest, PlansSlidesFromRolesAndOrder) {
    // The rows are out of order on purpose: the expected slides can only come from sorting by the
    // order field.
    const std::vector<Member> full = {{"cta", "cta", 4}, {"a", "content", 2}, {"cover", "cover", 1}, {"b", "content", 3}};
    const std::vector<Member> coverAndCta = {{"cover", "cover", 1}, {"cta", "cta", 2}};
    const std::vector<Member> ctaOnly = {{"cta", "cta", 1}};
    struct Case {
        const char* what;
        std::vector<Member> members;
        int count;
        Outcome expected;
    };
    // The cover takes the first slide and the cta the last, and content repeats in between: six
    // slides leave four places, filled a, b, a, b. Four untagged members work alike, with m1 and
    // m4 as the frame and m2, m3, m2 filling the three places between them. Content members with
    // equal order are sorted by name, and those with equal names keep their input order.
    const Case cases[] = {
        {"content cycles between cover and cta", full, 6, Ids{"cover", "a", "b", "a", "b", "cta"}},
        {"two slides: cover and cta", full, 2, Ids{"cover", "cta"}},
        {"one slide: the cover only", full, 1, Ids{"cover"}},
        {"no content for the middle", coverAndCta, 5, kOnlyCoverCta + " or reduce slides to 2"},
        {"cover alone with open slides", {{"cover", "cover", 1}}, 3, kOnlyCoverCta + " or reduce slides to 1"},
        {"a cta-only family has no slide count that works", ctaOnly, 1, kOnlyCoverCta},
        {"a cta-only family on two slides", ctaOnly, 2, kOnlyCoverCta},
        {"one content member repeats", {{"c", "content", std::nullopt}}, 3, Ids{"c", "c", "c"}},
        {"untagged four: first and last frame the rest",
         {{"m3", std::nullopt, 3}, {"m1", std::nullopt, 1}, {"m4", std::nullopt, 4}, {"m2", std::nullopt, 2}},
         5,
         Ids{"m1", "m2", "m3", "m2", "m4"}},
        {"untagged two are all content",
         {{"m2", std::nullopt, 2}, {"m1", std::nullopt, 1}},
         3,
         Ids{"m1", "m2", "m1"}},
        {"of two unordered covers the first name wins",
         {{"cz", "cover", std::nullopt, "Zebra"}, {"ca", "cover", std::nullopt, "Alpha"}, {"x", "content", 1}},
         3,
         Ids{"ca", "x", "x"}},
        {"an unknown role is never placed",
         {{"cover", "cover", 1}, {"hero", "hero", 2}, {"x", "content", 3}},
         3,
         Ids{"cover", "x", "x"}},
        {"at equal order the cover sorts first and the cta last",
         {{"cta", "cta", 1}, {"b", "content", 1}, {"cover", "cover", 1}, {"a", "content", 1}},
         4,
         Ids{"cover", "a", "b", "cta"}},
        {"members without an order come last, by name",
         {{"z", "content", std::nullopt}, {"a", "content", std::nullopt}, {"m", "content", 9}},
         3,
         Ids{"m", "a", "z"}},
        {"names compare by code point, upper case first",
         {{"lower", "content", std::nullopt, "apple"}, {"upper", "content", std::nullopt, "Zoo"}},
         2,
         Ids{"upper", "lower"}},
        {"equal members keep their input order",
         {{"s1", "content", 1, "Same"}, {"s2", "content", 1, "Same"}},
         2,
         Ids{"s1", "s2"}},
        {"a content member sharing the cover's id is not repeated",
         {{"dup", "cover", 1}, {"dup", "content", 2}, {"x", "content", 3}},
         3,
         Ids{"dup", "x", "x"}},
        {"an empty family", {}, 3, std::string("family has no members")},
        {"no slides asked for", full, 0, Ids{}},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(c.members, c.count), c.expected) << c.what;
}

TEST(TemplateFamiliesTest, ContentSlidesAreNumberedAndSampleCopyIsNamed) {
    const Template* content = nullptr;
    // The address is used after the loop, so all() must return a lasting container and not a
    // temporary copy.
    for (const Template& t : TemplateLibrary::all())
        if (t.id == "vq_weekly_content") content = &t;
    // ASSERT ends the test here if the id is gone from the library, before the pointer is used.
    ASSERT_NE(content, nullptr);

    std::map<std::string, std::string> texts{{"headline", "Race week"}};
    // Adds the slide number under the slot's own name, padded to two digits, and leaves the other
    // texts alone.
    numberContentSlide(texts, *content, 3);
    EXPECT_EQ(texts.at("Number"), "03");  // the badge's "01" form
    // "slideNumber" is not the slot's name but still counts as a number given by the caller, so
    // nothing is added beside it.
    std::map<std::string, std::string> given{{"slideNumber", "7"}};
    numberContentSlide(given, *content, 3);
    EXPECT_FALSE(given.contains("Number"));  // the agent's number stays
    // Works on a copy because the library's template is const. Only the role changes, so the role
    // alone must be what stops the numbering.
    Template cover = *content;
    cover.familyRole = "cover";
    std::map<std::string, std::string> onCover;
    numberContentSlide(onCover, cover, 1);
    EXPECT_TRUE(onCover.empty());

    // Topic has a text and is left out of the result, while Sentence has none and would show its
    // sample.
    const std::vector<std::string> kept = slotsKeepingSampleText(*content, {{"Topic", "Race week"}, {"Number", "02"}});
    EXPECT_NE(std::find(kept.begin(), kept.end(), "Sentence"), kept.end());
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "Topic"), kept.end());
    EXPECT_EQ(sampleTextWarning({"Sentence"}),
              "kept the template's sample text in \"Sentence\" \u2014 fill it or the slide shows the sample copy");
    // No slots give an empty string, which means there is nothing to warn about.
    EXPECT_EQ(sampleTextWarning({}), "");
}
