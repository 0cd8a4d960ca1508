// generate_marketing_set: one picture as a set of ready-sized social images.
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "export/MarketingSetGenerator.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// Turns one picture into a set of social-media images and offers that as a tool. The handler loads
// the picture, resolves the output folder through the context's store, narrows the preset table by
// preset_ids and hands the result to MarketingSetGenerator, which returns the paths it wrote.
// Argument errors surface before generate runs, so a refused call writes no image. The catalogue
// function at the end ties the handler to its name and argument schema; image_path and output_dir
// are required in both.
static ContentList handleGenerateMarketingSet(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string imagePath = args.requiredText("image_path");
    // Only the upright decoded picture is used; the file's bytes are not kept.
    const Image picture = loadImageInput(imagePath, std::nullopt).image;
    const std::string outputDir = args.requiredText("output_dir");
    const std::filesystem::path folder = context.store().resolveOutputDirectory(outputDir);

    const std::vector<MarketingSetPreset>& table = MarketingSetGenerator::presets();
    // Starts as the full table, which is what a missing or empty preset_ids leaves in place.
    std::vector<MarketingSetPreset> selected = table;
    if (const auto wantedIds = args.textList("preset_ids"); wantedIds && !wantedIds->empty()) {
        const std::set<std::string> wanted(wantedIds->begin(), wantedIds->end());
        // Table order, whatever the order and repeats of the argument.
        selected.clear();
        for (const MarketingSetPreset& preset : table)
            if (wanted.contains(preset.id)) selected.push_back(preset);
        // Unknown ids are passed over as long as one id matches; only a list with no match at all
        // is refused, with the known ids in the message.
        if (selected.empty()) {
            std::string ids;
            for (const MarketingSetPreset& preset : table) ids += (ids.empty() ? "" : ", ") + preset.id;
            throw McpToolError("no matching preset_ids; available: " + ids);
        }
    }

    const std::vector<std::filesystem::path> written =
        MarketingSetGenerator::generate(picture, selected, MarketingSetGenerator::cardStyle(), folder);
    // Count and list both come from the paths generate returned, not from the selection.
    std::string reply = "Wrote " + std::to_string(written.size()) + " assets:";
    for (const std::filesystem::path& file : written) reply += "\n" + file.string();
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> marketingSetToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleGenerateMarketingSet,
        "generate_marketing_set",
        "Beautify a screenshot (gradient background, rounded corners) and export it in curated social-media sizes "
        "(Instagram square/story/portrait, Facebook, X, YouTube, LinkedIn) as PNGs into output_dir.",
        {
            {"image_path", stringProp()},
            {"output_dir", stringProp(kOutputDir)},
            {"preset_ids", arrayOfStrings("optional subset of preset ids; omit for all 7")},
        },
        {"image_path", "output_dir"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
