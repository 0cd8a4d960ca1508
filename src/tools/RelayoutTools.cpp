// relayout_template: one design turned into variants for other canvas
// formats, each saved as a user template that fills and renders like any other.
#include "tools/TemplateTools.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "model/Canvas.hpp"
#include "templates/RelayoutTargetPresets.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateRelayout.hpp"
#include "templates/UserTemplateStore.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Turns one template into a copy per requested canvas size and saves each copy as a user template.
// The request is first read into a list of these label and canvas pairs, from preset names or
// explicit sizes. The label matters beyond messages: joined to a prefix it forms the id under
// which the variant is stored. Sizes and ids of the whole list are checked before the first
// variant is laid out, so a bad target leaves nothing saved. After that each target is laid out,
// compared with the source for overlaps, given its identity and saved, in the order asked for.
struct RelayoutTarget {
    std::string label;
    CanvasSpec canvas;
};

// The unsigned char parameter matters: std::tolower is undefined for negative values, which plain
// char can hold for the bytes of non-ASCII text.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The target canvas keeps everything of the source's but its size.
RelayoutTarget makeTarget(std::string label, std::int64_t width, std::int64_t height, const CanvasSpec& source) {
    // Starts from a full copy of the source canvas and then overwrites the two sides, so a field
    // added to CanvasSpec later is carried over by itself.
    RelayoutTarget target{std::move(label), source};
    target.canvas.width = width;
    target.canvas.height = height;
    return target;
}

// A size as the agent wrote it: the number or the text.
std::string writtenSize(const Json* value) {
    // Needs a non-null value. A string is taken without its quotes, and a number is printed as
    // JSON, so a size too large for an integer still appears with the value that was sent.
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// Entries are handled in order and the first bad one throws, so the caller gets either the
// complete list or an error. The source canvas supplies everything but the sizes.
std::vector<RelayoutTarget> readTargets(const ToolArguments& args, const CanvasSpec& source) {
    const Json* targets = args.array("targets");
    if (!targets || targets->empty())
        throw McpToolError("targets is required: a non-empty array of preset names (" + relayoutTargetPresetNames() +
                           ") or {width, height} objects");
    std::vector<RelayoutTarget> list;
    for (const Json& entry : *targets) {
        if (entry.is_string()) {
            // "Story" and "story" find the same preset. The lowercase form also becomes the label
            // and so part of the variant id, while the error below quotes the name as it was
            // written.
            const std::string name = lowerCased(entry.get<std::string>());
            auto preset = relayoutTargetPresets().find(name);
            if (preset == relayoutTargetPresets().end())
                throw McpToolError("Unknown target '" + entry.get<std::string>() + "'. Known presets: " +
                                   relayoutTargetPresetNames() + " — or pass {width, height}.");
            list.push_back(makeTarget(name, preset->second.width, preset->second.height, source));
        } else if (entry.is_object()) {
            const ToolArguments target(entry);
            const auto width = positiveSizeArgument(target.find("width"));
            // Height is read just when width was, since either one missing leads to the same
            // refusal.
            const auto height = width ? positiveSizeArgument(target.find("height")) : std::nullopt;
            if (!width || !height) throw McpToolError("each target must be a preset name or {width, height}");
            if (*width < 1 || *height < 1) throw McpToolError("target width/height must be positive");
            const std::optional<std::string> given = target.text("label");
            // Without a label the size names the target: 1080 by 1920 gives "1080x1920", and the
            // variant id then ends in "_1080x1920".
            std::string label = given.value_or(std::to_string(*width) + "x" + std::to_string(*height));
            // A size past the integer range reads as the largest integer;
            // the refusal names the sizes the agent sent, not that.
            if (auto problem = canvasSizeProblem(*width, *height); problem && !given)
                throw McpToolError("target '" + writtenSize(target.find("width")) + "x" +
                                   writtenSize(target.find("height")) + "': " + *problem);
            list.push_back(makeTarget(std::move(label), *width, *height, source));
        } else {
            throw McpToolError("each target must be a preset name or {width, height}");
        }
        // Bounded like any new document, before anything is laid out or saved.
        const RelayoutTarget& added = list.back();
        // Every entry comes through here, presets included, so no canvas gets into the returned
        // list without passing canvasSizeProblem.
        if (auto problem = canvasSizeProblem(added.canvas.width, added.canvas.height))
            throw McpToolError("target '" + added.label + "': " + *problem);
    }
    return list;
}

} // namespace

