/*
 * Keeps asset records in one JSON index and turns ids or names from it into file paths. Reading
 * goes through readIndex, which tells a missing index, an empty list, from one that is there but
 * fails to load, a nullopt. Lookups treat both as empty through readIndexOrEmpty, while add and
 * checkIndexWritable throw on the second, so add does not replace an index it could not load.
 * Paths for items come from fileOf, which checks id and extension first. The folder path is the
 * object's one field, so each call sees what other processes wrote.
 */
#include "brand/AssetLibraryStore.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/FileLock.hpp"
#include "base/PathComponent.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// An index of a few hundred thousand items is still far below this.
constexpr std::uintmax_t kMaxIndexBytes = 256u << 20;

// The ranges are spelled out so the result does not depend on the locale. A dot, a slash or a
// non-ASCII byte fails: "png" passes, "tar.gz" and an empty extension do not.
bool isPlainExtension(std::string_view extension) {
    return !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

AssetLibraryStore::StoreError unreadableIndex(const fs::path& directory) {
    return AssetLibraryStore::StoreError("The asset library index " + (directory / "index.json").string() +
                                         " can't be read \u2014 fix or move it before saving assets");
}

} // namespace

AssetLibraryStore::AssetLibraryStore(std::optional<fs::path> directory)
    : directory_(directory ? std::move(*directory) : corvaneLibraryFolder() / "AssetLibrary") {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

const AssetLibraryStore& AssetLibraryStore::shared() {
    static const AssetLibraryStore store;
    return store;
}

std::string AssetLibraryStore::makeAssetID() { return "asset_" + makeUuid().substr(0, 8); }

// A nullopt comes back only with `present` set to true; a missing index gives an empty list
// instead, which add can extend.
std::optional<std::vector<LibraryAsset>> AssetLibraryStore::readIndex(bool& present) const {
    const fs::path path = directory_ / "index.json";
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link named index.json counts as
    // present and is not taken for a missing index.
    const fs::file_type type = fs::symlink_status(path, ec).type();
    present = type != fs::file_type::not_found && type != fs::file_type::none;
    if (!present) return std::vector<LibraryAsset>{};
    try {
        const Json json = Json::parse(readBoundedFile(path, kMaxIndexBytes));
        RecordReader reader(json);
        std::vector<LibraryAsset> records;
        // An exception from one element discards the whole list. Returning the part read so far
        // would let add write the index back without the rest.
        for (const auto& element : reader.asArray()) records.push_back(LibraryAsset::decode(element));
        return records;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<LibraryAsset> AssetLibraryStore::readIndexOrEmpty() const {
    bool present = false;
    return readIndex(present).value_or(std::vector<LibraryAsset>{});
}

std::vector<LibraryAsset> AssetLibraryStore::search(const std::optional<std::string>& query) const {
    std::vector<LibraryAsset> records = readIndexOrEmpty();
    if (!query || query->empty()) return records;
    const std::string q = lowercased(*query);
    std::vector<LibraryAsset> matches;
    for (auto& record : records) {
        bool match = lowercased(record.name).find(q) != std::string::npos;
        for (const auto& tag : record.tags) match = match || lowercased(tag).find(q) != std::string::npos;
        // Moving is fine because `records` is a local copy and each element is visited once.
        if (match) matches.push_back(std::move(record));
    }
    return matches;
}

// Takes no lock, so the answer holds only for the moment of the call; add reads the index again
// under its own lock.
void AssetLibraryStore::checkIndexWritable() const {
    bool present = false;
    if (!readIndex(present))
        throw unreadableIndex(directory_);
}

void AssetLibraryStore::add(const LibraryAsset& record) const {
    // Held from the read to the write, so two servers sharing the library
    // never drop each other's items.
    const FileLock lock(FileLock::lockFileForStore(directory_), "The asset library");
    bool present = false;
    std::optional<std::vector<LibraryAsset>> records = readIndex(present);
    if (!records)
        throw unreadableIndex(directory_);
    // Ids are not compared here, so two records may share one; fileURL then answers with the
    // earlier.
    records->push_back(record);
    Json array = Json::array();
    for (const auto& r : *records) array.push_back(r.encode());
    writeFileAtomically(directory_ / "index.json", storedJsonText(array));
}

// Builds the path without looking at the disk, so a result does not mean the file exists. The id
// "asset_1A2B3C4D" with no extension gives "asset_1A2B3C4D.png".
std::optional<fs::path> AssetLibraryStore::fileOf(const LibraryAsset& record) const {
    // Ids and extensions come from a file others write too: only a plain
    // name may become a path inside the library.
    const std::string extension = record.fileExtension.value_or("png");
    if (!isSinglePathComponent(record.id) || !isPlainExtension(extension)) return std::nullopt;
    return directory_ / (record.id + "." + extension);
}

std::optional<fs::path> AssetLibraryStore::fileURL(std::string_view id) const {
    for (const auto& record : readIndexOrEmpty())
        if (record.id == id) return fileOf(record);
    return std::nullopt;
}

std::optional<std::pair<LibraryAsset, fs::path>> AssetLibraryStore::findAudio(std::string_view query) const {
    const std::string q = lowercased(query);
    for (auto& record : readIndexOrEmpty()) {
        if (record.kind != "audio") continue;
        if (record.id == query || lowercased(record.name) == q) {
            auto file = fileOf(record);
            // The first match decides: if its id or extension is refused, the search ends here and
            // later records are not tried.
            if (!file) return std::nullopt;
            return std::make_pair(std::move(record), std::move(*file));
        }
    }
    return std::nullopt;
}

} // namespace corvane
