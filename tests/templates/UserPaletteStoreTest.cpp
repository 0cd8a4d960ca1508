/*
 * Saves, lists, finds and deletes palettes in a store whose folder lies inside a temporary
 * directory of each test's own. A palette is kept as one JSON file named after its id, so the id
 * decides which file a call touches, and much of the checking is about which ids are kept,
 * replaced or refused. The tests look at the returned values and at the folder itself, so a right
 * answer that leaves a wrong file behind fails too.
 */
#include "templates/UserPaletteStore.hpp"
#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// Complete enough to be saved as it stands. The paint colour matters: without a paint the store
// refuses the palette, as the first test shows by clearing it.
TemplatePalette userPalette(std::string id, std::string name, std::string family = {}) {
    TemplatePalette p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.family = std::move(family);
    p.paintColor = ColorValue{0.1f, 0.2f, 0.3f, 1};
    p.ink = ColorValue{1, 1, 1, 1};
    p.sub = ColorValue{1, 1, 1, 0.6f};
    p.accent = ColorValue{1, 0.4f, 0, 1};
    p.acc = ColorValue{0, 0, 0, 1};
    return p;
}

// The folder's files, without the lock file that saves and deletes hold.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// "user_" + slug + "_" + six lower-case hex digits.
std::string slugOf(const std::string& id) {
    // The size test comes first and keeps the index and the iterator arithmetic in range.
    // "user_sunset_0a1b2c" has 18 characters; 18 - 12 = 6, so the six characters from position 5
    // on, "sunset", are the slug.
    const bool shaped = id.size() > 12 && id.starts_with("user_") && id[id.size() - 7] == '_' &&
                        std::all_of(id.end() - 6, id.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                        });
    // An id of another shape comes back in angle brackets, so the comparison fails and its message
    // shows the id.
    return shaped ? id.substr(5, id.size() - 12) : "<" + id + ">";
}

class UserPaletteStoreTest : public ::testing::Test {
protected:
    // Must be declared before the store: members are built in this order, and the store's
    // initializer calls folder(), which reads dir.
    TempDir dir;
    fs::path folder() const { return dir / "Palettes"; }
    UserPaletteStore store{folder()};
};

} // namespace

TEST_F(UserPaletteStoreTest, SavesUnderNewOrKeptIds) {
    EXPECT_TRUE(fs::is_directory(folder()));
    // An empty id asks for a new one made from the name, and an empty family is filled in with "My
    // palettes".
    const TemplatePalette first = store.savePalette(userPalette("", "Sunset"));
    EXPECT_EQ(slugOf(first.id), "sunset");
    EXPECT_EQ(first.family, "My palettes");
    const TemplatePalette second = store.savePalette(userPalette("", "Sunset", "Warm"));
    // Equal names give equal slugs, so only the six digits at the end keep the second save from
    // replacing the first.
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(second.family, "Warm");
    EXPECT_EQ(filesIn(folder()).size(), 2u);

    // A built-in id is re-issued; a user id is overwritten in place.
    const TemplatePalette reissued = store.savePalette(userPalette("sunset", "Sunset"));
    EXPECT_EQ(slugOf(reissued.id), "sunset");
    TemplatePalette changed = first;
    changed.accent = ColorValue{0, 1, 0, 1};
    EXPECT_EQ(store.savePalette(changed), changed);
    // Two first saves and the re-issued one make three; saving the changed palette under its
    // existing id added none.
    EXPECT_EQ(filesIn(folder()).size(), 3u);
    const auto listed = store.listPalettes();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), changed) != listed.end());

    // Saved palettes read back equal, from a fresh store on the same folder.
    const auto again = UserPaletteStore(folder()).listPalettes();
    EXPECT_EQ(again, listed);

    TemplatePalette unpainted = userPalette("", "Nothing");
    unpainted.paintColor.reset();
    try {
        store.savePalette(unpainted);
        ADD_FAILURE() << "saved a palette without paint";
    } catch (const UserPaletteStore::StoreError& e) {
        EXPECT_STREQ(e.what(), "Palette needs a paint color or gradient");
    }
    // The refused save must leave no file behind.
    EXPECT_EQ(filesIn(folder()).size(), 3u);
}

TEST_F(UserPaletteStoreTest, SlugsKeepLettersAndNumbers) {
    // The expected slugs show the rules: letters turn to lower case, accented ones too, and a run
    // of spaces, punctuation or underscores becomes one underscore, or nothing at either end. A
    // name with nothing left gives "palette".
    struct {
        const char* name;
        const char* slug;
    } cases[] = {{"  Deep   Sea!! ", "deep_sea"},
                 {"!!!", "palette"},
                 {"", "palette"},
                 {"Brand Colours (2024)!", "brand_colours_2024"},
                 {"Caf\u00E9 \u00C9t\u00E9", "caf\u00E9_\u00E9t\u00E9"},
                 {"Cafe\u0301", "cafe\u0301"},  // a combining accent stays with its letter
                 {"x\u00B2__y", "x\u00B2_y"},
                 {"\u65E5\u672C", "\u65E5\u672C"}};
    for (const auto& c : cases) EXPECT_EQ(slugOf(UserPaletteStore::makePaletteID(c.name)), c.slug) << c.name;
}

