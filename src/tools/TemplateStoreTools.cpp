// The user's own template library as the agent manages it: saving a document
// as a template, carrying templates (with the video templates built on them)
// out to a portable folder and back in, and removing saved templates.
// Built-in templates are part of the program and stay.
#include "tools/TemplateStoreTools.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/Enum.hpp"
#include "base/McpToolError.hpp"
#include "base/PathComponent.hpp"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/Template.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "video/VideoTemplate.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Moves templates between documents, the user's template store and portable folders, and deletes
// them from the store. A save marks slot layers, gathers their pictures, settles the target id and
// carries over folder and family data when it updates; its checks all come before the single
// write. An export writes templates first and then the video templates that go with them. An
// import stores the templates first, because the video scenes must be pointed at the ids the
// templates received. The two shared stores hold the state between calls.
bool isBuiltInTemplate(const std::string& id) { return UserTemplateStore::builtInTemplateIDs().count(id) > 0; }

// Changes the layers in place and descends into groups. Every layer with a listed name is marked,
// so two layers sharing a name both become slots. A name that no layer has is passed over, and
// roles already set on other layers stay.
void markLayers(LayerList& layers, const std::vector<std::string>& text, const std::vector<std::string>& image,
                const std::vector<std::string>& value) {
    const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (Layer& layer : layers) {
        // The three tests run in order and a later one overwrites an earlier one. A name in all
        // three lists ends up as a value slot, and one in the text and image lists as an image
        // slot.
        if (listed(text, layer.name)) layer.slotRole = TemplateSlotRole::text;
        if (listed(image, layer.name)) layer.slotRole = TemplateSlotRole::image;
        if (listed(value, layer.name)) layer.slotRole = TemplateSlotRole::value;
        // A group can be marked itself and still have its children searched.
        if (auto* children = std::get_if<LayerList>(&layer.content)) markLayers(*children, text, image, value);
    }
}

// Adds to the caller's set while walking down through groups, so a picture used by several layers
// is recorded once.
void collectAssetIds(const LayerList& layers, std::set<std::string>& ids) {
    for (const Layer& layer : layers) {
        if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
            // An empty id means an image layer with no picture yet, so there is nothing to
            // collect.
            if (!image->assetId.empty()) ids.insert(image->assetId);
        } else if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            collectAssetIds(*children, ids);
        }
    }
}

// `family_order` truncated toward zero; refused when no 64-bit integer holds it.
std::optional<std::int64_t> familyOrderArgument(const ToolArguments& args) {
    const Json* value = args.find("family_order");
    if (!value) return std::nullopt;
    const std::optional<double> number = numberArgument(*value);
    // A value that cannot be read as a number is treated as not given.
    if (!number) return std::nullopt;
    // Integers are taken directly, because a double cannot hold each one above 2^53:
    // 9007199254740993 would come back as 9007199254740992. An unsigned value above the signed
    // maximum falls through to the range check below and is refused there.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    // The JSON library's is_number_integer is also true for unsigned numbers, hence the second
    // test. Without it a too large unsigned value would wrap to a negative one.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double whole = std::trunc(*number);
    // Compared as doubles before converting: 2^63 is the first value out of range.
    if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        throw McpToolError("family_order must be a finite number within the signed 64-bit integer range");
    return static_cast<std::int64_t>(whole);
}

