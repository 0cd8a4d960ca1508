/*
 * Runs a UserTemplateStore on a real folder in a temporary directory and checks saving, listing,
 * loading images, deleting, exporting, importing and making a document. A stored template is
 * either a bundle, a folder with template.json and an assets folder, or a single flat JSON file.
 * Tests often place files by hand next to those the store wrote, then compare the listing or the
 * whole file tree. The id inside the JSON and the name of the file or folder around it may differ,
 * and several tests turn on that difference.
 */
#include "templates/UserTemplateStore.hpp"
#include "TemplateTestSupport.hpp"
#include "TestSupport.hpp"
#include "base/AtomicFile.hpp"
#include "base/Record.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

// The ids that the fixture hands to the store as built in. The tests put this one in saved,
// listed, exported and imported templates to see how the store treats it.
const std::set<std::string> kBuiltIns{"blank_1920x1080"};

// "user_" + 8 upper-case hex digits.
bool isFreshId(const std::string& id) {
    // 5 + 8 = 13 characters. The size is tested first, so begin() + 5 stays inside the string.
    return id.size() == 13 && id.starts_with("user_") &&
           std::all_of(id.begin() + 5, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

AssetReference assetRef(std::string id) {
    AssetReference a;
    a.id = std::move(id);
    // The image's file name follows from the id, so "hero" is expected as hero.png in the assets
    // folder.
    a.filename = a.id + ".png";
    a.size = {4, 4};
    return a;
}

Template named(std::string id, std::string name, std::vector<std::string> assets = {}) {
    Template t = templateOf({textSlot("Headline", "Hello", 40)});
    t.id = std::move(id);
    t.name = std::move(name);
    // Without asset ids the optional list stays unset instead of becoming an empty one, which
    // matters where whole templates are compared.
    if (!assets.empty()) {
        t.assets.emplace();
        for (auto& a : assets) t.assets->push_back(assetRef(a));
    }
    return t;
}

// A file with its folders made first.
void place(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    writeFile(file, bytes);
}

// Writes past the store, so a test can choose a file name that differs from the id inside, or an
// id the store would not keep.
void writeTemplateJson(const fs::path& file, const Template& t) { place(file, storedJsonText(t.encode())); }

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw for an absent directory but yields nothing,
    // so a bundle without an assets folder and one with an empty folder give the same empty list.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> idsOf(const std::vector<Template>& templates) {
    std::vector<std::string> ids;
    for (const auto& t : templates) ids.push_back(t.id);
    return ids;
}

// Every file below `dir` with its bytes, for byte-for-byte comparison.
std::map<std::string, std::string> treeOf(const fs::path& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        // Folders get an entry as well, so an empty or temporary folder left behind changes the
        // map too.
        tree[rel] = e.is_regular_file() ? readFile(e.path()) : "<dir>";
    }
    return tree;
}

class UserTemplateStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path folder() const { return dir / "Templates"; }
    // Built last, since its initializer calls folder() and that reads dir.
    UserTemplateStore store{folder(), kBuiltIns};
};

} // namespace

TEST_F(UserTemplateStoreTest, SaveReissuesIdsThatCannotNameABundle) {
    for (const std::string id : {"", "blank_1920x1080", "a/b", ".", ".."}) {
        SCOPED_TRACE("id \"" + id + "\"");
        const fs::path bundle = store.saveTemplate(named(id, "T"), {});
        const std::string stored = bundle.filename().string();
        EXPECT_TRUE(isFreshId(stored)) << stored;
        EXPECT_EQ(bundle.parent_path(), folder());
        ASSERT_TRUE(store.loadTemplateFile(bundle));
        // The new id has to be written into the JSON as well, or the template would be stored
        // under one name and answer to another.
        EXPECT_EQ(store.loadTemplateFile(bundle)->id, stored);
    }
    // One entry per id tried above: each save got a folder of its own and none replaced an earlier
    // one.
    EXPECT_EQ(store.listTemplates().size(), 5u);
    // "a/b" must not be taken as a path, which would have created this folder.
    EXPECT_FALSE(fs::exists(folder() / "a"));

    // A plain file under the id is someone else's: the save fails and keeps it.
    place(folder() / "notes", "mine");
    EXPECT_THROW(store.saveTemplate(named("notes", "Notes"), {}), fs::filesystem_error);
    EXPECT_EQ(readFile(folder() / "notes"), "mine");
}

