#include "templates/UserTemplateStore.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/FileLock.hpp"
#include "base/PathComponent.hpp"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <system_error>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemplateFile = "template.json";
constexpr const char* kAssetsFolder = "assets";

// A folder swap that was cut short leaves ".<name>.tmp-<12 hex digits>"
// beside the bundles; it holds a half-written or an old copy, never a
// template of its own.
bool isStagingLeftover(const std::string& name) {
    if (name.size() < 2 || name.front() != '.') return false;
    const auto mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) return false;
    const std::string_view suffix = std::string_view(name).substr(mark + 5);
    return suffix.size() == 12 && std::all_of(suffix.begin(), suffix.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The entries of one folder level, hidden ones included, staging leftovers
// left out. Nothing when the folder cannot be listed.
std::optional<std::vector<fs::path>> folderEntries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (isStagingLeftover(it->path().filename().string())) continue;
        entries.push_back(it->path());
    }
    return entries;
}

// The extension test is exact: "x.PNG" or "x.Json" are not what the
// application writes, so they are not read either.
bool hasExtension(const fs::path& path, std::string_view extension) {
    return path.extension().string() == extension;
}

bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

std::optional<Template> decodeTemplateFile(const fs::path& file) {
    try {
        return Template::decode(RecordReader(Json::parse(readBoundedFile(file, FileSizeCap::manifest))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

UserTemplateStore::Images readPngFolder(const fs::path& folder) {
    UserTemplateStore::Images images;
    const auto entries = folderEntries(folder);
    if (!entries) return images;
    for (const fs::path& entry : *entries) {
        if (!hasExtension(entry, ".png")) continue;
        try {
            images[entry.stem().string()] = readBoundedFile(entry, FileSizeCap::asset);
        } catch (const std::exception&) {
            // An unreadable image is left out, like a missing one.
        }
    }
    return images;
}

void renewLayerIds(std::vector<Layer>& layers) {
    for (Layer& layer : layers) {
        layer.id = makeUuid();
        if (auto* children = std::get_if<LayerList>(&layer.content)) renewLayerIds(*children);
    }
}

[[noreturn]] void throwNoSuchFile(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::make_error_code(std::errc::no_such_file_or_directory));
}

} // namespace

UserTemplateStore::UserTemplateStore(std::optional<fs::path> directory)
    : UserTemplateStore(std::move(directory), builtInTemplateIDs()) {}

UserTemplateStore::UserTemplateStore(std::optional<fs::path> directory, std::set<std::string> builtInIds,
                                     FileWriter writer)
    : directory_(directory ? std::move(*directory) : corvaneLibraryFolder() / "Templates"),
      builtInIds_(std::move(builtInIds)),
      writer_(std::move(writer)) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

const UserTemplateStore& UserTemplateStore::shared() {
    static const UserTemplateStore store;
    return store;
}

const std::set<std::string>& UserTemplateStore::builtInTemplateIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        for (const Template& t : TemplateLibrary::all()) out.insert(t.id);
        return out;
    }();
    return ids;
}

std::string UserTemplateStore::makeTemplateID() { return "user_" + makeUuid().substr(0, 8); }

void UserTemplateStore::writeFile(const fs::path& path, std::string_view bytes) const {
    if (writer_)
        writer_(path, bytes);
    else
        writeFileAtomically(path, bytes);
}

std::optional<Template> UserTemplateStore::loadTemplateFile(const fs::path& entry) const {
    if (hasExtension(entry, ".json")) return decodeTemplateFile(entry);
    // A link to a folder is not a bundle: the store never writes one, and
    // deleting it must not reach what it points at.
    if (!isRealDirectory(entry)) return std::nullopt;
    return decodeTemplateFile(entry / kTemplateFile);
}

