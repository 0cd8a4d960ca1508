#include "base/McpToolError.hpp"
#include "server/ArgumentNormalizer.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string refusal(ArgumentNormalizer& normalizer, const std::string& tool, const Json& arguments) {
    try {
        normalizer.normalizeArguments(tool, arguments);
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "<accepted>";
}

TEST(SnakeCased, ConvertsCapitalsToUnderscoredLowerCase) {
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"layerId", "layer_id"},     {"Document", "document"},   {"font_Size", "font_size"},
        {"URLPath", "u_r_l_path"},   {"plain", "plain"},         {"", ""},
        {"_Private", "_private"},    {"ÉtatFinal", "état_final"}, {"x2Y", "x2_y"},
    };
    for (const auto& c : cases) EXPECT_EQ(snakeCased(c.key), c.expected) << c.key;
}

TEST(SuggestParameter, AllowsDistanceByKeyLength) {
    using Names = ArgumentNormalizer::NameSet;
    struct Case {
        const char* key;
        Names names;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // Keys under 4 characters and of 4-5 characters: distance 2.
        {"ab", {"abcd"}, "abcd"},
        {"ab", {"abcde"}, std::nullopt},
        {"abcde", {"abxyz"}, std::nullopt},
        {"abcde", {"abcxy"}, "abcxy"},
        // 6 and 7 characters: distance 3; 8 characters: 4.
        {"abcdef", {"abcxyz"}, "abcxyz"},
        {"abcdef", {"abwxyz"}, std::nullopt},
        {"abcdefgh", {"abcdwxyz"}, "abcdwxyz"},
        // Equal distances: the name that sorts first.
        {"mode", {"node", "code"}, "code"},
        // The smallest distance wins over order; comparison ignores case, the
        // name comes back as declared.
        {"LAYERID", {"a_layer", "layer_id"}, "layer_id"},
        {"Layer_ID", {"Layer_Id"}, "Layer_Id"},
        {"anything", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ArgumentNormalizer::suggestParameter(c.key, c.names), c.expected) << c.key;
}

TEST(SuggestParameter, CountsAccentedLettersOnce) {
    // "é" written as e + combining accent is one letter: one substitution away.
    EXPECT_EQ(ArgumentNormalizer::suggestParameter("cafe\u0301", {"cafx"}), "cafx");
}

class NormalizeArguments : public ::testing::Test {
protected:
    ArgumentNormalizer normalizer{toolCatalog()};
};

TEST_F(NormalizeArguments, MapsAliasesAndOtherSpellingsOntoDeclaredNames) {
    struct Case {
        const char* tool;
        const char* key;
        const char* mapped;
    };
    const Case cases[] = {
        {"add_text_layer", "fontFamily", "font_family"},  // snake_case form
        {"add_text_layer", "FONT_SIZE", "font_size"},     // lower-cased form
        {"add_text_layer", "font", "font_family"},        // the tool's own alias
        {"add_text_layer", "doc", "document"},            // generic alias
        {"import_svg", "path", "path"},                   // declared: the generic alias does not apply
        {"generate_marketing_set", "path", "image_path"}, // first declared candidate
        {"duplicate_document", "from", "source"},
        {"reorder_layer", "Direction", "mode"},           // alias looked up lower-cased
        {"add_shape_layer", "drop_shadow", "shadow"},
    };
    for (const auto& c : cases) {
        Json result = normalizer.normalizeArguments(c.tool, Json{{c.key, 7}});
        EXPECT_EQ(result, (Json{{c.mapped, 7}})) << c.tool << " " << c.key;
    }
}

TEST_F(NormalizeArguments, PassesUnderscoredKeysAndUnknownTools) {
    EXPECT_EQ(normalizer.normalizeArguments("list_filters", Json{{"_meta", 1}}), (Json{{"_meta", 1}}));
    Json anything = {{"whatever", true}};
    EXPECT_EQ(normalizer.normalizeArguments("no_such_tool", anything), anything);
    // Values are not examined: a text where a number is declared passes.
    EXPECT_EQ(normalizer.normalizeArguments("add_text_layer", Json{{"font_size", "big"}}),
              (Json{{"font_size", "big"}}));
}

TEST_F(NormalizeArguments, RefusesWithSuggestionAndAcceptedList) {
    Json arguments = {{"document", "a"}, {"layer_id", "b"}, {"mode", "up"}, {"foo", 1}, {"positon", 2}};
    EXPECT_EQ(refusal(normalizer, "reorder_layer", arguments),
              "unknown parameter \"foo\" for reorder_layer \u2014 did you mean \"document\"?\n"
              "Accepted: document, index, layer_id, mode, target_layer\n"
              "(1 more unrecognised parameter)");
}

TEST_F(NormalizeArguments, AliasNeverOverridesTheDeclaredName) {
    std::string message = refusal(normalizer, "reorder_layer", Json{{"document", "a"}, {"doc", "b"}});
    EXPECT_TRUE(message.starts_with("unknown parameter \"doc\" for reorder_layer \u2014 did you mean \"document\"?\n"))
        << message;
}

TEST_F(NormalizeArguments, RefusalCases) {
    struct Case {
        const char* tool;
        Json arguments;
        const char* firstLine;
    };
    const Case cases[] = {
        // The generic alias layerid maps to layer_id, which add_text_layer lacks.
        {"add_text_layer", Json{{"layerId", "x"}}, "unknown parameter \"layerId\" for add_text_layer"},
        {"list_documents", Json{{"frame", 1}},
         "unknown parameter \"frame\" for list_documents \u2014 geometry belongs to set_layer_transform (or the frame "
         "argument of the add_*_layer tools)"},
        {"diagnostics", Json{{"verbose", true}}, "unknown parameter \"verbose\" for diagnostics"},
    };
    for (const auto& c : cases) {
        std::string message = refusal(normalizer, c.tool, c.arguments);
        EXPECT_EQ(message.substr(0, message.find('\n')), c.firstLine) << message;
    }
    EXPECT_EQ(refusal(normalizer, "diagnostics", Json{{"verbose", true}}),
              "unknown parameter \"verbose\" for diagnostics\ndiagnostics takes no parameters");
    EXPECT_EQ(refusal(normalizer, "list_filters", Json{{"a", 1}, {"b", 2}, {"c", 3}}),
              "unknown parameter \"a\" for list_filters\nlist_filters takes no parameters\n(2 more unrecognised "
              "parameters)");
}

TEST_F(NormalizeArguments, ChecksNestedItemsWithoutMapping) {
    Json slides = Json::array({Json{{"texts", Json::object()}}, Json{{"slots", Json::object()}}});
    EXPECT_EQ(refusal(normalizer, "render_carousel", Json{{"slides", slides}}),
              "unknown parameter \"slots\" for render_carousel's slides[1] \u2014 the fill/slide key is \"texts\" "
              "(slot name \u2192 copy) \u2014 \"slots\" describes the template's own slot names, not a parameter you "
              "pass\nAccepted: image_fit, image_paths, text_fit, texts, values");

    // A camelCase key inside an item is refused, with a suggestion, never renamed.
    std::string camel = refusal(normalizer, "render_carousel",
                                Json{{"slides", Json::array({Json{{"imagePaths", Json::object()}}})}});
    EXPECT_TRUE(camel.starts_with("unknown parameter \"imagePaths\" for render_carousel's slides[0] \u2014 did you "
                                  "mean \"image_paths\"?\n"))
        << camel;

    // Keys beginning with "_" are ignored inside items; non-object items are skipped.
    Json fine = {{"slides", Json::array({1, Json{{"_note", 1}, {"texts", Json::object()}}})}};
    EXPECT_EQ(normalizer.normalizeArguments("render_carousel", fine), fine);

    std::string three = refusal(normalizer, "render_carousel",
                                Json{{"slides", Json::array({Json{{"zz", 1}, {"yy", 2}, {"xx", 3}}})}});
    EXPECT_TRUE(three.starts_with("unknown parameter \"xx\" for render_carousel's slides[0]")) << three;
    EXPECT_TRUE(three.ends_with("\n(2 more unrecognised parameters in this item)")) << three;
}

TEST_F(NormalizeArguments, ChecksArraysHeldInAnObjectArgument) {
    Json localizations = {{"de", Json::array({Json{{"texts", Json::object()}, {"wrong", 1}}})}};
    std::string message = refusal(normalizer, "generate_aso_pack", Json{{"localizations", localizations}});
    EXPECT_TRUE(message.starts_with("unknown parameter \"wrong\" for generate_aso_pack's localizations.de[0]"))
        << message;
}

TEST(ParameterAliases, ToolAliasesFirstAndDeclaredNamesDropped) {
    const ToolDefinition* shape = nullptr;
    for (const auto& entry : toolCatalog())
        if (entry.name == "add_shape_layer") shape = &entry;
    ASSERT_NE(shape, nullptr);
    auto aliases = ArgumentNormalizer::parameterAliases(shape->aliases, {"fill", "shape", "corner_radius", "path"});
    EXPECT_EQ(aliases.at("color"), "fill");
    EXPECT_EQ(aliases.at("radius"), "corner_radius");
    EXPECT_FALSE(aliases.count("path"));   // declared itself
    EXPECT_FALSE(aliases.count("doc"));    // document not declared
}

} // namespace
} // namespace corvane
