/*
 * Checks the asset library, which keeps its records in one index.json and derives each asset's
 * file path from the record's id and extension. Tests fill the index through add or write it by
 * hand, then read it back through search, fileURL and findAudio. A damaged index reads as empty
 * but blocks adding, so its content is not overwritten. The last test has two processes adding to
 * one folder at once and expects no record to be lost.
 */
#include "brand/AssetLibraryStore.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

LibraryAsset item(std::string id, std::string name, std::vector<std::string> tags = {},
                  std::optional<std::string> kind = "image") {
    LibraryAsset a;
    a.id = std::move(id);
    a.name = std::move(name);
    a.tags = std::move(tags);
    a.kind = std::move(kind);
    // Comparing an empty optional with a string gives false, so a record without a kind, like an
    // audio one, gets no size or extension here.
    if (a.kind == "image") {
        a.width = 64;
        a.height = 32;
        a.fileExtension = "png";
    }
    return a;
}

// Keeps order and duplicates, both of which the tests compare.
std::vector<std::string> idsOf(const std::vector<LibraryAsset>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

class AssetLibraryStoreTest : public ::testing::Test {
protected:
    // Must be declared before the store, whose initializer calls folder() and so needs the
    // directory to exist already.
    TempDir dir;
    fs::path folder() const { return dir / "nested" / "AssetLibrary"; }
    AssetLibraryStore store{folder()};
    // Goes around the store, so that index texts it would not write itself can be tested.
    void writeIndex(const std::string& text) const { writeFile(folder() / "index.json", text); }
};

} // namespace

TEST_F(AssetLibraryStoreTest, IndexStates) {
    // One incomplete record, here without a height, makes the whole index unusable, while an
    // unknown key such as extra does no harm. Names need not be unique.
    struct Case {
        const char* label;
        std::optional<std::string> index;  // absent: no index file
        std::vector<std::string> searchAll;
        bool addAccepted;
    } cases[] = {
        {"no index", std::nullopt, {}, true},
        {"empty array", "[]", {}, true},
        {"missing required key", R"([{"id":"asset_1","name":"A","tags":[],"width":1}])", {}, false},
        {"not an array", R"({"id":"x"})", {}, false},
        {"not JSON", "[{", {}, false},
        {"two of one name", R"([{"id":"a1","name":"Song","tags":[],"width":0,"height":0,"kind":"audio","extra":1},
                                {"id":"a2","name":"song","tags":[],"width":0,"height":0,"kind":"audio"}])",
         {"a1", "a2"}, true},
    };
    for (const auto& c : cases) {
        // The same store serves every row, so the old index is removed first, and each call has to
        // go by what is on disk now. Removing a file that is absent is not an error.
        fs::remove(folder() / "index.json");
        if (c.index) writeIndex(*c.index);
        EXPECT_EQ(idsOf(store.search()), c.searchAll) << c.label;
        EXPECT_EQ(idsOf(store.search("")), c.searchAll) << c.label;
        EXPECT_FALSE(store.fileURL("missing")) << c.label;
        if (c.addAccepted) {
            store.add(item("new", "New"));
            auto ids = c.searchAll;
            ids.push_back("new");
            EXPECT_EQ(idsOf(store.search()), ids) << c.label;
        } else {
            EXPECT_THROW(store.checkIndexWritable(), AssetLibraryStore::StoreError) << c.label;
            EXPECT_THROW(store.add(item("new", "New")), AssetLibraryStore::StoreError) << c.label;
            // The refused add must leave the text exactly as it was. Every refused row has an
            // index, so the dereference is valid.
            EXPECT_EQ(readFile(folder() / "index.json"), *c.index) << c.label;
        }
    }
}

