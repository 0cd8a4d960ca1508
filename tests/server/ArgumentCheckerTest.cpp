#include "server/ArgumentChecker.hpp"

#include "base/McpToolError.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

const ToolDefinition& definitionOf(const std::string& tool) {
    for (const auto& entry : toolCatalog())
        if (entry.name == tool) return entry;
    throw std::runtime_error("no catalogue entry " + tool);
}

const nlohmann::ordered_json& schemaOf(const std::string& tool) { return definitionOf(tool).inputSchema; }

std::string refusal(const std::string& tool, const Json& arguments,
                    const std::map<std::string, std::string>& writtenAs = {}) {
    try {
        checkArgumentValues(schemaOf(tool), arguments, writtenAs);
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "(accepted)";
}

// The arguments every case of a tool needs besides the one under test.
Json withBase(const std::string& tool, Json arguments) {
    static const std::map<std::string, Json> base = {
        {"set_adjustments", {{"document", "d"}, {"layer_id", "L"}}},
        {"add_text_layer", {{"document", "d"}, {"text", "Hi"}, {"frame", {{"width", 10}, {"height", 10}}}}},
        {"render_preview", {{"document", "d"}}},
        {"list_templates", Json::object()},
        {"beautify_layer", {{"document", "d"}, {"layer_id", "L"}}},
        {"enhance_video", {{"video_path", "v.mp4"}}},
        {"list_documents", Json::object()},
        {"upscale_layer", {{"document", "d"}, {"layer_id", "L"}}},
        {"add_shape_layer", {{"document", "d"}, {"shape", "rectangle"}, {"frame", {{"width", 10}, {"height", 10}}}}},
        {"relayout_template", {{"template_id", "t"}}},
        {"render_contact_sheet", Json::object()},
        {"add_drawing_layer", {{"document", "d"}, {"frame", {{"width", 10}, {"height", 10}}}}},
        {"add_mesh_background", {{"document", "d"}}},
        {"create_collage", {{"document", "d"}, {"template_id", "grid-2x1"}, {"image_paths", {"a.png"}}}},
    };
    Json merged = base.at(tool);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) merged[it.key()] = it.value();
    return merged;
}

TEST(ArgumentChecker, RefusesWrongTypesAndBoundsWithTheArgumentsName) {
    struct Case {
        std::string tool;
        Json arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"set_adjustments", {{"exposure", "lots"}}, "exposure must be a number (got \"lots\")"},
        {"add_text_layer", {{"font_size", "big"}}, "font_size must be a number (got \"big\")"},
        {"add_text_layer", {{"frame", {{"width", "wide"}, {"height", 10}}}}, "frame.width must be a number (got \"wide\")"},
        {"render_preview", {{"max_dimension", "big"}}, "max_dimension must be an integer (got \"big\")"},
        {"render_preview", {{"max_dimension", 0}}, "max_dimension must be at least 1 (got 0)"},
        {"list_templates", {{"limit", "five"}}, "limit must be an integer (got \"five\")"},
        {"beautify_layer", {{"padding", 0.5}}, "padding must be between 0.05 and 0.4 (got 0.5)"},
        {"beautify_layer", {{"corner_radius", "-3"}}, "corner_radius must be between 0 and 40 (got \"-3\")"},
        {"enhance_video", {{"denoise", 2}}, "denoise must be between 0 and 1 (got 2)"},
        {"list_documents", {{"thumbnails", "yes"}}, "thumbnails must be a boolean (got \"yes\")"},
        {"add_shape_layer", {{"shadow", {{"blur", "big"}}}}, "shadow.blur must be a number (got \"big\")"},
        {"upscale_layer", {{"factor", "two"}}, "factor must be an integer (got \"two\")"},
        {"add_drawing_layer", {{"strokes", {{{"points", {{0, 0}, {1, 1}}}, {"size", "big"}}}}},
         "strokes[0].size must be a number (got \"big\")"},
        {"render_contact_sheet", {{"columns", 0}}, "columns must be at least 1 (got 0)"},
        // A fraction is no integer: read as the default or cut, it would be a value the agent never gave.
        {"render_preview", {{"max_dimension", 512.5}}, "max_dimension must be an integer (got 512.5)"},
        {"add_shape_layer", {{"sides", "2.5"}}, "sides must be an integer (got \"2.5\")"},
        {"create_collage", {{"width", 1080.5}}, "width must be an integer (got 1080.5)"},
        {"relayout_template", {{"targets", {{{"width", 1080.5}, {"height", 1920}}}}},
         "targets[0].width must be an integer (got 1080.5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        EXPECT_EQ(refusal(c.tool, withBase(c.tool, c.arguments)), c.message);
    }
}

