/*
 * Checks the brand kit store, which keeps each kit in a folder named after its id, with the record
 * in kit.json and an optional logo.png beside it. Tests save kits or plant records by hand, then
 * read them back through list, find and readLogo. Listing skips what is not a usable kit instead
 * of failing, and find builds on the same name order when several kits match. Saving is strict: an
 * id that is not a single path component is refused before anything is written.
 */
#include "brand/BrandKitStore.hpp"
#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// Fills in a whole palette, because a record without one is not accepted as a kit. Fields left
// unset here are the optional ones.
BrandKit kitNamed(std::string id, std::string name) {
    BrandKit kit;
    kit.id = std::move(id);
    kit.name = std::move(name);
    kit.palette.id = "brand";
    // Reads kit.name, since the parameter was moved from just above.
    kit.palette.name = kit.name + " palette";
    kit.palette.family = "Brand";
    kit.palette.paintColor = ColorValue{1, 1, 1, 1};
    kit.palette.ink = ColorValue{0.07f, 0.07f, 0.08f, 1};
    kit.palette.sub = ColorValue{0.07f, 0.07f, 0.08f, 0.62f};
    kit.palette.accent = ColorValue{0.06f, 0.38f, 1, 1};
    kit.palette.acc = ColorValue{1, 1, 1, 1};
    return kit;
}

std::vector<std::string> namesOf(const std::vector<BrandKit>& kits) {
    std::vector<std::string> names;
    for (const auto& k : kits) names.push_back(k.name);
    return names;
}

// Directory iteration has no fixed order, so the relative paths are sorted to make two snapshots
// comparable.
std::vector<std::string> entriesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir));
    std::sort(names.begin(), names.end());
    return names;
}

class BrandKitStoreTest : public ::testing::Test {
protected:
    // Comes before the store because members are initialised in this order and the store's folder
    // lies inside it.
    TempDir dir;
    fs::path folder() const { return dir / "BrandKits"; }
    BrandKitStore store{folder()};
};

} // namespace

TEST_F(BrandKitStoreTest, EmptyStoreListsAndFindsNothing) {
    // Constructing the store has already created its folder, before any save.
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(store.find("anything"));
    EXPECT_FALSE(store.find(""));
}

TEST_F(BrandKitStoreTest, ListsByCodePointNameSkippingForeignRecords) {
    store.save(kitNamed("b", "beta"));
    store.save(kitNamed("a2", "alpha"));
    store.save(kitNamed(".hidden", "Alpha"));
    // A record without a palette, plain files and empty folders are not kits.
    fs::create_directories(folder() / "broken");
    writeFile(folder() / "broken" / "kit.json", R"({"id":"broken","name":"Broken"})");
    writeFile(folder() / "stray.json", "{}");
    fs::create_directories(folder() / "empty");
    // An id that is not one path component would lead the logo path astray.
    fs::create_directories(folder() / "sneaky");
    // The folder name is harmless and the record complete; the id inside it is the sole reason to
    // skip it.
    writeFile(folder() / "sneaky" / "kit.json",
              [&] { auto j = kitNamed("../x", "Sneaky").encode(); return j.dump(); }());
    // Upper case sorts before lower case by code point, so Alpha (65) precedes alpha (97). The
    // leading dot in the id .hidden does not hide that kit.
    EXPECT_EQ(namesOf(store.list()), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
}

TEST_F(BrandKitStoreTest, FindIgnoresCaseOfIdAndName) {
    store.save(kitNamed("my_kit", "First"));
    store.save(kitNamed("other", "My_Kit"));
    store.save(kitNamed("zeta", "Zeta"));
    // Both match; "First" comes before "My_Kit" in name order.
    ASSERT_TRUE(store.find("MY_KIT"));
    // MY_KIT is the id of one kit and the name of another. The first match in name order wins, so
    // an id match has no priority of its own.
    EXPECT_EQ(store.find("MY_KIT")->id, "my_kit");
    EXPECT_EQ(store.find("my_kit")->name, "First");
    EXPECT_EQ(store.find("OTHER")->name, "My_Kit");
    EXPECT_EQ(store.find("zeta")->id, "zeta");
    // Ids and names must match in full; a prefix is not enough.
    EXPECT_FALSE(store.find("zet"));
}

TEST_F(BrandKitStoreTest, SaveGeneratesIdAndRoundTripsWithoutAbsentKeys) {
    const BrandKit saved = store.save(kitNamed("", "Plain"));
    // An empty id asks the store to make one: brand_ followed by eight upper-case hex digits, 14
    // characters in all. The size is tested first so that begin() + 6 stays within the string.
    const bool shaped = saved.id.size() == 14 && saved.id.starts_with("brand_") &&
                        std::all_of(saved.id.begin() + 6, saved.id.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    EXPECT_TRUE(shaped) << saved.id;
    const std::string text = readFile(folder() / saved.id / "kit.json");
    // Searches the raw text, so the kit's own values must not contain any of these words.
    for (const char* key : {"fontHeading", "fontBody", "url", "handle", "logoPosition", "logoHeightRatio",
                            "marginRatio", "null"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0], saved);

    BrandKit full = kitNamed("full", "Full");
    full.fontHeading = "Inter";
    full.fontBody = "Lora";
    full.url = "https://example.com";
    full.handle = "@example";
    full.logoPosition = "bottom_right";
    full.logoHeightRatio = 0.08;
    full.marginRatio = 0.03;
    // Swaps the solid paint colour for a gradient, so that this form of palette is round-tripped
    // too.
    full.palette.paintColor.reset();
    full.palette.paintGradient = linearGradient({{ColorValue{1, 0, 0, 1}, 0}, {ColorValue{0, 0, 1, 1}, 1}}, 300);
    // A kit that already has an id comes back unchanged, with every optional field set.
    EXPECT_EQ(store.save(full), full);
    EXPECT_EQ(store.find("full"), full);
}

TEST_F(BrandKitStoreTest, NullOptionalFieldsReadAsAbsent) {
    Json j = kitNamed("n", "Nulls").encode();
    // Records may hold explicit nulls although the store leaves absent fields out. They must read
    // the same as missing keys, and the unknown key must be ignored.
    j["url"] = nullptr;
    j["marginRatio"] = nullptr;
    j["extra"] = 7;
    fs::create_directories(folder() / "n");
    writeFile(folder() / "n" / "kit.json", j.dump());
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0], kitNamed("n", "Nulls"));
}

