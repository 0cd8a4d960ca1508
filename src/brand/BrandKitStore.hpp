#pragma once
// The brand kit library: one folder per kit under <Corvane library>/BrandKits,
// shared with the design application. Every call reads the folder afresh.
#include "brand/BrandKit.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class BrandKitStore {
public:
    // A kit id that would name a folder outside the store.
    class UnsafeIdError : public std::runtime_error {
    public:
        UnsafeIdError();
    };

    // Creates the folder with its parents; a failure is left for later calls
    // (reads find no kits, saves report the file system's error).
    explicit BrandKitStore(std::filesystem::path directory);

    // The store over <Corvane library>/BrandKits, made on first use.
    static const BrandKitStore& shared();

    const std::filesystem::path& directory() const { return directory_; }

    // Every sub-folder's readable "kit.json" (hidden folders too), sorted by
    // name in code-point order. Records whose id is not a plain name are left
    // out: their logo path would be built from it.
    std::vector<BrandKit> list() const;

    // The first kit of `list` whose id or name equals the query, ignoring case.
    std::optional<BrandKit> find(std::string_view query) const;

    // Writes "<id>/kit.json" and, when logo bytes are given, "<id>/logo.png";
    // without them an earlier logo stays. An empty id becomes a fresh one.
    // Throws UnsafeIdError before touching the disk, and the file system's
    // error when a folder or file cannot be written.
    BrandKit save(BrandKit kit, const std::optional<std::string>& logoPng = std::nullopt) const;

    // The bytes of the kit's "logo.png" when it is a readable regular file.
    std::optional<std::string> readLogo(const std::string& kitId) const;

    // "brand_" + the first eight upper-case hex digits of a fresh UUID.
    static std::string makeKitID();

private:
    std::filesystem::path directory_;
};

} // namespace corvane