TEST(ArgumentChecker, TakesTheValuesAnAgentPlainlyMeant) {
    struct Case {
        std::string tool;
        Json arguments;
        std::string key;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"set_adjustments", {{"exposure", "0.5"}}, "exposure", 0.5},
        {"add_text_layer", {{"font_size", " 12 "}}, "font_size", 12.0},
        {"render_preview", {{"max_dimension", "512"}}, "max_dimension", 512},
        {"render_preview", {{"max_dimension", 512.0}}, "max_dimension", 512},
        {"list_templates", {{"limit", "5"}}, "limit", 5},
        {"list_documents", {{"thumbnails", "true"}}, "thumbnails", true},
        {"list_documents", {{"thumbnails", "FALSE"}}, "thumbnails", false},
        {"upscale_layer", {{"factor", "4"}}, "factor", 4},
        {"beautify_layer", {{"padding", "0.2"}}, "padding", 0.2},
        {"add_shape_layer", {{"shadow", "true"}}, "shadow", true},
        {"relayout_template",
         {{"targets", {"story", {{"width", "1080"}, {"height", 1920}}}}},
         "targets",
         Json::array({"story", {{"width", 1080}, {"height", 1920}}})},
        // Enumerations and presence are the handlers' to check, in their own words.
        {"upscale_layer", {{"factor", 3}}, "factor", 3},
        // Texts, lists and objects of another kind are their handlers' to name.
        {"add_shape_layer", {{"shadow", "soft"}}, "shadow", "soft"},
        {"relayout_template", {{"targets", {"story", 3}}}, "targets", Json::array({"story", 3})},
        {"add_text_layer", {{"text", 42}}, "text", 42},
        // Null is absent: the handler's default applies.
        {"add_text_layer", {{"opacity", nullptr}}, "opacity", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        const Json checked = checkArgumentValues(schemaOf(c.tool), withBase(c.tool, c.arguments));
        EXPECT_EQ(checked.at(c.key), c.expected);
        EXPECT_EQ(checked.at(c.key).type(), c.expected.type());
    }
}

TEST(ArgumentChecker, LeavesAFractionToTheHandlersThatTakeOne) {
    struct Case {
        std::string tool;
        Json arguments;
        std::string key;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"add_mesh_background", {{"seed", 2.7}}, "seed", 2.7},
        {"relayout_template",
         {{"targets", {"story", {{"width", "1200"}, {"height", 627.9}}}}},
         "targets",
         Json::array({"story", {{"width", 1200}, {"height", 627.9}}})},
        {"upscale_layer", {{"factor", 2.5}}, "factor", 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        const ToolDefinition& tool = definitionOf(c.tool);
        EXPECT_EQ(checkArgumentValues(tool.inputSchema, withBase(c.tool, c.arguments), {}, tool.fractionsTaken).at(c.key),
                  c.expected);
        // The same fraction anywhere else is refused.
        EXPECT_NE(refusal(c.tool, withBase(c.tool, c.arguments)), "(accepted)");
    }
}

TEST(ArgumentChecker, NamesTheArgumentAsTheAgentWroteIt) {
    EXPECT_EQ(refusal("add_text_layer", withBase("add_text_layer", {{"font_size", "big"}}), {{"font_size", "size"}}),
              "size must be a number (got \"big\")");
}

TEST(ArgumentChecker, CutsALongValueInTheMessage) {
    const std::string message = refusal("set_adjustments", withBase("set_adjustments", {{"exposure", std::string(500, 'x')}}));
    EXPECT_LT(message.size(), 140u);
    EXPECT_TRUE(message.starts_with("exposure must be a number (got \"xxx")) << message;
}

} // namespace
} // namespace corvane
