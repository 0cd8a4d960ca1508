// The one list of every built-in template.
#include "templates/builtin/CatalogueAssembly.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "templates/builtin/ArchetypeTemplates.hpp"
#include "templates/builtin/AsoFamilies.hpp"
#include "templates/builtin/AzCatalogue.hpp"
#include "templates/builtin/BeforeAfterTemplates.hpp"
#include "templates/builtin/CampaignTemplates.hpp"
#include "templates/builtin/CompactTemplateData.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvane::TemplateLibrary {

namespace {

// Everything of a text content that its measure depends on, as bytes.
std::string measureKey(const TextContent& text, double width) {
    std::string key = text.text;
    key.push_back('\0');
    key += text.fontFamily;
    key.push_back('\0');
    const auto append = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(text.fontWeight);
    append(text.fontStyle);
    append(text.fontSize);
    append(text.alignment);
    append(text.lineSpacing);
    append(text.letterSpacing);
    append(width);
    return key;
}

constexpr std::string_view kMeasureFileMagic = "corvane text measures 1\n";
// Bounded: later callers (re-layout, generators) measure other copy.
constexpr std::size_t kMaxKnown = 50000;

// The remembered measures, and where they are kept between runs.
struct MeasureMemo {
    std::mutex mutex;
    std::unordered_map<std::string, TextSize> known;
    std::filesystem::path file;
    std::string fingerprint;
    bool loaded = false;
    // Measures laid out in this process, not read from the file.
    std::size_t fresh = 0;

    // The file's measures, when it was written under this fingerprint.
    // Layout: magic, fingerprint line, then per entry a 32-bit key length,
    // the key, and width and height as doubles, in this machine's order
    // (the fingerprint names this program's file, so no other reads it).
    void load() {
        loaded = true;
        if (file.empty()) return;
        fingerprint = FontRegistry::measureFingerprint();
        std::string bytes;
        try {
            bytes = readBoundedFile(file, 64ull << 20);
        } catch (const std::exception&) {
            return;
        }
        const std::string header = std::string(kMeasureFileMagic) + fingerprint + "\n";
        if (bytes.compare(0, header.size(), header) != 0) return;
        std::unordered_map<std::string, TextSize> read;
        std::size_t at = header.size();
        while (at < bytes.size()) {
            std::uint32_t length = 0;
            if (bytes.size() - at < sizeof length) return;
            std::memcpy(&length, bytes.data() + at, sizeof length);
            at += sizeof length;
            if (bytes.size() - at < std::size_t{length} + 2 * sizeof(double)) return;
            std::string key = bytes.substr(at, length);
            at += length;
            TextSize size;
            std::memcpy(&size.width, bytes.data() + at, sizeof(double));
            std::memcpy(&size.height, bytes.data() + at + sizeof(double), sizeof(double));
            at += 2 * sizeof(double);
            read.emplace(std::move(key), size);
        }
        if (read.size() > kMaxKnown) return;
        known = std::move(read);
    }

    // Writes the measures known now when this process had to lay any out.
    void save() {
        if (file.empty() || fresh == 0) return;
        std::string bytes = std::string(kMeasureFileMagic) + fingerprint + "\n";
        for (const auto& [key, size] : known) {
            const auto length = static_cast<std::uint32_t>(key.size());
            bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
            bytes += key;
            bytes.append(reinterpret_cast<const char*>(&size.width), sizeof(double));
            bytes.append(reinterpret_cast<const char*>(&size.height), sizeof(double));
        }
        try {
            std::filesystem::create_directories(file.parent_path());
            writeFileAtomically(file, bytes);
            fresh = 0;
        } catch (const std::exception&) {
            // A cache that cannot be written costs the next run its head start, nothing more.
        }
    }
};

MeasureMemo& measureMemo() {
    static MeasureMemo memo;
    return memo;
}

// Once the whole catalogue is measured, its measures are worth keeping.
void saveMeasures() {
    MeasureMemo& memo = measureMemo();
    const std::lock_guard lock(memo.mutex);
    memo.save();
}

} // namespace

void keepMeasuresIn(std::filesystem::path file) {
    MeasureMemo& memo = measureMemo();
    const std::lock_guard lock(memo.mutex);
    memo.file = std::move(file);
    memo.loaded = false;
}

TextSize measuredText(const TextContent& text, double width) {
    static const DesignEngine engine;
    MeasureMemo& memo = measureMemo();
    std::string key = measureKey(text, width);
    {
        const std::lock_guard lock(memo.mutex);
        if (!memo.loaded) memo.load();
        if (const auto it = memo.known.find(key); it != memo.known.end()) return it->second;
    }
    const TextSize size = engine.measureText(text, width);
    const std::lock_guard lock(memo.mutex);
    if (memo.known.size() >= kMaxKnown) memo.known.clear();
    memo.known.emplace(std::move(key), size);
    ++memo.fresh;
    return size;
}

double measuredTextHeight(const TextContent& text, double width) { return measuredText(text, width).height; }