TEST_F(BrandKitStoreTest, ResaveWithoutLogoKeepsTheLogo) {
    // The first byte is not valid UTF-8, so the logo has to be handled as raw bytes. The content
    // is not checked to be an image, as the later logo "second" shows.
    store.save(kitNamed("logo", "Logo"), std::string("\x89PNG first"));
    EXPECT_EQ(store.readLogo("logo"), "\x89PNG first");
    BrandKit renamed = kitNamed("logo", "Logo Renamed");
    // Leaving out the logo argument means "keep it", not "remove it"; passing one replaces the old
    // bytes.
    store.save(renamed);
    EXPECT_EQ(store.readLogo("logo"), "\x89PNG first");
    EXPECT_EQ(store.find("logo")->name, "Logo Renamed");
    store.save(renamed, std::string("second"));
    EXPECT_EQ(store.readLogo("logo"), "second");
    EXPECT_FALSE(store.readLogo("missing"));
    // readLogo answers an unusable id with an empty result, where save throws.
    EXPECT_FALSE(store.readLogo("../logo"));
}

TEST_F(BrandKitStoreTest, UnsafeIdsAreRefusedBeforeTouchingTheDisk) {
    store.save(kitNamed("keep", "Keep"));
    // Taken over the whole temporary directory, not just the kit folder, so a file written one
    // level up through .. would show as well.
    const auto before = entriesIn(dir.path());
    // The NUL case needs its explicit length, or the string would be the harmless id "a".
    for (const std::string& id : std::vector<std::string>{"a/b", ".", "..", std::string("a\0b", 3), "/abs"}) {
        EXPECT_THROW(store.save(kitNamed(id, "Bad"), std::string("png")), BrandKitStore::UnsafeIdError) << id;
        EXPECT_EQ(entriesIn(dir.path()), before) << id;
    }
}

TEST_F(BrandKitStoreTest, FifoRecordIsSkippedWithoutBlocking) {
    store.save(kitNamed("ok", "Ok"));
    fs::create_directories(folder() / "fifo");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes, so a plain open
    // would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((folder() / "fifo" / "kit.json").c_str(), 0600), 0);
    fs::create_directories(folder() / "logo-fifo");
    writeFile(folder() / "logo-fifo" / "kit.json", kitNamed("logo-fifo", "Fifo logo").encode().dump());
    ASSERT_EQ(::mkfifo((folder() / "logo-fifo" / "logo.png").c_str(), 0600), 0);
    // A FIFO in place of the record drops the kit from the list; one in place of the logo costs
    // the kit just its logo.
    EXPECT_EQ(namesOf(store.list()), (std::vector<std::string>{"Fifo logo", "Ok"}));
    EXPECT_FALSE(store.readLogo("logo-fifo"));
}