// Picks the id a save writes to (the rules of template_id, then of the name).
std::string targetTemplateId(const ToolArguments& args, const std::string& name) {
    // Created up front but returned only when the name is still free.
    const std::string fresh = UserTemplateStore::makeTemplateID();
    const bool overwrite = args.flag("overwrite", false);
    const UserTemplateStore& store = UserTemplateStore::shared();

    // An explicit id settles the matter alone, and neither the name nor overwrite is looked at. It
    // can only update: an id that is not among the user's templates is refused, not created.
    if (const std::optional<std::string> explicitId = args.nonEmptyText("template_id")) {
        // Tested before the search through the user's templates, so a built-in id gets a message
        // that explains the refusal.
        if (isBuiltInTemplate(*explicitId))
            throw McpToolError(*explicitId +
                               " is a core template and can't be overridden — omit template_id to save as a new "
                               "template.");
        for (const Template& templ : store.listTemplates())
            if (templ.id == *explicitId) return *explicitId;
        throw McpToolError("template_id must name one of your saved user templates (use list_templates).");
    }

    // Names are compared without surrounding white space but with case. " Sale " clashes with
    // "Sale", while "sale" does not.
    const std::string trimmed = trimWhitespace(name);
    std::vector<std::string> clashes;
    for (const Template& templ : store.listTemplates())
        if (trimWhitespace(templ.name) == trimmed) clashes.push_back(templ.id);
    const std::string count = std::to_string(clashes.size());
    // With no clash the result is a new id, whether or not overwrite was set.
    if (clashes.empty()) return fresh;
    // Overwriting by name needs exactly one match. With two templates of the same name the choice
    // would be a guess, so the ids are listed and the caller has to pick one.
    if (overwrite) {
        if (clashes.size() == 1) return clashes.front();
        throw McpToolError("overwrite is ambiguous — " + count + " of your templates are named '" + name +
                           "': " + joined(clashes, ", ") + ". Pass template_id to target one of them explicitly.");
    }
    // Without overwrite a clash is refused, and the message gives the id so that the next call can
    // name it.
    if (clashes.size() == 1)
        throw McpToolError("a template named '" + name + "' already exists (id: " + clashes.front() +
                           "). Pass overwrite: true to replace it, template_id: \"" + clashes.front() +
                           "\" to update it explicitly, or choose a different name.");
    throw McpToolError(count + " of your templates are already named '" + name + "' (ids: " +
                       joined(clashes, ", ") +
                       "). Pass overwrite: true with a template_id to replace one explicitly, or choose a different "
                       "name.");
}

// A folder argument as a path: "~" expanded, a relative one taken inside
// the workspace (where the export of the same text wrote it).
fs::path sourceFolder(const McpDocumentStore& documents, const std::string& text) {
    // "~" has to be expanded before the test for an absolute path, since "~/designs" would
    // otherwise count as relative and land under the workspace.
    const fs::path path(expandTilde(text));
    if (path.is_absolute()) return path;
    // Resolves "." and ".." by text alone, without touching the disk: "out/../set" becomes "set"
    // inside the workspace.
    return (documents.workspace() / path).lexically_normal();
}