TEST_F(AssetLibraryStoreTest, SearchFileAndAudioLookups) {
    store.add(item("i1", "Logo dark", {"brand"}));
    store.add(item("i2", "Texture", {"Logos", "paper"}));
    LibraryAsset bare = item("i3", "Bed", {}, std::nullopt);
    store.add(bare);
    store.add(item("a1", "Bed", {}, "audio"));
    LibraryAsset wav = item("a2", "Bed", {}, "audio");
    wav.fileExtension = "wav";
    wav.durationSeconds = 93.5;
    store.add(wav);
    store.add(item("i1", "Logo dark", {"brand"}));  // appended again, not merged

    // The search ignores case and matches parts of names and tags: i1 by its name, i2 by its tag
    // Logos, then i1 again for the second copy.
    EXPECT_EQ(idsOf(store.search("LOGO")), (std::vector<std::string>{"i1", "i2", "i1"}));
    EXPECT_EQ(idsOf(store.search("nothing")), std::vector<std::string>{});
    EXPECT_EQ(store.fileURL("i1"), folder() / "i1.png");
    // Without a recorded extension the path falls back to png, which also applies to the audio
    // record a1 below. Ids are compared exactly, so I1 finds nothing.
    EXPECT_EQ(store.fileURL("i3"), folder() / "i3.png");
    EXPECT_EQ(store.fileURL("a2"), folder() / "a2.wav");
    EXPECT_FALSE(store.fileURL("I1"));

    // The image "Bed" comes first but is never an audio match.
    auto audio = store.findAudio("BED");
    ASSERT_TRUE(audio);
    // Names match without regard to case and the first audio record wins, so a1 comes before a2.
    // The kindless i3 of the same name is passed over as well.
    EXPECT_EQ(audio->first.id, "a1");
    EXPECT_EQ(audio->second, folder() / "a1.png");
    // An id works too, but only in its exact case. Comparing the whole record also shows that the
    // extension and duration survive the trip through the file.
    EXPECT_EQ(store.findAudio("a2")->first, wav);
    EXPECT_FALSE(store.findAudio("i1"));
    EXPECT_FALSE(store.findAudio("A2"));

    const std::string text = readFile(folder() / "index.json");
    // Absent optional fields are left out, never written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("source"), std::string::npos);
    EXPECT_EQ(text.find("license"), std::string::npos);
    // First and last position agree when the key occurs at most once; that it occurs at all is
    // shown by the a2 comparison above.
    EXPECT_EQ(text.find("durationSeconds"), text.rfind("durationSeconds"));
}

TEST_F(AssetLibraryStoreTest, HostileRecordsNameNoFile) {
    // Each of the first four records would lead its path astray or leave it malformed, through the
    // id or the extension. An empty extension is refused, unlike an absent one, which becomes png.
    writeIndex(R"([
        {"id":"../x","name":"Up","tags":[],"width":1,"height":1},
        {"id":"nul\u0000x","name":"Nul","tags":[],"width":1,"height":1,"kind":"audio"},
        {"id":"ext","name":"Ext","tags":[],"width":1,"height":1,"fileExtension":"png/../../x"},
        {"id":"dot","name":"Dot","tags":[],"width":1,"height":1,"fileExtension":""},
        {"id":"ok","name":"Ok","tags":[],"width":1,"height":1,"fileExtension":"WebP"}
    ])");
    // The length is given because a plain C string would end at the NUL and look up a different
    // id.
    for (const std::string& id : std::vector<std::string>{"../x", std::string("nul\0x", 5), "ext", "dot"})
        EXPECT_FALSE(store.fileURL(id)) << id;
    EXPECT_FALSE(store.findAudio("Nul"));
    // The sound record still works beside the others, and its extension keeps its case.
    EXPECT_EQ(store.fileURL("ok"), folder() / "ok.WebP");
}

TEST(LibraryAssetTest, AspectText) {
    struct Case {
        std::int64_t w, h;
        std::optional<std::string> text;
    } cases[] = {{1920, 1080, "16:9"}, {1000, 1000, "1:1"}, {1080, 1350, "4:5"}, {0, 0, std::nullopt},
                 {7, 0, std::nullopt}, {1, 3, "1:3"}};
    // Both sides are divided by their greatest common divisor: 1080 and 1350 share 270, giving
    // 4:5. A zero side has no ratio and gives no text.
    for (const auto& c : cases) {
        LibraryAsset a;
        a.width = c.w;
        a.height = c.h;
        EXPECT_EQ(a.aspectText(), c.text) << c.w << "x" << c.h;
    }
}

TEST_F(AssetLibraryStoreTest, TwoProcessesAddingKeepEveryItem) {
    store.add(item("seed", "Seed"));
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not return into the test runner it was copied with. Exceptions become an
        // exit status, and _exit skips the exit handlers and destructors inherited from the
        // parent.
        if (pid == 0) {
            int status = 0;
            try {
                const AssetLibraryStore own(folder());
                // The child number in the id keeps the two sets apart. Each add extends the shared
                // index, so two unsynchronised writers could drop each other's records.
                for (int i = 0; i < 100; ++i) own.add(item("c" + std::to_string(child) + "_" + std::to_string(i), "X"));
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The seed plus two times 100; a lost update would make this smaller.
    EXPECT_EQ(store.search().size(), 201u);
}
