/*
 * Keeps palettes as JSON files in one folder and finds one by id or name. Built-in ids are
 * reserved: the listing hides files that carry one, a save swaps it for a generated id and a
 * delete refuses it. Saves and deletes take the same lock, while the listing reads without it.
 * Lookup tries the built-in palettes first, then the listing, whose order decides between saved
 * palettes of one name.
 */
#include "templates/UserPaletteStore.hpp"

#include "base/AtomicFile.hpp"
#include "base/FileLock.hpp"
#include "base/PathComponent.hpp"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Tests the general category as one bit against the letter and number groups, so letters and
// digits of other scripts count as well as ASCII ones.
bool isLetterOrNumber(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return (U_GC_L_MASK | U_GC_N_MASK) & U_MASK(type);
}

} // namespace

UserPaletteStore::UserPaletteStore(fs::path directory) : directory_(std::move(directory)) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

const UserPaletteStore& UserPaletteStore::shared() {
    static const UserPaletteStore store(corvaneLibraryFolder() / "Palettes");
    return store;
}

const std::set<std::string>& UserPaletteStore::builtInPaletteIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        for (const auto& p : builtInPalettes()) out.insert(p.id);
        return out;
    }();
    return ids;
}

std::vector<TemplatePalette> UserPaletteStore::listPalettes() const {
    std::vector<TemplatePalette> palettes;
    std::error_code ec;
    fs::directory_iterator it(directory_, ec);
    if (ec) return palettes;
    // An error partway ends the scan, and the palettes read so far are still returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        try {
            TemplatePalette p = TemplatePalette::decode(RecordReader(Json::parse(readFileBytes(path))));
            if (!builtInPaletteIDs().count(p.id)) palettes.push_back(std::move(p));
        } catch (const std::exception&) {
            // An unreadable or malformed file is left out of the list.
        }
    }
    // Code-point order of the NFC form is the byte order of its UTF-8.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(palettes.size());
    // The canonical form is computed once per palette here, not in each comparison; the index
    // leads back to the palette after sorting.
    for (std::size_t i = 0; i < palettes.size(); ++i) keys.emplace_back(canonicalForm(palettes[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TemplatePalette> sorted;
    sorted.reserve(palettes.size());
    for (const auto& key : keys) sorted.push_back(std::move(palettes[key.second]));
    return sorted;
}

TemplatePalette UserPaletteStore::savePalette(TemplatePalette palette) const {
    // The id becomes a file name: one that would name another file, or
    // reach outside the folder, is replaced like an empty one.
    if (palette.id.empty() || builtInPaletteIDs().count(palette.id) || !isSinglePathComponent(palette.id))
        palette.id = makePaletteID(palette.name);
    if (palette.family.empty()) palette.family = "My palettes";
    // Thrown before the write, so a refused palette leaves an existing file of that id as it was.
    if (!palette.paintColor && !palette.paintGradient) throw StoreError("Palette needs a paint color or gradient");
    // Two servers on one library take turns.
    const FileLock lock(FileLock::lockFileForStore(directory_), "The palette library");
    // The extension is appended as text, so a dot in the id survives: "a.b" becomes "a.b.json".
    writeFileAtomically(directory_ / (palette.id + ".json"), storedJsonText(palette.encode()));
    return palette;
}

void UserPaletteStore::deletePalette(const std::string& id) const {
    if (builtInPaletteIDs().count(id)) throw StoreError("Built-in palettes can't be deleted");
    const fs::path path = directory_ / (id + ".json");
    const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!isSinglePathComponent(id)) throw fs::filesystem_error("cannot remove palette", path, missing);
    std::error_code ec;
    if (!fs::exists(directory_, ec)) throw fs::filesystem_error("cannot remove palette", path, missing);
    const FileLock lock(FileLock::lockFileForStore(directory_), "The palette library");
    // An absent file makes remove return false without setting ec, which is how a failed removal
    // and a missing file are told apart below.
    const bool removed = fs::remove(path, ec);
    if (ec) throw fs::filesystem_error("cannot remove palette", path, ec);
    if (!removed) throw fs::filesystem_error("cannot remove palette", path, missing);
}

// The first code point of a grapheme decides whether all of it is kept, so an accented letter
// stays whole; a run of anything else becomes one underscore. "Été -- 2024!" gives "été_2024_",
// trimmed to "été_2024", while "!!!" trims to nothing and becomes "palette". The UUID part keeps
// palettes of the same name apart.
std::string UserPaletteStore::makePaletteID(std::string_view name) {
    std::string slug;
    for (const std::string& character : graphemes(lowercased(name))) {
        const std::u32string points = toUtf32(character);
        if (!points.empty() && isLetterOrNumber(points.front()))
            slug += character;
        else if (slug.empty() || slug.back() != '_')
            slug += '_';
    }
    const auto first = slug.find_first_not_of('_');
    slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('_') - first + 1);
    if (slug.empty()) slug = "palette";
    return "user_" + slug + "_" + lowercased(makeUuid().substr(0, 6));
}

std::optional<TemplatePalette> UserPaletteStore::findPalette(std::string_view query, const UserPaletteStore& store) {
    const std::string q = lowercased(query);
    auto matches = [&](const TemplatePalette& p) { return p.id == q || lowercased(p.name) == q; };
    for (const auto& p : builtInPalettes())
        if (matches(p)) return p;
    // The returned list lives until the loop ends, so the match can be moved out of it.
    for (auto& p : store.listPalettes())
        if (matches(p)) return std::move(p);
    return std::nullopt;
}

std::optional<TemplatePalette> UserPaletteStore::findPalette(std::string_view query) {
    return findPalette(query, shared());
}

} // namespace corvane
