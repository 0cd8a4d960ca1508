// A generator's slides carry only their own copy: text slots it leaves out
// are emptied, and a slide counter counts the slides.
#include "templates/SampleCopy.hpp"

#include "templates/builtin/TemplateLibrary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(SampleCopyTest, CountersKeepTheirStyle) {
    struct Case {
        const char* sample;
        std::size_t number, count;
        std::optional<std::string> expected;
    };
    // The sample sets the style: spacing, separator and outer blanks stay, and the two numbers are
    // replaced. A leading zero sets a minimum width, so "01 / 05" with 4 of 12 gives "04 / 12".
    // Text that is not wholly a counter, such as "1/5 tips" or "5/" without a total, gives
    // nullopt.
    const Case cases[] = {
        {"1 / 5", 3, 6, "3 / 6"},
        {"3/7", 1, 2, "1/2"},
        {"01 / 05", 4, 12, "04 / 12"},
        {"2 of 9", 6, 6, "6 of 6"},
        {"  1 / 5 ", 2, 3, "  2 / 3 "},
        {"@nimboapp", 1, 5, std::nullopt},
        {"Top 5 / week", 1, 5, std::nullopt},
        {"5/", 1, 5, std::nullopt},
        {"1/5 tips", 1, 5, std::nullopt},
        {"", 1, 5, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(slideCounterText(c.sample, c.number, c.count), c.expected) << c.sample;
}

TEST(SampleCopyTest, SlotsLeftOutLoseTheTemplatesSampleCopy) {
    // The address is used after the loop, so the list behind all() must outlive it.
    const Template* carousel = nullptr;
    for (const Template& templ : TemplateLibrary::all())
        if (templ.id == "carousel_set") carousel = &templ;
    ASSERT_NE(carousel, nullptr);
    TemplateFill fill;
    fill.texts = {{"Headline", "What a year of shipping taught us"}};
    // Edits fill in place and returns the slots it set to empty text. Meta gets "2 / 6" instead,
    // so it is missing from that list.
    const std::vector<std::string> emptied = clearSampleCopy(*carousel, fill, 2, 6);
    EXPECT_EQ(fill.texts.at("Headline"), "What a year of shipping taught us");  // the slide's own copy stays
    EXPECT_EQ(fill.texts.at("Meta"), "2 / 6");
    for (const char* slot : {"Eyebrow", "Text", "Meta 2", "Sub"}) {
        // The key must be present with an empty value; at() would throw on a missing one.
        ASSERT_TRUE(fill.texts.count(slot)) << slot;
        EXPECT_EQ(fill.texts.at(slot), "") << slot;
    }
    EXPECT_EQ(emptied, (std::vector<std::string>{"Eyebrow", "Text", "Meta 2", "Sub"}));

    // What the slides show is the fill: no sample text survives instantiation.
    const Project project = TemplateInstantiator::instantiate(*carousel, fill).project;
    // The loop reads top-level layers and does not descend into groups.
    for (const Layer& layer : project.layers) {
        const auto* text = std::get_if<TextContent>(&layer.content);
        if (!text) continue;
        for (const char* sample : {"SAVE THIS", "@nimboapp", "Lessons from", "1 / 5", "Swipe"}) {
            EXPECT_EQ(text->text.find(sample), std::string::npos) << layer.name << ": " << text->text;
        }
    }
}

} // namespace
} // namespace corvane
