// save_palette and delete_palette: the user's own colour schemes, kept in the
// palette store shared with the design application. Built-in palettes can
// seed a new palette but are never changed or removed.
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/UserPaletteStore.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <cmath>
#include <optional>
#include <string>

namespace corvane {
namespace {

// A colour role from a text argument; anything but a string is no colour.
std::optional<ColorValue> colorArgument(const ToolArguments& args, const char* key) {
    // With a missing key the result is empty, which lets handleSavePalette leave that role as it
    // was.
    return parseColor(args.text(key));
}

// The agent gives the angle in the usual "degrees clockwise from up" sense;
// gradients store it counter-clockwise from rightward.
float storedGradientAngle(double angle) {
    // An angle of 0 becomes 90, 90 becomes 0, and 180 gives 90 - 180 = -90, then 270. fmod keeps
    // the sign of its first operand, hence the added 360 for negative results. The default of 150
    // used by handleSavePalette is stored as 300.
    double stored = std::fmod(90.0 - angle, 360.0);
    if (stored < 0) stored += 360.0;
    return static_cast<float>(stored);
}

// Used only without based_on, where the caller insists on ink and accent, so its main use is to
// supply sub, black at 62 percent, and acc, white. No paint is set here.
TemplatePalette startingPalette() {
    TemplatePalette p;
    p.ink = ColorValue{0, 0, 0, 1};
    p.sub = ColorValue{0, 0, 0, 0.62f};
    p.accent = ColorValue{0, 0, 0, 1};
    p.acc = ColorValue{1, 1, 1, 1};
    return p;
}

} // namespace

// Works in three stages: a starting palette, then its identity, then the roles given in the call
// on top. Everything happens on a local palette and savePalette comes last, so a call refused
// earlier leaves the store alone.
static ContentList handleSavePalette(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string name = args.requiredText("name");

    TemplatePalette palette;
    if (const auto basedOn = args.text("based_on")) {
        auto base = UserPaletteStore::findPalette(*basedOn);
        if (!base) throw McpToolError("Unknown based_on palette \"" + *basedOn + "\". Use list_palettes.");
        palette = std::move(*base);
    } else {
        // Only the presence of the keys counts: a wrongly typed value is
        // caught later, by the paint check of the store.
        const bool hasPaint = args.written("paint") || args.written("paint_gradient");
        if (!hasPaint || !args.written("ink") || !args.written("accent"))
            throw McpToolError("Without based_on, provide at least paint (or paint_gradient), ink and accent.");
        palette = startingPalette();
    }
    // Name, family and id are overwritten whatever the base brought along. Keeping the id of the
    // base would make the result pass for that palette instead of a new one.
    palette.name = name;
    palette.family = "My palettes";
    const std::optional<std::string> paletteId = args.text("palette_id");
    palette.id = paletteId.value_or("");

    // Looks only through the store's user palettes, by exact id, unlike based_on, which goes
    // through findPalette and may name a built-in one.
    if (paletteId) {
        bool found = false;
        for (const TemplatePalette& user : UserPaletteStore::shared().listPalettes())
            if (user.id == *paletteId) found = true;
        if (!found)
            throw McpToolError(
                "palette_id must be an existing USER palette (built-ins are immutable; omit palette_id to create new).");
    }

    // A palette carries either a plain colour or a gradient, so setting one clears the other. When
    // both arguments are given, the gradient is applied second and wins. A leftover paintColor
    // would hide the gradient from code that looks at the colour first, as paintOf in the mesh
    // background tool does.
    if (auto paint = colorArgument(args, "paint")) {
        palette.paintColor = *paint;
        palette.paintGradient.reset();
    }
    if (const Json* gradientArgument = args.object("paint_gradient")) {
        const ToolArguments gradient(*gradientArgument);
        const auto from = gradient.text("from");
        const auto to = gradient.text("to");
        if (!from || !to) throw McpToolError("paint_gradient needs from and to colors");
        const ColorValue fromColor = *parseColor(from);
        const ColorValue toColor = *parseColor(to);
        const double angle = gradient.number("angle", 150.0);
        palette.paintGradient = linearGradient({GradientStop{fromColor, 0}, GradientStop{toColor, 1}},
                                               storedGradientAngle(angle));
        palette.paintColor.reset();
    }
    // Roles that were not given keep the value of the base or of startingPalette.
    if (auto c = colorArgument(args, "ink")) palette.ink = *c;
    if (auto c = colorArgument(args, "sub")) palette.sub = *c;
    if (auto c = colorArgument(args, "accent")) palette.accent = *c;
    if (auto c = colorArgument(args, "acc")) palette.acc = *c;

    // The reply reads the returned palette, because the local one has been moved from and carries
    // no id of its own when palette_id was left out.
    const TemplatePalette saved = UserPaletteStore::shared().savePalette(std::move(palette));
    return textContent("Saved palette '" + saved.name + "' (" + saved.id +
                       "). Use it via the palette argument on create_from_template / fill_template / "
                       "render_template_batch, or the in-app palette picker.");
}

static ContentList handleDeletePalette(ToolContext&, const Json& arguments) {
    // The id is not looked up beforehand as in handleSavePalette; the confirmation is sent only if
    // deletePalette returns without throwing.
    const std::string id = ToolArguments(arguments).requiredText("palette_id");
    UserPaletteStore::shared().deletePalette(id);
    return textContent("Deleted palette " + id + ".");
}

namespace catalog {

// Only name is required in the schema, since what else is needed depends on based_on: without it
// the handler also asks for paint or paint_gradient, ink and accent.
std::vector<ToolDefinition> paletteToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleSavePalette,
        "save_palette",
        "Save a brand palette (edit-and-save-new): start from based_on (any palette) and override any role colors, or "
        "specify all roles. Built-in palettes are immutable — saving always creates/updates a user palette; pass "
        "palette_id of an existing user palette to update it.",
        {
            {"name", stringProp()},
            {"palette_id", stringProp("existing USER palette id to update (omit to create new)")},
            {"based_on", stringProp("palette id/name to start from")},
            {"paint", stringProp("Color as #RRGGBB or #RRGGBBAA for a solid background")},
            {"paint_gradient", gradientObject("{from: #hex, to: #hex, angle?: degrees} for a gradient background")},
            {"ink", stringProp("Color as #RRGGBB or #RRGGBBAA — primary text")},
            {"sub", stringProp("Color as #RRGGBB or #RRGGBBAA — secondary text (alpha allowed)")},
            {"accent", stringProp("Color as #RRGGBB or #RRGGBBAA — highlight fills/text")},
            {"acc", stringProp("Color as #RRGGBB or #RRGGBBAA — text on accent")},
        },
        {"name"}));

    tools.push_back(toolDefinition(handleDeletePalette,
        "delete_palette", "Delete a saved user palette (built-ins can't be deleted).",
                                   {{"palette_id", stringProp()}}, {"palette_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
