/*
 * Exercises four groups of helpers: Base64 encoding, atomic replacement of files and folders, UUID
 * creation and parsing, and Unicode text handling. The file tests work inside a test::TempDir:
 * they store one version, attempt another, and check what can be read back and what is left lying
 * beside it. The text tests write non-ASCII input as UTF-8 byte escapes, so the exact code points
 * under test are fixed.
 */
#include "base/AtomicFile.hpp"
#include "base/Base64.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

TEST(Base64Test, EncodesTheStandardAlphabetWithPadding) {
    // The explicit lengths matter for the NUL bytes, since a bare literal would end at the first
    // one. In the last case three zero bytes give AAAA and the leftover 0xff gives /w plus two
    // padding signs.
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the last two letters of the alphabet
        {std::string("\0\0\0\xff", 4), "AAAA/w=="},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeBase64(c.bytes), c.text) << c.text;
}

TEST(AtomicFileTest, WriteReplacesWholeFileAndLeavesNoTemporaries) {
    test::TempDir dir;
    auto p = dir / "a.json";
    writeFileAtomically(p, "old");
    writeFileAtomically(p, "new contents");
    EXPECT_EQ(readFileBytes(p), "new contents");
    // The distance between the two iterators is the number of entries in the folder, so 1 means
    // that only a.json is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFileTest, FailedWriteKeepsOldFile) {
    test::TempDir dir;
    auto sub = dir / "ro";
    fs::create_directory(sub);
    writeFileAtomically(sub / "f", "old");
    // A folder that cannot take a temporary file: the write fails and the old file stays.
    if (::geteuid() == 0) {
        // root ignores permissions; make the path itself unusable instead
        EXPECT_THROW(writeFileAtomically(dir / "missing/f", "x"), std::system_error);
    } else {
        // Without the write bit no entry can be added to the folder, though the existing file
        // could still be opened and overwritten. The throw therefore shows that the write goes
        // through a new file.
        fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(writeFileAtomically(sub / "f", "new"), std::system_error);
        // The owner needs write permission back before the file inside can be deleted.
        fs::permissions(sub, fs::perms::owner_all);
    }
    EXPECT_EQ(readFileBytes(sub / "f"), "old");
}

TEST(AtomicFileTest, FolderReplacementIsAllOrNothing) {
    test::TempDir dir;
    auto bundle = dir / "doc.corvane";
    replaceDirectoryAtomically(bundle, [](const fs::path& s) { writeFileAtomically(s / "manifest.json", "v1"); });
    EXPECT_EQ(readFileBytes(bundle / "manifest.json"), "v1");

    // The callback writes v2 before it throws. Had it been filling the bundle in place, v1 would
    // be gone by now.
    EXPECT_THROW(replaceDirectoryAtomically(bundle,
                                            [](const fs::path& s) {
                                                writeFileAtomically(s / "manifest.json", "v2");
                                                throw std::runtime_error("disk full halfway");
                                            }),
                 std::runtime_error);
    EXPECT_EQ(readFileBytes(bundle / "manifest.json"), "v1");

    // A replacement right after the failed one must succeed, so nothing left from the failure may
    // stand in its way.
    replaceDirectoryAtomically(bundle, [](const fs::path& s) { writeFileAtomically(s / "manifest.json", "v3"); });
    EXPECT_EQ(readFileBytes(bundle / "manifest.json"), "v3");
    // Only the bundle remains: no staging or old copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(UuidTest, StoredFormIsUpperCaseAndReadingAcceptsEitherCase) {
    std::string id = makeUuid();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(id[i], '-');
        else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    // Index 14 holds the version digit, 4 for a random UUID. Index 19 holds the variant, whose
    // leading bits 10 leave only 8, 9, A and B.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    EXPECT_NE(id, makeUuid());
    EXPECT_EQ(parseUuid("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(parseUuid("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    // In order: empty, no hyphens, a g in place of the last digit, and one digit too many.
    for (const char* bad : {"", "1b4e28ba2fa111d2883f0016d3cca427", "1b4e28ba-2fa1-11d2-883f-0016d3cca42g",
                            "1b4e28ba-2fa1-11d2-883f-0016d3cca4271"})
        EXPECT_FALSE(parseUuid(bad)) << bad;
}

TEST(UnicodeTest, GraphemesAndCanonicalEquivalence) {
    const std::string composed = "caf\xC3\xA9";      // é as one code point
    const std::string decomposed = "cafe\xCC\x81";   // e + combining acute
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    EXPECT_FALSE(canonicallyEqual("cafe", composed));
    EXPECT_EQ(graphemeCount(decomposed), 4u);
    // Three emoji joined by two zero width joiners: five code points but one grapheme, so adding
    // "ab" makes three.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
    EXPECT_EQ(graphemeCount(family + "ab"), 3u);
    EXPECT_EQ(graphemePrefix(family + "ab", 2), family + "a");
    EXPECT_EQ(graphemePrefix(decomposed, 4), decomposed);
    // ASCII: CR LF is one character, every other byte one of its own.
    EXPECT_EQ(graphemeCount("a\r\nb\n\r"), 5u);
    // Only CR followed by LF joins. The second CR is followed by b and stands alone.
    EXPECT_EQ(graphemes("a\r\n\rb"), (std::vector<std::string>{"a", "\r\n", "\r", "b"}));
}

TEST(UnicodeTest, CaseAndWhitespace) {
    EXPECT_EQ(lowercased("IST\xC4\xB0"), "isti\xCC\x87");  // root locale, not Turkish
    EXPECT_EQ(titlecased("nUMBER"), "Number");
    EXPECT_EQ(titlecased("\xC3\xA9T\xC3\x89"), "\xC3\x89t\xC3\xA9");  // éTÉ -> Été
    EXPECT_EQ(trimWhitespace("\xE2\x80\x83 hello\n\xC2\xA0"), "hello");  // em space, NBSP
    // The literal is split before b because a hex escape swallows every hex digit that follows it.
    EXPECT_EQ(splitWords(" a\xE2\x80\x83" "b  c\n"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UnicodeTest, EditDistance) {
    // Distances count characters, not bytes: the two-byte last letter of the fifth case against e
    // is one substitution, where counting bytes would give 2.
    struct {
        const char* a;
        const char* b;
        std::size_t d;
    } cases[] = {{"", "", 0}, {"kitten", "sitting", 3}, {"layer_id", "layerid", 1}, {"abc", "", 3},
                 {"caf\xC3\xA9", "cafe", 1}};
    for (auto& c : cases) EXPECT_EQ(editDistance(c.a, c.b), c.d) << c.a << " / " << c.b;
}
