/*
 * Checks how the text and image slots of a template are matched to parts such as headline, url or
 * logo, and how fill keys are then renamed to the layers playing those parts. Small templates are
 * built in memory, inferSlots maps each part it finds to a layer name, and resolveFillKeys uses
 * the same inference to turn a key like "headline" into "Title". The last test covers the two
 * helpers for key spelling and slide-number text on their own.
 */
#include "templates/SemanticSlot.hpp"
#include "TemplateTestSupport.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Slots = std::map<SemanticSlot, std::string>;

const std::string kSixty = "Everything you need to plan, design and ship the campaign ok";  // 60 characters

// Collects the names that resolveFillKeys takes as already valid keys. A set is enough, since
// layers sharing a name share one key.
std::set<std::string> slotNames(const Template& t) {
    std::set<std::string> names;
    for (const auto& s : TemplateInstantiator::slots(t)) names.insert(s.name);
    return names;
}

} // namespace

TEST(SemanticSlotTest, WorkedTemplate) {
    // The body case below depends on this length, so an edited string stops the test here.
    ASSERT_EQ(kSixty.size(), 60u);
    const Template t = templateOf({textSlot("Headline", "Big news", 72), textSlot("Copy", kSixty, 28),
                                   textSlot("Primary button", "Go", 24), imageSlot("Visual", frameAt(0, 0, 500, 500))});
    // Primary button leaves the size ranking as the call to action. Copy is then second by size,
    // 28 after 72, yet its 60 characters make it body; the short second-ranked texts in the next
    // test become subheadline.
    EXPECT_EQ(inferSlots(t), (Slots{{SemanticSlot::cta, "Primary button"},
                                    {SemanticSlot::headline, "Headline"},
                                    {SemanticSlot::body, "Copy"},
                                    {SemanticSlot::image, "Visual"}}));
}

