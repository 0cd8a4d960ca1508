/*
 * Turns video templates and their scenes into JSON and back, and keeps each template in a file of
 * its own. Decoding sets aside the members it has no field for; encoding starts from those and
 * lays the known fields over them. The store holds just its folder path, so each listing reads the
 * disk again. Saving and deleting take the folder's lock, while listing takes none and relies on
 * files being replaced whole.
 */
#include "video/VideoTemplate.hpp"

#include "base/AtomicFile.hpp"
#include "base/Enum.hpp"
#include "base/FileLock.hpp"
#include "base/McpToolError.hpp"
#include "base/PathComponent.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <initializer_list>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The members of `object` other than the record's own keys.
Json otherKeys(const Json& object, std::initializer_list<std::string_view> known) {
    // Starts as an empty object, not null, so a record without extra members compares equal to one
    // built in code, whose unknownKeys is also {}.
    Json out = Json::object();
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end()) out[key] = value;
    return out;
}

// Null stands for an absent key, and encode() leaves a null member out again.
Json optionalMember(const RecordReader& reader, std::string_view key) {
    if (!reader.has(key)) return nullptr;
    return reader.at(key).json();
}

void putNumber(Json& out, const char* key, const std::optional<double>& value) {
    // An unset value writes no key at all, rather than a null.
    if (value) out[key] = jsonDouble(*value);
}

void putText(Json& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

} // namespace

Json VideoScene::encode() const {
    // The leftover members go in first, so a known field wins if both carry the same name. An
    // unknownKeys that was set to something other than an object is dropped, because assigning by
    // key to an array or a string would throw.
    Json out = unknownKeys.is_object() ? unknownKeys : Json::object();
    out["templateId"] = templateId;
    putNumber(out, "hold", hold);
    putText(out, "effect", effect);
    putNumber(out, "stagger", stagger);
    putNumber(out, "animationDuration", animationDuration);
    if (!animations.is_null()) out["animations"] = animations;
    // A false outro is a value of its own and is written; null alone means no key.
    if (!outro.is_null()) out["outro"] = outro;
    putNumber(out, "outroDuration", outroDuration);
    return out;
}

VideoScene VideoScene::decode(const RecordReader& reader) {
    reader.expectObject();
    VideoScene scene;
    scene.templateId = reader.string("templateId");
    scene.hold = reader.optNumber("hold");
    scene.effect = reader.optString("effect");
    scene.stagger = reader.optNumber("stagger");
    scene.animationDuration = reader.optNumber("animationDuration");
    scene.animations = optionalMember(reader, "animations");
    scene.outro = optionalMember(reader, "outro");
    scene.outroDuration = reader.optNumber("outroDuration");
    // This list must name each key encode() writes. If "hold" were missing here, its value would
    // also land in unknownKeys, and clearing the field later would still write the old number
    // back.
    scene.unknownKeys = otherKeys(reader.json(), {"templateId", "hold", "effect", "stagger", "animationDuration",
                                                  "animations", "outro", "outroDuration"});
    return scene;
}

Json VideoTemplate::encode() const {
    Json out = unknownKeys.is_object() ? unknownKeys : Json::object();
    out["id"] = id;
    out["name"] = name;
    out["preset"] = std::string(enumName(preset));
    // Made an array explicitly, so a template without scenes stores [] and not null.
    Json list = Json::array();
    for (const VideoScene& scene : scenes) list.push_back(scene.encode());
    out["scenes"] = std::move(list);
    if (transition) out["transition"] = std::string(enumName(*transition));
    putNumber(out, "transitionDuration", transitionDuration);
    putNumber(out, "bpm", bpm);
    putNumber(out, "beatOffset", beatOffset);
    putText(out, "quantize", quantize);
    putText(out, "musicPath", musicPath);
    putText(out, "folder", folder);
    putText(out, "createdAt", createdAt);
    putText(out, "updatedAt", updatedAt);
    return out;
}

