// duplicate_document: a finished document copied to a new name, with its
// text layers' copy swapped in the same call (sibling slides).
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/TextFitReport.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "model/ProjectBundleIO.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Joins the names as "a", "b" with quotes and a comma between them, for the refusal message of
// handleDuplicateDocument. The separator is added only once out holds something, and since every
// item brings its two quotes, even an empty name counts as something. An empty list gives an empty
// string.
std::string joinQuoted(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += "\"" + item + "\"";
    }
    return out;
}

// Names of all text layers, depth first, a group's text layers in its place.
void collectTextLayerNames(const std::vector<Layer>& layers, std::vector<std::string>& names) {
    for (const Layer& layer : layers) {
        if (std::holds_alternative<TextContent>(layer.content)) names.push_back(layer.name);
        else if (const auto* children = std::get_if<LayerList>(&layer.content)) collectTextLayerNames(*children, names);
    }
}

// Starts the recursive collector with an empty list. Two layers with the same name appear twice,
// and group names are left out because a group can't be addressed by texts either.
std::vector<std::string> textLayerNames(const std::vector<Layer>& layers) {
    std::vector<std::string> names;
    collectTextLayerNames(layers, names);
    return names;
}

// One pass of text replacement over a layer tree, changed in place. texts and fit are references,
// so the caller's map and string must outlive the swap. matches counts the replaced layers per key
// of texts: a key missing from it after run() matched nothing, which the handler turns into a
// refusal.
struct TextSwap {
    const std::map<std::string, std::string>& texts;
    const std::string& fit;
    std::map<std::string, int> matches;
    std::vector<std::string> notes;

    // Walks the tree depth first and adds to matches and notes across the recursive calls, so
    // counts cover all nesting levels. A group is only descended into: its own name or id is never
    // compared with texts.
    void run(std::vector<Layer>& layers) {
        for (Layer& layer : layers) {
            if (auto* children = std::get_if<LayerList>(&layer.content)) {
                run(*children);
                continue;
            }
            auto* content = std::get_if<TextContent>(&layer.content);
            if (content == nullptr) continue;
            // The name is tried before the id, and one layer uses at most one key. With keys
            // "Title" and "L1", a layer named Title whose id is L1 takes the text of "Title"; "L1"
            // then stays unmatched unless another layer answers to it.
            auto entry = texts.find(layer.name);
            if (entry == texts.end()) entry = texts.find(layer.id);
            if (entry == texts.end()) continue;
            content->text = entry->second;
            // Fitting comes after the new text is set, because it has to judge the new copy
            // against the frame. It receives the layer's transform as well as the content.
            const std::string report = applyTextFit(*content, layer.transform, fit);
            // A report may open with a line break; that one character is dropped so the note stays
            // on the line of the layer's name.
            if (!report.empty()) notes.push_back(layer.name + ":" + report.substr(report.front() == '\n' ? 1 : 0));
            // Counted under the key that matched, not under the layer's name, so a match by id is
            // found again when the handler looks for unmatched keys.
            ++matches[entry->first];
        }
    }
};

} // namespace

