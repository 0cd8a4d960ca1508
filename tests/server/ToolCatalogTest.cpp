/*
 * Holds the tool catalogue to its contract with clients: names, texts, order and input schemas.
 * The golden test compares each entry with a stored JSON copy; the others state rules that a
 * regenerated copy could silently break, such as the allowed schema keywords, which tools share a
 * fragment, and enumerations that match the program's own lists. Most lookups go through entry()
 * and property(), while checks over whole schemas use forEachSchema() and pathsWhere(), which name
 * each nested schema by a path. The tests only read the catalogue; the one thing written is the
 * golden file, and only on request.
 */
#include "export/PlatformPackPreset.hpp"
#include "model/TextContent.hpp"
#include "sensitive/SensitiveKind.hpp"
#include "server/ToolCatalog.hpp"
#include "video/LayerAnimationEffect.hpp"
#include "video/SceneTransition.hpp"
#include "video/SocialVideoPreset.hpp"

#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// Returns a reference into the list that toolCatalog() hands out, so callers rely on that list
// staying alive and unchanged between calls.
const ToolDefinition& entry(std::string_view name) {
    for (const auto& tool : toolCatalog())
        if (tool.name == name) return tool;
    // A misspelt tool name ends the test with that name in the message.
    throw std::runtime_error("no catalogue entry " + std::string(name));
}

// at() throws on a missing key, so a renamed or removed property fails the test that asks for it;
// operator[] on a const object would be undefined there.
const ordered_json& property(std::string_view tool, const std::string& name) {
    return entry(tool).inputSchema.at("properties").at(name);
}

// Calls `visit` for every schema below the top-level "properties" of an
// entry, with a path such as "add_drawing_layer.strokes[].points" (nested
// object properties after ".", array items as "[]", the values of an
// additionalProperties map as "{}").
void forEachSchema(const ToolDefinition& tool,
                   const std::function<void(const std::string&, const ordered_json&)>& visit) {
    // A std::function because the lambda calls itself and needs a name to capture. The capture by
    // reference is fine since walk is used only while this function runs.
    std::function<void(const std::string&, const ordered_json&)> walk = [&](const std::string& path,
                                                                             const ordered_json& schema) {
        // The parent is visited before its children, so paths come out in declaration order.
        visit(path, schema);
        if (schema.contains("properties"))
            for (const auto& [name, nested] : schema["properties"].items()) walk(path + "." + name, nested);
        // Together with the map step below this gives paths like
        // "generate_aso_pack.localizations{}[].image_fit": a map, whose values are arrays, whose
        // items are objects with an image_fit property.
        if (schema.contains("items")) walk(path + "[]", schema["items"]);
        // Alternatives are told apart by position: "relayout_template.targets[]|1" is the second
        // form an item of targets may take.
        if (schema.contains("oneOf"))
            for (std::size_t i = 0; i < schema["oneOf"].size(); ++i)
                walk(path + "|" + std::to_string(i), schema["oneOf"][i]);
        if (schema.contains("additionalProperties")) walk(path + "{}", schema["additionalProperties"]);
    };
    // Starts at the properties, so the top-level schema itself is never visited. A search for
    // "required" therefore finds nested schemas only, not each tool's own list.
    for (const auto& [name, schema] : tool.inputSchema.at("properties").items()) walk(tool.name + "." + name, schema);
}

// Returns the path of each nested schema that passes the test, in catalogue order. A schema shared
// by several tools is listed once for each place it is used.
std::vector<std::string> pathsWhere(const std::function<bool(const ordered_json&)>& test) {
    std::vector<std::string> paths;
    for (const auto& tool : toolCatalog())
        forEachSchema(tool, [&](const std::string& path, const ordered_json& schema) {
            if (test(schema)) paths.push_back(path);
        });
    return paths;
}

