#include "render/FontRegistry.hpp"

#include "base/ResourceFolders.hpp"

#include "base/Unicode.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pango.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

struct Alias {
    std::string_view requested;
    std::string_view installed;
};

// Requested family → installed family with matching advance widths and
// vertical metrics, so copy designed for the former keeps fitting.
constexpr Alias aliasTable[] = {
    {"Helvetica", "Nimbus Sans"},
    {"Helvetica Neue", "Nimbus Sans"},
    {"Georgia", "Gelasio"},
    {"Menlo", "DejaVu Sans Mono"},
    {"SF Pro", "Inter"},
    {"SF Pro Display", "Inter"},
    {"SF Pro Text", "Inter"},
    {"Avenir", "Lato"},
    {"Avenir Next", "Lato"},
    {"Avenir Next Condensed", "Nimbus Sans Narrow"},
    {"Futura", "League Spartan"},
};

std::mutex& familyMutex() {
    static std::mutex m;
    return m;
}
std::atomic<std::uint64_t> registrationGeneration{1};

// Bundled fonts found at start-up wait here until the first call that needs
// fonts: reading fontconfig's caches and querying every file would otherwise
// hold up the ready line by tens of milliseconds.
std::mutex& pendingMutex() {
    static std::mutex m;
    return m;
}
std::vector<fs::path>& pendingFiles() {
    static std::vector<fs::path> files;
    return files;
}
std::atomic<bool> registrationPending{false};

struct FamilyCache {
    std::uint64_t generation = 0;
    std::set<std::string> lowerNames;      // every family name fontconfig lists
    std::vector<std::string> displayNames;  // first (non-localised) name of each font
};
FamilyCache& familyCache() {
    static FamilyCache cache;
    return cache;
}

// Refreshes the cached family listing when fonts were registered since.
const FamilyCache& currentFamilies() {
    FamilyCache& cache = familyCache();
    const std::uint64_t gen = registrationGeneration.load();
    if (cache.generation == gen) return cache;
    cache = FamilyCache{};
    cache.generation = gen;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::set<std::string> display;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                std::string family(reinterpret_cast<const char*>(name));
                if (n == 0) display.insert(family);
                cache.lowerNames.insert(lowercased(family));
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    cache.displayNames.assign(display.begin(), display.end());
    return cache;
}

bool listed(const FamilyCache& cache, std::string_view family) {
    return cache.lowerNames.count(lowercased(family)) > 0;
}

const Alias* findAlias(std::string_view requested) {
    const std::string lower = lowercased(requested);
    for (const Alias& a : aliasTable)
        if (lowercased(a.requested) == lower) return &a;
    return nullptr;
}

// Some shipped families label their Thin and ExtraLight files with the same
// OS/2 weight class, so fontconfig cannot tell them apart and ultraLight and
// thin requests would draw alike. Their style names are reliable; the weights
// of registered application fonts are set from them.
std::optional<double> weightFromStyleName(std::string_view style) {
    const std::string lower = lowercased(style);
    const std::string first = lower.substr(0, lower.find(' '));
    struct Entry {
        std::string_view name;
        double weight;
    };
    static constexpr Entry table[] = {
        {"thin", FC_WEIGHT_THIN},         {"hairline", FC_WEIGHT_THIN},     {"extralight", FC_WEIGHT_EXTRALIGHT},
        {"ultralight", FC_WEIGHT_EXTRALIGHT}, {"light", FC_WEIGHT_LIGHT},  {"regular", FC_WEIGHT_REGULAR},
        {"italic", FC_WEIGHT_REGULAR},    {"medium", FC_WEIGHT_MEDIUM},     {"semibold", FC_WEIGHT_SEMIBOLD},
        {"demibold", FC_WEIGHT_SEMIBOLD}, {"bold", FC_WEIGHT_BOLD},         {"extrabold", FC_WEIGHT_EXTRABOLD},
        {"ultrabold", FC_WEIGHT_EXTRABOLD}, {"black", FC_WEIGHT_BLACK},    {"heavy", FC_WEIGHT_BLACK},
    };
    for (const Entry& e : table)
        if (first == e.name) return e.weight;
    return std::nullopt;
}

