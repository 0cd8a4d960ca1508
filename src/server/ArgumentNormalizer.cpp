/*
 * Turns the argument names of a tool call into the names the tool's schema declares, and throws
 * McpToolError for those it cannot place. normalizeArguments drives it: it fills the per-tool
 * caches on first use, merges the tool's own aliases with the generic ones, tries several
 * spellings of each key, and ends with checkNestedArguments. Top-level keys are renamed with their
 * values untouched; keys inside list items are only tested, never renamed. An error names one key,
 * adds a hint or the nearest accepted name, and lists what is accepted.
 */
#include "server/ArgumentNormalizer.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>

namespace corvane {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Aliases every tool understands; the first candidate the tool declares wins.
const std::map<std::string, std::vector<std::string>>& genericParameterAliases() {
    // Keys must be lower case, since they are looked up by the lowercased argument name. Candidate
    // order decides: "path" becomes "output" only for a tool that declares no "image_path".
    static const std::map<std::string, std::vector<std::string>> table = {
        {"doc", {"document"}},
        {"document_name", {"document"}},
        {"doc_name", {"document"}},
        {"id", {"layer_id"}},
        {"layer", {"layer_id"}},
        {"layerid", {"layer_id"}},
        {"template", {"template_id"}},
        {"filter", {"filter_id"}},
        {"sticker", {"sticker_id"}},
        {"device", {"device_id"}},
        {"component", {"component_id"}},
        {"path", {"image_path", "output", "output_dir"}},
        {"file", {"image_path", "output"}},
        {"filepath", {"image_path", "output"}},
        {"file_path", {"image_path", "output"}},
        {"image", {"image_path"}},
        {"source_path", {"image_path"}},
        {"output_path", {"output", "output_dir"}},
        {"out", {"output", "output_dir"}},
        {"filename", {"output"}},
        {"destination_path", {"output"}},
        {"dir", {"output_dir"}},
        {"directory", {"output_dir"}},
        {"folder_path", {"output_dir"}},
        {"drop_shadow", {"shadow"}},
        {"box_shadow", {"shadow"}},
    };
    return table;
}

// Consulted only for a key that could not be placed, so a tool that declares "frame" takes that
// exact key without ever reaching this table.
const std::map<std::string, std::string>& misplacedParameterHints() {
    static const std::map<std::string, std::string> table = {
        {"frame", "geometry belongs to set_layer_transform (or the frame argument of the add_*_layer tools)"},
        {"layer_id", "this tool works on the whole document, not one layer"},
        {"texts", "slot fills belong to fill_template / render_template_batch / render_carousel"},
    };
    return table;
}

// Kept apart from the table above because it applies only to keys inside list items.
const std::map<std::string, std::string>& slotsParameterHint() {
    static const std::map<std::string, std::string> table = {
        {"slots", "the fill/slide key is \"texts\" (slot name \u2192 copy) \u2014 \"slots\" describes the template's own "
                  "slot names, not a parameter you pass"},
    };
    return table;
}

std::string joined(const ArgumentNormalizer::NameSet& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// `further` excludes the key already named in the message, so two unknown keys give "1 more
// unrecognised parameter".
std::string moreText(std::size_t further, std::string_view tail) {
    return "\n(" + std::to_string(further) + " more unrecognised parameter" + (further == 1 ? "" : "s") +
           std::string(tail) + ")";
}

} // namespace

// Each upper-case letter gets its own underscore unless it comes first or follows one: "layerId"
// gives "layer_id", "layer_Id" gives the same, but "layerID" gives "layer_i_d". Runs of capitals
// therefore rely on the lowercased spelling or an alias such as "layerid".
std::string snakeCased(std::string_view key) {
    std::u32string out;
    for (char32_t c : toUtf32(key)) {
        if (u_isUUppercase(static_cast<UChar32>(c))) {
            if (!out.empty() && out.back() != U'_') out.push_back(U'_');
            // Full case mapping, so a letter whose lower case is two characters keeps both.
            std::string lower = lowercased(fromUtf32(std::u32string(1, c)));
            out += toUtf32(lower);
        } else {
            out.push_back(c);
        }
    }
    return fromUtf32(out);
}

ArgumentNormalizer::ArgumentNormalizer(const std::vector<ToolDefinition>& catalogue) : catalogue_(catalogue) {}

// Builds the lookup tables once; a filled declaredParameterCache_ marks them as ready, so later
// changes to the catalogue are not picked up.
void ArgumentNormalizer::declaredParameters() {
    if (declaredParameterCache_) return;
    std::map<std::string, NameSet> parameters;
    std::map<std::string, OrderedJson> schemas;
    for (const auto& entry : catalogue_) {
        // find on a JSON value that is not an object returns end(), so looking before the
        // is_object test below does no harm.
        auto properties = entry.inputSchema.find("properties");
        // A tool skipped here has no cache entry and its arguments pass through unchecked. An
        // empty "properties" object is different: it yields an empty name set, and then every key
        // without a leading underscore is refused.
        if (!entry.inputSchema.is_object() || properties == entry.inputSchema.end() || !properties->is_object())
            continue;
        NameSet names;
        for (auto it = properties->begin(); it != properties->end(); ++it) names.insert(it.key());
        parameters[entry.name] = std::move(names);
        toolAliases_[entry.name] = entry.aliases;
        schemas[entry.name] = *properties;
    }
    // Assigned only after the loop, so an exception while building leaves the marker unset and the
    // next call starts again.
    declaredParameterCache_ = std::move(parameters);
    declaredSchemaCache_ = std::move(schemas);
}

// The tool's own aliases go in first and win over generic ones. One whose target is not declared
// is dropped, which leaves the generic table free to supply that alias.
ArgumentNormalizer::AliasMap ArgumentNormalizer::parameterAliases(const AliasMap& own, const NameSet& declared) {
    AliasMap aliases;
    for (const auto& [alias, target] : own)
        if (declared.count(target)) aliases[alias] = target;
    for (const auto& [alias, candidates] : genericParameterAliases()) {
        if (aliases.count(alias)) continue;
        for (const auto& candidate : candidates)
            if (declared.count(candidate)) {
                aliases[alias] = candidate;
                break;
            }
    }
    // A declared name must not also act as an alias: for a tool declaring both "filter" and
    // "filter_id", the generic filter entry is removed here.
    for (auto it = aliases.begin(); it != aliases.end();)
        it = declared.count(it->first) ? aliases.erase(it) : std::next(it);
    return aliases;
}

// Expects `lowerKey` already lowercased; only the names are lowercased here, so differences in
// case cost nothing.
std::vector<std::pair<std::string, std::size_t>> ArgumentNormalizer::parameterDistances(const NameSet& names,
                                                                                        std::string_view lowerKey) {
    std::vector<std::pair<std::string, std::size_t>> distances;
    distances.reserve(names.size());
    for (const auto& name : names) distances.emplace_back(name, editDistance(lowerKey, lowercased(name)));
    return distances;
}

std::optional<std::string> ArgumentNormalizer::suggestParameter(std::string_view key, const NameSet& names) {
    std::string lowerKey = lowercased(key);
    std::size_t length = graphemeCount(lowerKey);
    // Up to half the characters may differ, so 5 allow 2 and 12 allow 6. Keys under 4 characters
    // get a fixed 2, as half of 3 would allow only 1.
    std::size_t limit = length < 4 ? 2 : length / 2;
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    // The set iterates in ascending order, so the first of equal distances stays.
    for (const auto& [name, distance] : parameterDistances(names, lowerKey)) {
        if (distance > limit) continue;
        if (!best || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string ArgumentNormalizer::unknownParameterMessage(const std::string& tool, const std::string& key,
                                                        std::size_t furtherCount, const NameSet& declared,
                                                        const AliasMap& aliases) {
    std::string message = "unknown parameter " + inQuotes(key) + " for " + tool;
    auto hint = misplacedParameterHints().find(lowercased(key));
    if (hint != misplacedParameterHints().end()) {
        message += " \u2014 " + hint->second;
    } else {
        // Aliases compete too, so a near miss of an alias still leads somewhere; the alias found
        // is then replaced by its declared target, because only declared names appear in the
        // accepted list.
        NameSet candidates = declared;
        for (const auto& [alias, target] : aliases) candidates.insert(alias);
        if (auto suggestion = suggestParameter(key, candidates)) {
            auto alias = aliases.find(*suggestion);
            message += " \u2014 did you mean " + inQuotes(alias != aliases.end() ? alias->second : *suggestion) + "?";
        }
    }
    if (declared.empty())
        message += "\n" + tool + " takes no parameters";
    else
        message += "\nAccepted: " + joined(declared);
    if (furtherCount > 0) message += moreText(furtherCount, "");
    return message;
}

Json ArgumentNormalizer::normalizeArguments(const std::string& tool, const Json& arguments,
                                            std::map<std::string, std::string>* writtenAs) {
    declaredParameters();
    auto entry = declaredParameterCache_->find(tool);
    // An unknown tool or arguments that are not an object come back unchanged, without an error.
    if (entry == declaredParameterCache_->end() || !arguments.is_object()) return arguments;
    const NameSet& declared = entry->second;
    AliasMap aliases = parameterAliases(toolAliases_[tool], declared);

    Json result = Json::object();
    std::vector<std::string> leftOver;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const std::string& key = it.key();
        // Keys with a leading underscore are passed on even when undeclared, and never count as
        // unknown.
        if (key.starts_with("_") || declared.count(key)) {
            result[key] = it.value();
            continue;
        }
        // Spellings are tried from most to least specific: alias, snake case, plain lower case.
        // "layerID" reaches "layer_id" through the alias "layerid", although its snake case would
        // not match.
        std::string lower = lowercased(key);
        std::vector<std::string> candidates;
        if (auto alias = aliases.find(lower); alias != aliases.end()) candidates.push_back(alias->second);
        candidates.push_back(snakeCased(key));
        candidates.push_back(lower);
        bool taken = false;
        for (const auto& candidate : candidates) {
            // An alias never overrides a value also given under the declared name.
            if (declared.count(candidate) && !arguments.contains(candidate)) {
                result[candidate] = it.value();
                // Only renamed keys are recorded, so a name missing from the map was received as
                // declared.
                if (writtenAs) (*writtenAs)[candidate] = key;
                taken = true;
                break;
            }
        }
        if (!taken) leftOver.push_back(key);
    }
    if (!leftOver.empty()) {
        // Sorting makes the key named in the message independent of the order in which the
        // arguments came.
        std::sort(leftOver.begin(), leftOver.end());
        throw McpToolError(unknownParameterMessage(tool, leftOver.front(), leftOver.size() - 1, declared, aliases));
    }
    // Must run on the renamed result, because the nested check looks parameters up by their
    // declared names.
    checkNestedArguments(tool, result);
    return result;
}

// Finds the schema of the items a parameter holds, either as a list or as an object whose members
// are lists. A parameter that is a plain object with fixed "properties" gives nothing, so its keys
// are not tested here.
std::optional<OrderedJson> ArgumentNormalizer::nestedSchema(const OrderedJson& parameterSchema) {
    if (!parameterSchema.is_object()) return std::nullopt;
    auto items = parameterSchema.find("items");
    if (items != parameterSchema.end() && items->is_object()) {
        // Items that may be a name or an object: the object form's keys are the ones to test.
        auto alternatives = items->find("oneOf");
        if (alternatives != items->end() && alternatives->is_array())
            for (const auto& alternative : *alternatives)
                if (alternative.is_object() && alternative.contains("properties")) return alternative;
        // May lack "properties", for instance for a list of texts; the caller then skips the
        // parameter.
        return *items;
    }
    auto additional = parameterSchema.find("additionalProperties");
    if (additional != parameterSchema.end() && additional->is_object()) {
        auto nestedItems = additional->find("items");
        if (nestedItems != additional->end() && nestedItems->is_object()) return *nestedItems;
    }
    return std::nullopt;
}

// Returns quietly when every item is fine and throws at the first item with an unknown key. Names
// must match exactly, with no aliases or case folding: "Width" is refused where "width" is
// declared, and the message suggests "width".
void ArgumentNormalizer::unknownNestedParameterMessage(const Json& items, const NameSet& allowed,
                                                       const std::string& tool, const std::string& context) {
    if (!items.is_array()) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        // Items that are not objects have no keys to test, such as a plain name where a name or an
        // object is allowed.
        if (!item.is_object()) continue;
        NameSet unknown;
        for (auto it = item.begin(); it != item.end(); ++it)
            if (!it.key().starts_with("_") && !allowed.count(it.key())) unknown.insert(it.key());
        if (unknown.empty()) continue;
        const std::string& key = *unknown.begin();
        std::string message =
            "unknown parameter " + inQuotes(key) + " for " + tool + "'s " + context + "[" + std::to_string(i) + "]";
        auto hint = slotsParameterHint().find(lowercased(key));
        if (hint != slotsParameterHint().end())
            message += " \u2014 " + hint->second;
        else if (auto suggestion = suggestParameter(key, allowed))
            message += " \u2014 did you mean " + inQuotes(*suggestion) + "?";
        message += "\nAccepted: " + joined(allowed);
        if (unknown.size() > 1) message += moreText(unknown.size() - 1, " in this item");
        throw McpToolError(message);
    }
}

// Fills the caches itself, so it does not depend on normalizeArguments having run first.
void ArgumentNormalizer::checkNestedArguments(const std::string& tool, const Json& arguments) {
    declaredParameters();
    auto entry = declaredSchemaCache_->find(tool);
    if (entry == declaredSchemaCache_->end() || !arguments.is_object()) return;
    const OrderedJson& properties = entry->second;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const OrderedJson& schema = it.value();
        auto nested = nestedSchema(schema);
        if (!nested) continue;
        auto nestedProperties = nested->find("properties");
        if (nestedProperties == nested->end() || !nestedProperties->is_object()) continue;
        NameSet allowed;
        for (auto p = nestedProperties->begin(); p != nestedProperties->end(); ++p) allowed.insert(p.key());
        auto value = arguments.find(it.key());
        if (value == arguments.end()) continue;
        auto type = schema.find("type");
        // For an object of lists the context includes the member, giving "name.member[0]" in the
        // message; a plain list gives "name[0]". Values of another kind are passed over without an
        // error.
        if (type != schema.end() && type->is_string() && type->get<std::string>() == "object") {
            if (!value->is_object()) continue;
            for (auto member = value->begin(); member != value->end(); ++member)
                if (member->is_array())
                    unknownNestedParameterMessage(*member, allowed, tool, it.key() + "." + member.key());
        } else if (value->is_array()) {
            unknownNestedParameterMessage(*value, allowed, tool, it.key());
        }
    }
}

} // namespace corvane