// Reads and checks everything first, then saves. The saves are separate steps: if one throws, the
// variants saved before it stay in the store.
static ContentList handleRelayoutTemplate(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string templateId = args.requiredText("template_id");
    const Template source = lookupTemplate(templateId);
    // Needs the source template first, because each target canvas is built from the source's own.
    const std::vector<RelayoutTarget> targets = readTargets(args, source.canvas);
    const std::optional<std::string> folder = args.text("folder");
    // With no id_prefix the source id is used, so the source "promo" and the target "story" give
    // "promo_story".
    const std::string prefix = args.text("id_prefix").value_or(source.id);
    const std::optional<std::string> familyId = args.text("family_id");

    // Variant ids become folder names of the store, and saving one under the
    // source's own id would replace the design being re-laid.
    for (const RelayoutTarget& target : targets) {
        const std::string id = prefix + "_" + target.label;
        // The joined id is tested rather than its parts, since prefix and label can both come from
        // the caller.
        if (id.find('/') != std::string::npos || id.find('\0') != std::string::npos)
            throw McpToolError("target '" + target.label + "': the variant id " + id +
                               " may not contain '/' or NUL");
        // Possible when prefix and label together rebuild the source id: the source "promo_story"
        // with id_prefix "promo" and the target "story" gives exactly "promo_story".
        if (id == source.id)
            throw McpToolError("target '" + target.label + "': the variant id " + id +
                               " is the source template's own id; pass another id_prefix or label");
    }

    // A user template's embedded pictures (a logo, a photo) go with its
    // variants; built-in templates have none.
    const UserTemplateStore& store = UserTemplateStore::shared();
    const bool builtIn = UserTemplateStore::builtInTemplateIDs().count(source.id) > 0;
    // Loaded once and passed to every save below, so it must not be moved into one of them.
    const UserTemplateStore::Images images = builtIn ? UserTemplateStore::Images{} : store.loadAssets(source.id);

    std::string lines;
    for (const RelayoutTarget& target : targets) {
        Template variant = relayoutDesign(source, target.canvas);
        std::string collisions;
        // Compares the new layout with the source's and has to run before the variant is moved
        // into the store. An overlap does not stop the save; it becomes a warning under that
        // variant's line in the reply.
        for (const RelayoutCollision& c : relayoutCollisions(source, variant))
            collisions += "\n  WARNING: \"" + c.layer + "\" overlaps \"" + c.other +
                          "\" at this size \u2014 move or shorten one of them (set_layer_props) after filling";
        // Must be built just as in the check loop above, or the ids tested there would not be the
        // ones saved.
        variant.id = prefix + "_" + target.label;
        variant.name = source.name + " — " + std::to_string(target.canvas.width) + "×" +
                       std::to_string(target.canvas.height);
        variant.category = source.category;
        variant.canvas = target.canvas;
        // The thumbnail name is dropped so that the variant does not point at a picture of the
        // source's layout.
        variant.thumbnailName.reset();
        variant.assets = source.assets;
        variant.folder = folder;
        // Taken from the call alone: without family_id the variant gets no family link, even if
        // the source has one, while role and order below come from the source.
        variant.familyId = familyId;
        variant.familyRole = source.familyRole;
        variant.familyOrder = source.familyOrder;
        // The variant is moved away here, so the text that follows reads its size from the target
        // instead.
        const std::filesystem::path saved = store.saveTemplate(std::move(variant), images);
        lines += '\n';
        // The name is taken from the path that saveTemplate returned, so the reply shows what the
        // store used.
        lines += saved.filename().string();
        lines += " — ";
        lines += std::to_string(target.canvas.width);
        lines += "×";
        lines += std::to_string(target.canvas.height);
        // Holds one indented warning per overlap, each starting with its own line break, or
        // nothing at all, so it can be appended without a test.
        lines += collisions;
    }
    return textContent("Re-laid out " + source.id + " into " + std::to_string(targets.size()) + " variant(s):" + lines +
                       "\nBackgrounds re-bleed, type scales by the uniform factor (floor 8.0pt), and content is kept "
                       "inside each format's safe area. Fill them with fill_template / render_template_batch as usual; "
                       "run lint_design to check the result.");
}

namespace catalog {

std::vector<ToolDefinition> relayoutToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The preset names in the description below are written out by hand, while the errors in
    // readTargets take theirs from relayoutTargetPresetNames(). A new preset has to be added to
    // this text as well.
    tools.push_back(toolDefinition(handleRelayoutTemplate,
        "relayout_template",
        "RE-LAYOUT one template into other formats — the smart alternative to cropping. Backgrounds re-bleed to the "
        "new canvas, type and shapes scale by the uniform factor, and every element is re-anchored (a bottom CTA "
        "stays at the bottom, a centered badge stays centered) and kept inside that format's safe area, so a square "
        "post becomes a Story/Reel without a stretched background or a CTA hidden under the caption rail. Saves the "
        "variants as user templates you then fill and render as usual.",
        {
            {"template_id", stringProp()},
            {"targets", presetOrSizeItems("preset names (square, portrait, story, reels, shorts, landscape, twitter, linkedin, "
                                "youtube_thumbnail, pinterest, feature_graphic) and/or {width, height, label?} "
                                "objects")},
            {"folder", stringProp("gallery folder for the saved variants")},
            {"family_id", stringProp("link the variants as a family")},
            {"id_prefix", stringProp("default: the source template id")},
        },
        {"template_id", "targets"}));
    tools.back().fractionsTaken = {"targets[].width", "targets[].height"};

    return tools;
}

} // namespace catalog

} // namespace corvane
