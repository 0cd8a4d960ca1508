#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The fonts the application ships and the families the templates ask for.
// Font files are registered with fontconfig for this process only; template
// families that are not installed under their own name (Helvetica Neue,
// Georgia, Menlo, ...) are served by metric-compatible stand-ins through our
// alias table, so they count as installed everywhere.
class FontRegistry {
public:
    // Start-up registration: the .ttf files of the resource folders (the
    // source tree's resources/fonts and its "Fonts" subfolder) and of the
    // three folders next to the executable. Registers nothing and makes no
    // registration call when no font file is found. The files are found now
    // and handed to fontconfig by the first call that needs fonts.
    static void registerBundledFonts(const std::filesystem::path& argv0 = {});
    // Registers what start-up left waiting; every query below and
    // generation() call it, so only code that talks to fontconfig or Pango
    // without going through this class needs to call it itself.
    static void ensureRegistered();

    // The font files start-up registration would register, duplicates
    // dropped: ".ttf" (any letter case) entries of `resourceFolders` and of
    // <exe>/../../Resources, <exe>/../../Resources/Fonts and <exe dir>/Fonts,
    // where <exe> is `executable` with symbolic links resolved. No recursion.
    static std::vector<std::filesystem::path> bundledFontFiles(
        const std::filesystem::path& executable, const std::vector<std::filesystem::path>& resourceFolders);

    // Registers the given font files; returns how many fontconfig accepted.
    static std::size_t registerFontFiles(const std::vector<std::filesystem::path>& files);
    // Registers the .ttf files directly inside `folder` (used by tests and tools).
    static std::size_t registerFontDirectory(const std::filesystem::path& folder);

    // The installed family behind a requested one: our alias when the request
    // names a stand-in family that is installed, else the request itself.
    static std::string installedFamilyFor(std::string_view requested);
    // The stand-in of a template family, when the table has one.
    static std::optional<std::string> aliasFor(std::string_view requested);

    // True when fontconfig lists the family (letter case ignored) or the
    // alias table maps it to a listed family. Fontconfig itself always
    // substitutes some font, so this is the only reliable presence test.
    static bool isFamilyInstalled(std::string_view family);

    // Rereads fontconfig's folders when they changed since it loaded them,
    // so fonts installed while the server runs are found; the fonts this
    // process registered stay registered.
    static void refreshInstalledFonts();
    // Every installed family plus the alias names whose stand-in is installed,
    // sorted by code point, each once.
    static std::vector<std::string> availableFamilies();
    // Families of the font files this process registered.
    static std::vector<std::string> applicationFamilies();

    // Bumped by every registration, so font maps built earlier can refresh.
    static std::uint64_t generation();

    // A digest that changes when anything a text measure depends on may have
    // changed: any font file fontconfig offers (path, size, time), the
    // versions of the text libraries, and this program's own file. Measures
    // kept under the same digest are the measures a fresh layout would give.
    static std::string measureFingerprint();

    // Held while laying out or drawing text. The glyph loader under Pango
    // keeps one process-wide set of open font faces and, past a handful,
    // closes one that another thread may be loading glyphs from at that
    // moment; text from several threads at once crashed there.
    [[nodiscard]] static std::unique_lock<std::recursive_mutex> lockGlyphs();

    // The family used when a requested one is not installed.
    static constexpr std::string_view systemFamily = "Inter";
    // Where glyphs missing from a family (check marks, stars, arrows) come from.
    static constexpr std::string_view symbolFallbackFamily = "DejaVu Sans";
};

} // namespace corvane
