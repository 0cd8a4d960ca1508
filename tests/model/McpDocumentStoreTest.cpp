/*
 * Checks how document names and output paths are mapped into a workspace folder, and which ones
 * are refused. The fixture builds a real folder tree with links that stay inside, lead outside or
 * point at nothing, and then opens a store on it. One table runs the three resolving calls against
 * expected paths or exact error texts, and the disk is inspected afterwards for folders that
 * should or should not exist. Further tests cover canonical paths, the listing of documents and
 * the hint for a name that was not found.
 */
#include "model/McpDocumentStore.hpp"

#include "TestSupport.hpp"
#include "base/McpToolError.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
namespace fs = std::filesystem;
using corvane::test::TempDir;
using corvane::test::TempHome;

namespace {

// A workspace with links in and out of it, next to a folder outside it.
class McpDocumentStoreTest : public ::testing::Test {
protected:
    // The store is opened last, on a tree that is already complete.
    void SetUp() override {
        fs::create_directories(root.path() / "ws" / "sub");
        fs::create_directories(outside());
        fs::create_directories(root.path() / "ws" / "poster.corvane");
        corvane::test::writeFile(root.path() / "ws" / "poster.corvane" / "manifest.json", "{}");
        fs::create_directory_symlink(outside(), root.path() / "ws" / "linkOut");
        fs::create_directory_symlink(root.path() / "ws" / "sub", root.path() / "ws" / "linkIn");
        fs::create_directory_symlink(outside(), root.path() / "ws" / "escaped.corvane");
        // The target does not exist, so a plain existence test would see nothing here, yet writing
        // through the link would create a file outside the workspace.
        fs::create_symlink(outside() / "fresh.png", root.path() / "ws" / "dangling.png");
        // A relative target is resolved from the folder holding the link, so this one points to
        // ws/sub/fresh.png, inside the workspace.
        fs::create_symlink("sub/fresh.png", root.path() / "ws" / "danglingIn.png");
        store.emplace(root.path() / "ws");
    }
    fs::path outside() const { return root.path() / "outside"; }
    // Gives the path as the store resolved it, so expected results are built on the same base as
    // the returned ones. Usable only after SetUp has filled the optional.
    fs::path ws() const { return store->workspace(); }

    // Declared before the store, so the folder is removed only after the store has been destroyed.
    TempDir root;
    std::optional<McpDocumentStore> store;
};

// Returns an empty string when the call succeeds, which matches none of the expected messages, so
// an accepted path shows up as a mismatch. Exceptions of other types pass through and fail the
// test.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "";
}

} // namespace

TEST_F(McpDocumentStoreTest, WorkspaceIsCreatedAndResolved) {
    fs::create_directory_symlink(root.path() / "ws", root.path() / "wsLink");
    // The last component does not exist yet and its parent is reached through a link; the store
    // must create the folder and report it by its real location.
    McpDocumentStore viaLink(root.path() / "wsLink" / "deeper");
    EXPECT_EQ(viaLink.workspace(), root.path() / "ws" / "deeper");
    EXPECT_TRUE(fs::is_directory(viaLink.workspace()));
}

