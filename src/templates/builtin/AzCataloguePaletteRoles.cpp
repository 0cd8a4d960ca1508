// Role rows of the A-Z templates: which palette role paints the fill, stroke
// or text of each layer that follows a palette, looked up by layer name
// (group children by their own names). Layers without an entry keep their
// designed colours.
#include "templates/builtin/AzCataloguePaletteRoles.hpp"

#include "base/Record.hpp"
#include "base/EmbeddedData.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvane {
namespace {

PaletteRoleRows readRows(const RecordReader& table) {
    table.expectObject();
    PaletteRoleRows rows;
    for (const auto& [templateId, layers] : table.json().items()) {
        const RecordReader layersReader(layers, table.childPath(templateId));
        layersReader.expectObject();
        auto& row = rows[templateId];
        for (const auto& [layerName, kinds] : layers.items()) {
            const RecordReader kindsReader(kinds, layersReader.childPath(layerName));
            kindsReader.expectObject();
            auto& entry = row[layerName];
            for (const auto& [kind, role] : kinds.items())
                entry[kind] = RecordReader(role, kindsReader.childPath(kind)).asString();
        }
    }
    return rows;
}

} // namespace

AzPaletteRoleSources readAzPaletteRoleSources() {
    const Json json = Json::parse(embeddedData("az_palette_roles.json").value_or(std::string_view{}));
    const RecordReader root(json, "az_palette_roles");
    root.expectObject();
    return AzPaletteRoleSources{readRows(root.object("roles")), readRows(root.object("legibility"))};
}

PaletteRoleRows addPaletteRoles(PaletteRoleRows base, const PaletteRoleRows& additions) {
    for (const auto& [templateId, layers] : additions) {
        auto& row = base[templateId];
        for (const auto& [layerName, kinds] : layers) {
            if (!row.emplace(layerName, kinds).second)
                throw std::invalid_argument("role table already holds " + templateId + " \"" + layerName + "\"");
        }
    }
    return base;
}

const PaletteRoleRows& azCataloguePaletteRoles() {
    static const PaletteRoleRows rows = [] {
        auto sources = readAzPaletteRoleSources();
        return addPaletteRoles(std::move(sources.roles), sources.legibility);
    }();
    return rows;
}

} // namespace corvane