// A video template file read from an import folder, or nothing when it
// cannot be read or decoded.
std::optional<VideoTemplate> readVideoTemplateFile(const fs::path& file) {
    // Failures to read, parse or decode all end as an empty result, so one broken file does not
    // stop an import. The caller lists it as skipped.
    try {
        return VideoTemplate::decode(RecordReader(Json::parse(readBoundedFile(file, FileSizeCap::manifest))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The ".json" files of "<source>/video-templates", sorted by file name.
std::vector<fs::path> videoTemplateFiles(const fs::path& source) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error code form does not throw. A source without this subfolder gives an empty list, as
    // fits an export that had no video templates.
    fs::directory_iterator it(source / "video-templates", ec);
    if (ec) return files;
    // A read error during the walk ends it quietly, and the files found so far are kept.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The extension is compared with case, so "a.JSON" is passed over.
        if (it->path().extension() == ".json") files.push_back(it->path());
    }
    // A directory is read in no fixed order. Sorting makes the import order, and with it which of
    // two equal ids is kept, the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

LayerList markSlotRoles(const LayerList& layers, const std::vector<std::string>& textSlotNames,
                        const std::vector<std::string>& imageSlotNames,
                        const std::vector<std::string>& valueSlotNames) {
    // The marks go on a copy, so the layers of the opened document stay as they were.
    LayerList marked = layers;
    markLayers(marked, textSlotNames, imageSlotNames, valueSlotNames);
    return marked;
}

// Returns the ids sorted and without duplicates, which gives the asset list of a saved template a
// steady order.
std::set<std::string> collectImageAssetIds(const LayerList& layers) {
    std::set<std::string> ids;
    collectAssetIds(layers, ids);
    return ids;
}

// Describes a picture only when its bytes are among the payloads, so a template does not list an
// asset it cannot deliver.
std::optional<AssetReference> makeEmbeddedAssetReference(const std::string& assetId,
                                                         const std::map<std::string, std::string>& payloads,
                                                         const ProjectBundleIO::Contents& bundle) {
    const auto payload = payloads.find(assetId);
    if (payload == payloads.end()) return std::nullopt;
    // The document's own record is preferred, because it holds the real file name, size and colour
    // profile.
    for (const AssetReference& asset : bundle.project.assets)
        if (asset.id == assetId) return asset;
    // Stand-alone record for bytes the document does not describe. The bytes are not decoded here,
    // so the pixel size stays 0 by 0. For id "logo" with 2048 bytes the file name is "logo.png"
    // and the file size 2048.
    AssetReference made;
    made.id = assetId;
    made.filename = assetId + ".png";
    made.originalName = assetId;
    made.size = {0, 0};
    made.colorProfile = ColorProfileType::sRGB;
    made.fileSize = static_cast<std::int64_t>(payload->second.size());
    return made;
}

// Works in a fixed order: open the document, mark the slots, gather the pictures, settle the id,
// check the family arguments, then write. Whatever is refused along the way is refused before the
// store is changed.
static ContentList handleSaveAsTemplate(ToolContext& context, const Json& arguments) {
    // The document is only read.
    const ToolArguments args(arguments);
    const OpenedDocument document = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const std::string name = args.requiredText("name");

    // Stands when no category is given. An unknown name is refused, not replaced by this default.
    TemplateCategory category = TemplateCategory::marketing;
    if (const std::optional<std::string> given = args.text("category")) {
        const std::optional<TemplateCategory> parsed = enumFromName<TemplateCategory>(*given);
        if (!parsed) throw McpToolError("category must be one of: socialMedia, marketing, presentation, screenshot, blank");
        category = *parsed;
    }

    // A list that was not given counts as empty and marks nothing, so slot roles already on the
    // document's layers are saved as they are.
    const std::vector<std::string> textNames = args.textList("text_slot_names").value_or(std::vector<std::string>{});
    const std::vector<std::string> imageNames = args.textList("image_slot_names").value_or(std::vector<std::string>{});
    const std::vector<std::string> valueNames = args.textList("value_slot_names").value_or(std::vector<std::string>{});
    const LayerList layers = markSlotRoles(document.contents.project.layers, textNames, imageNames, valueNames);

    // Only pictures that the layers use are taken along; other assets of the document stay out of
    // the template.
    const std::set<std::string> assetIds = collectImageAssetIds(layers);
    UserTemplateStore::Images payloads;
    // An id whose bytes the document lacks is left out here. makeEmbeddedAssetReference looks in
    // these payloads, so it makes no reference for that id either and the two lists agree.
    for (const std::string& id : assetIds)
        if (auto found = document.contents.assetPayloads.find(id); found != document.contents.assetPayloads.end())
            payloads.emplace(id, found->second);
    std::vector<AssetReference> references;
    for (const std::string& id : assetIds)  // a std::set runs in byte order, the code-point order of UTF-8
        if (std::optional<AssetReference> reference = makeEmbeddedAssetReference(id, payloads, document.contents))
            references.push_back(std::move(*reference));

    // May throw on a name clash or an unusable template_id. Nothing has been stored by then.
    const std::string id = targetTemplateId(args, name);

    const std::optional<std::string> folder = args.nonEmptyText("folder");
    const std::optional<std::string> family = args.nonEmptyText("family");
    const std::optional<std::string> familyRole = args.text("family_role");
    const std::optional<std::int64_t> familyOrder = familyOrderArgument(args);
    // The three words must match exactly, in lower case.
    if (familyRole && *familyRole != "cover" && *familyRole != "content" && *familyRole != "cta")
        throw McpToolError("family_role must be cover, content, or cta");
    if (!family && (familyRole || familyOrder)) {
        // An update may set a role or order alone: it keeps the template's family.
        if (!args.text("template_id")) throw McpToolError("family_role/family_order require family");
    }

    // Holds the stored version when this id is already in use. It supplies the values the caller
    // left out and decides whether the reply says updated or saved; with a new id it stays empty.
    std::optional<Template> existing;
    for (Template& templ : UserTemplateStore::shared().listTemplates())
        if (templ.id == id) {
            existing = std::move(templ);
            break;
        }

    // Built from scratch, so the document's layers and canvas replace those of a stored version
    // completely. Only folder and family data can carry over.
    Template templ;
    templ.id = id;
    templ.name = name;
    templ.category = category;
    templ.canvas = document.contents.project.canvas;
    templ.layers = layers;
    if (!references.empty()) templ.assets = std::move(references);
    // For each of these four fields the given value wins, then the stored one, then none. An
    // update that passes only family_role "cta" keeps its folder, its family and its order.
    templ.folder = folder ? folder : existing ? existing->folder : std::nullopt;
    templ.familyId = family ? family : existing ? existing->familyId : std::nullopt;
    templ.familyRole = familyRole ? familyRole : existing ? existing->familyRole : std::nullopt;
    templ.familyOrder = familyOrder ? familyOrder : existing ? existing->familyOrder : std::nullopt;

    // The only write of this handler. The store gets the template together with the bytes of its
    // pictures and returns where they were put.
    const fs::path bundle = UserTemplateStore::shared().saveTemplate(templ, payloads);

    std::string reply = existing ? "Updated existing template '" + name + "' (" + id + ") at " + bundle.string() +
                                       ", replacing the previous version."
                                 : "Saved template '" + name + "' (" + id + ") to " + bundle.string() + ".";
    reply += " It appears in the app's template gallery and in list_templates.";
    if (templ.folder) reply += " Filed under folder '" + *templ.folder + "'.";
    if (templ.familyId) {
        reply += " Part of family '" + *templ.familyId + "'";
        if (templ.familyRole) reply += " as " + *templ.familyRole;
        if (templ.familyOrder) reply += " (#" + std::to_string(*templ.familyOrder) + ")";
        reply += " — render_carousel accepts family: \"" + *templ.familyId + "\".";
    }
    if (!payloads.empty())
        reply += " " + std::to_string(payloads.size()) +
                 " image asset(s) embedded — they round-trip through create_from_template.";
    if (const std::size_t slots = textNames.size() + imageNames.size(); slots > 0)
        reply += " " + std::to_string(slots) + " layers marked as fillable slots.";
    return textContent(reply);
}

// Exports the templates first, since the ids that were really written decide which video templates
// go along.
static ContentList handleExportTemplates(ToolContext& context, const Json& arguments) {
    // Exports are written where every other output goes: inside the workspace.
    const ToolArguments args(arguments);
    const fs::path output = context.store().resolveOutputDirectory(args.requiredText("output_dir"));
    const std::optional<std::vector<std::string>> ids = args.textList("template_ids");
    const std::optional<std::string> folder = args.text("folder");

    const std::vector<std::string> exported = UserTemplateStore::shared().exportTemplates(ids, folder, output);
    // Checked before video templates are considered, so they are exported only beside at least one
    // template.
    if (exported.empty())
        throw McpToolError("no user templates matched — check template_ids/folder against list_templates");

    const std::set<std::string> exportedIds(exported.begin(), exported.end());
    std::vector<VideoTemplate> videos;
    for (VideoTemplate& video : VideoTemplateStore::shared().listTemplates()) {
        // The id becomes a file name of the export.
        if (!isSinglePathComponent(video.id)) continue;
        // Without a filter every video template goes along. A folder filter is looked at before
        // the id list, so with both given the folder alone decides here.
        bool selected = true;
        if (folder) {
            // Both sides are optional values, and a video template without a folder does not match
            // a given one.
            selected = video.folder == folder;
        } else if (ids) {
            // A video template goes along only when all its scenes use exported templates. One
            // with scenes on A and B is left out when just A is exported, since it would arrive
            // incomplete. One without scenes passes this test.
            selected = std::all_of(video.scenes.begin(), video.scenes.end(),
                                   [&](const VideoScene& scene) { return exportedIds.count(scene.templateId) > 0; });
        }
        if (selected) videos.push_back(std::move(video));
    }
    // The subfolder is created only when there is something to put in it.
    if (!videos.empty()) {
        const fs::path videoFolder = output / "video-templates";
        fs::create_directories(videoFolder);
        // One file per video template, named after its id. The subfolder name and the .json ending
        // are what videoTemplateFiles looks for on import.
        for (const VideoTemplate& video : videos)
            writeFileAtomically(videoFolder / (video.id + ".json"), storedJsonText(video.encode()));
    }

    std::string reply = "Exported " + std::to_string(exported.size()) + " template(s)";
    if (!videos.empty()) reply += " + " + std::to_string(videos.size()) + " video template(s)";
    reply += " to " + output.string() + " — move/zip that directory and re-import with import_templates.";
    return textContent(reply);
}

// Templates are stored first, then the video files are read, and only then is each video template
// adjusted and stored. The scenes need the new template ids, which exist only after the first
// step.
static ContentList handleImportTemplates(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const fs::path source = sourceFolder(context.store(), args.requiredText("source_dir"));
    std::error_code ec;
    // The error code form returns false when the path cannot be examined, so that case is reported
    // as a missing folder too.
    if (!fs::exists(source, ec)) throw McpToolError("source_dir '" + source.string() + "' does not exist");
    // When given, it files both the templates and the video templates of this import. An empty
    // text counts as not given.
    const std::optional<std::string> folder = args.nonEmptyText("folder");

    const UserTemplateStore& templates = UserTemplateStore::shared();
    const std::vector<UserTemplateStore::ImportRecord> imported = templates.importTemplates(source, folder);
    // A folder that holds only video templates is refused here as well.
    if (imported.empty())
        throw McpToolError("no templates found in '" + source.string() +
                           "' — expected <id>/template.json bundles from export_templates");

    // Scenes follow the templates to their new ids; of two templates read
    // under one id, the first one's copy is shown.
    std::map<std::string, std::string> newIds;
    for (const UserTemplateStore::ImportRecord& record : imported) newIds.emplace(record.originalId, record.id);

    const VideoTemplateStore& videoStore = VideoTemplateStore::shared();
    // Collects the ids in use before this import and then grows with each video template stored.
    std::set<std::string> takenVideoIds;
    for (const VideoTemplate& video : videoStore.listTemplates()) takenVideoIds.insert(video.id);
    // Every file is read before the first one is stored, so a folder that is
    // (or links to) the store itself is brought in once.
    std::vector<VideoTemplate> videos;
    std::vector<std::string> skipped;
    for (const fs::path& file : videoTemplateFiles(source)) {
        if (std::optional<VideoTemplate> video = readVideoTemplateFile(file))
            videos.push_back(std::move(*video));
        else
            skipped.push_back(file.filename().string());
    }

    // Listed after the import, so the templates just brought in count as known, together with the
    // built-in ones and those stored earlier.
    std::set<std::string> knownTemplates = UserTemplateStore::builtInTemplateIDs();
    for (const Template& templ : templates.listTemplates()) knownTemplates.insert(templ.id);
    std::vector<std::string> videoLines, warnings;
    for (VideoTemplate& video : videos) {
        std::vector<std::string> missing;
        for (std::size_t i = 0; i < video.scenes.size(); ++i) {
            VideoScene& scene = video.scenes[i];
            // The id is mapped before it is checked. If template "a1" was stored as "b7", a scene
            // showing "a1" now shows "b7" and passes the next test; an id outside the import stays
            // as it is.
            if (auto mapped = newIds.find(scene.templateId); mapped != newIds.end()) scene.templateId = mapped->second;
            // A scene whose template is unknown does not stop the import. It is noted, counted
            // from 1, for a warning in the reply.
            if (!knownTemplates.count(scene.templateId))
                missing.push_back("Scene " + std::to_string(i + 1) + " (" + scene.templateId + ")");
        }
        if (folder) video.folder = folder;
        // A new id is issued when this one is taken or could not serve as a single file name. The
        // loop repeats until the id is free.
        if (takenVideoIds.count(video.id) || !isSinglePathComponent(video.id)) {
            do video.id = VideoTemplateStore::makeTemplateID();
            while (takenVideoIds.count(video.id));
        }
        const VideoTemplate saved = videoStore.saveTemplate(std::move(video));
        // Two files carrying the id "v1" both come in: the first may keep it, and the second finds
        // it taken and gets a new one. The stored id is used, as that is what the store returned.
        takenVideoIds.insert(saved.id);
        videoLines.push_back(saved.id + " — " + saved.name);
        if (!missing.empty())
            warnings.push_back("WARNING: video template " + saved.id + ": " + joined(missing, ", ") +
                               " show templates that exist nowhere; those scenes will not render.");
    }

    // Lists the new ids, since those are what later calls must use, and then the warnings and
    // unreadable files, so a partial import can be seen as such.
    std::string reply = "Imported " + std::to_string(imported.size()) + " template(s):";
    for (const UserTemplateStore::ImportRecord& record : imported) reply += "\n" + record.id + " — " + record.name;
    if (!videoLines.empty()) reply += "\nVideo templates:\n" + joined(videoLines, "\n");
    for (const std::string& warning : warnings) reply += "\n" + warning;
    if (!skipped.empty()) reply += "\nSkipped video template files: " + joined(skipped, ", ");
    return textContent(reply);
}

// Accepts an exact id only, and a name finds nothing. Built-in ids are refused first, then the
// user's listing must contain the id before the store is asked to delete.
static ContentList handleDeleteTemplate(ToolContext&, const Json& arguments) {
    const std::string id = ToolArguments(arguments).requiredText("template_id");
    for (const Template& templ : TemplateLibrary::all())
        if (templ.id == id) throw McpToolError(id + " is a core template and can't be deleted.");

    const UserTemplateStore& store = UserTemplateStore::shared();
    // Keeps the entry itself, because the reply needs its name and folder after the store has
    // removed it.
    std::optional<Template> found;
    for (Template& templ : store.listTemplates()) {
        if (templ.id == id) {
            found = std::move(templ);
            break;
        }
    }
    // An unknown id ends here, before the store is asked to delete anything.
    if (!found) throw McpToolError("no user template with id " + id + " — use list_templates to find the exact id.");
    // The store removes the entries its listing read under this id, so the
    // argument never becomes a path of its own.
    store.deleteTemplate(id);

    std::string reply = "Deleted template '" + found->name + "' (" + id + ").";
    if (found->folder) reply += " It was filed under folder '" + *found->folder + "'.";
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> templateStoreToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleSaveAsTemplate,
        "save_as_template",
        "Save the document's layer structure as a reusable user template (appears in the app's gallery too). Core "
        "built-in templates are immutable — this always saves a NEW user template unless template_id names one of "
        "YOUR user templates to update. Saving under a name that already matches one of YOUR templates is refused by "
        "default (naming the existing id) rather than creating a duplicate — pass overwrite: true to replace it "
        "deliberately, or template_id to target a specific one explicitly. Optionally mark layers as fillable slots "
        "by layer name so the template works with fill_template and render_template_batch.",
        {
            {"document", f.document},
            {"name", stringProp()},
            {"template_id", stringProp("existing USER template id to update in place (built-ins can't be overridden)")},
            {"overwrite", booleanProp("when name matches an existing USER template, replace it instead of refusing. "
                                      "Must resolve to exactly one template — if the name is ambiguous, this refuses "
                                      "too and lists the candidate ids (pass template_id to disambiguate).")},
            {"category", stringEnum({"socialMedia", "marketing", "presentation", "blank"})},
            {"folder", stringProp("gallery folder to file this template under (e.g. a brand name) — shown as its own "
                                  "tab in the app and in list_templates")},
            {"family", stringProp(R"~(carousel family id linking slide templates (render_carousel expands family: "X" into cover/content/cta slides))~")},
            {"family_role", stringEnum({"cover", "content", "cta"}, "this template's slot in the family")},
            {"family_order", integerProp("explicit position within the family")},
            {"text_slot_names", arrayOfStrings("layer names to mark as replaceable text slots")},
            {"image_slot_names", arrayOfStrings("layer names to mark as photo slots")},
            {"value_slot_names", arrayOfStrings("SHAPE layer names to mark as data bars: design them at 100% length; "
                                                "fill_template's `values` then scales each to a 0–1 fraction "
                                                "(horizontal bars from the left, vertical from the bottom)")},
        },
        {"document", "name"}));
    // The schema calls family_order an integer, but familyOrderArgument also takes fractions and
    // cuts them, so 2.9 is stored as 2.
    tools.back().fractionsTaken = {"family_order"};

    // Only template_id is accepted, to match handleDeleteTemplate, which compares ids and does not
    // look at names.
    tools.push_back(toolDefinition(handleDeleteTemplate,
        "delete_template",
        "Permanently delete ONE user template by its exact id (use list_templates or inspect_template to find it — a "
        "name is not accepted here because a name can match several templates, and a delete must never guess). "
        "Built-in templates can't be deleted. Irreversible.",
        {{"template_id", stringProp("exact user template id, not a name")}}, {"template_id"}));

    // Only output_dir is required. Leaving out both filters selects everything, both in the
    // template export and in the choice of video templates.
    tools.push_back(toolDefinition(handleExportTemplates,
        "export_templates",
        "Export user templates to a portable directory (one sidecar bundle per template, image assets included) for "
        "backup or moving to another machine — re-importable with import_templates. Omit filters to export all user "
        "templates.",
        {
            {"output_dir", stringProp("absolute path of the directory to create/fill")},
            {"template_ids", arrayOfStrings("only these user template ids")},
            {"folder", stringProp("only templates filed in this gallery folder")},
        },
        {"output_dir"}));

    // The folder argument described here also applies to the video templates that come in with the
    // import.
    tools.push_back(toolDefinition(handleImportTemplates,
        "import_templates",
        "Import templates from a directory made by export_templates (or a copy of another machine's Templates dir). "
        "Ids that collide with existing or built-in templates are re-issued — imports never overwrite existing work.",
        {
            {"source_dir", stringProp("absolute path of the exported directory")},
            {"folder", stringProp("file every imported template under this gallery folder (overrides what the export "
                                  "carried)")},
        },
        {"source_dir"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