static ContentList handleDuplicateDocument(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string source = args.requiredText("source");
    const std::string document = args.requiredText("document");

    // The target is locked before its existence is tested, so the answer still holds for others
    // using the same lock when the copy is written. If both names resolve to one path, one of the
    // two existence checks throws before a second lock on it is requested.
    const std::filesystem::path target = context.store().resolveDocument(document);
    const FileLock targetLock = lockDocument(target, document);
    std::error_code error;
    // symlink_status looks at the entry itself and doesn't follow it, so a link that points
    // nowhere still counts as an existing document and its name is refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        throw McpToolError("Document " + document + " already exists — pick a new name.");
    const std::filesystem::path origin = context.store().resolveDocument(source);
    if (!std::filesystem::exists(std::filesystem::symlink_status(origin, error)))
        throw McpToolError("No document to copy: source \"" + source + "\" does not exist. " +
                           context.store().notFoundHint(source) + " To start a NEW document use create_document (blank) or fill_template / create_from_template.");
    // The source is only read, hence the shared mode. The lock is held to the end of the function,
    // past the asset check and the write.
    const FileLock originLock = lockDocument(origin, source, FileLock::Mode::shared);
    ProjectBundleIO::Contents contents = ProjectBundleIO::read(origin);
    // A copy without one of its pictures would be reported as done and then
    // show an empty frame: an asset file the reader skipped (a link, a device)
    // is refused by name.
    std::error_code listing;
    for (std::filesystem::directory_iterator it(origin / "assets", listing);
         !listing && it != std::filesystem::directory_iterator(); it.increment(listing)) {
        // The payload map is keyed by file name without extension: assets/photo1.png is looked up
        // as photo1. A document without an assets folder makes the iterator start at its end, so
        // the loop is skipped.
        const std::string id = it->path().stem().string();
        if (!contents.assetPayloads.contains(id))
            throw McpToolError("Cannot copy " + source + ": its asset file assets/" + it->path().filename().string() +
                               " is not a regular file (a link or device is not read) \u2014 nothing was written.");
    }

    std::map<std::string, std::string> texts;
    if (const Json* given = args.object("texts"))
        for (const auto& [key, value] : given->items())
            if (value.is_string()) {
                // The length is checked before the text enters the map, so this happens ahead of
                // any layer change or write.
                checkTextLength(value.get_ref<const std::string&>());
                texts.emplace(key, value.get<std::string>());
            }

    // Used when text_fit is absent. The tool definition below states the same default, so the two
    // must change together.
    std::string fit = "shrink";
    if (const Json* given = args.find("text_fit")) {
        // Checked even when there is no copy to fit, so a mistyped word is never passed over in silence.
        const bool known =
            given->is_string() && (*given == "shrink" || *given == "grow" || *given == "none" || *given == "strict");
        if (!known) throw McpToolError("fit must be shrink, grow or none");
        fit = given->get<std::string>();
    }
    std::vector<std::string> notes;
    // Without texts the layers are copied as they are and no fitting runs, whatever text_fit says.
    if (!texts.empty()) {
        TextSwap swap{texts, fit, {}, {}};
        swap.run(contents.project.layers);
        std::vector<std::string> unmatched;
        for (const auto& [key, value] : texts)
            if (!swap.matches.contains(key)) unmatched.push_back(key);  // the map keeps them sorted
        if (!unmatched.empty())
            throw McpToolError("No text layer named " + joinQuoted(unmatched) + " in " + source +
                               " — nothing was written. Text layers: " +
                               joinQuoted(textLayerNames(contents.project.layers)) + ".");
        // Fit notes come first, then the notes on keys that hit several layers.
        notes = std::move(swap.notes);
        for (const auto& [key, count] : swap.matches)
            if (count >= 2)
                notes.push_back("\"" + key + "\" matched " + std::to_string(count) + " text layers — all were replaced.");
    }

    // Up to here the changes exist only in contents, in memory, so each refusal above leaves both
    // the source and the target name untouched.
    ProjectBundleIO::write(contents, target);

    // The layer count covers the top level only: a background plus a group of three texts is
    // reported as 2 layers. The slot count below counts keys, so one key that replaced three
    // layers is 1 slot.
    std::string reply = "Duplicated " + source + " → " + bundleName(document) + " (" +
                        std::to_string(contents.project.layers.size()) + " layers, " +
                        std::to_string(contents.assetPayloads.size()) + " assets)";
    if (!texts.empty()) reply += ", " + std::to_string(texts.size()) + " text slot(s) replaced";
    for (const std::string& note : notes) reply += "\n" + note;
    // Looks at all layers of the copy after the swap, so it can also speak up for text that was
    // not replaced.
    if (auto warning = overflowWarning(contents.project.layers)) reply += "\n" + *warning;
    return textContent(std::move(reply));
}

namespace catalog {

std::vector<ToolDefinition> duplicateToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleDuplicateDocument,
        "duplicate_document",
        "Copy an EXISTING document (layers AND image assets) to a new name — the safe way to branch a variant before "
        "editing. Pass texts to swap copy in the same call (slide 2..N from a finished slide 1). Both names are "
        "required: source = the document copied FROM (must exist), document = the new name (must not exist). It "
        "never creates a missing source — use create_document / fill_template / create_from_template for that.",
        {
            {"source", stringProp("existing document to copy FROM")},
            {"document", stringProp("new document name to copy INTO (must not exist)")},
            {"texts", objectProp("optional: text layer name (or layer id) → new copy, applied to the copy in the same "
                                 "call — the fast way to make sibling slides from one finished slide. Unknown names "
                                 "are refused (nothing written) and the real names listed.")},
            {"text_fit", withDefault(fitModes("how replaced copy fits its frame: shrink (default) the font, grow the frame "
                                  "taller, or none"), "shrink")},
        },
        {"source", "document"}));
    // Other argument names mapped to the two declared ones, since the handler reads only "source"
    // and "document". back() is the definition pushed just above; a further tool must be pushed
    // after this statement.
    tools.back().aliases = {{"to", "document"},     {"destination", "document"}, {"dest", "document"},   {"new_name", "document"},
                            {"name", "document"},   {"target", "document"},      {"new_document", "document"},
                            {"from", "source"},     {"src", "source"},           {"original", "source"}};

    return tools;
}

} // namespace catalog

} // namespace corvane
