/*
 * Crosses every campaign set with every format and turns each pair into one template. The two data
 * tables are read into plain structs, layerRow merges a format's geometry with a set's copy and
 * palette colours, and the resulting rows go through expandTemplateTable like any other table. The
 * id list repeats the same nested loops without building anything, so loop order and id spelling
 * must stay equal in both places.
 */
#include "templates/builtin/CampaignTemplates.hpp"

#include "templates/PaletteRoles.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/builtin/BuiltinTemplateData.hpp"

#include <nlohmann/json.hpp>
#include <optional>

namespace corvane::TemplateLibrary {

namespace {

constexpr const char* kSetsTable = "campaign-sets.json";
constexpr const char* kLayoutsTable = "campaign-layouts.json";

struct CampaignSet {
    std::string set;
    std::string title;
    std::string category;
    std::string palette;
    std::string eyebrow;
    std::string headline;
    std::string sub;
    std::string cta;
};

struct CampaignFormat {
    std::string format;
    std::string title;
    Json canvas;
    // Names outside kLayers are never looked up; a kLayers name absent here makes layerRow throw.
    Json layers;  // layer name -> {"frame", "corner"?, "size"?, "letter"?}
};

std::vector<CampaignSet> readSets() {
    Json table = loadDataTable(kSetsTable);
    RecordReader root(table, kSetsTable);
    std::vector<CampaignSet> out;
    for (const auto& r : root.array("sets"))
        out.push_back({r.string("set"), r.string("title"), r.string("category"), r.string("palette"),
                       r.string("eyebrow"), r.string("headline"), r.string("sub"), r.string("cta")});
    return out;
}

std::vector<CampaignFormat> readFormats() {
    Json table = loadDataTable(kLayoutsTable);
    RecordReader root(table, kLayoutsTable);
    std::vector<CampaignFormat> out;
    for (const auto& r : root.array("formats"))
        out.push_back({r.string("format"), r.string("title"), r.at("canvas").json(), r.object("layers").json()});
    return out;
}

// The eight layers, bottom first: kind, weight and the palette role whose
// colour the layer takes. Copy comes from the set, frames from the format.
struct CampaignLayer {
    const char* name;
    const char* kind;
    const char* weight;  // text only
    TemplatePaletteRole role;
};

// The names are also the keys of the layouts table and are compared in layerRow and copyOf, so a
// rename has to reach all of them. The role of "Image" is not read, and that of "Background" only
// when the palette has no gradient.
constexpr CampaignLayer kLayers[] = {
    {"Background", "rectangle", nullptr, TemplatePaletteRole::paint},
    {"Image", "image", nullptr, TemplatePaletteRole::paint},
    {"Rule", "rectangle", nullptr, TemplatePaletteRole::accent},
    {"Eyebrow", "text", "semibold", TemplatePaletteRole::accent},
    {"Headline", "text", "heavy", TemplatePaletteRole::ink},
    {"Sub", "text", "regular", TemplatePaletteRole::sub},
    {"CTA Pill", "rectangle", nullptr, TemplatePaletteRole::accent},
    {"CTA", "text", "bold", TemplatePaletteRole::acc},
};

Json colorJson(const ColorValue& c) { return Json::array({c.r, c.g, c.b, c.a}); }

// A linear search by id; an unknown id throws, which ends the whole build rather than skipping one
// set.
const TemplatePalette& paletteNamed(const std::string& id) {
    for (const auto& p : builtInPalettes())
        if (p.id == id) return p;
    throw RecordError(std::string(kSetsTable), "unknown palette \"" + id + "\"");
}

// Every name but the first three falls through to the call to action, so a new text layer needs
// its own case here.
std::string copyOf(const CampaignSet& set, const std::string& layer) {
    if (layer == "Eyebrow") return set.eyebrow;
    if (layer == "Headline") return set.headline;
    if (layer == "Sub") return set.sub;
    return set.cta;
}

Json layerRow(const CampaignLayer& layer, const CampaignFormat& format, const CampaignSet& set,
              const TemplatePalette& palette) {
    // Checked first because operator[] on a const Json has undefined behaviour for an absent key.
    if (!format.layers.contains(layer.name))
        throw RecordError(std::string(kLayoutsTable) + ": formats." + format.format + ".layers." + layer.name,
                          "missing");
    // A copy, since the same format serves every set. Keys assigned below replace equal ones from
    // the layout, while "frame", "corner", "size" and "letter" pass through.
    Json row = format.layers[layer.name];
    row["kind"] = layer.kind;
    row["name"] = layer.name;
    const std::string name = layer.name;
    if (name == "Background") {
        if (palette.paintGradient) {
            Json stops = Json::array();
            for (const auto& s : palette.paintGradient->stops)
                stops.push_back({{"color", colorJson(s.color)}, {"position", s.position}});
            row["gradient"] = {{"angle", palette.paintGradient->angle}, {"stops", std::move(stops)}};
        } else {
            row["fill"] = colorJson(roleColor(palette, layer.role));
        }
    } else if (layer.kind == std::string("rectangle")) {
        row["fill"] = colorJson(roleColor(palette, layer.role));
    } else if (layer.kind == std::string("text")) {
        row["text"] = copyOf(set, name);
        // Text entries of kLayers must give a weight: a null pointer cannot become a Json string.
        row["weight"] = layer.weight;
        row["color"] = colorJson(roleColor(palette, layer.role));
        row["line"] = name == "Headline" ? 1.05 : 1.1;
        row["align"] = name == "CTA" ? "center" : "left";
    }
    return row;
}

} // namespace

// Sets "a" and "b" with formats "x" and "y" give campaign_a_x, campaign_a_y, campaign_b_x,
// campaign_b_y. Palettes and layer names are not checked, so this can succeed where building
// throws.
std::vector<std::string> campaignTemplateIds() {
    std::vector<std::string> out;
    auto formats = readFormats();
    for (const auto& set : readSets())
        for (const auto& format : formats) out.push_back("campaign_" + set.set + "_" + format.format);
    return out;
}

std::vector<Template> buildCampaignTemplates() {
    auto formats = readFormats();
    Json templates = Json::array();
    for (const auto& set : readSets()) {
        const auto& palette = paletteNamed(set.palette);
        for (const auto& format : formats) {
            Json layers = Json::array();
            for (const auto& layer : kLayers) layers.push_back(layerRow(layer, format, set, palette));
            templates.push_back({{"id", "campaign_" + set.set + "_" + format.format},
                                 {"name", set.title + " Campaign — " + format.title},
                                 {"category", set.category},
                                 {"canvas", format.canvas},
                                 {"layers", std::move(layers)}});
        }
    }
    // The font is given once here because no row sets one. Errors found during expansion start
    // with "campaign templates", not with a data file's name.
    Json table{{"textDefaults", {{"font", "Helvetica Neue"}}}, {"templates", std::move(templates)}};
    return expandTemplateTable("campaign templates", table);
}

const std::vector<Template>& campaignTemplates() {
    // Initialised once even with concurrent callers; if the build throws, the next call tries
    // again. Layers get fresh ids on each build, so only this shared list keeps them stable
    // between calls.
    static const std::vector<Template> list = buildCampaignTemplates();
    return list;
}

} // namespace corvane::TemplateLibrary
