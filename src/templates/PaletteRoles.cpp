/*
 * Finds which palette role belongs to each part of a template's layers and applies a palette's
 * colours to a copy. applyPalette asks a PaletteRoleLookup for the template's table, then
 * recolorLayer walks each layer tree, preferring roles set on the layer to the table's row for its
 * name. The colour itself comes from roleColor, and the helpers for fills, strokes and text decide
 * how much of the old alpha survives. The built-in tables are merged once and shared from then on.
 */
#include "templates/PaletteRoles.hpp"

#include "base/Enum.hpp"

#include <algorithm>

namespace corvane {

const PaletteRoleRows& builtInPaletteRoles() {
    static const PaletteRoleRows merged = [] {
        PaletteRoleRows out = azCataloguePaletteRoles();
        // insert keeps a row already present: the earlier table wins whole.
        for (const auto* source : {&corePaletteRoles(), &beforeAfterPaletteRoles()})
            for (const auto& row : *source) out.insert(row);
        return out;
    }();
    return merged;
}

// The order of the tables is their priority, as both hasTable and table search from the front.
PaletteRoleLookup::PaletteRoleLookup(std::vector<PaletteRoleRows> tables) : tables_(std::move(tables)) {}

const PaletteRoleLookup& PaletteRoleLookup::builtIn() {
    static const PaletteRoleLookup lookup(
        std::vector<PaletteRoleRows>{builtInPaletteRoles(), asoPaletteRoles(), weeklyCarouselPaletteRoles()});
    return lookup;
}

bool PaletteRoleLookup::hasTable(const std::string& templateId) const {
    return std::any_of(tables_.begin(), tables_.end(), [&](const auto& t) { return t.count(templateId) > 0; });
}

// Parses the role texts afresh on each call and stops at the first table that has the id, even if
// its row turns out empty.
std::optional<PaletteRoleTable> PaletteRoleLookup::table(const std::string& templateId) const {
    for (const auto& rows : tables_) {
        auto entry = rows.find(templateId);
        if (entry == rows.end()) continue;
        PaletteRoleTable parsed;
        for (const auto& [layerName, keys] : entry->second) {
            // Creates the layer's entry before any text is parsed, so a layer with only unknown
            // role texts is still present, with no roles.
            auto& roles = parsed[layerName];
            for (const auto& [key, roleText] : keys)
                if (auto role = enumFromName<TemplatePaletteRole>(roleText)) roles.emplace(key, *role);
        }
        return parsed;
    }
    return std::nullopt;
}

bool hasPaletteRoleTable(const std::string& templateId) { return PaletteRoleLookup::builtIn().hasTable(templateId); }

std::optional<PaletteRoleTable> paletteRoleTable(const std::string& templateId) {
    return PaletteRoleLookup::builtIn().table(templateId);
}

namespace {

// A role set with all three slots empty counts as none, which lets the table's row apply instead.
bool namesARole(const std::optional<LayerPaletteRoles>& roles) {
    return roles && (roles->fill || roles->stroke || roles->text);
}

// The role colour's red, green and blue at no more than the current alpha.
ColorValue takeRole(const ColorValue& current, const ColorValue& role) {
    return ColorValue{role.r, role.g, role.b, std::min(current.a, role.a)};
}

void recolorFill(ShapeContent& shape, TemplatePaletteRole role, const TemplatePalette& palette) {
    const ColorValue color = roleColor(palette, role);
    auto& gradient = shape.fillGradient;
    // One stop below 0.99 is enough to count the whole gradient as see-through; the margin lets
    // nearly opaque stops pass as solid.
    const bool translucent =
        gradient && std::any_of(gradient->stops.begin(), gradient->stops.end(),
                                [](const GradientStop& s) { return s.color.a < 0.99f; });
    if (translucent) {
        // A see-through gradient keeps its own positions and alphas.
        for (auto& stop : gradient->stops) stop.color = ColorValue{color.r, color.g, color.b, stop.color.a};
    } else if (role == TemplatePaletteRole::paint && palette.paintGradient) {
        // The palette's gradient replaces the shape's fill whole, its alphas included, and the
        // solid colour is cleared so that one fill remains.
        gradient = palette.paintGradient;
        shape.fillColor.reset();
    } else {
        // A shape without a solid colour has no alpha to keep and takes the role colour as it is.
        // An opaque gradient ends up replaced by this solid fill.
        shape.fillColor = shape.fillColor ? takeRole(*shape.fillColor, color) : color;
        gradient.reset();
    }
}

} // namespace

bool hasPaletteRoleLayers(const std::vector<Layer>& layers) {
    for (const auto& layer : layers) {
        if (namesARole(layer.paletteRole)) return true;
        if (const auto* children = std::get_if<LayerList>(&layer.content))
            if (hasPaletteRoleLayers(*children)) return true;
    }
    return false;
}

ColorValue roleColor(const TemplatePalette& palette, TemplatePaletteRole role) {
    switch (role) {
    case TemplatePaletteRole::paint:
        if (palette.paintColor) return *palette.paintColor;
        if (palette.paintGradient && !palette.paintGradient->stops.empty())
            return palette.paintGradient->stops.front().color;
        return palette.ink;
    case TemplatePaletteRole::ink: return palette.ink;
    case TemplatePaletteRole::sub: return palette.sub;
    case TemplatePaletteRole::accent: return palette.accent;
    case TemplatePaletteRole::acc: return palette.acc;
    }
    return palette.ink;
}

// Works on a copy and leaves source untouched. Groups are handled by recursion before the layer's
// own roles are looked up.
Layer recolorLayer(const Layer& source, const PaletteRoleTable& table, const TemplatePalette& palette) {
    Layer layer = source;
    if (auto* children = std::get_if<LayerList>(&layer.content))
        for (auto& child : *children) child = recolorLayer(child, table, palette);

    std::map<std::string, TemplatePaletteRole> roles;
    // A layer's own roles replace the table's row rather than adding to it: with just a fill of
    // its own, it ignores a stroke role the table gives its name.
    if (namesARole(layer.paletteRole)) {
        if (layer.paletteRole->fill) roles.emplace("fill", *layer.paletteRole->fill);
        if (layer.paletteRole->stroke) roles.emplace("stroke", *layer.paletteRole->stroke);
        if (layer.paletteRole->text) roles.emplace("text", *layer.paletteRole->text);
    } else {
        auto row = table.find(layer.name);
        // Returns the copy, not source, because the children of a group may already have been
        // recoloured.
        if (row == table.end()) return layer;
        roles = row->second;
    }
    auto roleFor = [&](const char* key) -> std::optional<TemplatePaletteRole> {
        auto it = roles.find(key);
        return it == roles.end() ? std::nullopt : std::optional{it->second};
    };

    // Text reads the "text" slot, and shapes read "fill" and "stroke"; a slot that does not suit
    // the content is ignored.
    if (auto* text = std::get_if<TextContent>(&layer.content)) {
        if (auto role = roleFor("text")) text->color = takeRole(text->color, roleColor(palette, *role));
    } else if (auto* shape = std::get_if<ShapeContent>(&layer.content)) {
        if (auto role = roleFor("fill")) recolorFill(*shape, *role, palette);
        if (auto role = roleFor("stroke")) shape->strokeColor = takeRole(shape->strokeColor, roleColor(palette, *role));
    }
    return layer;
}

Template applyPalette(const Template& templ, const TemplatePalette& palette, const PaletteRoleLookup& lookup) {
    const auto table = lookup.table(templ.id);
    if (!table && !hasPaletteRoleLayers(templ.layers)) return templ;
    Template out = templ;
    const PaletteRoleTable empty;
    // Without a table the empty one stands in, so layers with their own roles are still recoloured
    // and the others match no row.
    for (auto& layer : out.layers) layer = recolorLayer(layer, table ? *table : empty, palette);
    return out;
}

Template applyPalette(const Template& templ, const TemplatePalette& palette) {
    return applyPalette(templ, palette, PaletteRoleLookup::builtIn());
}

} // namespace corvane
