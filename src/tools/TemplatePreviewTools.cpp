// preview_template and inspect_template: a template looked at, drawn small or
// described as JSON, before the agent commits to it. Neither writes anything.
#include "tools/TemplatePreviewTools.hpp"

#include "base/McpToolError.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "tools/TemplateFillTools.hpp"
#include "tools/TemplateTools.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TemplateSlideRenderer.hpp"
#include "templates/TemplateTheme.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The pictures stored with a user template, under their asset ids, beside
// the ones already in `images`.
void addStoredAssets(const Template& templ, std::map<std::string, Image>& images) {
    // try_emplace leaves a picture already held under the same id in place and does not move from
    // the new one. Callers therefore add the stored pictures last, and those only fill gaps.
    for (auto& [id, picture] : templateAssetImages(templ)) images.try_emplace(id, std::move(picture));
}

// Layers and slot entries take their role names from here, so "slot" in the layer tree and "role"
// in the slot list use the same words.
std::string_view slotRoleName(TemplateSlotRole role) { return enumName(role); }

} // namespace

// The layers and images must arrive already filled; the template itself supplies only the id, name
// and canvas size. That lets one function draw both the plain and the filled preview.
std::vector<Json> templatePreviewContent(const Template& templ, const std::vector<Layer>& layers,
                                         const std::map<std::string, Image>& images,
                                         const std::vector<std::string>& warnings, double longestSide) {
    // Runs before compositing, so a canvas over the limits is refused before any full-size drawing
    // work is done.
    checkSlideBudget(templ.id, templ.canvas, images);
    const DesignEngine designEngine;
    ImageEngine imageEngine;
    const std::optional<Image> slide = compositeSlide(layers, templ.canvas, images, designEngine, imageEngine);
    if (!slide) throw McpToolError("preview compositing failed for '" + templ.id + "'");

    // Drawn at full size and scaled down once, never up.
    const Rect extent = slide->extent();
    // The longer side sets the scale, and the cap of 1 prevents enlarging. A 1080x1350 slide with
    // a longest side of 360 gets 360 / 1350 = 0.267 and becomes 288x360; a 200x100 slide would get
    // 1.8 and stays at 1.
    const double scale = std::min(longestSide / std::max(extent.width(), extent.height()), 1.0);
    Image scaled = *slide;
    if (scale < 1) {
        // The lower bound of 1 keeps very thin slides drawable. A 4000x4 slide at scale 0.09 has a
        // height of 0.36, which rounds to 0 and is raised to 1 pixel.
        const int width = std::max(1, static_cast<int>(std::lround(extent.width() * scale)));
        const int height = std::max(1, static_cast<int>(std::lround(extent.height() * scale)));
        scaled = lanczosResample(*slide, extent, width, height);
    }
    const std::optional<std::string> png = encodeSlide(scaled, RenderContext());
    if (!png) throw McpToolError("preview encoding failed");

    std::string summary = templ.id + " \u2014 " + templ.name + " " + std::to_string(templ.canvas.width) + "x" +
                          std::to_string(templ.canvas.height);
    if (!warnings.empty()) {
        summary += "\nWarnings: ";
        // The separator goes before every warning but the first, so there is none at the end.
        for (std::size_t i = 0; i < warnings.size(); ++i) summary += (i ? "; " : "") + warnings[i];
    }
    // The text item comes first and the picture second.
    return {textItem(summary), imageItem(*png)};
}

// The type held by the layer's content decides the kind and which extra keys follow. Name, frame
// and opacity are written for every layer, whatever its kind.
Json describeTemplateLayer(const Layer& layer) {
    Json out = Json::object();
    out["name"] = layer.name;
    out["frame"] = {{"x", jsonDouble(layer.transform.x)},
                    {"y", jsonDouble(layer.transform.y)},
                    {"width", jsonDouble(layer.transform.width)},
                    {"height", jsonDouble(layer.transform.height)}};
    out["opacity"] = jsonFloat(layer.opacity);
    if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
        out["kind"] = "image";
        // Tells an empty image slot from a filled one by the asset id alone; whether the picture
        // can be loaded is not checked.
        out["has_pixels"] = !image->assetId.empty();
    } else if (const auto* shape = std::get_if<ShapeContent>(&layer.content)) {
        out["kind"] = "shape";
        out["shape"] = std::string(enumName(shape->shapeType));
    } else if (const auto* text = std::get_if<TextContent>(&layer.content)) {
        out["kind"] = "text";
        out["text"] = text->text;
        out["font"] = {{"family", text->fontFamily},
                       {"size", jsonFloat(text->fontSize)},
                       {"weight", std::string(enumName(text->fontWeight))},
                       {"alignment", std::string(enumName(text->alignment))}};
    } else if (std::holds_alternative<DrawingContent>(layer.content)) {
        out["kind"] = "drawing";
    } else if (const auto* children = std::get_if<LayerList>(&layer.content)) {
        out["kind"] = "group";
        Json list = Json::array();
        // Calls itself for each child, so nested groups have the same shape at every depth and the
        // children keep their order.
        for (const Layer& child : *children) list.push_back(describeTemplateLayer(child));
        out["children"] = std::move(list);
    }
    // The key is left out, not set to null, for a layer that is no slot.
    if (layer.slotRole) out["slot"] = std::string(slotRoleName(*layer.slotRole));
    return out;
}

