/*
 * Checks saving a project as a bundle folder and reading it back, on a real temporary directory.
 * Most tests write a sample project whose assets differ in whether they are shown, listed or have
 * bytes, then compare the folder entries and the contents read again. Others put hand-made
 * manifests and asset files on disk to check what reading accepts, skips or refuses, and with
 * which error. The last test makes saves fail in several ways and checks that the earlier bundle
 * survives unchanged.
 */
#include "model/ProjectBundleIO.hpp"

#include "TestSupport.hpp"
#include "model/CorvaneError.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <limits>
#include <set>
#include <system_error>

using namespace corvane;
namespace fs = std::filesystem;
using corvane::test::readFile;
using corvane::test::TempDir;
using corvane::test::writeFile;

namespace {

Layer imageLayer(const std::string& id, const std::string& assetId) {
    Layer l;
    l.id = id;
    l.name = "image " + assetId;
    l.transform.width = 100;
    l.transform.height = 80;
    ImageContent image;
    image.assetId = assetId;
    l.content = image;
    return l;
}

Layer group(const std::string& id, LayerList children) {
    Layer l;
    l.id = id;
    l.name = "group";
    l.transform.width = 400;
    l.transform.height = 300;
    l.content = std::move(children);
    return l;
}

AssetReference asset(const std::string& id) {
    AssetReference a;
    a.id = id;
    a.filename = id + ".jpg";  // descriptive only: the stored file is always <id>.png
    a.originalName = "photo " + id + ".jpg";
    a.size = {640, 480};
    // Deliberately unrelated to the payloads, which are only a few bytes long: the round trip
    // expects these figures back as given, so they are not recomputed from the stored data.
    a.fileSize = 1234;
    return a;
}

// A1 shown at the top level, A2 inside a group; A3 listed but shown by no
// layer; A4 shown but without bytes; Z9 has bytes but no reference.
ProjectBundleIO::Contents sampleContents() {
    ProjectBundleIO::Contents c;
    c.project.canvas.width = 1080;
    c.project.canvas.height = 1080;
    c.project.layers = {imageLayer("11111111-1111-4111-8111-111111111111", "A1"),
                        group("22222222-2222-4222-8222-222222222222",
                              {imageLayer("33333333-3333-4333-8333-333333333333", "A2"),
                               imageLayer("44444444-4444-4444-8444-444444444444", "A4")})};
    c.project.assets = {asset("A1"), asset("A2"), asset("A3"), asset("A4")};
    // The explicit length of 8 keeps the zero byte and the text after it, so the round trip also
    // covers binary data.
    c.assetPayloads = {{"A1", "png bytes one"}, {"A2", std::string("\x89PNG\0two", 8)}, {"A3", "unused"},
                       {"Z9", "orphan"}};
    return c;
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    // Looks at one level only, but includes hidden names, so a leftover staging folder would show
    // up whatever it is called.
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Requires both the kind and the full message, because a corrupted document could have other
// causes. An exception of another type passes through and fails the test.
void expectMissingManifest(const fs::path& bundle) {
    try {
        ProjectBundleIO::read(bundle);
        ADD_FAILURE() << "read succeeded";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::documentCorrupted);
        EXPECT_EQ(e.message(), "Project file is corrupted: Missing manifest.json");
    }
}

// Writes the sample project's manifest with "version" replaced.
void writeManifestWithVersion(const fs::path& bundle, const Json& version) {
    Json manifest = sampleContents().project.encode();
    manifest["version"] = version;
    fs::create_directories(bundle);
    // Written directly, not through ProjectBundleIO::write, so a test can store a version of the
    // wrong type or one that is too new. No assets folder is made.
    writeFile(bundle / "manifest.json", manifest.dump(2));
}

} // namespace

TEST(ProjectBundleIOTest, RoundTripStoresExactlyTheShownAssets) {
    TempDir dir;
    const fs::path bundle = dir / "poster.corvane";
    const auto contents = sampleContents();
    ProjectBundleIO::write(contents, bundle);

    EXPECT_EQ(entries(bundle), (std::set<std::string>{"assets", "manifest.json", "thumbnails"}));
    // An asset is stored only if a layer shows it, it is listed and its bytes are present. A3
    // lacks the layer, A4 the bytes and Z9 the reference; A2 counts although its layer sits inside
    // a group.
    EXPECT_EQ(entries(bundle / "assets"), (std::set<std::string>{"A1.png", "A2.png"}));
    EXPECT_TRUE(fs::is_empty(bundle / "thumbnails"));
    EXPECT_EQ(readFile(bundle / "assets" / "A2.png"), contents.assetPayloads.at("A2"));

    // Sorted keys, one per line.
    const std::string manifest = readFile(bundle / "manifest.json");
    // The search text is a line break, two spaces and the quoted key, which only matches keys at
    // the top level, since deeper ones are indented further.
    std::vector<std::size_t> at;
    for (const char* key : {"\"assets\"", "\"canvas\"", "\"guides\"", "\"layers\"", "\"version\""})
        at.push_back(manifest.find(std::string("\n  ") + key));
    // Checked before the order because npos is the largest value: a missing last key would
    // otherwise still look sorted.
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

    const auto back = ProjectBundleIO::read(bundle);
    EXPECT_EQ(back.project, contents.project);  // A3 and A4 stay listed
    EXPECT_EQ(back.assetPayloads, (std::map<std::string, std::string>{{"A1", "png bytes one"},
                                                                      {"A2", contents.assetPayloads.at("A2")}}));

    // An unchanged project saves to the same bytes.
    ProjectBundleIO::write(back, bundle);
    // Holds only while the manifest contains nothing that changes from one save to the next, such
    // as a time of writing.
    EXPECT_EQ(readFile(bundle / "manifest.json"), manifest);
}

