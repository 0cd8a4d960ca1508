/*
 * Reads, writes and compares palettes, and builds the built-in list from a compact table. Table
 * rows hold hex strings, which fromRow turns into colour channels through hexByteChannel, the
 * rounding shared by the table's colours. The number of paint entries in a row decides between a
 * plain colour and an evenly spaced linear gradient. builtInPalettes converts the table on first
 * use and hands out the same list from then on.
 */
#include "templates/TemplatePalette.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {

TemplatePalette TemplatePalette::decode(const RecordReader& r) {
    r.expectObject();
    TemplatePalette p;
    p.id = r.string("id");
    p.name = r.string("name");
    p.family = r.string("family");
    // The two paints are read independently of each other. Built-in rows set exactly one, but a
    // decoded palette may hold either, both or neither, so code using a palette has to look at
    // both.
    p.paintColor = readOptRecord<ColorValue>(r, "paintColor");
    p.paintGradient = readOptRecord<GradientFill>(r, "paintGradient");
    p.ink = ColorValue::decode(r.at("ink"));
    p.sub = ColorValue::decode(r.at("sub"));
    p.accent = ColorValue::decode(r.at("accent"));
    p.acc = ColorValue::decode(r.at("acc"));
    return p;
}

Json TemplatePalette::encode() const {
    Json out{{"id", id},
             {"name", name},
             {"family", family},
             {"ink", ink.encode()},
             {"sub", sub.encode()},
             {"accent", accent.encode()},
             {"acc", acc.encode()}};
    putOptRecord(out, "paintColor", paintColor);
    putOptRecord(out, "paintGradient", paintGradient);
    return out;
}

bool TemplatePalette::operator==(const TemplatePalette& o) const {
    // The three texts are compared through canonicallyEqual, the colours and paints with their own
    // ==. A new field has to be added here as well as in decode and encode, or two palettes that
    // differ only in it would compare equal.
    return canonicallyEqual(id, o.id) && canonicallyEqual(name, o.name) && canonicallyEqual(family, o.family) &&
           paintColor == o.paintColor && paintGradient == o.paintGradient && ink == o.ink && sub == o.sub &&
           accent == o.accent && acc == o.acc;
}

// Maps 0...255 to 0...1 with four decimals: 128 / 255 is 0.50196..., scaled to 5019.6, rounded to
// 5020 and returned as 0.502. The ends stay exactly 0 and 1. Dividing by 255.0 matters, since an
// integer division would give 0 for each byte below 255.
float hexByteChannel(unsigned byte) { return static_cast<float>(std::round(byte / 255.0 * 10000.0) / 10000.0); }

// Stops are taken as given, neither sorted nor checked, so their order and positions are up to the
// caller.
GradientFill linearGradient(std::vector<GradientStop> stops, float angle) {
    GradientFill g;
    g.type = GradientType::linear;
    g.stops = std::move(stops);
    g.angle = angle;
    return g;
}