void correctApplicationWeights(FcConfig* config) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!set) return;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* style = nullptr;
        if (FcPatternGetString(p, FC_STYLE, 0, &style) != FcResultMatch) continue;
        const std::optional<double> weight = weightFromStyleName(reinterpret_cast<const char*>(style));
        if (!weight) continue;
        FcPatternDel(p, FC_WEIGHT);
        FcPatternAddDouble(p, FC_WEIGHT, *weight);
    }
}

bool hasTtfExtension(const fs::path& p) { return lowercased(p.extension().string()) == ".ttf"; }

// The entries come out with links resolved: the folder is resolved once and
// only an entry that is itself a link on its own, rather than every path
// component of every file (hundreds of look-ups at each start).
void appendTtfEntries(const fs::path& folder, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    fs::path resolvedFolder = fs::weakly_canonical(folder, ec);
    if (ec) resolvedFolder = folder;
    for (const fs::directory_entry& entry : it) {
        if (!hasTtfExtension(entry.path())) continue;
        std::error_code linkError;
        if (!entry.is_symlink(linkError)) {
            out.push_back(resolvedFolder / entry.path().filename());
            continue;
        }
        fs::path target = fs::weakly_canonical(entry.path(), linkError);
        out.push_back(linkError ? entry.path() : std::move(target));
    }
}

} // namespace

std::vector<fs::path> FontRegistry::bundledFontFiles(const fs::path& executable,
                                                     const std::vector<fs::path>& resourceFolders) {
    std::vector<fs::path> files;
    for (const fs::path& folder : resourceFolders) {
        if (folder.empty()) continue;
        appendTtfEntries(folder, files);
        appendTtfEntries(folder / "Fonts", files);
    }
    if (!executable.empty()) {
        std::error_code ec;
        fs::path e = fs::weakly_canonical(executable, ec);
        if (ec) e = executable;
        const fs::path twoUp = e.parent_path().parent_path();
        appendTtfEntries(twoUp / "Resources", files);
        appendTtfEntries(twoUp / "Resources" / "Fonts", files);
        appendTtfEntries(e.parent_path() / "Fonts", files);
    }
    std::vector<fs::path> unique;
    std::set<std::string> seen;
    for (const fs::path& f : files)
        if (seen.insert(f.string()).second) unique.push_back(f);
    return unique;
}

namespace {
// Every file handed to fontconfig, so a configuration reloaded for newly
// installed fonts can be given them again.
std::vector<fs::path>& registeredFontFiles() {
    static std::vector<fs::path> files;
    return files;
}
} // namespace

std::size_t FontRegistry::registerFontFiles(const std::vector<fs::path>& files) {
    if (files.empty()) return 0;
    std::lock_guard<std::mutex> lock(familyMutex());
    if (!FcInit()) return 0;
    FcConfig* config = FcConfigGetCurrent();
    std::size_t added = 0;
    for (const fs::path& f : files) {
        if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()))) ++added;
        registeredFontFiles().push_back(f);
    }
    correctApplicationWeights(config);
    registrationGeneration.fetch_add(1);
    return added;
}

void FontRegistry::refreshInstalledFonts() {
    ensureRegistered();
    std::lock_guard<std::mutex> lock(familyMutex());
    // Checked on every call rather than through FcInitBringUptoDate, which
    // looks again only every 30 s: a font installed a moment ago is listed.
    if (FcConfigUptoDate(nullptr)) return;
    if (!FcInitReinitialize()) return;
    FcConfig* config = FcConfigGetCurrent();
    // A reloaded configuration knows only the system's fonts.
    for (const fs::path& f : registeredFontFiles())
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()));
    correctApplicationWeights(config);
    registrationGeneration.fetch_add(1);
}

std::size_t FontRegistry::registerFontDirectory(const fs::path& folder) {
    std::vector<fs::path> files;
    appendTtfEntries(folder, files);
    std::sort(files.begin(), files.end());
    return registerFontFiles(files);
}

void FontRegistry::registerBundledFonts(const fs::path& argv0) {
    const fs::path exe = currentExecutable(argv0);
    std::vector<fs::path> files = bundledFontFiles(exe, {resourcesFolderNear(exe, "fonts")});
    if (files.empty()) return;
    std::lock_guard<std::mutex> lock(pendingMutex());
    std::vector<fs::path>& pending = pendingFiles();
    pending.insert(pending.end(), files.begin(), files.end());
    registrationPending.store(true, std::memory_order_release);
}