TEST_F(McpDocumentStoreTest, NamesAndOutputPaths) {
    enum Op { document, outputFile, outputDirectory };
    const std::string escape = "Path escapes the workspace: ";
    const std::string outEscape = "Output path escapes the workspace: ";
    struct Case {
        Op op;
        std::string input;
        const char* result;  // relative to the workspace; nullptr when refused
        std::string error;
    };
    // The length is given because the literal alone would end at the zero byte and leave just "a".
    const std::string nul("a\0b", 3);
    // A leading slash means different things: for documents and output files "/tmp/x.png" becomes
    // tmp/x.png in the workspace, while an output directory such as "/etc" is taken as absolute
    // and refused. The document suffix is matched by exact case, so "poster.CORVANE" gets a second
    // one. An accepted file keeps its link in the result, as with danglingIn.png, only the links
    // among its folders being subject to the same check; the directory "linkIn" comes back as
    // "sub".
    const Case cases[] = {
        {document, "poster", "poster.corvane", ""},
        {document, "poster.corvane", "poster.corvane", ""},
        {document, "poster.CORVANE", "poster.CORVANE.corvane", ""},
        {document, "/a/b", "a/b.corvane", ""},
        {document, "a/../b", "b.corvane", ""},
        {document, "linkIn/x", "linkIn/x.corvane", ""},
        {document, "../other", nullptr, escape + "../other"},
        {document, "escaped", nullptr, escape + "escaped"},
        {document, "linkOut/x", nullptr, escape + "linkOut/x"},
        {document, nul, nullptr, escape + nul},
        {outputFile, "exports/a/b.png", "exports/a/b.png", ""},
        {outputFile, "/tmp/x.png", "tmp/x.png", ""},
        {outputFile, "linkIn/x.png", "linkIn/x.png", ""},
        {outputFile, "danglingIn.png", "danglingIn.png", ""},
        {outputFile, "", nullptr, outEscape},
        {outputFile, ".", nullptr, outEscape + "."},
        {outputFile, "../x.png", nullptr, outEscape + "../x.png"},
        {outputFile, "linkOut/x.png", nullptr, outEscape + "linkOut/x.png"},
        {outputFile, "linkOut/new/x.png", nullptr, outEscape + "linkOut/new/x.png"},
        {outputFile, "dangling.png", nullptr, outEscape + "dangling.png"},
        {outputFile, nul, nullptr, outEscape + nul},
        {outputFile, "poster.corvane/manifest.json", nullptr,
         "Output path lies inside a document bundle: poster.corvane/manifest.json. Choose a path outside the "
         ".corvane folders."},
        {outputFile, "new.corvane/a.png", nullptr,
         "Output path lies inside a document bundle: new.corvane/a.png. Choose a path outside the .corvane folders."},
        {outputDirectory, "packs", "packs", ""},
        {outputDirectory, "linkIn", "sub", ""},
        {outputDirectory, "", "", ""},
        {outputDirectory, "linkOut", nullptr, outEscape + "linkOut"},
        {outputDirectory, "/etc", nullptr, outEscape + "/etc"},
        {outputDirectory, nul, nullptr, outEscape + nul},
        {outputDirectory, "poster.corvane", nullptr,
         "Output path lies inside a document bundle: poster.corvane. Choose a path outside the .corvane folders."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input: " + c.input + " op " + std::to_string(c.op));
        auto call = [&] {
            switch (c.op) {
                case document: return store->resolveDocument(c.input);
                case outputFile: return store->resolveOutputFile(c.input);
                case outputDirectory: return store->resolveOutputDirectory(c.input);
            }
            return fs::path();
        };
        if (c.result) {
            // An empty result stands for the workspace itself. Joining an empty path would add a
            // trailing separator, and the two paths would then compare unequal.
            fs::path expected = *c.result ? ws() / c.result : ws();
            EXPECT_EQ(call(), expected);
        } else {
            EXPECT_EQ(errorOf([&] { call(); }), c.error);
        }
    }
    // Accepted outputs have their folders made; refusals create nothing anywhere.
    EXPECT_TRUE(fs::is_directory(ws() / "exports" / "a"));
    EXPECT_TRUE(fs::is_directory(ws() / "tmp"));
    EXPECT_TRUE(fs::is_directory(ws() / "packs"));
    // The row for linkOut/new/x.png would leave a folder here if folders were made before the path
    // was checked.
    EXPECT_TRUE(fs::is_empty(outside()));
    EXPECT_FALSE(fs::exists(ws() / "new.corvane"));
    EXPECT_FALSE(fs::exists(ws() / "a"));  // resolveDocument creates nothing
}

TEST_F(McpDocumentStoreTest, OutputDirectoryAbsoluteAndHome) {
    TempHome home;
    // An absolute directory is accepted when it lies inside the workspace, and links in it are
    // resolved even if the last folder is still missing.
    EXPECT_EQ(store->resolveOutputDirectory(ws().string()), ws());
    EXPECT_EQ(store->resolveOutputDirectory((ws() / "linkIn" / "deep").string()), ws() / "sub" / "deep");
    EXPECT_EQ(errorOf([&] { store->resolveOutputDirectory("~/Desktop"); }),
              "Output path escapes the workspace: ~/Desktop");
    EXPECT_FALSE(fs::exists(home.path() / "Desktop"));

    // A home inside the workspace makes "~" acceptable.
    ::setenv("HOME", (ws() / "home").c_str(), 1);
    // The store was opened before HOME changed, so "~" has to be expanded at the time of the call.
    EXPECT_EQ(store->resolveOutputDirectory("~/Desktop"), ws() / "home" / "Desktop");
    EXPECT_TRUE(fs::is_directory(ws() / "home" / "Desktop"));
}

TEST_F(McpDocumentStoreTest, OutputFolderCreationErrorIsPassedOn) {
    corvane::test::writeFile(ws() / "file", "x");
    // A regular file stands where a folder is needed. The path itself is allowed, so the error is
    // the file system's own and not an McpToolError.
    EXPECT_THROW(store->resolveOutputFile("file/inner/x.png"), fs::filesystem_error);
}

TEST_F(McpDocumentStoreTest, CanonicalPathAppendsMissingComponents) {
    // The part that exists is resolved, turning linkIn into sub, and the missing a/b/c.png is
    // appended to it.
    EXPECT_EQ(McpDocumentStore::canonicalPath(ws() / "linkIn" / "a" / "b" / "c.png"),
              ws() / "sub" / "a" / "b" / "c.png");
    EXPECT_EQ(McpDocumentStore::canonicalPath(ws() / "linkIn" / ".." / "x" / "." / "y"), ws() / "x" / "y");
    // A link to a missing target still resolves to that target, which is what reveals that it
    // leads outside.
    EXPECT_EQ(McpDocumentStore::canonicalPath(ws() / "dangling.png"), outside() / "fresh.png");
    // A link cycle cannot be resolved; it stays where it is (opening through it fails).
    fs::create_symlink("loopB", ws() / "loopA");
    fs::create_symlink("loopA", ws() / "loopB");
    EXPECT_EQ(McpDocumentStore::canonicalPath(ws() / "loopA" / "x"), ws() / "loopA" / "x");
}

TEST_F(McpDocumentStoreTest, ListDocumentNames) {
    fs::create_directory(ws() / ".hidden.corvane");
    corvane::test::writeFile(ws() / "plain.corvane", "");
    fs::create_directory(ws() / "upper.CORVANE");
    fs::create_directories(ws() / "sub" / "nested.corvane");
    // Selection goes by the exact suffix of top-level names only. A plain file, a hidden folder
    // and a link leading outside are all listed, the last even though resolveDocument refuses it,
    // while upper.CORVANE and the nested bundle are not.
    auto names = store->listDocumentNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.corvane", "escaped.corvane", "plain.corvane",
                                               "poster.corvane"}));

    McpDocumentStore gone(root.path() / "gone");
    // Opening the store creates the folder, so it has to be removed afterwards to get a missing
    // workspace.
    fs::remove(root.path() / "gone");
    EXPECT_TRUE(gone.listDocumentNames().empty());
    EXPECT_EQ(gone.notFoundHint("x"), "The workspace is empty (" + (root.path() / "gone").string() + ").");
}