TEST_F(UserPaletteStoreTest, ListingSkipsWhatIsNotAUserPalette) {
    store.savePalette(userPalette("user_b", "beta"));
    store.savePalette(userPalette("user_a", "Zeta"));
    store.savePalette(userPalette("user_c", "Alpha"));
    store.savePalette(userPalette("user_d", "\u00C9cru"));
    // Five entries, each left out for a reason of its own: a built-in id, an upper-case extension,
    // text that is not JSON, a record with fields missing, and a directory whose name ends in
    // .json. One bad entry must not stop the rest from being listed.
    writeFile(folder() / "shadow.json", storedJsonText(userPalette("obsidian", "Mine").encode()));
    writeFile(folder() / "upper.JSON", storedJsonText(userPalette("user_u", "Upper").encode()));
    writeFile(folder() / "broken.json", "{not json");
    writeFile(folder() / "partial.json", R"({"id": "user_p", "name": "Partial"})");
    fs::create_directory(folder() / "folder.json");

    std::vector<std::string> names;
    for (const auto& p : store.listPalettes()) names.push_back(p.name);
    // Code-point order: upper-case Latin first, then lower case, then accented letters.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "beta", "\u00C9cru"}));

    EXPECT_TRUE(UserPaletteStore(dir / "missing" / "deeper").listPalettes().empty());
}

TEST_F(UserPaletteStoreTest, FindsBuiltInsFirstByIdOrName) {
    const TemplatePalette mine = store.savePalette(userPalette("user_mine", "My Blue"));
    // Shares its name with a built-in palette, so the query "Obsidian" shows which one wins: the
    // built-in id comes back, not this one.
    store.savePalette(userPalette("user_obsidian_copy", "Obsidian"));
    struct {
        const char* query;
        const char* id;
    } cases[] = {{"MIDNIGHT NAVY", "midnight_navy"}, {"Midnight_Navy", "midnight_navy"}, {"my blue", "user_mine"},
                 {"USER_MINE", "user_mine"},         {"Obsidian", "obsidian"},             {"nothing", ""}};
    // Case is ignored for ids and names alike. The empty id in the last case means that nothing is
    // found.
    for (const auto& c : cases) {
        const auto found = UserPaletteStore::findPalette(c.query, store);
        EXPECT_EQ(found ? found->id : "", c.id) << c.query;
    }
    EXPECT_EQ(*UserPaletteStore::findPalette("my blue", store), mine);
}

TEST_F(UserPaletteStoreTest, DeletesOnlyUserFilesInsideTheFolder) {
    store.savePalette(userPalette("user_keep", "Keep"));
    // This file and the nested one below are what "../x" and "a/b" would reach if an id were
    // simply joined to the folder.
    writeFile(dir / "x.json", "outside");
    fs::create_directories(folder() / "a");
    writeFile(folder() / "a" / "b.json", "nested");

    try {
        store.deletePalette("obsidian");
        ADD_FAILURE() << "deleted a built-in palette";
    } catch (const UserPaletteStore::StoreError& e) {
        EXPECT_STREQ(e.what(), "Built-in palettes can't be deleted");
    }
    // Ids that are paths must give the same error as "user_missing", an id with no file.
    for (const char* id : {"../x", "a/b", "", "user_missing", "."}) {
        try {
            store.deletePalette(id);
            ADD_FAILURE() << "deleted " << id;
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << id;
        }
    }
    EXPECT_TRUE(fs::exists(dir / "x.json"));
    EXPECT_TRUE(fs::exists(folder() / "a" / "b.json"));
    EXPECT_TRUE(fs::exists(folder() / "user_keep.json"));

    // Ids that are not one file name save inside the folder under a new id.
    for (const char* id : {"../x", "a/b", ""}) {
        const TemplatePalette saved = store.savePalette(userPalette(id, "Odd"));
        EXPECT_EQ(slugOf(saved.id), "odd") << id;
        EXPECT_TRUE(fs::exists(folder() / (saved.id + ".json")));
    }
    // The contents are compared, since a file that was overwritten would still exist.
    EXPECT_EQ(readFile(dir / "x.json"), "outside");
    EXPECT_EQ(readFile(folder() / "a" / "b.json"), "nested");

    store.deletePalette("user_keep");
    EXPECT_FALSE(fs::exists(folder() / "user_keep.json"));
}