TEST_F(UserTemplateStoreTest, SaveKeepsOnlyAssetsWithImagesAndReplacesThePreviousImages) {
    // "x" has no image, "stray" no reference, "../escape" is no file name.
    const fs::path bundle =
        store.saveTemplate(named("promo", "Promo", {"hero", "x", "../escape"}),
                           {{"hero", "HERO"}, {"stray", "STRAY"}, {"../escape", "ESC"}});
    EXPECT_EQ(namesIn(bundle / "assets"), std::vector<std::string>{"hero.png"});
    EXPECT_EQ(readFile(bundle / "assets/hero.png"), "HERO");
    EXPECT_FALSE(fs::exists(folder() / "escape.png"));
    const Json first = Json::parse(readFile(bundle / "template.json"));
    // The reference without an image is dropped from the JSON too, so the stored references and
    // the stored files match one to one.
    ASSERT_EQ(first["assets"].size(), 1u);
    EXPECT_EQ(first["assets"][0]["id"], "hero");

    // The second save replaces the set of images instead of adding to it, so hero.png has to go.
    store.saveTemplate(named("promo", "Promo", {"logo"}), {{"logo", "LOGO"}});
    EXPECT_EQ(namesIn(bundle / "assets"), std::vector<std::string>{"logo.png"});

    // The reference is the same as before but comes with no image this time. The earlier logo.png
    // is not kept for it, and the whole "assets" key disappears from the JSON.
    store.saveTemplate(named("promo", "Promo", {"logo"}), {});
    EXPECT_TRUE(namesIn(bundle / "assets").empty());
    EXPECT_FALSE(Json::parse(readFile(bundle / "template.json")).contains("assets"));
    EXPECT_EQ(store.listTemplates().size(), 1u);
}

TEST_F(UserTemplateStoreTest, SaveRemovesTheFlatFileAndKeepsTheApplicationsOwnFiles) {
    // A flat file with the id that is about to be saved as a bundle. If it stayed, "promo" would
    // be listed twice.
    writeTemplateJson(folder() / "promo.json", named("promo", "Flat"));
    place(folder() / "promo/thumbnail.jpg", "JPEG");
    store.saveTemplate(named("promo", "Bundle"), {});
    EXPECT_FALSE(fs::exists(folder() / "promo.json"));
    EXPECT_EQ(readFile(folder() / "promo/thumbnail.jpg"), "JPEG");
    ASSERT_EQ(store.listTemplates().size(), 1u);
    EXPECT_EQ(store.listTemplates()[0].name, "Bundle");
}

TEST_F(UserTemplateStoreTest, AFailedImageWriteLeavesThePreviousBundleAsItWas) {
    const fs::path bundle = store.saveTemplate(named("promo", "Promo", {"hero"}), {{"hero", "OLD"}});
    writeTemplateJson(folder() / "promo.json", named("promo", "Flat twin"));
    // Taken after the flat twin is written: a save that succeeds removes that file, so its
    // survival is part of the check.
    const auto before = treeOf(folder());

    // This writer acts like a full disk for images only. Other files are really written, so the
    // save can get part of the way before it fails.
    UserTemplateStore failing(folder(), kBuiltIns, [](const fs::path& path, std::string_view bytes) {
        if (path.extension() == ".png") throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
        writeFileAtomically(path, bytes);
    });
    EXPECT_THROW(failing.saveTemplate(named("promo", "Renamed", {"hero"}), {{"hero", "NEW"}}), std::system_error);
    // Comparing the whole tree covers several things at once: the old image and the old name are
    // still there, the flat twin was not removed, and no temporary folder is left over.
    EXPECT_EQ(treeOf(folder()), before);
}

TEST_F(UserTemplateStoreTest, ListingReadsBundlesAndFlatFilesAndSkipsEverythingElse) {
    writeTemplateJson(folder() / "b/template.json", named("b", "beta"));
    // A leading dot alone does not hide a flat file: this one is listed, while the dotted
    // temporary folder below is skipped although its template.json is valid.
    writeTemplateJson(folder() / ".hidden.json", named("hidden", "Hidden"));
    writeTemplateJson(folder() / "upper.JSON", named("upper", "Upper"));
    writeTemplateJson(folder() / "blank.json", named("blank_1920x1080", "Built-in twin"));
    writeTemplateJson(folder() / ".promo.tmp-0123456789ab/template.json", named("promo", "Leftover"));
    // One level too deep: a bundle has its template.json directly in a folder of the store.
    writeTemplateJson(folder() / "nested/deeper/template.json", named("nested", "Nested"));
    place(folder() / "broken.json", "{not json");
    writeTemplateJson(folder() / "Alpha.json", named("alpha", "Alpha"));
    // The link leads to "b", so following it would list "beta" a second time.
    fs::create_directory_symlink(folder() / "b", folder() / "link");

    // Code-point order: upper case before lower case.
    EXPECT_EQ(idsOf(store.listTemplates()), (std::vector<std::string>{"alpha", "hidden", "b"}));
}

