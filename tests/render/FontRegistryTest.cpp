/*
 * These tests check how font files are found on disk and how family names are matched to installed
 * fonts. The file tests build a small application folder tree in a temporary directory and ask
 * which fonts belong to an executable in it. The family tests need the test fonts registered
 * first, which the fixture does once for the suite. DesignEngine is then asked to resolve a
 * family, to show when the system family takes over.
 */
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/RenderTestSupport.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class FontRegistryTest : public ::testing::Test {
protected:
    // Registration runs once before the first test of the suite, not before each one, so the tests
    // share the registered fonts.
    static void SetUpTestSuite() { test::registerTestFonts(); }
};

// The content "x" is no real font: the search goes by path and name and does not need to parse the
// file.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    test::writeFile(p, "x");
}

// Sorting makes the comparisons independent of the order in which the folders are read. Duplicates
// are kept, so a file found twice still fails.
std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(f.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FontRegistryTest, FindsTtfFilesInTheFoldersBesideTheExecutable) {
    test::TempDir dir;
    const fs::path app = dir / "App";
    const fs::path exe = app / "Contents" / "MacOS" / "tool";
    touch(exe);
    touch(app / "Contents" / "Resources" / "A.ttf");
    touch(app / "Contents" / "Resources" / "Fonts" / "B.ttf");
    touch(app / "Contents" / "MacOS" / "Fonts" / "C.TTF");
    touch(app / "Contents" / "MacOS" / "Fonts" / "D.otf");
    touch(app / "Contents" / "MacOS" / "Fonts" / "deeper" / "E.ttf");
    touch(dir / "res" / "F.ttf");

    // C.TTF shows that the extension is matched in any case. D.otf has the wrong extension, E.ttf
    // lies one folder too deep, and F.ttf is outside the executable's folders until its own folder
    // is passed in.
    EXPECT_EQ(names(FontRegistry::bundledFontFiles(exe, {})), (std::vector<std::string>{"A.ttf", "B.ttf", "C.TTF"}));
    // A resource folder that is also one of the executable's folders counts once.
    EXPECT_EQ(names(FontRegistry::bundledFontFiles(exe, {dir / "res", app / "Contents" / "Resources"})),
              (std::vector<std::string>{"A.ttf", "B.ttf", "C.TTF", "F.ttf"}));

    // Started through a link, the folders are found next to the link's target.
    fs::create_directories(dir / "bin");
    // The folder dir/bin has no fonts beside it, so the three files can be found only by following
    // the link.
    fs::create_symlink(exe, dir / "bin" / "tool");
    EXPECT_EQ(names(FontRegistry::bundledFontFiles(dir / "bin" / "tool", {})),
              (std::vector<std::string>{"A.ttf", "B.ttf", "C.TTF"}));

    // A font file that is a link to another one counts once, as its target.
    fs::create_symlink(app / "Contents" / "Resources" / "Fonts" / "B.ttf", app / "Contents" / "Resources" / "Link.ttf");
    EXPECT_EQ(names(FontRegistry::bundledFontFiles(exe, {})), (std::vector<std::string>{"A.ttf", "B.ttf", "C.TTF"}));

    const fs::path bare = dir / "bare" / "x" / "tool";
    touch(bare);
    // Folders that do not exist give an empty list, not an error.
    EXPECT_TRUE(FontRegistry::bundledFontFiles(bare, {dir / "missing"}).empty());
    EXPECT_EQ(FontRegistry::registerFontFiles({}), 0u);
}

TEST_F(FontRegistryTest, TemplateFamiliesCountAsInstalledAndUnknownOnesDoNot) {
    // Names without their own font count as installed when a substitute exists, and "archivo"
    // shows that case does not matter.
    for (const char* family : {"Archivo", "Nunito", "Montserrat", "Gelasio", "archivo", "Helvetica",
                               "Helvetica Neue", "Georgia", "Menlo", "SF Pro Display", "SF Pro Text",
                               "Avenir Next", "Futura", "DejaVu Sans"}) {
        EXPECT_TRUE(FontRegistry::isFamilyInstalled(family)) << family;
    }
    // The last name begins with a known family, so matching by prefix would wrongly accept it.
    for (const char* family : {"Zyxwv Nonexistent Sans", "", "Helvetica Neue Ultra Fake"})
        EXPECT_FALSE(FontRegistry::isFamilyInstalled(family)) << family;

    EXPECT_EQ(FontRegistry::installedFamilyFor("Helvetica Neue"), "Nimbus Sans");
    EXPECT_EQ(FontRegistry::installedFamilyFor("Georgia"), "Gelasio");
    EXPECT_EQ(FontRegistry::installedFamilyFor("Menlo"), "DejaVu Sans Mono");
    EXPECT_EQ(FontRegistry::installedFamilyFor("Archivo"), "Archivo");

    const std::vector<std::string> all = FontRegistry::availableFamilies();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // adjacent_find sees only neighbouring duplicates, so this check depends on the sorted order
    // tested just before.
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
    for (const char* family : {"Archivo", "Helvetica Neue", "Georgia", "Futura"})
        EXPECT_NE(std::find(all.begin(), all.end(), family), all.end()) << family;

    const std::vector<std::string> shipped = FontRegistry::applicationFamilies();
    EXPECT_NE(std::find(shipped.begin(), shipped.end(), "Archivo"), shipped.end());
}

TEST_F(FontRegistryTest, ResolveFontFallsBackToTheSystemFamilyOnlyWhenMissing) {
    DesignEngine engine;
    ResolvedFont missing = engine.resolveFont("Zyxwv Nonexistent Sans", FontWeight::bold, FontStyle::italic, 20);
    EXPECT_FALSE(missing.familyFound);
    // Only the family is replaced; the requested weight and slant survive the fallback.
    EXPECT_EQ(missing.family, FontRegistry::systemFamily);
    EXPECT_EQ(missing.weight, 700);
    EXPECT_TRUE(missing.italic);

    ResolvedFont alias = engine.resolveFont("Helvetica Neue", FontWeight::semibold, FontStyle::normal, 20);
    // A substituted family still counts as found, although the name returned is that of the
    // substitute.
    EXPECT_TRUE(alias.familyFound);
    EXPECT_EQ(alias.family, "Nimbus Sans");
    EXPECT_EQ(alias.weight, 600);
    EXPECT_EQ(alias.size, 20);
}

} // namespace
} // namespace corvane