void FontRegistry::ensureRegistered() {
    if (!registrationPending.load(std::memory_order_acquire)) return;
    // Callers wait for the registration in progress: a font map made before
    // it ends would draw without the bundled families.
    std::lock_guard<std::mutex> lock(pendingMutex());
    std::vector<fs::path>& pending = pendingFiles();
    if (!pending.empty()) {
        registerFontFiles(pending);
        pending.clear();
    }
    registrationPending.store(false, std::memory_order_release);
}

std::optional<std::string> FontRegistry::aliasFor(std::string_view requested) {
    if (const Alias* a = findAlias(requested)) return std::string(a->installed);
    return std::nullopt;
}

std::string FontRegistry::installedFamilyFor(std::string_view requested) {
    ensureRegistered();
    std::lock_guard<std::mutex> lock(familyMutex());
    const FamilyCache& cache = currentFamilies();
    if (listed(cache, requested)) return std::string(requested);
    if (const Alias* a = findAlias(requested); a && listed(cache, a->installed)) return std::string(a->installed);
    return std::string(requested);
}

bool FontRegistry::isFamilyInstalled(std::string_view family) {
    ensureRegistered();
    if (trimWhitespace(family).empty()) return false;
    std::lock_guard<std::mutex> lock(familyMutex());
    const FamilyCache& cache = currentFamilies();
    if (listed(cache, family)) return true;
    const Alias* a = findAlias(family);
    return a && listed(cache, a->installed);
}

std::vector<std::string> FontRegistry::availableFamilies() {
    ensureRegistered();
    std::lock_guard<std::mutex> lock(familyMutex());
    const FamilyCache& cache = currentFamilies();
    std::set<std::string> all(cache.displayNames.begin(), cache.displayNames.end());
    for (const Alias& a : aliasTable)
        if (listed(cache, a.installed) && !listed(cache, a.requested)) all.insert(std::string(a.requested));
    return {all.begin(), all.end()};  // std::string ordering is by byte, i.e. code point for UTF-8
}

std::vector<std::string> FontRegistry::applicationFamilies() {
    ensureRegistered();
    std::lock_guard<std::mutex> lock(familyMutex());
    std::set<std::string> names;
    if (FcConfig* config = FcConfigGetCurrent()) {
        FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* name = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                    names.insert(reinterpret_cast<const char*>(name));
            }
        }
    }
    return {names.begin(), names.end()};
}

std::unique_lock<std::recursive_mutex> FontRegistry::lockGlyphs() {
    static std::recursive_mutex glyphs;
    return std::unique_lock<std::recursive_mutex>(glyphs);
}

namespace {

// FNV-1a: the digest only has to notice a change, not resist one.
struct Fnv64 {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) value = (value ^ c) * 1099511628211ull;
        value = (value ^ 0xffu) * 1099511628211ull;  // ends the field, so "ab"+"c" differs from "a"+"bc"
    }
    void addFile(const char* path) {
        add(path);
        struct stat st {};
        if (::stat(path, &st) != 0) return add("-");
        add(std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec));
    }
};

} // namespace

std::string FontRegistry::measureFingerprint() {
    ensureRegistered();
    Fnv64 digest;
    digest.add(pango_version_string());
    digest.add(hb_version_string());
    digest.add(cairo_version_string());
    digest.add(std::to_string(FcGetVersion()));
    digest.addFile("/proc/self/exe");  // a rebuilt program may measure differently
    {
        std::lock_guard<std::mutex> lock(familyMutex());
        if (FcConfig* config = FcConfigGetCurrent()) {
            for (const FcSetName which : {FcSetSystem, FcSetApplication}) {
                const FcFontSet* set = FcConfigGetFonts(config, which);
                for (int i = 0; set && i < set->nfont; ++i) {
                    FcChar8* file = nullptr;
                    int index = 0;
                    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                    digest.addFile(reinterpret_cast<const char*>(file));
                    digest.add(std::to_string(index));
                }
            }
        }
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.value));
    return hex;
}

std::uint64_t FontRegistry::generation() {
    ensureRegistered();
    return registrationGeneration.load();
}

} // namespace corvane