VideoTemplate VideoTemplate::decode(const RecordReader& reader) {
    reader.expectObject();
    VideoTemplate templ;
    templ.id = reader.string("id");
    templ.name = reader.string("name");
    templ.preset = reader.enumeration<SocialVideoPreset>("preset", [](const std::string& n) {
        return enumFromName<SocialVideoPreset>(n);
    });
    templ.scenes = reader.list<VideoScene>("scenes", [](const RecordReader& r) { return VideoScene::decode(r); });
    templ.transition = reader.optEnumeration<SceneTransition>("transition", [](const std::string& n) {
        return enumFromName<SceneTransition>(n);
    });
    templ.transitionDuration = reader.optNumber("transitionDuration");
    templ.bpm = reader.optNumber("bpm");
    templ.beatOffset = reader.optNumber("beatOffset");
    templ.quantize = reader.optString("quantize");
    templ.musicPath = reader.optString("musicPath");
    templ.folder = reader.optString("folder");
    templ.createdAt = reader.optString("createdAt");
    templ.updatedAt = reader.optString("updatedAt");
    // A new field has to be added in three places together: encode(), the reads above and this
    // list.
    templ.unknownKeys = otherKeys(reader.json(), {"id", "name", "preset", "scenes", "transition", "transitionDuration",
                                                  "bpm", "beatOffset", "quantize", "musicPath", "folder", "createdAt",
                                                  "updatedAt"});
    return templ;
}

VideoTemplateStore::VideoTemplateStore(fs::path directory) : directory_(std::move(directory)) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

const VideoTemplateStore& VideoTemplateStore::shared() {
    // Built once, even when several threads call first at the same time. The folder is looked up
    // on that first call, so a later change of the library folder does not move this store.
    static const VideoTemplateStore store(corvaneLibraryFolder() / "VideoTemplates");
    return store;
}

std::string VideoTemplateStore::makeTemplateID() { return "vt_" + makeUuid().substr(0, 8); }

std::vector<VideoTemplateStore::Entry> VideoTemplateStore::listEntries() const {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(directory_, ec);
    if (ec) return entries;
    // Advancing with an error code avoids a throw: a read error midway ends the loop and keeps the
    // entries gathered so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // The comparison is case-sensitive, so "A.JSON" is passed over. So is the store's ".lock"
        // file, whose name counts as having no extension.
        if (path.extension() != ".json") continue;
        try {
            // The path is kept as found, because a file's name need not match the id inside it;
            // deleteEntry() relies on this.
            entries.push_back({VideoTemplate::decode(RecordReader(Json::parse(readFileBytes(path)))), path});
        } catch (const std::exception&) {
            // A file that does not read or decode is left out of the list.
        }
    }
    // Listing order is the folder's, which differs between machines: ties
    // of name keep the order of the file names.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    // Has to be the stable sort, run second. With a.json and b.json both named "Intro" and c.json
    // named "Alpha", the result is c, a, b; a plain sort could swap the two equal names.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.templ.name < b.templ.name; });
    return entries;
}

std::vector<VideoTemplate> VideoTemplateStore::listTemplates() const {
    std::vector<VideoTemplate> out;
    // The returned vector lives until the loop ends, so its templates can be moved out instead of
    // copied.
    for (Entry& entry : listEntries()) out.push_back(std::move(entry.templ));
    return out;
}

VideoTemplate VideoTemplateStore::saveTemplate(VideoTemplate templ) const {
    if (templ.id.empty()) templ.id = makeTemplateID();
    // The id becomes the file name: one that names another place is refused.
    if (!isSinglePathComponent(templ.id))
        throw McpToolError("Video template id \"" + templ.id + "\" cannot be a file name (no \"/\", \".\" or \"..\").");
    // Encoded before the lock is taken: a failure here leaves the old file untouched, and other
    // writers wait just for the write. The createdAt and updatedAt values are stored as the caller
    // set them.
    const std::string text = storedJsonText(templ.encode());
    const FileLock lock(FileLock::lockFileForStore(directory_), "The video template library");
    writeFileAtomically(directory_ / (templ.id + ".json"), text);
    return templ;
}

void VideoTemplateStore::deleteEntry(const Entry& entry) const {
    const FileLock lock(FileLock::lockFileForStore(directory_), "The video template library");
    // Removing a file that is already gone returns false without throwing, so that case is turned
    // into an error here.
    if (!fs::remove(entry.path))
        throw fs::filesystem_error("cannot delete video template", entry.path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
}

} // namespace corvane