// Key order of every "properties" map, recursively: declaration order is
// what the client shows and part of the contract, while the order of other
// keys is the serialiser's business.
void collectPropertyOrders(const std::string& path, const ordered_json& schema,
                           std::map<std::string, std::vector<std::string>>& out) {
    // Ends the recursion for property values that are not schemas.
    if (!schema.is_object()) return;
    for (const auto& [key, value] : schema.items()) {
        if (key == "properties" && value.is_object()) {
            // operator[] creates the list even if the map is empty, so an empty "properties" still
            // differs from a missing one. The reference stays valid while the recursion below adds
            // entries, which std::map guarantees; a container that moves its elements would break
            // this.
            auto& names = out[path];
            for (const auto& [name, nested] : value.items()) {
                names.push_back(name);
                // Properties are joined with "." and keywords with "/", so a property that happens
                // to be called "items" cannot collide with the keyword of that name.
                collectPropertyOrders(path + "." + name, nested, out);
            }
        } else if (value.is_object()) {
            collectPropertyOrders(path + "/" + key, value, out);
        }
    }
}

// Parsed as ordered_json, since plain json sorts its keys and the declaration order would be lost
// before it could be compared.
ordered_json loadGolden() {
    return ordered_json::parse(test::readFile(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/tool-catalog.json"));
}

// The golden copy is made from the registrations, never by hand: run this
// test with CORVANE_REGENERATE_CATALOGUE=1 after a deliberate change and
// review the diff of tests/fixtures/tool-catalog.json.
void regenerateGoldenWhenAsked() {
    const char* flag = std::getenv("CORVANE_REGENERATE_CATALOGUE");
    // Nothing but the exact value 1 triggers a rewrite, so a variable that is empty or set to 0
    // leaves the file alone.
    if (flag == nullptr || std::string(flag) != "1") return;
    // ordered_json writes name, description and inputSchema in this order and keeps the properties
    // in declaration order, which the comparison needs.
    ordered_json list = ordered_json::array();
    for (const auto& tool : toolCatalog())
        list.push_back(ordered_json{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}});
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // loadGolden() reads it.
    std::ofstream(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/tool-catalog.json") << list.dump(2) << "\n";
}

TEST(ToolCatalog, MatchesTheGoldenCopyEntryByEntry) {
    // Has to come before the load; otherwise a regenerating run would still be compared with the
    // old copy.
    regenerateGoldenWhenAsked();
    const ordered_json golden = loadGolden();
    const auto& catalogue = toolCatalog();
    // A fixed number, so that a tool lost from the catalogue is noticed even in a run that has
    // just rewritten the golden copy.
    ASSERT_EQ(golden.size(), 90u);
    // The loop indexes both lists with the same position, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(catalogue.size(), golden.size());
    // Entries are matched by position, not by name. A tool inserted in the middle makes all later
    // entries differ, so the first failure is the one to read.
    for (std::size_t i = 0; i < golden.size(); ++i) {
        const auto& expected = golden[i];
        const auto& actual = catalogue[i];
        // Counts from 1, while the index used in the code counts from 0.
        SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + actual.name);
        // Exactly three members, so that an extra one in the file is noticed although nothing
        // below reads it.
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(actual.name, expected.at("name").get<std::string>());
        EXPECT_EQ(actual.description, expected.at("description").get<std::string>());
        // Compared as unordered JSON for values, then separately for the
        // order of every properties map; "required" and "enum" arrays are
        // ordered either way.
        EXPECT_EQ(json(actual.inputSchema), json(expected.at("inputSchema")))
            << "actual:   " << actual.inputSchema.dump() << "\nexpected: " << expected.at("inputSchema").dump();
        std::map<std::string, std::vector<std::string>> actualOrder, expectedOrder;
        collectPropertyOrders(actual.name, actual.inputSchema, actualOrder);
        // The actual name is the root path on both sides; with different roots the maps would
        // differ in their keys even if the orders agreed.
        collectPropertyOrders(actual.name, expected.at("inputSchema"), expectedOrder);
        EXPECT_EQ(actualOrder, expectedOrder);
    }
}

TEST(ToolCatalog, NumbersFromEnumerationsStayNumbers) {
    // Integer 2 and float 2.0 print differently on the wire.
    EXPECT_EQ(property("upscale_layer", "factor").at("enum").dump(), "[2,4]");
    // The 1.5 must not turn its neighbours into 1.0 and 2.0.
    EXPECT_EQ(property("enhance_video", "upscale").at("enum").dump(), "[1,1.5,2]");
}

TEST(ToolCatalog, EntriesHaveTheContractForm) {
    const auto& catalogue = toolCatalog();
    std::set<std::string> names;
    for (const auto& tool : catalogue) {
        SCOPED_TRACE(tool.name);
        // insert() reports false if the name was already in the set.
        EXPECT_TRUE(names.insert(tool.name).second) << "duplicate name";
        EXPECT_FALSE(tool.description.empty());
        const auto& schema = tool.inputSchema;
        ASSERT_TRUE(schema.is_object());
        std::vector<std::string> keys;
        for (const auto& [key, value] : schema.items()) keys.push_back(key);
        // Exactly these three keys in any order. "required" has to be there even when it is empty,
        // and the test on optional parameters reads it without checking.
        EXPECT_THAT(keys, UnorderedElementsAreArray({"type", "properties", "required"}));
        EXPECT_EQ(schema.at("type"), "object");
        ASSERT_TRUE(schema.at("properties").is_object());
        ASSERT_TRUE(schema.at("required").is_array());
        // A required name that is not declared could not be satisfied by a client that follows the
        // schema.
        for (const auto& required : schema.at("required"))
            EXPECT_TRUE(schema.at("properties").contains(required.get<std::string>())) << required;
    }
    // Positions count from 0, so these are the last three of the 90 entries, and new tools cannot
    // be appended after them without changing this test.
    EXPECT_EQ(catalogue[87].name, "inpaint_layer");
    EXPECT_EQ(catalogue[88].name, "inpaint_video");
    EXPECT_EQ(catalogue[89].name, "enhance_video");
}

TEST(ToolCatalog, PropertySchemasUseOnlyTheAllowedVocabulary) {
    // JSON Schema readers ignore keywords they do not know, so a misspelt one would drop a
    // constraint without any error. A new keyword has to be added here on purpose.
    const std::set<std::string> allowed{"type",     "description", "enum",     "items",   "properties",
                                        "required", "minItems",    "maxItems", "oneOf",   "additionalProperties",
                                        "default",  "minimum",     "maximum"};
    const std::set<std::string> types{"string", "number", "integer", "boolean", "array", "object"};
    for (const auto& tool : toolCatalog())
        forEachSchema(tool, [&](const std::string& path, const ordered_json& schema) {
            // ASSERT inside the lambda leaves only the lambda: this schema is skipped and the walk
            // goes on with the next.
            ASSERT_TRUE(schema.is_object()) << path;
            // Every property says what kind of value it takes: a type, or alternatives that each have one.
            if (schema.contains("oneOf")) {
                // The type is asked of the alternatives, not of the property around them, which
                // may do without one.
                for (const auto& alternative : schema["oneOf"]) EXPECT_TRUE(alternative.contains("type")) << path;
            } else {
                EXPECT_TRUE(schema.contains("type")) << path;
            }
            for (const auto& [key, value] : schema.items()) EXPECT_TRUE(allowed.count(key)) << path << " has " << key;
            if (schema.contains("type")) {
                // get<std::string>() throws if the type is a list of types; a property taking
                // several kinds of value has to use oneOf.
                EXPECT_TRUE(types.count(schema["type"].get<std::string>())) << path;
            }
            if (schema.contains("description")) {
                EXPECT_TRUE(schema["description"].is_string()) << path;
            }
            if (schema.contains("required")) {
                // at() also fails the test when a schema lists required names but has no
                // properties at all.
                for (const auto& name : schema["required"])
                    EXPECT_TRUE(schema.at("properties").contains(name.get<std::string>())) << path << " " << name;
            }
        });
}

TEST(ToolCatalog, SharedFragmentsAreUsedWhereDeclared) {
    // The fragments as the catalogue hands them out; an entry that declares a
    // property of the same name with a schema of its own does not count.
    const ordered_json& document = property("duplicate_layer", "document");
    const ordered_json& layerId = property("duplicate_layer", "layer_id");
    const ordered_json& frame = property("add_image_layer", "frame");
    const ordered_json& shadow = property("add_shape_layer", "shadow");
    const ordered_json& opacity = property("add_image_layer", "opacity");
    const ordered_json& blendMode = property("add_image_layer", "blend_mode");
    const ordered_json& visible = property("add_image_layer", "visible");
    EXPECT_EQ(document.at("description"), "Document name/path relative to the workspace, e.g. 'hero' or 'hero.corvane'");
    EXPECT_EQ(layerId.at("description"), "Layer id from get_document");

    // Finds the tools whose property of this name equals the fragment in content. Having the name
    // is not enough, which is how tools with a differing schema are left out.
    auto usersOf = [](const std::string& name, const ordered_json& fragment) {
        std::vector<std::string> users;
        for (const auto& tool : toolCatalog()) {
            const auto& props = tool.inputSchema.at("properties");
            if (props.contains(name) && props.at(name) == fragment) users.push_back(tool.name);
        }
        return users;
    };
    // A new tool that takes the shared document or layer_id raises these counts, and the numbers
    // have to be updated with it.
    EXPECT_EQ(usersOf("document", document).size(), 48u);
    EXPECT_EQ(usersOf("layer_id", layerId).size(), 21u);
    // ElementsAre checks the order as well, and users are gathered in catalogue order, so moving a
    // tool can fail this test too.
    EXPECT_THAT(usersOf("frame", frame),
                ElementsAre("add_asset_to_document", "add_image_layer", "set_layer_transform", "add_pattern_layer",
                            "add_mesh_background", "set_layer_props", "import_svg"));
    // New layers without a size of their own need both sides of the frame.
    const ordered_json& placed = property("add_text_layer", "frame");
    // This is what sets it apart from the frame above; as the schemas are unequal, no tool can
    // appear in both lists.
    EXPECT_EQ(placed.at("required"), ordered_json::array({"width", "height"}));
    EXPECT_THAT(usersOf("frame", placed),
                ElementsAre("add_text_layer", "add_shape_layer", "add_sticker", "add_drawing_layer"));
    // One list for three properties: a tool offering opacity in the shared form is expected to
    // offer blend_mode and visible in the shared form too.
    const std::vector<std::string> styled{"add_asset_to_document", "add_image_layer",     "add_text_layer",
                                          "add_shape_layer",       "add_pattern_layer",   "add_mesh_background",
                                          "add_sticker",           "import_svg"};
    EXPECT_THAT(usersOf("opacity", opacity), ElementsAreArray(styled));
    EXPECT_THAT(usersOf("blend_mode", blendMode), ElementsAreArray(styled));
    EXPECT_THAT(usersOf("visible", visible), ElementsAreArray(styled));
    EXPECT_THAT(usersOf("shadow", shadow), ElementsAre("add_shape_layer", "set_layer_props"));

    // Same names, own schemas.
    EXPECT_NE(property("duplicate_document", "document"), document);
    // property() throws if the name is missing, so each of these lines shows both that the tool
    // has the property and that its schema differs from the shared one.
    EXPECT_NE(property("detect_sensitive_data", "layer_id"), layerId);
    EXPECT_NE(property("measure_text", "frame"), frame);
    EXPECT_NE(property("add_component", "frame"), frame);
    EXPECT_NE(property("set_layer_props", "opacity"), opacity);
    EXPECT_NE(property("clone_heal", "opacity"), opacity);
    EXPECT_NE(property("inpaint_layer", "document"), document);
    EXPECT_NE(property("inpaint_layer", "layer_id"), layerId);
}

TEST(ToolCatalog, ToolsWithoutParametersAndWithOnlyOptionalOnes) {
    std::vector<std::string> noParameters, allOptional;
    for (const auto& tool : toolCatalog()) {
        // Tested first because a tool without properties has nothing to require either, and would
        // otherwise fit both lists.
        if (tool.inputSchema.at("properties").empty()) noParameters.push_back(tool.name);
        else if (tool.inputSchema.at("required").empty()) allOptional.push_back(tool.name);
    }
    // Any order is accepted here, but the set must be complete: giving one of these tools a
    // parameter means taking it off this list.
    EXPECT_THAT(noParameters, UnorderedElementsAreArray({"list_palettes", "list_brand_kits", "list_components",
                                                         "list_filters", "list_stickers", "list_frames",
                                                         "list_mockups", "list_beautify_styles",
                                                         "list_collage_templates", "diagnostics",
                                                         "list_video_templates"}));
    // These can be called with empty arguments although they accept some.
    EXPECT_THAT(allOptional, UnorderedElementsAreArray({"list_documents", "list_fonts", "list_templates",
                                                        "list_assets", "render_contact_sheet"}));
}

TEST(ToolCatalog, StructuralCounts) {
    // The properties that take more than one kind of value.
    EXPECT_THAT(pathsWhere([](const ordered_json& s) { return s.contains("oneOf"); }),
                UnorderedElementsAreArray(
                    {"add_shape_layer.shadow", "set_layer_props.shadow", "article_to_formats.image_fit",
                     "preview_template.image_fit", "fill_template.image_fit", "render_template_batch.image_fit",
                     "render_template_batch.fills[].image_fit", "render_carousel.image_fit",
                     "render_carousel.slides[].image_fit", "generate_aso_pack.slides[].image_fit",
                     "generate_aso_pack.localizations{}[].image_fit", "export_animated_post.outro",
                     "save_video_template.scenes[].outro", "relayout_template.targets[]",
                     "article_to_formats.formats[]"}));

    // Either bound is enough to be listed, and the checks below then show that all three arrays
    // have both.
    EXPECT_THAT(pathsWhere([](const ordered_json& s) { return s.contains("minItems") || s.contains("maxItems"); }),
                UnorderedElementsAreArray(
                    {"generate_aso_pack.slides", "render_carousel.slides", "save_video_template.scenes"}));
    // A pack needs at least two slides, so a call with a single one lies outside the schema.
    EXPECT_EQ(property("generate_aso_pack", "slides").at("minItems"), 2);
    EXPECT_EQ(property("generate_aso_pack", "slides").at("maxItems"), 10);
    EXPECT_EQ(property("render_carousel", "slides").at("minItems"), 2);
    EXPECT_EQ(property("render_carousel", "slides").at("maxItems"), 20);
    // Unlike the slide lists, a video template may consist of a single scene.
    EXPECT_EQ(property("save_video_template", "scenes").at("minItems"), 1);
    EXPECT_EQ(property("save_video_template", "scenes").at("maxItems"), 10);

    // Nested schemas only, since the walk begins below each tool's own "required". The entries
    // ending in "|1" are the object form of a value that has another form too.
    EXPECT_THAT(pathsWhere([](const ordered_json& s) { return s.contains("required"); }),
                UnorderedElementsAreArray({"generate_social_asset.variants[]", "export_platform_pack.variants[]",
                                           "measure_text.frame", "save_video_template.scenes[]",
                                           "add_drawing_layer.strokes[]", "add_text_layer.frame",
                                           "add_shape_layer.frame", "add_drawing_layer.frame", "add_sticker.frame",
                                           "relayout_template.targets[]|1", "article_to_formats.formats[]|1"}));

    // The localizations map, and the per-slot form of every image_fit.
    const auto maps = pathsWhere([](const ordered_json& s) { return s.contains("additionalProperties"); });
    // Counted separately because the loop below passes over this path and would not notice if it
    // disappeared.
    EXPECT_EQ(std::count(maps.begin(), maps.end(), "generate_aso_pack.localizations"), 1);
    for (const auto& path : maps)
        if (path != "generate_aso_pack.localizations") {
            // The map is the second alternative of image_fit, so the path ends in "|1".
            EXPECT_TRUE(path.ends_with("image_fit|1")) << path;
        }

    // The default "" covers schemas that have oneOf and no type of their own; they are not arrays
    // and drop out.
    EXPECT_THAT(pathsWhere([](const ordered_json& s) { return s.value("type", "") == "array" && !s.contains("items"); }),
                UnorderedElementsAreArray({"set_tone_curve.points", "clone_heal.source", "clone_heal.path",
                                           "apply_perspective.top_left", "apply_perspective.top_right",
                                           "apply_perspective.bottom_left", "apply_perspective.bottom_right",
                                           "add_drawing_layer.strokes[].points"}));

    // Enumerations hold strings except the two scale factors.
    EXPECT_THAT(pathsWhere([](const ordered_json& s) {
                    if (!s.contains("enum")) return false;
                    // A single value that is not a string is enough to report the whole
                    // enumeration, so mixed lists are found as well.
                    for (const auto& v : s["enum"])
                        if (!v.is_string()) return true;
                    return false;
                }),
                UnorderedElementsAreArray({"upscale_layer.factor", "enhance_video.upscale"}));
}

TEST(ToolCatalog, EnumerationsFollowTheProgramsCaseLists) {
    struct Case {
        const char* tool;
        const char* property;
        // True if the parameter is an array and the enumeration sits on its items, as with kinds;
        // false if it sits on the property itself.
        bool items;
        std::vector<std::string> names;
    };
    // The expected names are taken from the program's enumerations at run time, so a new case must
    // show up in each of these tools without an edit here.
    const std::vector<Case> cases{
        {"add_text_layer", "weight", false, enumCaseNames<FontWeight>()},
        {"measure_text", "weight", false, enumCaseNames<FontWeight>()},
        {"set_layer_props", "weight", false, enumCaseNames<FontWeight>()},
        {"detect_sensitive_data", "kinds", true, enumCaseNames<SensitiveKind>()},
        {"redact_layer", "kinds", true, enumCaseNames<SensitiveKind>()},
        {"save_video_template", "preset", false, enumCaseNames<SocialVideoPreset>()},
        {"export_animated_post", "preset", false, enumCaseNames<SocialVideoPreset>()},
        {"export_slideshow", "preset", false, enumCaseNames<SocialVideoPreset>()},
        {"save_video_template", "transition", false, enumCaseNames<SceneTransition>()},
        {"export_animated_post", "transition", false, enumCaseNames<SceneTransition>()},
        {"export_animated_post", "effect", false, enumCaseNames<LayerAnimationEffect>()},
        {"export_platform_pack", "preset", false, enumCaseNames<PlatformPackPreset>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + "." + c.property);
        // Both branches yield references to const ordered_json, so the schema is bound without a
        // copy.
        const auto& schema = c.items ? property(c.tool, c.property).at("items") : property(c.tool, c.property);
        EXPECT_EQ(schema.at("type"), "string");
        // Vectors are compared element by element, so the order of the names has to match the
        // enumeration too.
        EXPECT_EQ(schema.at("enum").get<std::vector<std::string>>(), c.names);
    }
    // The lists themselves, as clients see them.
    EXPECT_EQ(enumCaseNames<PlatformPackPreset>(),
              (std::vector<std::string>{"iOS App Icons", "Android Densities", "Web Favicons", "Social Media",
                                        "App Store Screenshots", "Google Play"}));
    // Checking only the ends and sizes of the longer lists catches cases added or removed there
    // without repeating each name.
    EXPECT_EQ(enumCaseNames<SensitiveKind>().front(), "email");
    EXPECT_EQ(enumCaseNames<SensitiveKind>().back(), "face");
    EXPECT_EQ(enumCaseNames<LayerAnimationEffect>().back(), "kenBurns");
    EXPECT_EQ(enumCaseNames<SceneTransition>().size(), 7u);
    EXPECT_EQ(enumCaseNames<SocialVideoPreset>().size(), 9u);

    // Similar-looking lists that are fixed in their entries, not derived.
    EXPECT_EQ(property("export_slideshow", "transition").at("enum"), ordered_json::array({"none", "crossfade"}));
    // The path leads through the array to one scene's properties. Its effect carries no
    // enumeration, whereas export_animated_post lists the allowed effects.
    EXPECT_FALSE(property("save_video_template", "scenes").at("items").at("properties").at("effect").contains("enum"));
}

} // namespace
} // namespace corvane