std::vector<UserTemplateStore::Entry> UserTemplateStore::listTemplateEntries() const {
    std::vector<Entry> found;
    if (auto entries = folderEntries(directory_)) {
        for (fs::path& path : *entries) {
            auto templ = loadTemplateFile(path);
            if (templ && !builtInIds_.count(templ->id)) found.push_back({std::move(*templ), std::move(path)});
        }
    }
    // Code-point order of the NFC form is the byte order of its UTF-8.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) keys.emplace_back(canonicalForm(found[i].templ.name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(found.size());
    for (const auto& key : keys) sorted.push_back(std::move(found[key.second]));
    return sorted;
}

std::vector<Template> UserTemplateStore::listTemplates() const {
    std::vector<Template> templates;
    for (Entry& entry : listTemplateEntries()) templates.push_back(std::move(entry.templ));
    return templates;
}

UserTemplateStore::Images UserTemplateStore::loadAssets(const std::string& id) const {
    if (!isSinglePathComponent(id)) return {};
    return readPngFolder(directory_ / id / kAssetsFolder);
}

fs::path UserTemplateStore::saveTemplate(Template templ, const Images& images) const {
    if (templ.id.empty() || builtInIds_.count(templ.id) || !isSinglePathComponent(templ.id))
        templ.id = makeTemplateID();

    // An asset id names a file in "assets": one that is not a plain file name
    // is dropped like a reference without an image.
    if (templ.assets) {
        std::vector<AssetReference> kept;
        for (const AssetReference& asset : *templ.assets)
            if (images.count(asset.id) && isSinglePathComponent(asset.id)) kept.push_back(asset);
        templ.assets = kept.empty() ? std::nullopt : std::optional(std::move(kept));
    }
    // Encoding fails before anything on disk changes.
    const std::string json = storedJsonText(templ.encode());

    // Held until the flat file is removed, so two servers on one library do
    // not interleave their swaps.
    fs::create_directories(directory_);
    const FileLock lock(FileLock::lockFileForStore(directory_), "The template library");
    const fs::path bundle = directory_ / templ.id;
    // A file that is not ours under that name is not a bundle to replace.
    std::error_code ec;
    const auto existingType = fs::symlink_status(bundle, ec).type();
    if (existingType != fs::file_type::not_found && existingType != fs::file_type::directory &&
        existingType != fs::file_type::symlink)
        throw fs::filesystem_error("cannot create the template bundle", bundle,
                                   std::make_error_code(std::errc::file_exists));
    replaceDirectoryAtomically(bundle, [&](const fs::path& staging) {
        // Files the application keeps in the bundle travel with it.
        const auto existing = isRealDirectory(bundle) ? folderEntries(bundle) : std::nullopt;
        if (existing) {
            for (const fs::path& entry : *existing) {
                const std::string name = entry.filename().string();
                if (name == kTemplateFile || name == kAssetsFolder) continue;
                fs::copy(entry, staging / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            }
        }
        fs::create_directory(staging / kAssetsFolder);
        writeFile(staging / kTemplateFile, json);
        if (templ.assets) {
            std::set<std::string> written;
            for (const AssetReference& asset : *templ.assets) {
                if (!written.insert(asset.id).second) continue;
                writeFile(staging / kAssetsFolder / (asset.id + ".png"), images.at(asset.id));
            }
        }
    });
    std::error_code ignored;
    fs::remove(directory_ / (templ.id + ".json"), ignored);
    return bundle;
}

void UserTemplateStore::deleteTemplate(const std::string& id) const {
    std::error_code missing;
    std::optional<FileLock> lock;
    if (fs::is_directory(directory_, missing))
        lock.emplace(FileLock::lockFileForStore(directory_), "The template library");
    std::vector<fs::path> folders, files;
    // Only the entries the listing read are removed, never a path made from
    // the id, so a stored id such as "../x" removes its own file and nothing else.
    for (Entry& entry : listTemplateEntries()) {
        if (entry.templ.id != id) continue;
        (isRealDirectory(entry.path) ? folders : files).push_back(std::move(entry.path));
    }
    if (folders.empty() && files.empty()) throwNoSuchFile("no template to delete", directory_ / id);
    for (const fs::path& folder : folders) fs::remove_all(folder);
    for (const fs::path& file : files) fs::remove(file);
}

std::vector<std::string> UserTemplateStore::exportTemplates(const std::optional<std::vector<std::string>>& ids,
                                                            const std::optional<std::string>& folder,
                                                            const fs::path& destination) const {
    std::vector<Template> templates = listTemplates();
    if (ids) {
        const std::set<std::string> wanted(ids->begin(), ids->end());
        std::erase_if(templates, [&](const Template& t) { return !wanted.count(t.id); });
    }
    if (folder) std::erase_if(templates, [&](const Template& t) { return t.folder != folder; });

    fs::create_directories(destination);
    std::vector<std::string> exported;
    for (const Template& templ : templates) {
        if (!isSinglePathComponent(templ.id)) continue;
        const fs::path bundle = destination / templ.id;
        fs::create_directories(bundle / kAssetsFolder);
        writeFile(bundle / kTemplateFile, storedJsonText(templ.encode()));
        for (const auto& [assetId, bytes] : loadAssets(templ.id))
            writeFile(bundle / kAssetsFolder / (assetId + ".png"), bytes);
        exported.push_back(templ.id);
    }
    return exported;
}

std::vector<UserTemplateStore::ImportRecord>
UserTemplateStore::importTemplates(const fs::path& source, const std::optional<std::string>& folderOverride) const {
    // An id is taken by a stored template and by the name of any entry of
    // the store, since a save writes "<id>" and removes "<id>.json": a
    // bundle folder holding another id must not be replaced.
    std::set<std::string> taken;
    for (const Template& t : listTemplates()) taken.insert(t.id);
    if (const auto stored = folderEntries(directory_))
        for (const fs::path& entry : *stored)
            taken.insert(hasExtension(entry, ".json") ? entry.stem().string() : entry.filename().string());

    const auto entries = folderEntries(source);
    if (!entries) throwNoSuchFile("cannot list the import folder", source);

    // Everything is read before the first save, so importing the store's own
    // folder (or a link to it) brings each template in once and never reads
    // back a copy this import made.
    struct Incoming {
        Template templ;
        Images images;
    };
    std::vector<Incoming> incoming;
    for (const fs::path& entry : *entries) {
        std::optional<Template> templ;
        Images images;
        if (hasExtension(entry, ".json")) {
            templ = decodeTemplateFile(entry);
        } else if (isRealDirectory(entry)) {
            templ = decodeTemplateFile(entry / kTemplateFile);
            if (templ) images = readPngFolder(entry / kAssetsFolder);
        }
        if (templ) incoming.push_back({std::move(*templ), std::move(images)});
    }

    std::vector<ImportRecord> records;
    for (Incoming& item : incoming) {
        Template& templ = item.templ;
        if (folderOverride) templ.folder = folderOverride;
        const std::string originalId = templ.id;
        // Ids stored earlier in this import count as taken, so two entries
        // of one folder with the same id are both kept.
        if (taken.count(templ.id) || builtInIds_.count(templ.id) || !isSinglePathComponent(templ.id)) {
            do templ.id = makeTemplateID();
            while (taken.count(templ.id));
        }
        saveTemplate(templ, item.images);
        taken.insert(templ.id);
        records.push_back({templ.name, templ.id, originalId});
    }
    return records;
}

ProjectBundleIO::Contents UserTemplateStore::makeDocument(const Template& templ) const {
    ProjectBundleIO::Contents contents;
    Project& project = contents.project;
    project.version = "1.0";
    project.canvas = templ.canvas;
    project.layers = templ.layers;
    renewLayerIds(project.layers);
    project.assets = templ.assets.value_or(std::vector<AssetReference>{});
    // A built-in template embeds no images, whatever folder shares its id.
    if (!builtInIds_.count(templ.id)) contents.assetPayloads = loadAssets(templ.id);
    return contents;
}

} // namespace corvane
