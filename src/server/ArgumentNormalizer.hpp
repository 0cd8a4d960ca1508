#pragma once
#include "base/Record.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Makes the tool layer forgiving about argument names and strict about what it
// cannot map. At the top level a declared name passes, a known alias, camelCase
// or upper-case spelling is renamed to the declared name, and anything else is
// refused with the nearest declared name and the accepted list. Keys inside the
// items of array arguments are checked against the nested schema but never
// renamed. Values are examined after this step, against the same schema
// (ArgumentChecker).
class ArgumentNormalizer {
public:
    using NameSet = std::set<std::string>;
    // Alias (lower case) → the declared name it stands for.
    using AliasMap = std::map<std::string, std::string>;

    // The catalogue must outlive the normaliser; it is read once, on first use.
    explicit ArgumentNormalizer(const std::vector<ToolDefinition>& catalogue);

    // Every accepted key under its declared name. Arguments of a tool the
    // catalogue does not hold pass unchanged (the dispatcher refuses the tool).
    // Throws McpToolError for the first refused key.
    // With `writtenAs`, each renamed key's declared name maps to the key as
    // the agent wrote it, so later messages can use the agent's words.
    Json normalizeArguments(const std::string& tool, const Json& arguments,
                            std::map<std::string, std::string>* writtenAs = nullptr);

    // Throws McpToolError for the first nested item with an undeclared key.
    void checkNestedArguments(const std::string& tool, const Json& arguments);

    // The aliases in force for a tool that declares `declared` and has aliases
    // `own` of its own (its catalogue entry's), besides those every tool has.
    static AliasMap parameterAliases(const AliasMap& own, const NameSet& declared);

    // The nearest name within the distance the key's length allows; ties go to
    // the name that sorts first. Returned as declared.
    static std::optional<std::string> suggestParameter(std::string_view key, const NameSet& names);
    static std::vector<std::pair<std::string, std::size_t>> parameterDistances(const NameSet& names,
                                                                               std::string_view lowerKey);

    static std::string unknownParameterMessage(const std::string& tool, const std::string& key,
                                               std::size_t furtherCount, const NameSet& declared,
                                               const AliasMap& aliases);
    // The schema every element of an array parameter (or of the arrays held by
    // an object parameter) must follow, when there is one.
    static std::optional<nlohmann::ordered_json> nestedSchema(const nlohmann::ordered_json& parameterSchema);
    // Throws McpToolError naming the first item of `items` with an unknown key.
    static void unknownNestedParameterMessage(const Json& items, const NameSet& allowed, const std::string& tool,
                                              const std::string& context);

private:
    void declaredParameters();

    const std::vector<ToolDefinition>& catalogue_;
    std::optional<std::map<std::string, NameSet>> declaredParameterCache_;
    std::optional<std::map<std::string, nlohmann::ordered_json>> declaredSchemaCache_;
    std::map<std::string, AliasMap> toolAliases_;
};

// The snake_case form of a key: an upper-case letter becomes "_" plus its lower
// case, unless the text so far is empty or already ends in "_"
// (layerId → layer_id, URLPath → u_r_l_path).
std::string snakeCased(std::string_view key);

} // namespace corvane