TEST_F(UserTemplateStoreTest, LoadAssetsReadsExactPngNamesOfOneBundle) {
    place(folder() / "promo/assets/hero.png", "HERO");
    place(folder() / "promo/assets/shout.PNG", "NO");
    place(folder() / "promo/assets/notes.txt", "NO");
    place(folder() / "other/assets/x.png", "X");
    EXPECT_EQ(store.loadAssets("promo"), (UserTemplateStore::Images{{"hero", "HERO"}}));
    // "promo/.." would lead back to the store's folder. Ids like this give an empty map, just as
    // an unknown one does, and no error.
    for (const std::string id : {"", ".", "..", "promo/..", "missing"}) EXPECT_TRUE(store.loadAssets(id).empty()) << id;
}

TEST_F(UserTemplateStoreTest, DeleteRemovesExactlyTheEntriesListedUnderTheId) {
    writeTemplateJson(folder() / "flat.json", named("flat", "Flat"));
    // A flat file holding "spring" beside the bundle folder "spring" of another template.
    writeTemplateJson(folder() / "promo.json", named("spring", "Spring"));
    writeTemplateJson(folder() / "spring/template.json", named("summer", "Summer"));

    store.deleteTemplate("flat");
    EXPECT_FALSE(fs::exists(folder() / "flat.json"));
    // The id inside the JSON decides, so this removes promo.json. The folder named "spring" holds
    // "summer" and has to stay.
    store.deleteTemplate("spring");
    EXPECT_FALSE(fs::exists(folder() / "promo.json"));
    EXPECT_TRUE(fs::exists(folder() / "spring/template.json"));
    EXPECT_EQ(idsOf(store.listTemplates()), std::vector<std::string>{"summer"});

    // "spring" comes first because its only entry has just been deleted: a second delete must fail
    // instead of falling back on the folder of that name.
    for (const std::string id : {"spring", "nothing", "", "..", "summer/.."}) {
        SCOPED_TRACE(id);
        try {
            store.deleteTemplate(id);
            ADD_FAILURE() << "no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        }
    }
    EXPECT_TRUE(fs::exists(folder() / "spring/template.json"));

    // A stored id that climbs out of the store names its own file, not the folder it points at.
    fs::create_directories(folder() / "../AgentWorkspace");
    writeTemplateJson(folder() / "odd.json", named("../AgentWorkspace", "Odd"));
    store.deleteTemplate("../AgentWorkspace");
    EXPECT_FALSE(fs::exists(folder() / "odd.json"));
    EXPECT_TRUE(fs::is_directory(folder() / "../AgentWorkspace"));
    EXPECT_TRUE(fs::exists(folder() / "spring/template.json"));
}

TEST_F(UserTemplateStoreTest, DeleteUnlinksALinkedFlatFileWithoutTouchingItsTarget) {
    TempDir outside;
    writeTemplateJson(outside / "kept.json", named("linked", "Linked"));
    fs::create_symlink(outside / "kept.json", folder() / "linked.json");
    store.deleteTemplate("linked");
    // symlink_status looks at the link itself, where a plain exists would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "linked.json")));
    EXPECT_TRUE(fs::exists(outside / "kept.json"));
}

TEST_F(UserTemplateStoreTest, ExportWritesInNameOrderWithTheirImages) {
    store.saveTemplate(named("t_beta", "Beta", {"hero"}), {{"hero", "HERO"}});
    Template alpha = named("t_alpha", "Alpha");
    alpha.folder = "Launch";
    store.saveTemplate(alpha, {});
    writeTemplateJson(folder() / "builtin.json", named("blank_1920x1080", "Built-in twin"));

    TempDir out;
    // The built-in and the unknown id are passed over without an error. The result follows the
    // names, Alpha before Beta, although t_beta was asked for first.
    EXPECT_EQ(store.exportTemplates(std::vector<std::string>{"t_beta", "t_alpha", "blank_1920x1080", "nope"},
                                    std::nullopt, out / "x/y"),
              (std::vector<std::string>{"t_alpha", "t_beta"}));
    // Neither x nor y existed before, so the export has to create both levels.
    EXPECT_EQ(namesIn(out / "x/y"), (std::vector<std::string>{"t_alpha", "t_beta"}));
    EXPECT_EQ(readFile(out / "x/y/t_beta/assets/hero.png"), "HERO");
    // Reading the exported file back must give an equal template, its folder included.
    EXPECT_EQ(Template::decode(RecordReader(Json::parse(readFile(out / "x/y/t_alpha/template.json")))), alpha);

    // Without a list of ids the folder alone selects. It is matched exactly, so "launch" finds
    // nothing.
    EXPECT_EQ(store.exportTemplates(std::nullopt, "Launch", out / "z"), std::vector<std::string>{"t_alpha"});
    EXPECT_TRUE(store.exportTemplates(std::nullopt, "launch", out / "w").empty());
}

TEST_F(UserTemplateStoreTest, ImportKeepsEveryEntryUnderAnIdOfItsOwn) {
    const Template existing = named("promo", "Existing", {"hero"});
    store.saveTemplate(existing, {{"hero", "MINE"}});
    const auto storedBefore = treeOf(folder() / "promo");

    TempDir source;
    // Five entries to import follow, of which one id is taken, one is built in and two are equal.
    // The dotted temporary folder and the text file must be ignored.
    writeTemplateJson(source / "promo/template.json", named("promo", "Incoming", {"hero"}));
    place(source / "promo/assets/hero.png", "THEIRS");
    writeTemplateJson(source / "flat.json", named("flat", "Flat", {"hero"}));
    writeTemplateJson(source / "twin.json", named("twin", "Twin A"));
    writeTemplateJson(source / "twin/template.json", named("twin", "Twin B"));
    writeTemplateJson(source / "builtin.json", named("blank_1920x1080", "Built-in twin"));
    writeTemplateJson(source / ".twin.tmp-0123456789ab/template.json", named("leftover", "Leftover"));
    place(source / "notes.txt", "skip me");

    auto records = store.importTemplates(source.path(), "Imported");
    // Sorted by name so the indices below are fixed: "Built-in twin", "Flat", "Incoming", "Twin
    // A", "Twin B".
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(records.size(), 5u);
    EXPECT_TRUE(isFreshId(records[0].id));  // "Built-in twin"
    EXPECT_EQ(records[1].id, "flat");
    EXPECT_TRUE(isFreshId(records[2].id));  // "Incoming"
    EXPECT_EQ(records[2].originalId, "promo");
    EXPECT_EQ(records[3].originalId, "twin");
    EXPECT_EQ(records[4].originalId, "twin");
    // Both twins came in with the same id, so at most one can keep it. Which one does is left
    // open.
    EXPECT_NE(records[3].id, records[4].id);

    EXPECT_EQ(treeOf(folder() / "promo"), storedBefore);
    EXPECT_EQ(store.loadAssets(records[2].id), (UserTemplateStore::Images{{"hero", "THEIRS"}}));
    const auto all = store.listTemplates();
    // Five imported templates and the one that was there before.
    EXPECT_EQ(all.size(), 6u);
    for (const auto& t : all) {
        if (t.id == "promo") continue;
        EXPECT_EQ(t.folder, "Imported") << t.id;
        // The flat file refers to "hero" but comes with no image, so the reference must not
        // survive the import.
        if (t.id == "flat") {
            EXPECT_FALSE(t.assets.has_value());
        }
    }

    try {
        store.importTemplates(source / "missing", std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

TEST_F(UserTemplateStoreTest, ImportingTheStoresOwnFolderCopiesEachTemplateOnce) {
    store.saveTemplate(named("alpha", "Alpha", {"hero"}), {{"hero", "HERO"}});
    store.saveTemplate(named("beta", "Beta"), {});
    writeTemplateJson(folder() / "gamma.json", named("gamma", "Gamma"));

    // Source and target are the same folder. An import that picked up its own copies on the way
    // would return more than three records.
    const auto records = store.importTemplates(folder(), std::nullopt);
    ASSERT_EQ(records.size(), 3u);
    // Each id is already taken by the original, so none of the copies can keep its own.
    for (const auto& record : records) EXPECT_TRUE(isFreshId(record.id)) << record.originalId;
    const auto all = store.listTemplates();
    ASSERT_EQ(all.size(), 6u);
    std::map<std::string, int> names;
    for (const auto& t : all) ++names[t.name];
    EXPECT_EQ(names, (std::map<std::string, int>{{"Alpha", 2}, {"Beta", 2}, {"Gamma", 2}}));
    for (const auto& record : records) {
        if (record.originalId == "alpha") {
            EXPECT_EQ(store.loadAssets(record.id), (UserTemplateStore::Images{{"hero", "HERO"}}));
        }
    }
}

TEST_F(UserTemplateStoreTest, ImportNeverWritesOverAStoredEntryOfThatName) {
    // The bundle folder "promo" and the flat "flat.json" hold templates of other ids.
    writeTemplateJson(folder() / "promo/template.json", named("spring", "Spring"));
    writeTemplateJson(folder() / "flat.json", named("summer", "Summer"));
    const auto before = treeOf(folder());

    TempDir source;
    // No stored template has the id "promo" or "flat", yet both names are in use on disk. Checking
    // the listed ids alone would not notice that, and the import would overwrite "spring" or
    // "summer".
    writeTemplateJson(source / "a/template.json", named("promo", "Incoming promo"));
    writeTemplateJson(source / "b/template.json", named("flat", "Incoming flat"));
    const auto records = store.importTemplates(source.path(), std::nullopt);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) EXPECT_TRUE(isFreshId(record.id)) << record.originalId;
    auto after = treeOf(folder());
    // Only the earlier paths are compared, as new entries are expected. A path that is gone yields
    // an empty string from the map and fails against the old bytes.
    for (const auto& [path, bytes] : before) {
        SCOPED_TRACE(path);
        EXPECT_EQ(after[path], bytes);
    }
    EXPECT_EQ(store.listTemplates().size(), 4u);
}

TEST_F(UserTemplateStoreTest, MakeDocumentRenewsEveryLayerIdAndBringsTheImages) {
    // Nested from the inside out, with Outer around Middle around Inner around Deep, so ids have
    // to be renewed through several levels and not just at the top.
    Layer deepest = shapeLayer("Deep", frameAt(0, 0, 10, 10), ColorValue{1, 0, 0, 1});
    Layer inner = layerOf("Inner", LayerList{deepest}, frameAt(0, 0, 10, 10));
    Layer middle = layerOf("Middle", LayerList{inner}, frameAt(0, 0, 10, 10));
    Layer outer = layerOf("Outer", LayerList{middle, imageSlot("Hero", frameAt(0, 0, 10, 10), "hero")},
                          frameAt(0, 0, 10, 10));
    Template t = templateOf({outer, textSlot("Headline", "Hi", 40)});
    t.id = "promo";
    t.assets = std::vector<AssetReference>{assetRef("hero")};
    store.saveTemplate(t, {{"hero", "HERO"}});

    const auto contents = store.makeDocument(t);
    EXPECT_EQ(contents.project.version, "1.0");
    EXPECT_EQ(contents.project.canvas, t.canvas);
    EXPECT_EQ(contents.project.assets, *t.assets);
    EXPECT_EQ(contents.assetPayloads, (std::map<std::string, std::string>{{"hero", "HERO"}}));

    // The template's JSON text contains the old ids at every depth, so one search per new id is
    // enough to show that none was carried over.
    const std::string templateText = storedJsonText(t.encode());
    std::vector<std::string> ids;
    // A std::function because the lambda calls itself for nested layers; it captures itself by
    // reference and must be complete before the first call.
    std::function<void(const LayerList&)> collect = [&](const LayerList& layers) {
        for (const Layer& l : layers) {
            ids.push_back(l.id);
            if (auto* children = std::get_if<LayerList>(&l.content)) collect(*children);
        }
    };
    collect(contents.project.layers);
    // Outer, Middle, Inner, Deep, Hero and Headline. The count makes sure that the walk reached
    // them all, since ids it missed would go unchecked.
    ASSERT_EQ(ids.size(), 6u);
    for (const auto& id : ids) EXPECT_EQ(templateText.find(id), std::string::npos) << id;
    // Follows the first child three times, from Outer by way of Middle and Inner to Deep, which
    // also shows that the order of the layers is kept.
    const Layer& deep =
        std::get<LayerList>(std::get<LayerList>(std::get<LayerList>(contents.project.layers[0].content)[0].content)[0]
                                .content)[0];
    EXPECT_EQ(deep.name, "Deep");
    EXPECT_EQ(deep.content, deepest.content);

    // A built-in template embeds nothing, even when a folder shares its id.
    place(folder() / "blank_1920x1080/assets/x.png", "X");
    Template builtIn = t;
    builtIn.id = "blank_1920x1080";
    EXPECT_TRUE(store.makeDocument(builtIn).assetPayloads.empty());
}
