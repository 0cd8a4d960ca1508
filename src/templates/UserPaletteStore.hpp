#pragma once
// The palettes the user saves: one JSON file per palette, named after its id,
// in a folder shared with the design application. Files are read afresh on
// every call; nothing is cached.
#include "templates/TemplatePalette.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class UserPaletteStore {
public:
    class StoreError : public std::runtime_error {
    public:
        explicit StoreError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
        std::string message;
    };

    // Creates the folder (and its parents); a failure is ignored: reads then
    // find nothing and writes fail with the file system's error.
    explicit UserPaletteStore(std::filesystem::path directory);

    // The store over <Corvane library>/Palettes, made on first use.
    static const UserPaletteStore& shared();

    const std::filesystem::path& directory() const { return directory_; }

    // Every "<name>.json" file (lower-case extension) that reads as a palette
    // and does not carry a built-in id, sorted stably by name in code-point
    // order of the NFC form. An unreadable folder gives an empty list.
    std::vector<TemplatePalette> listPalettes() const;

    // Writes the palette as "<id>.json", replacing a palette of that id, and
    // returns it as written. An empty id, a built-in id or one that is not a
    // single file name becomes makePaletteID(name); an empty family becomes
    // "My palettes". Throws StoreError "Palette needs a paint color or
    // gradient" when it has neither paint; file errors pass on unchanged.
    TemplatePalette savePalette(TemplatePalette palette) const;

    // Removes "<id>.json". Throws StoreError "Built-in palettes can't be
    // deleted" for a built-in id and std::filesystem::filesystem_error when
    // there is no such file (an id that is not a single file name names none).
    void deletePalette(const std::string& id) const;

    static const std::set<std::string>& builtInPaletteIDs();

    // "user_" + a slug of the name + "_" + six lower-case hex digits of a fresh UUID.
    static std::string makePaletteID(std::string_view name);

    // The first of the built-in palettes, then the shared store's palettes,
    // whose id equals the lower-cased query or whose lower-cased name does.
    static std::optional<TemplatePalette> findPalette(std::string_view query);
    static std::optional<TemplatePalette> findPalette(std::string_view query, const UserPaletteStore& store);

private:
    std::filesystem::path directory_;
};

} // namespace corvane