// The map is walked in the order of its enum keys, and the vector keeps that order for the caller.
std::vector<std::pair<std::string, std::string>> semanticFieldPairs(const std::map<SemanticSlot, std::string>& fields) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [field, layerName] : fields) pairs.emplace_back(std::string(enumName(field)), layerName);
    return pairs;
}

// Takes one of two paths. Without any fill the template is drawn with placeholders; with one, it
// is instantiated first and only what is still empty gets placeholders. Both end in
// templatePreviewContent.
static ContentList handlePreviewTemplate(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string templateId = args.requiredText("template_id");
    // The palette is applied before anything else, so the plain and the filled path both work on
    // the repainted template.
    const Template templ = applyPaletteArgument(lookupTemplate(templateId), arguments);
    double longestSide = 360;
    // NaN is left out because clamp would pass it on and the scale would become useless; the
    // default of 360 stays instead. Other values are pulled into range: 10 becomes 64 and 2000
    // becomes 1024.
    if (std::optional<double> given = args.number("max_dimension"); given && !std::isnan(*given))
        longestSide = std::clamp(*given, 64.0, 1024.0);

    const auto texts = stringDictionaryArgument(arguments, "texts");
    const auto paths = stringDictionaryArgument(arguments, "image_paths");
    // image_fit and text_fit do not count as a fill, since they only say how given content is
    // placed.
    const bool filled = !texts.empty() || !paths.empty() || args.written("image_focus") || args.written("values");
    if (!filled) {
        // Nothing is fitted in a plain preview, but a mistyped word is still refused, not ignored.
        if (const Json* textFit = args.written("text_fit")) parseTextFit(textFit);
        TemplateInstantiator::PlaceholderFill plain = TemplateInstantiator::fillPlaceholders(templ);
        addStoredAssets(templ, plain.pictures);
        return templatePreviewContent(templ, plain.layers, plain.pictures, {}, longestSide);
    }

    BuiltTemplateFill built =
        buildTemplateFill(texts, paths, templ, args.written("image_fit"), args.written("text_fit"),
                          args.written("image_focus"), args.written("values"));
    TemplateInstantiator::Instantiation instance = TemplateInstantiator::instantiate(templ, built.fill);
    // fillPlaceholders takes a whole template, so the filled layers go into a copy. The
    // placeholders then cover only the slots that the caller left empty.
    Template filledTemplate = templ;
    filledTemplate.layers = instance.project.layers;
    TemplateInstantiator::PlaceholderFill placeholders = TemplateInstantiator::fillPlaceholders(filledTemplate);
    std::map<std::string, Image> images = std::move(placeholders.pictures);
    // Pictures from the instantiation replace a placeholder of the same id. The stored pictures
    // come last and replace nothing, so the order of these three steps settles which picture wins.
    for (auto& [id, picture] : instance.images) images.insert_or_assign(id, std::move(picture));
    addStoredAssets(templ, images);
    return templatePreviewContent(templ, placeholders.layers, images, built.warnings, longestSide);
}

