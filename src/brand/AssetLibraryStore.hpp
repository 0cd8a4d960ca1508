#pragma once
// The asset library folder, shared with the design application: index.json
// lists the items in the order they were added, beside one file per item
// named "<id>.<fileExtension>". Every operation reads the index afresh.
#include "brand/LibraryAsset.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class AssetLibraryStore {
public:
    class StoreError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The given folder, or <Corvane library>/AssetLibrary; created with its
    // parents, a failure left for later calls.
    explicit AssetLibraryStore(std::optional<std::filesystem::path> directory = std::nullopt);

    static const AssetLibraryStore& shared();

    const std::filesystem::path& directory() const { return directory_; }

    // Records whose lower-cased name or any lower-cased tag contains the
    // lower-cased query, in index order; all of them for an empty or absent
    // query. A missing or damaged index reads as empty.
    std::vector<LibraryAsset> search(const std::optional<std::string>& query = std::nullopt) const;

    // Appends the record and rewrites the index atomically. A missing index
    // starts empty; one that cannot be read or decoded is left as it is and
    // StoreError is thrown. Write failures throw the file system's error.
    void add(const LibraryAsset& record) const;

    // Throws StoreError when the index exists but cannot be read or decoded,
    // so a caller can refuse before writing an item file.
    void checkIndexWritable() const;

    // The file of the first record with exactly this id: "<id>.<extension or
    // png>". Nothing for an unknown id, or for a record whose id is not one
    // plain path component or whose extension is not ASCII letters and digits.
    std::optional<std::filesystem::path> fileURL(std::string_view id) const;

    // The first record of kind exactly "audio" whose id equals the query, or
    // whose name equals it ignoring case, with its file.
    std::optional<std::pair<LibraryAsset, std::filesystem::path>> findAudio(std::string_view query) const;

    // "asset_" + the first eight upper-case hex digits of a fresh UUID.
    static std::string makeAssetID();

private:
    std::optional<std::vector<LibraryAsset>> readIndex(bool& present) const;
    std::vector<LibraryAsset> readIndexOrEmpty() const;
    std::optional<std::filesystem::path> fileOf(const LibraryAsset& record) const;

    std::filesystem::path directory_;
};

} // namespace corvane