Layer autoFitSampleText(const Layer& layer, const TextHeightMeasure& measure) {
    if (const auto* children = std::get_if<LayerList>(&layer.content)) {
        Layer group = layer;
        auto& fitted = std::get<LayerList>(group.content);
        for (std::size_t i = 0; i < children->size(); ++i) fitted[i] = autoFitSampleText((*children)[i], measure);
        return group;
    }
    const auto* text = std::get_if<TextContent>(&layer.content);
    if (!text) return layer;
    const double width = layer.transform.width;
    const double height = layer.transform.height;
    if (!(width > 0 && height > 0 && text->fontSize > 1)) return layer;

    TextContent trial = *text;
    float size = text->fontSize;
    // Fit is judged on whole pixels, so a frame a fraction short still fits.
    for (int reductions = 0;; ++reductions) {
        trial.fontSize = size;
        const double needed = trial.text.empty() ? 0.0 : measure(trial, width);
        if (std::ceil(height) >= std::ceil(needed)) break;
        if (reductions == 12 || size <= 6) break;
        size = std::max(size * 0.94f, 6.0f);
    }
    if (size == text->fontSize) return layer;
    Layer out = layer;
    std::get<TextContent>(out.content).fontSize = size;
    return out;
}

Template blankPreset(const std::string& name, const CanvasSpec& canvas) {
    Template t;
    t.id = "blank_" + std::to_string(canvas.width) + "x" + std::to_string(canvas.height);
    t.name = name;
    t.category = TemplateCategory::blank;
    t.canvas = canvas;
    t.canvas.colorProfile = ColorProfileType::sRGB;
    t.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    return t;
}

namespace {

std::vector<Template> buildBlankPresets() {
    const auto canvas = [](std::int64_t w, std::int64_t h, std::int64_t dpi) {
        CanvasSpec c;
        c.width = w;
        c.height = h;
        c.dpi = dpi;
        return c;
    };
    return {blankPreset("HD (1920x1080)", canvas(1920, 1080, 72)),
            blankPreset("Square (1080x1080)", canvas(1080, 1080, 72)),
            blankPreset("Print 4x6", canvas(1200, 1800, 300)), blankPreset("Print 8x10", canvas(2400, 3000, 300))};
}

// The builders leave slots to the catalogue: a top-level text without a role
// becomes a text slot; grouped texts, images and shapes stay as they are.
void tagTextSlots(Template& t) {
    for (auto& layer : t.layers)
        if (!layer.slotRole && std::holds_alternative<TextContent>(layer.content))
            layer.slotRole = TemplateSlotRole::text;
}

std::vector<Template> azCatalogueUncached() {
    std::vector<Template> out;
    for (std::string_view table : kAzCatalogueTables)
        for (auto& t : readCompactTemplates(azCatalogueTableData(table), std::string(table)))
            out.push_back(std::move(t));
    return out;
}

} // namespace

const std::vector<Template>& blankPresets() {
    static const std::vector<Template> presets = buildBlankPresets();
    return presets;
}

std::vector<Template> assembleCatalogue(const std::vector<const std::vector<Template>*>& subLists,
                                        const std::vector<Template>& blanks, const TextHeightMeasure& measure) {
    std::vector<Template> catalogue;
    for (const auto* list : subLists) catalogue.insert(catalogue.end(), list->begin(), list->end());
    const std::size_t fitted = catalogue.size();
    // One after the other: several threads laying out text in fresh font
    // maps at the same moment crashed inside the glyph cache now and then.
    for (std::size_t i = 0; i < fitted; ++i) {
        Template& t = catalogue[i];
        tagTextSlots(t);
        for (auto& layer : t.layers) layer = autoFitSampleText(layer, measure);
    }
    catalogue.insert(catalogue.end(), blanks.begin(), blanks.end());
    return catalogue;
}

std::vector<Template> buildCatalogue() {
    const std::vector<std::vector<Template>> lists{
        buildArchetypeTemplates(), azCatalogueUncached(),    buildCampaignTemplates(),
        buildMarketingTemplates(), buildBeforeAfterTemplates(), buildStoreScreenshots(),
        buildSpotlightTemplates(), buildWeeklyCarousel(),     buildPresentationTemplates(),
        buildAsoFamilies(),        buildSocialTemplates(),
    };
    std::vector<const std::vector<Template>*> pointers;
    for (const auto& list : lists) pointers.push_back(&list);
    return assembleCatalogue(pointers, buildBlankPresets());
}

const std::vector<Template>& all() {
    static const std::vector<Template> catalogue = assembleCatalogue(
        {&archetypeTemplates(), &azCatalogue(), &campaignTemplates(), &marketingTemplates(), &beforeAfterTemplates(),
         &storeScreenshots(), &spotlightTemplates(), &weeklyCarousel(), &presentationTemplates(), &asoFamilies(),
         &socialTemplates()},
        blankPresets());
    static const bool saved = (saveMeasures(), true);
    (void)saved;
    return catalogue;
}

} // namespace corvane::TemplateLibrary