static ContentList handleInspectTemplate(ToolContext&, const Json& arguments) {
    const Template templ = lookupTemplate(ToolArguments(arguments).requiredText("template_id"));
    const TemplateTheme theme = analyzeTheme(templ);

    // The theme keys are all present in every reply, with null where the analysis found nothing,
    // so a reader need not test for missing keys.
    Json themeJson = Json::object();
    themeJson["tone"] = std::string(enumName(theme.tone));
    themeJson["background"] =
        theme.background ? Json(hexColorString(theme.background->r, theme.background->g, theme.background->b))
                         : Json(nullptr);
    themeJson["name_mismatch"] = theme.nameMismatch ? Json(*theme.nameMismatch) : Json(nullptr);
    // The ratio is rounded to one decimal: 4.5678 becomes 45.678, then 46, then 4.6.
    if (theme.worstContrast)
        themeJson["worst_text_contrast"] = {{"slot", theme.worstContrast->slot},
                                            {"ratio", jsonDouble(std::round(theme.worstContrast->ratio * 10) / 10)}};
    else
        themeJson["worst_text_contrast"] = nullptr;

    Json slots = Json::array();
    for (const auto& slot : TemplateInstantiator::slots(templ))
        slots.push_back({{"name", slot.name},
                         {"role", std::string(slotRoleName(slot.role))},
                         {"default_text", slot.defaultText ? Json(*slot.defaultText) : Json(nullptr)}});
    Json fields = Json::object();
    // The pairs hold their own strings, so the loop does not depend on the temporary map returned
    // by inferSlots.
    for (const auto& [field, layerName] : semanticFieldPairs(inferSlots(templ))) fields[field] = layerName;
    Json layers = Json::array();
    for (const Layer& layer : templ.layers) layers.push_back(describeTemplateLayer(layer));

    Json out = Json::object();
    out["id"] = templ.id;
    out["name"] = templ.name;
    out["category"] = std::string(enumName(templ.category));
    out["canvas"] = {{"width", templ.canvas.width}, {"height", templ.canvas.height}};
    out["theme"] = std::move(themeJson);
    out["palette_swappable"] = hasPaletteRoleTable(templ.id) || hasPaletteRoleLayers(templ.layers);
    out["slots"] = std::move(slots);
    out["fields"] = std::move(fields);
    out["layers"] = std::move(layers);
    // Folder and family are left out when unset. Inside a family that is present, a missing role
    // or order is written as null.
    if (templ.folder) out["folder"] = *templ.folder;
    if (templ.familyId)
        out["family"] = {{"id", *templ.familyId},
                         {"role", templ.familyRole ? Json(*templ.familyRole) : Json(nullptr)},
                         {"order", templ.familyOrder ? Json(*templ.familyOrder) : Json(nullptr)}};
    return textContent(storedJsonText(out));
}

namespace catalog {

std::vector<ToolDefinition> templatePreviewToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The schema repeats the default of 360 and the range 64 to 1024 that handlePreviewTemplate
    // holds as its own numbers, so a change has to be made in both places.
    tools.push_back(toolDefinition(handlePreviewTemplate,
        "preview_template",
        "Render a template's preview image (built-in or user; embedded logos/photos included, empty image slots shown "
        "as gray placeholders) — LOOK at a template before choosing it. Pass texts/image_paths to preview the FILLED "
        "result WITHOUT creating a document (the safe fill loop: preview → adjust → fill_template).",
        {
            {"template_id", stringProp()},
            {"max_dimension", withDefault(integerProp("long side in px, default 360 (64–1024)"), 360)},
            {"palette", stringProp("preview a palette-swappable template repainted (see list_palettes)")},
            {"texts", objectProp("slot fills to preview, same shape as fill_template")},
            {"image_paths", objectProp()},
            {"image_fit", imageFitProp("fill|fit, global or per-slot map")},
            {"text_fit", withDefault(stringEnum({"shrink", "strict"},
                                    "shrink (default) or strict — preview exactly what fill_template will produce"), "shrink")},
            {"values", objectProp(kDataBars)},
            {"image_focus", objectProp("per-slot crop focus for fill: top/center/bottom/left/right or {x, y} 0-1 — "
                                       "controls WHICH part survives an aggressive crop")},
        },
        {"template_id"}));
    // The schema calls max_dimension an integer, but the handler reads it as a double, so a value
    // such as 360.5 is usable. The name must match the schema key.
    tools.back().fractionsTaken = {"max_dimension"};

    tools.push_back(toolDefinition(handleInspectTemplate,
        "inspect_template",
        "Structured JSON for one template: canvas, slots (name/role/default), full layer tree with "
        "frames/fonts/kinds, folder/family, palette-swappability — the machine-readable alternative to list_templates "
        "prose.",
        {{"template_id", stringProp()}}, {"template_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