TEST(SemanticSlotTest, TextsThatNameTheirPart) {
    // Texts that identify themselves are taken out first and the rest are ranked by font size. So
    // "Slide title" at 80 is the slide number by its name, and "Other" at 20 moves up to headline.
    // In the last row both layers are called CTA: the domain claims that name for url, and it is
    // not used again for cta or headline.
    struct {
        const char* what;
        std::vector<Layer> layers;
        Slots expected;
    } cases[] = {
        {"a number text is the slide number", {textSlot("A", "Title here", 60), textSlot("B", "3", 20)},
         {{SemanticSlot::headline, "A"}, {SemanticSlot::slideNumber, "B"}}},
        {"digits with a slash", {textSlot("A", "Title here", 60), textSlot("B", " 2/5 ", 20)},
         {{SemanticSlot::headline, "A"}, {SemanticSlot::slideNumber, "B"}}},
        {"Arabic-Indic digits have a numeric value", {textSlot("B", "\xD9\xA3", 20)},
         {{SemanticSlot::slideNumber, "B"}}},
        {"four digits are a headline", {textSlot("B", "2024", 20)}, {{SemanticSlot::headline, "B"}}},
        {"a line break is not trimmed", {textSlot("B", "3\n", 20)}, {{SemanticSlot::headline, "B"}}},
        {"a layer named slide", {textSlot("Slide title", "Welcome", 80), textSlot("Other", "Small", 20)},
         {{SemanticSlot::slideNumber, "Slide title"}, {SemanticSlot::headline, "Other"}}},
        {"a domain in the text", {textSlot("A", "Title", 60), textSlot("B", "Visit Corvane-App.IO today", 20)},
         {{SemanticSlot::url, "B"}, {SemanticSlot::headline, "A"}}},
        {"a domain needs a word boundary", {textSlot("B", "see example.comet", 20)}, {{SemanticSlot::headline, "B"}}},
        {"co before com", {textSlot("B", "shop.co", 20)}, {{SemanticSlot::url, "B"}}},
        {"a handle", {textSlot("B", "@corvane", 20)}, {{SemanticSlot::url, "B"}}},
        {"www", {textSlot("B", "WWW.example", 20)}, {{SemanticSlot::url, "B"}}},
        {"a bullet is left out of the ranking",
         {textSlot("Dot", "\xE2\x80\xA2", 90), textSlot("Arrow", " \xE2\x86\x92 ", 80), textSlot("A", "Text", 20)},
         {{SemanticSlot::headline, "A"}}},
        {"an empty text still ranks", {textSlot("E", "", 50), textSlot("A", "Text", 20)},
         {{SemanticSlot::headline, "E"}, {SemanticSlot::subheadline, "A"}}},
        {"equal sizes keep layer order", {textSlot("First", "One", 40), textSlot("Second", "Two", 40)},
         {{SemanticSlot::headline, "First"}, {SemanticSlot::subheadline, "Second"}}},
        {"texts without a slot role are never inferred",
         {textSlot("Headline", "Big", 90, frameAt(0, 0, 10, 10), std::nullopt),
          textSlot("Website", "www.corvane.io", 20, frameAt(0, 0, 10, 10), std::nullopt)},
         {}},
        {"one name plays one part", {textSlot("CTA", "Go", 30), textSlot("CTA", "shop.io", 20)},
         {{SemanticSlot::url, "CTA"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inferSlots(templateOf(c.layers)), c.expected);
    }
}

TEST(SemanticSlotTest, ImagesByKeywordThenArea) {
    // Lower and Upper both cover 20000 square units, and the tie goes to Lower, the earlier layer.
    // Brand mark is the smallest image but is picked by its name. The shape has the image role
    // without image content, so it fills no part.
    const Template t = templateOf({imageSlot("Lower", frameAt(0, 0, 200, 100)), imageSlot("Upper", frameAt(0, 0, 100, 200)),
                                   imageSlot("Brand mark", frameAt(0, 0, 50, 50)),
                                   layerOf("Shape slot", ShapeContent{}, frameAt(0, 0, 10, 10), TemplateSlotRole::image)});
    EXPECT_EQ(inferSlots(t), (Slots{{SemanticSlot::logo, "Brand mark"}, {SemanticSlot::image, "Lower"}}));
}

TEST(SemanticSlotTest, FillKeysResolveOntoInferredLayers) {
    // By size, Title is the headline and Footer the subheadline. A slot's own name beats a part
    // name aimed at the same layer, and a key that resolves to nothing stays in the map with its
    // spelling untouched, as "slide-number" does here.
    const Template t = templateOf({textSlot("Title", "Big", 72), textSlot("Footer", "Small", 20)});
    const auto names = slotNames(t);
    using Map = std::map<std::string, std::string>;
    struct {
        const char* what;
        Map input;
        Map expected;
    } cases[] = {
        {"all slot names: unchanged", {{"Title", "a"}, {"Footer", "b"}}, {{"Title", "a"}, {"Footer", "b"}}},
        {"empty", {}, {}},
        {"headline onto Title", {{"headline", "x"}}, {{"Title", "x"}}},
        {"the layer's own name wins", {{"headline", "x"}, {"Title", "y"}}, {{"Title", "y"}}},
        {"sub_headline is no field", {{"sub_headline", "s"}}, {{"sub_headline", "s"}}},
        {"not inferred: passes through", {{"slide-number", "3"}}, {{"slide-number", "3"}}},
        {"capitals are not resolved", {{"HEADLINE", "x"}}, {{"HEADLINE", "x"}}},
        {"head_line is no field", {{"head_line", "x"}}, {{"head_line", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolveFillKeys(c.input, t, names), c.expected);
    }
    // Both spellings of a slide-number key land on the inferred layer; of two keys aimed at
    // one layer the first in key order wins.
    const Template numbered = templateOf({textSlot("Title", "Big", 72), textSlot("Counter", "1/5", 20)});
    // Counter is inferred as the slide number from its text "1/5", which gives the key a target
    // that the template above lacks.
    EXPECT_EQ(resolveFillKeys({{"slide-number", "2/5"}}, numbered, slotNames(numbered)), (Map{{"Counter", "2/5"}}));
    // "slideNumber" sorts before "slide_number" because 'N' precedes '_' in ASCII, so its "3/5" is
    // kept.
    EXPECT_EQ(resolveFillKeys({{"slide_number", "2/5"}, {"slideNumber", "3/5"}}, numbered, slotNames(numbered)),
              (Map{{"Counter", "3/5"}}));
}

TEST(SemanticSlotTest, KeyNormalisationAndSlideNumbers) {
    // Separators between words are dropped and the next word is capitalised, and a run of them
    // counts as one: "a__b-c" becomes "aBC". Outer underscores stay, and so does the case of a key
    // without separators. That is why "sub_headline" gives "subHeadline", which is not the field
    // "subheadline".
    struct {
        const char* key;
        const char* normalized;
    } keys[] = {{"slide_number", "slideNumber"}, {"slide-number", "slideNumber"}, {"SLIDE_NUMBER", "slideNumber"},
                {"__cta__", "__cta__"},          {"Headline", "Headline"},        {"a__b-c", "aBC"}};
    for (const auto& k : keys) EXPECT_EQ(normalizeKey(k.key), k.normalized) << k.key;
    EXPECT_EQ(enumFromName<SemanticSlot>("slideNumber"), SemanticSlot::slideNumber);
    // The lookup is case-sensitive and gives an empty result for an unknown name.
    EXPECT_FALSE(enumFromName<SemanticSlot>("SlideNumber"));

    // Three characters are the limit after trimming, so "123" passes and "1234" fails. Tabs and
    // spaces are trimmed but a line break is not. Slashes alone pass; an empty text does not.
    struct {
        const char* text;
        bool number;
    } texts[] = {{"1", true},   {"12", true},    {"123", true}, {"1234", false}, {"1/3", true}, {"\t 7 \xE2\x80\x83", true},
                 {"", false},   {"a1", false},   {"1\n", false}, {"\xC2\xBD", true}, {"//", true}};
    for (const auto& t : texts) EXPECT_EQ(looksLikeSlideNumber(t.text), t.number) << t.text;
}