TEST(McpDocumentStoreHintTest, Hints) {
    const std::string tail = " in the workspace \xE2\x80\x94 list_documents shows them all.";
    struct Case {
        std::vector<std::string> documents;
        std::string name;
        std::string hint;
    };
    // Names are compared without the suffix. "abcde" has 5 characters and allows 3 edits: abxyz
    // needs 3 and is offered, awxyz needs 4 and is not. With 6 characters the limit is again 3,
    // with 10 it is 5. In the last row sale.corvane leads although it is two edits from "sale-a"
    // and sale-b is one, so a plain edit count does not explain the order by itself.
    const Case cases[] = {
        {{"hero.corvane", "hero-dark.corvane", "notes.corvane"}, "Hero2", "Closest: hero.corvane. 3 documents" + tail},
        {{"notes.corvane"}, "banana", "No similarly named document. 1 document" + tail},
        {{"notes.corvane", "nodes.corvane"}, "notes.corvane", "Closest: notes.corvane, nodes.corvane. 2 documents" + tail},
        // Thresholds: under 6 characters 3 edits, otherwise half the length.
        {{"abxyz.corvane", "awxyz.corvane"}, "abcde", "Closest: abxyz.corvane. 2 documents" + tail},
        {{"abcxyz.corvane", "abwxyz.corvane"}, "abcdef", "Closest: abcxyz.corvane. 2 documents" + tail},
        {{"abcdevwxyz.corvane", "abcduvwxyz.corvane"}, "abcdefghij", "Closest: abcdevwxyz.corvane. 2 documents" + tail},
        // Equal distances sort by name; only five are listed.
        {{"sale-g.corvane", "sale-f.corvane", "sale-e.corvane", "sale-d.corvane", "sale-c.corvane", "sale-b.corvane",
          "sale.corvane"},
         "sale-a",
         "Closest: sale.corvane, sale-b.corvane, sale-c.corvane, sale-d.corvane, sale-e.corvane. 7 documents" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps the document count in the hint exact.
        TempDir dir;
        for (const auto& d : c.documents) fs::create_directory(dir.path() / d);
        McpDocumentStore store(dir.path());
        EXPECT_EQ(store.notFoundHint(c.name), c.hint);
    }
}
