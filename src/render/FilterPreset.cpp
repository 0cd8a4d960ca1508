/*
 * Provides a fixed, read-only catalogue of named looks, each a set of adjustments plus a set of
 * effects. The table is built on the first call of all() and shared by every later caller; find()
 * searches that same table, so its pointers refer to the shared entries and not to copies. An
 * entry is made by taking default Adjustments and ImageEffects and letting two small functions
 * overwrite chosen fields. Adding a preset therefore means adding an enumerator with its name and
 * one entry in the list.
 */
#include "render/FilterPreset.hpp"

namespace corvane {

namespace {

using C = FilterPreset::FilterCategory;

// Every preset starts from the neutral values and sets only what it lists.
template <typename SetAdjustments, typename SetEffects>
FilterPreset make(FilterPresetId id, const char* name, C category, SetAdjustments setAdjustments, SetEffects setEffects) {
    // The values are matched to the members by position, so this line depends on their order in
    // FilterPreset. The id text comes from the enumerator and the display name is passed
    // separately: highContrastBw is shown as "High Contrast", and rewording that label leaves the
    // id as it was.
    FilterPreset preset{std::string(enumName(id)), name, category, Adjustments{}, ImageEffects{}};
    // Both functions receive references to the preset's own members, so their assignments land
    // directly in the value returned. A preset without effects passes a function with an empty
    // body, which leaves the defaults in place.
    setAdjustments(preset.adjustments);
    setEffects(preset.effects);
    return preset;
}

// A field that an entry doesn't mention keeps its default from Adjustments or ImageEffects, which
// need not be zero. Warm Glow, for example, sets vignette 0.3 and radius 1.2, while Dramatic sets
// only vignette 0.5 and so takes the default radius. Changing a default in those types thus alters
// every preset that leaves the field out. The four black-and-white entries all set saturation to
// -1 and differ in tone, vignette and grain.
std::vector<FilterPreset> buildPresets() {
    // The order here is the order all() returns: popular, vintage, black and white, color, then
    // creative. Entries of a category stand together, so a new one belongs beside its group if
    // callers are to keep seeing them grouped.
    return {
        make(FilterPresetId::vivid, "Vivid", C::popular,
             [](Adjustments& a) { a.contrast = 0.15f; a.saturation = 0.3f; a.vibrance = 0.2f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::warmGlow, "Warm Glow", C::popular,
             [](Adjustments& a) { a.brightness = 0.05f; a.saturation = 0.1f; a.temperature = 7500; },
             [](ImageEffects& e) { e.vignette = 0.3f; e.vignetteRadius = 1.2f; }),
        make(FilterPresetId::coolBreeze, "Cool Breeze", C::popular,
             [](Adjustments& a) { a.contrast = 0.1f; a.saturation = -0.1f; a.temperature = 5000; },
             [](ImageEffects&) {}),
        make(FilterPresetId::dramatic, "Dramatic", C::popular,
             [](Adjustments& a) { a.contrast = 0.4f; a.highlights = -0.3f; a.shadows = 0.3f; },
             [](ImageEffects& e) { e.vignette = 0.5f; }),
        make(FilterPresetId::softPortrait, "Soft Portrait", C::popular,
             [](Adjustments& a) { a.brightness = 0.08f; a.contrast = -0.1f; a.highlights = -0.2f; a.shadows = 0.15f; a.vibrance = 0.1f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::sepia, "Sepia", C::vintage,
             [](Adjustments& a) { a.saturation = -0.8f; a.temperature = 7500; },
             [](ImageEffects& e) { e.vignette = 0.3f; e.vignetteRadius = 1.2f; e.sepia = 0.8f; }),
        make(FilterPresetId::vintageFilm, "Vintage Film", C::vintage,
             [](Adjustments& a) { a.contrast = 0.15f; a.saturation = -0.3f; a.shadows = 0.1f; a.temperature = 7000; },
             [](ImageEffects& e) { e.vignette = 0.4f; e.grain = 0.15f; }),
        make(FilterPresetId::retro, "Retro", C::vintage,
             [](Adjustments& a) { a.contrast = 0.2f; a.saturation = -0.2f; a.temperature = 7200; a.hue = 10; },
             [](ImageEffects& e) { e.vignette = 0.35f; e.grain = 0.1f; }),
        make(FilterPresetId::faded, "Faded", C::vintage,
             [](Adjustments& a) { a.contrast = -0.2f; a.saturation = -0.3f; a.blacks = 0.3f; },
             [](ImageEffects& e) { e.grain = 0.08f; }),
        make(FilterPresetId::polaroid, "Polaroid", C::vintage,
             [](Adjustments& a) { a.brightness = 0.05f; a.contrast = 0.1f; a.saturation = -0.15f; a.temperature = 6800; },
             [](ImageEffects& e) { e.vignette = 0.2f; e.grain = 0.05f; }),
        make(FilterPresetId::noir, "Noir", C::blackAndWhite,
             [](Adjustments& a) { a.contrast = 0.4f; a.saturation = -1; },
             [](ImageEffects& e) { e.vignette = 0.5f; e.vignetteRadius = 0.8f; }),
        make(FilterPresetId::silver, "Silver", C::blackAndWhite,
             [](Adjustments& a) { a.contrast = 0.2f; a.saturation = -1; a.highlights = 0.1f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::highContrastBw, "High Contrast", C::blackAndWhite,
             [](Adjustments& a) { a.contrast = 0.6f; a.saturation = -1; a.blacks = -0.2f; a.whites = 0.2f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::softBw, "Soft B&W", C::blackAndWhite,
             [](Adjustments& a) { a.contrast = -0.1f; a.saturation = -1; a.highlights = -0.2f; },
             [](ImageEffects& e) { e.grain = 0.05f; }),
        make(FilterPresetId::chrome, "Chrome", C::color,
             [](Adjustments& a) { a.contrast = 0.3f; a.saturation = 0.2f; a.highlights = -0.1f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::sunset, "Sunset", C::color,
             [](Adjustments& a) { a.brightness = 0.05f; a.saturation = 0.15f; a.temperature = 8000; a.vibrance = 0.2f; },
             [](ImageEffects& e) { e.vignette = 0.2f; }),
        make(FilterPresetId::ocean, "Ocean", C::color,
             [](Adjustments& a) { a.saturation = 0.1f; a.temperature = 4500; a.tint = -10; a.vibrance = 0.15f; },
             [](ImageEffects&) {}),
        make(FilterPresetId::forest, "Forest", C::color,
             [](Adjustments& a) { a.saturation = 0.1f; a.temperature = 5500; a.hue = 15; a.vibrance = 0.2f; },
             [](ImageEffects& e) { e.vignette = 0.15f; }),
        make(FilterPresetId::candy, "Candy", C::color,
             [](Adjustments& a) { a.brightness = 0.1f; a.saturation = 0.4f; a.vibrance = 0.3f; },
             [](ImageEffects& e) { e.bloom = 0.2f; e.bloomRadius = 15; }),
        make(FilterPresetId::posterize, "Posterize", C::creative,
             [](Adjustments& a) { a.contrast = 0.2f; a.saturation = 0.3f; },
             [](ImageEffects& e) { e.posterizeLevels = 6; }),
        make(FilterPresetId::pixelArt, "Pixel Art", C::creative,
             [](Adjustments& a) { a.contrast = 0.2f; a.saturation = 0.2f; },
             [](ImageEffects& e) { e.posterizeLevels = 8; e.pixelateScale = 8; }),
        make(FilterPresetId::comic, "Comic", C::creative,
             [](Adjustments& a) { a.contrast = 0.3f; a.saturation = 0.2f; },
             [](ImageEffects& e) { e.halftoneWidth = 6; }),
        make(FilterPresetId::dreamy, "Dreamy", C::creative,
             [](Adjustments& a) { a.brightness = 0.1f; a.contrast = -0.15f; a.saturation = -0.1f; a.highlights = 0.2f; },
             [](ImageEffects& e) { e.bloom = 0.4f; e.bloomRadius = 20; }),
        make(FilterPresetId::grainyFilm, "Grainy Film", C::creative,
             [](Adjustments& a) { a.contrast = 0.2f; a.saturation = -0.2f; },
             [](ImageEffects& e) { e.vignette = 0.3f; e.grain = 0.3f; }),
        make(FilterPresetId::neon, "Neon", C::creative,
             [](Adjustments& a) { a.contrast = 0.5f; a.saturation = 0.5f; a.vibrance = 0.4f; },
             [](ImageEffects& e) { e.bloom = 0.3f; e.bloomRadius = 25; }),
    };
}

} // namespace

const std::vector<FilterPreset>& FilterPreset::all() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. The vector is const and never grows, so references and pointers to its elements
    // stay valid until static destruction at program exit.
    static const std::vector<FilterPreset> presets = buildPresets();
    return presets;
}

// Compares the whole id text exactly, never the display name. The scan is linear and stops at the
// first match, so if two entries shared an id the later one could not be reached from here.
const FilterPreset* FilterPreset::find(std::string_view id) {
    // The loop variable has to be a reference: the address of a per-iteration copy would dangle as
    // soon as the function returned.
    for (const FilterPreset& preset : all())
        if (preset.id == id) return &preset;
    // An unknown id is reported as null, so callers must test the pointer before using it.
    return nullptr;
}

} // namespace corvane