TEST(ProjectBundleIOTest, SaveReplacesTheWholeBundle) {
    TempDir dir;
    const fs::path bundle = dir / "poster.corvane";
    auto contents = sampleContents();
    ProjectBundleIO::write(contents, bundle);
    writeFile(bundle / "stray.txt", "left by someone");

    // The grouped image goes: its asset stays listed but is no longer stored.
    std::get<LayerList>(contents.project.layers[1].content).clear();
    // The bytes of A2 are still in the contents passed here, so it is the missing layer that keeps
    // the file out.
    ProjectBundleIO::write(contents, bundle);
    EXPECT_EQ(entries(bundle), (std::set<std::string>{"assets", "manifest.json", "thumbnails"}));
    EXPECT_EQ(entries(bundle / "assets"), (std::set<std::string>{"A1.png"}));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"poster.corvane"}));  // no staging left behind
}

TEST(ProjectBundleIOTest, ABundleInANewFolderCreatesTheFolder) {
    TempDir dir;
    // Neither of the two parent folders exists yet, so both have to be made.
    const fs::path bundle = dir / "campaign/spring/poster.corvane";
    auto contents = sampleContents();
    ProjectBundleIO::write(contents, bundle);
    EXPECT_EQ(ProjectBundleIO::read(bundle).project, contents.project);
}

TEST(ProjectBundleIOTest, ReadKeysPayloadsByNameWithoutLastExtension) {
    TempDir dir;
    const fs::path bundle = dir / "doc.corvane";
    writeManifestWithVersion(bundle, "1.0");
    // A folder with an image's name, which must be skipped like the link below.
    fs::create_directories(bundle / "assets" / "folder.png");
    writeFile(bundle / "assets" / "abc.png", "1");
    writeFile(bundle / "assets" / "def.jpeg", "2");
    writeFile(bundle / "assets" / "README", "3");
    writeFile(bundle / "assets" / "x.y.png", "4");
    // A link is not a regular file of the bundle: never followed.
    writeFile(dir / "secret.txt", "secret");
    fs::create_symlink(dir / "secret.txt", bundle / "assets" / "leak.png");
    // Only the last extension is cut: x.y.png gives "x.y", and README, having none, keeps its
    // whole name. None of these names is listed in the project, so reading returns every regular
    // file and does not filter by reference.
    EXPECT_EQ(ProjectBundleIO::read(bundle).assetPayloads,
              (std::map<std::string, std::string>{{"README", "3"}, {"abc", "1"}, {"def", "2"}, {"x.y", "4"}}));

    // No assets folder, or something else under that name: no payloads.
    fs::remove_all(bundle / "assets");
    EXPECT_TRUE(ProjectBundleIO::read(bundle).assetPayloads.empty());
    writeFile(bundle / "assets", "not a folder");
    EXPECT_TRUE(ProjectBundleIO::read(bundle).assetPayloads.empty());
}

TEST(ProjectBundleIOTest, NewerVersionsAreRefused) {
    struct Case {
        const char* version;
        bool accepted;
    };
    // "1.00" is accepted although it sorts after "1.0" as text, so versions are not compared as
    // plain strings. "1.0.1" is refused, so a further component counts too.
    const Case cases[] = {{"1.0", true}, {"0.9", true},   {"1.00", true}, {"1.1", false},
                          {"1.10", false}, {"2", false}, {"1.0.1", false}, {"10.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        writeManifestWithVersion(dir / "d.corvane", c.version);
        if (c.accepted) {
            // The version is kept as it was written: "1.00" is not turned into "1.0".
            EXPECT_EQ(ProjectBundleIO::read(dir / "d.corvane").project.version, c.version);
            continue;
        }
        try {
            ProjectBundleIO::read(dir / "d.corvane");
            ADD_FAILURE() << "accepted";
        } catch (const CorvaneError& e) {
            EXPECT_EQ(e.kind(), CorvaneError::Case::versionMismatch);
            EXPECT_EQ(e.message(), std::string("Project version ") + c.version + " is not supported (max: 1.0)");
        }
    }
}

TEST(ProjectBundleIOTest, MalformedManifestsFailTheDecoding) {
    TempDir dir;
    // A version that is a number skips the version check and then fails as a Project.
    writeManifestWithVersion(dir / "number.corvane", 1.0);
    EXPECT_THROW(ProjectBundleIO::read(dir / "number.corvane"), RecordError);

    fs::create_directories(dir / "text.corvane");
    writeFile(dir / "text.corvane" / "manifest.json", "not json {");
    // Text that is not JSON must surface as a RecordError, not as the JSON library's own
    // exception.
    EXPECT_THROW(ProjectBundleIO::read(dir / "text.corvane"), RecordError);

    fs::create_directories(dir / "partial.corvane");
    writeFile(dir / "partial.corvane" / "manifest.json", R"({"version": "1.0", "layers": [], "assets": []})");
    try {
        ProjectBundleIO::read(dir / "partial.corvane");
        ADD_FAILURE() << "accepted";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.path(), "canvas");
    }
}