namespace {

// One row of the built-in table as it is written down: hex colours, the sub
// alpha (or an opaque sub colour of its own), the paint as a colour or as
// gradient stops spread evenly from 0 to 1 at an angle.
struct PaletteRow {
    const char* id;
    const char* name;
    const char* family;
    // Must not be empty: fromRow would treat an empty list as a gradient and produce one without
    // stops.
    std::vector<const char*> paint;  // one colour, or the gradient's stops
    // Rows with a single paint colour write 0 here, and fromRow does not read it for them.
    float angle;                     // gradient paints only
    const char* ink;
    float subAlpha;          // the ink at this alpha ...
    // The one pointer in a row that may be null. When it is set, subAlpha is ignored; the rows
    // that do so write 1 there.
    const char* subOwn;      // ... unless the palette has a sub colour of its own
    const char* accent;
    const char* acc;
};

float channel(unsigned byte) { return hexByteChannel(byte); }

// Expects "#RRGGBB". The first character is skipped unchecked and the digit pairs start at 1, 3
// and 5: "#FF6B4A" gives the bytes 255, 107 and 74, hence the channels 1, 0.4196 and 0.2902.
ColorValue hexColor(std::string_view hex, float alpha = 1) {
    auto byte = [&](std::size_t at) {
        // strtoul needs a NUL-terminated string, which a piece of a view is not, so the two digits
        // are copied into a temporary that lives until the call is over. Digits that are not hex
        // read as 0 without an error, so a typing slip in the table shows up only as a wrong
        // colour; a start position past the end of the text makes substr throw.
        return static_cast<unsigned>(std::strtoul(std::string(hex.substr(at, 2)).c_str(), nullptr, 16));
    };
    return ColorValue{channel(byte(1)), channel(byte(3)), channel(byte(5)), alpha};
}

TemplatePalette fromRow(const PaletteRow& row) {
    TemplatePalette p;
    p.id = row.id;
    p.name = row.name;
    p.family = row.family;
    // A single colour needs its own branch: the spacing below divides by the index of the last
    // stop, which would be 0 and make the position 0 / 0.
    if (row.paint.size() == 1) {
        p.paintColor = hexColor(row.paint[0]);
    } else {
        std::vector<GradientStop> stops;
        // Dividing by the last index puts the first stop at 0 and the last at 1. Two colours land
        // on 0 and 1, and the six of "pride" on 0, 0.2, 0.4, 0.6, 0.8 and 1.
        const double last = static_cast<double>(row.paint.size() - 1);
        for (std::size_t i = 0; i < row.paint.size(); ++i)
            stops.push_back(GradientStop{hexColor(row.paint[i]), static_cast<float>(static_cast<double>(i) / last)});
        p.paintGradient = linearGradient(std::move(stops), row.angle);
    }
    p.ink = hexColor(row.ink);
    if (row.subOwn) {
        p.sub = hexColor(row.subOwn);
    } else {
        // The ink has to be set before this copy, as the sub colour shares its red, green and blue
        // and differs only in alpha. For "paper" that is #1A1815 at 0.62.
        p.sub = p.ink;
        p.sub.a = row.subAlpha;
    }
    p.accent = hexColor(row.accent);
    p.acc = hexColor(row.acc);
    return p;
}

const char* const kDark = "Dark";
const char* const kEditorial = "Editorial \u00B7 light";
const char* const kPastel = "Pastel";
const char* const kVibrant = "Vibrant \u00B7 gradient";
const char* const kPlayful = "Playful \u00B7 block";
const char* const kMinimal = "Minimal \u00B7 mono";
const char* const kEarthy = "Earthy \u00B7 muted";
const char* const kSeasonal = "Seasonal \u00B7 moments";
const char* const kBrand = "Brand \u00B7 VQ";

// Values are matched to the PaletteRow fields by position, so inserting or reordering a field
// there means changing each row here. Row order becomes the order of the built-in list. The ids
// are distinct, but no code here checks that, so a new row needs an id not yet in use. Each call
// builds the whole table again; builtInPalettes calls it just once.
std::vector<PaletteRow> paletteRows() {
    return {
        {"obsidian", "Obsidian", kDark, {"#0E0F13", "#16121C"}, 300, "#F4F1EA", 0.62f, nullptr, "#FF6B4A", "#0E0F13"},
        {"midnight_navy", "Midnight Navy", kDark, {"#0B1020", "#131A33"}, 300, "#EAF0FF", 0.62f, nullptr, "#6EA8FE", "#0B1020"},
        {"forest_night", "Forest Night", kDark, {"#0C1512", "#122820"}, 300, "#EAF3EE", 0.62f, nullptr, "#4ADE9E", "#0C1512"},
        {"wine", "Wine", kDark, {"#1A0E14", "#2A1420"}, 300, "#F6E9EF", 0.62f, nullptr, "#FF6F9C", "#1A0E14"},
        {"amber_charcoal", "Amber Charcoal", kDark, {"#14130F", "#201C13"}, 300, "#F3EFE6", 0.62f, nullptr, "#F5B841", "#14130F"},
        {"paper", "Paper", kEditorial, {"#F5F1E8"}, 0, "#1A1815", 0.62f, nullptr, "#B4472E", "#F5F1E8"},
        {"bone_sage", "Bone Sage", kEditorial, {"#F4F1EC"}, 0, "#201E1A", 0.62f, nullptr, "#3A5A40", "#F4F1EC"},
        {"cloud", "Cloud", kEditorial, {"#F2F4F7"}, 0, "#16181C", 0.6f, nullptr, "#2D5BFF", "#FFFFFF"},
        {"blush_paper", "Blush Paper", kEditorial, {"#FBF1EF"}, 0, "#2A1D1B", 0.6f, nullptr, "#D6604D", "#FFFFFF"},
        {"ivory_ink", "Ivory Ink", kEditorial, {"#F7F4EE"}, 0, "#171512", 0.55f, nullptr, "#171512", "#F7F4EE"},
        {"cotton_candy", "Cotton Candy", kPastel, {"#FDE7F0", "#E7ECFD"}, 300, "#4A2740", 0.62f, nullptr, "#FF6FA5", "#FFFFFF"},
        {"mint_cream", "Mint Cream", kPastel, {"#E4F5EC", "#D6F0F5"}, 300, "#1F3D33", 0.62f, nullptr, "#38B48B", "#FFFFFF"},
        {"peach_sorbet", "Peach Sorbet", kPastel, {"#FFEDE0", "#FFE1EC"}, 300, "#5A3320", 0.62f, nullptr, "#FF8452", "#FFFFFF"},
        {"lavender_haze", "Lavender Haze", kPastel, {"#ECE7FB", "#F3E7FB"}, 300, "#382B57", 0.62f, nullptr, "#8A63EC", "#FFFFFF"},
        {"butter", "Butter", kPastel, {"#FBF3D9", "#F7EAC6"}, 300, "#4A3E1E", 0.62f, nullptr, "#E0A21E", "#FFFFFF"},
        {"sky_pastel", "Sky Pastel", kPastel, {"#E3F0FB", "#EAE7FB"}, 300, "#22384D", 0.62f, nullptr, "#4A9FE0", "#FFFFFF"},
        {"aurora", "Aurora", kVibrant, {"#FF5E7E", "#7B4DFF"}, 300, "#FFFFFF", 0.86f, nullptr, "#FFFFFF", "#7B4DFF"},
        {"lagoon", "Lagoon", kVibrant, {"#00C2A8", "#0064C2"}, 300, "#FFFFFF", 0.86f, nullptr, "#FFFFFF", "#0064C2"},
        {"sunset", "Sunset", kVibrant, {"#FF7A3C", "#FF3D77"}, 300, "#FFFFFF", 0.88f, nullptr, "#FFFFFF", "#FF3D77"},
        {"magma", "Magma", kVibrant, {"#FF4D4D", "#B01EFF"}, 300, "#FFFFFF", 0.86f, nullptr, "#FFFFFF", "#B01EFF"},
        {"electric", "Electric", kVibrant, {"#00E0C6", "#7C4DFF"}, 300, "#051018", 0.66f, nullptr, "#051018", "#00E0C6"},
        {"neon_lime", "Neon Lime", kVibrant, {"#B6FF3C", "#16C79A"}, 300, "#08130A", 0.66f, nullptr, "#08130A", "#B6FF3C"},
        {"citrus_pop", "Citrus Pop", kPlayful, {"#FFD23F"}, 0, "#1A1815", 0.62f, nullptr, "#2D5BFF", "#FFFFFF"},
        {"bubblegum", "Bubblegum", kPlayful, {"#FF8FB8"}, 0, "#3A122A", 0.6f, nullptr, "#2A1A5E", "#FFFFFF"},
        {"tangerine", "Tangerine", kPlayful, {"#FF8A3D"}, 0, "#3A1A08", 0.62f, nullptr, "#1E2A5E", "#FFFFFF"},
        {"grape_soda", "Grape Soda", kPlayful, {"#7B4DFF"}, 0, "#FFFFFF", 0.82f, nullptr, "#FFD23F", "#2A1A5E"},
        {"fog", "Fog", kMinimal, {"#FCFCFC"}, 0, "#17171A", 0.55f, nullptr, "#17171A", "#FFFFFF"},
        {"slate_mono", "Slate Mono", kMinimal, {"#EDEEF0"}, 0, "#2B2E34", 0.58f, nullptr, "#2B2E34", "#EDEEF0"},
        {"noir", "Noir", kMinimal, {"#111114"}, 0, "#F2F2F4", 0.6f, nullptr, "#F2F2F4", "#111114"},
        {"terracotta", "Terracotta", kEarthy, {"#EAD7C0"}, 0, "#3B2417", 0.62f, nullptr, "#C05A2E", "#FFFFFF"},
        {"olive_grove", "Olive Grove", kEarthy, {"#E4E2D0"}, 0, "#2C2E1E", 0.62f, nullptr, "#6E7A34", "#FFFFFF"},
        {"clay", "Clay", kEarthy, {"#E4C7B3"}, 0, "#3A241A", 0.62f, nullptr, "#A6492E", "#FFFFFF"},
        {"deep_teal", "Deep Teal", kEarthy, {"#0E2B2B", "#124040"}, 300, "#E7F4F1", 0.62f, nullptr, "#E0A458", "#0E2B2B"},
        {"festive", "Festive", kSeasonal, {"#0F2E22", "#14201A"}, 300, "#F6EFDD", 0.6f, nullptr, "#E0A93E", "#0F2E22"},
        {"valentine", "Valentine", kSeasonal, {"#FF6FA5", "#B02A63"}, 300, "#FFFFFF", 0.85f, nullptr, "#FFFFFF", "#B02A63"},
        {"halloween", "Halloween", kSeasonal, {"#1A1014", "#241014"}, 300, "#F6E8D5", 0.6f, nullptr, "#FF7A1A", "#1A1014"},
        {"spring_bloom", "Spring Bloom", kSeasonal, {"#EAF7E4", "#FBE9F1"}, 300, "#2E4030", 0.62f, nullptr, "#E86AA6", "#FFFFFF"},
        {"autumn", "Autumn", kSeasonal, {"#D9863E", "#8A3B1E"}, 300, "#FBEFDF", 0.78f, nullptr, "#F5C24B", "#3A1A0C"},
        {"winter_frost", "Winter Frost", kSeasonal, {"#DCE9F5", "#EAF1F7"}, 300, "#1E3247", 0.62f, nullptr, "#4A88C7", "#FFFFFF"},
        {"pride", "Pride", kSeasonal, {"#E63946", "#F4A62A", "#F7D046", "#3AA655", "#3A6BE0", "#7B4DFF"}, 335, "#FFFFFF", 0.9f, nullptr, "#FFFFFF", "#1A1A1A"},
        {"vq_light", "VQ \u00B7 Light", kBrand, {"#DFF7F0"}, 0, "#06262D", 1, "#3B6065", "#14C68E", "#FFFFFF"},
        {"vq_dark", "VQ \u00B7 Dark", kBrand, {"#06262D", "#0B3A42"}, 90, "#EAF7F3", 1, "#8FB8B5", "#14C68E", "#06262D"},
    };
}

} // namespace

const std::vector<TemplatePalette>& builtInPalettes() {
    // A local static is initialised once, even when several threads make the first call together,
    // so the conversion is not repeated. Callers receive a reference to this shared constant list
    // and have to copy a palette to change it.
    static const std::vector<TemplatePalette> palettes = [] {
        std::vector<TemplatePalette> out;
        for (const auto& row : paletteRows()) out.push_back(fromRow(row));
        return out;
    }();
    return palettes;
}

} // namespace corvane