TEST(ProjectBundleIOTest, MissingManifest) {
    TempDir dir;
    fs::create_directories(dir / "empty.corvane");
    expectMissingManifest(dir / "empty.corvane");
    expectMissingManifest(dir / "absent.corvane");
    // Makes manifest.json itself a folder, so a test for mere existence would not be enough.
    fs::create_directories(dir / "folder.corvane" / "manifest.json");
    expectMissingManifest(dir / "folder.corvane");
    writeFile(dir / "file.corvane", "{}");
    expectMissingManifest(dir / "file.corvane");
    fs::create_directories(dir / "link.corvane");
    writeManifestWithVersion(dir / "real.corvane", "1.0");
    // The link leads to a valid manifest and is still treated as missing, the same rule that
    // applies to links among the assets.
    fs::create_symlink(dir / "real.corvane" / "manifest.json", dir / "link.corvane" / "manifest.json");
    expectMissingManifest(dir / "link.corvane");
}

TEST(ProjectBundleIOTest, FailedSaveLeavesThePreviousBundle) {
    TempDir dir;
    const fs::path bundle = dir / "poster.corvane";
    const auto original = sampleContents();
    ProjectBundleIO::write(original, bundle);

    // Demands that the bundle is the only entry in the folder, which also rules out staging
    // leftovers. It can therefore not be used after the test puts another file there, as the last
    // case does.
    auto expectOriginal = [&] {
        const auto back = ProjectBundleIO::read(bundle);
        EXPECT_EQ(back.project, original.project);
        EXPECT_EQ(back.assetPayloads.size(), 2u);
        EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"poster.corvane"}));
    };

    // The file system fails midway: the manifest fits under the file-size
    // limit, the large asset that follows does not.
    auto larger = original;
    // Changed so that a new manifest left behind by the failed save would differ from the
    // original.
    larger.project.canvas.width = 2000;
    // 1,048,576 bytes, four times the limit of 262,144 set below.
    larger.assetPayloads["A1"] = std::string(1 << 20, 'x');
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write fails with an error that the code can report.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            ProjectBundleIO::write(larger, bundle);
            ADD_FAILURE() << "write succeeded";
        } catch (const std::system_error& e) {
            // The message has to name the asset, which shows that the save got past the manifest
            // before it failed.
            EXPECT_NE(std::string(e.what()).find("assets/A1.png"), std::string::npos) << e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Put back after the limit, so that no write in between can meet the low limit with the
        // signal active again.
        std::signal(SIGXFSZ, previousHandler);
    }
    expectOriginal();

    // The encoder refuses a number that is not finite before the disk is touched.
    auto infinite = original;
    infinite.project.layers[0].transform.x = std::numeric_limits<double>::infinity();
    EXPECT_THROW(ProjectBundleIO::write(infinite, bundle), RecordError);
    expectOriginal();

    // An asset id that is not one file name would write outside "assets".
    auto escaping = original;
    // The id needs a reference, a layer and bytes together, as an asset missing one of them would
    // simply not be stored and the save would succeed. From the assets folder, "../../escaped"
    // leads to escaped.png beside the bundle, the place checked at the end.
    escaping.project.assets.push_back(asset("../../escaped"));
    escaping.project.layers.push_back(imageLayer("55555555-5555-4555-8555-555555555555", "../../escaped"));
    escaping.assetPayloads["../../escaped"] = "bytes";
    EXPECT_THROW(ProjectBundleIO::write(escaping, bundle), RecordError);
    expectOriginal();
    EXPECT_FALSE(fs::exists(dir / "escaped.png"));

    // A folder that cannot be made (a file stands in its place): the file system's error.
    writeFile(dir / "plain.txt", "not a folder");
    // std::filesystem::filesystem_error derives from std::system_error, so either type satisfies
    // this check.
    EXPECT_THROW(ProjectBundleIO::write(original, dir / "plain.txt" / "x.corvane"), std::system_error);
}
