// Catalogue entries of the tools that list fonts, keep palettes, and list,
// inspect, preview, fill, render, re-lay out, save, delete, export and import
// templates.
#include "server/ToolCatalogSchema.hpp"

namespace corvane::catalog {

namespace {

// Used for `values` in fill_template, render_template_batch, preview_template and render_carousel,
// so one edit changes the advice in all four. A bar designed 400 px long becomes 100 px at 0.25.
// If it is left out it stays at 400 px and reads as 100%, which is why the text insists on filling
// all bars. The raw literal lets the quotes around "bars" stand unescaped.
constexpr const char* kDataBars =
    R"~(DATA BARS: slot name → 0–1 fraction of the designed bar length (see "bars" in list_templates). A bar left out keeps its designed size — a chart whose numbers you filled but whose bars you did not is a lying chart.)~";
// Shared by render_template_batch and render_carousel. export_templates has its own wording
// because it asks for an absolute path.
constexpr const char* kOutputDir = "workspace-relative (absolute paths must stay inside the workspace)";

// Shape of save_palette's `paint_gradient`. objectWith gets no list of required keys here, so the
// fact that `angle` may be left out is told only by the question mark in the caller's description.
Schema gradientObject(std::string_view description) {
    return objectWith({{"from", stringProp()}, {"to", stringProp()}, {"angle", numberProp()}}, description);
}

} // namespace

// The only fragment read here is `f.document`, for the tools that create a document or read one.
// Templates and palettes are named by ids of their own, which come from the listing tools below.
std::vector<ToolDefinition> templateToolDefinitions(const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // A misspelled family does not cause an error when text is rendered; it falls back to the
    // system font without notice. Looking the name up here first is therefore the way to catch the
    // mistake, and `filter` keeps the reply short.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListFonts>,
        "list_fonts",
        "List font families available for text layers (installed + app-bundled). Use before choosing a brand font — "
        "unknown families silently render with the system font. To add a brand font, install it in "
        "~/.local/share/fonts first.",
        {{"filter", stringProp("case-insensitive substring, e.g. 'nunito'")}}, {}));

    // The two text filters match differently: `folder` must be the exact folder name, while
    // `query` finds a part of the name or id in either case. With a folder called "Brand A",
    // folder "Brand" finds nothing, whereas query "brand" finds a template named "My Brand Post".
    // `limit` caps the reply, and a shortened list says how many templates matched, so it cannot
    // be mistaken for the full set.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListTemplates>,
        "list_templates",
        "List design templates (id, name, category, size) with their fillable slots (text/image, keyed by slot name). "
        "Templates marked palette-swappable accept a palette from list_palettes. The unfiltered list can be very "
        "large — narrow it with folder/query, or cap it with limit (a limit that truncates says so, and how many "
        "matched).",
        {
            {"folder", stringProp("exact match on the template's gallery folder")},
            {"query", stringProp("case-insensitive substring match against name or id")},
            {"limit", integerProp("cap the number of templates returned; omit for no cap")},
        },
        {}));

    // Supplies the ids and names accepted by the `palette` arguments in this catalogue and by
    // save_palette's `based_on`. Built-in and user palettes appear together, but only user
    // palettes can be updated or deleted.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListPalettes>,
        "list_palettes",
        "List the shared color palettes (id, name, family, role colors) — built-ins plus saved brand palettes. Any "
        "palette can repaint any palette-swappable template via the optional palette argument of create_from_template "
        "/ fill_template / render_template_batch.",
        {}, {}));

    // `based_on` is where the colours come from and is not modified; `palette_id` is the user
    // palette that gets written. Giving based_on plus `accent` therefore yields a new palette
    // equal to the source except for its accent. Only `name` is required, so the rule "a base or
    // all roles" lives in the prose alone. Do not mix up `accent`, the highlight colour, and
    // `acc`, the colour of text placed on it. The background is either `paint` or
    // `paint_gradient`.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSavePalette>,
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

    // Accepts the id only, in contrast to the `palette` arguments elsewhere, which also take a
    // name.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDeletePalette>,"delete_palette", "Delete a saved user palette (built-ins can't be deleted).",
                                   {{"palette_id", stringProp()}}, {"palette_id"}));

    // Leaves the designed placeholder copy and pictures in place, so it has no slot arguments at
    // all. fill_template does the same job with content. `palette` has an effect only on templates
    // marked palette-swappable in list_templates.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleCreateFromTemplate>,
        "create_from_template",
        "Create a document from a template with its designed placeholder content. To replace slot text/images in the "
        "same call use fill_template instead (see each template's slots in list_templates). Optional palette (id or "
        "name from list_palettes) repaints a palette-swappable template.",
        {
            {"document", f.document},
            {"template_id", stringProp()},
            {"palette", stringProp("palette id or name from list_palettes")},
        },
        {"document", "template_id"}));

    // Slot maps are open objects because their keys come from the chosen template. With shrink, a
    // slot designed at 40 goes down in steps but not below 24, the 60% floor; with strict it stays
    // at 40 and lines that do not fit disappear without a message. `image_fit` takes one word for
    // all slots or a map per slot, hence its own helper. `image_focus` matters only for fill,
    // where part of the picture is cropped away; fit shows the whole picture.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleFillTemplate>,
        "fill_template",
        R"~(Create a document from a template with slot content applied in one call: texts maps slot name to replacement copy (typography stays as designed; copy longer than the slot box auto-shrinks the font unless text_fit is "strict"), image_paths maps slot name to an image file that covers the designed frame (center-cropped; set image_fit to "fit" to letterbox instead). Use list_templates to see each template's slots.)~",
        {
            {"document", f.document},
            {"template_id", stringProp()},
            {"texts", objectProp(
                          R"~(slot name → replacement text. You can also use the CANONICAL fields headline/subheadline/body/cta/url/slideNumber (see "fields" in list_templates / inspect_template) to fill any template without knowing its layer names.)~")},
            {"image_paths", objectProp("slot name → image file path")},
            {"image_focus", objectProp("per-slot crop focus for fill: top/center/bottom/left/right or {x, y} 0-1")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox inside it); or an "
                                     "object {slot: fill|fit} per slot")},
            {"text_fit", withDefault(stringProp("shrink (default: copy that overflows its slot box steps the designed font size "
                                    "down, 5% at a time to a 60% floor, so no lines drop) or strict (keep the designed "
                                    "size; overflow lines are silently dropped)"), "shrink")},
            {"values", objectProp(kDataBars)},
            {"palette", stringProp("optional palette id or name from list_palettes")},
        },
        {"document", "template_id"}));

    // Options can stand at the top level for the whole batch and inside a fill for that asset,
    // where they win: with image_fit "fill" on top and "fit" in the second fill, only the second
    // asset is letterboxed. `filenames` is matched by position, so it must keep the order of
    // `fills`; without it the names come from the template id and a number. `output_dir` is
    // required because the reply holds paths, not pictures.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRenderTemplateBatch>,
        "render_template_batch",
        "Render one PNG per fill from a single template — batch asset generation. Each fill is {texts: {slot: copy}, "
        "image_paths: {slot: path}}. Writes <template_id>_<n>.png (or filenames[n]) into output_dir and returns the "
        "paths.",
        {
            {"template_id", stringProp()},
            {"fills", arrayOf(itemObject({
                                  {"texts", objectProp()},
                                  {"image_paths", objectProp()},
                                  {"image_fit", imageFitProp("fill|fit — overrides the top-level image_fit for this fill")},
                                  {"text_fit", withDefault(stringProp("shrink|strict — overrides the top-level text_fit for this fill"), "shrink")},
                                  {"values", objectProp("per-fill data-bar overrides")},
                              }),
                              "array of {texts, image_paths, image_fit?, text_fit?, values?} objects — one per "
                              "rendered asset")},
            {"filenames", arrayOfStrings("optional output basenames, one per fill")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox); or {slot: "
                                     "fill|fit}; also accepted inside each fill")},
            {"text_fit", stringProp("shrink (default: overflowing copy auto-shrinks the font, 60% floor) or strict "
                                    "(designed size; overflow lines drop); also accepted inside each fill")},
            {"values", objectProp(kDataBars)},
            {"palette", stringProp("optional palette id or name from list_palettes")},
            {"output_dir", stringProp(kOutputDir)},
        },
        {"template_id", "fills", "output_dir"}));

    // One factor scales type and shapes in both directions, so a circle stays round when a
    // 1080x1080 post becomes 1080x1920, although the height grows by 1.78 and the width not at
    // all. Position is handled separately, by anchoring each element and keeping it within the
    // format's safe area. `targets` may mix preset names and sizes in one list. The results are
    // user templates, so their ids go on to fill_template or the render tools, and the source
    // template is not the thing to fill.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRelayoutTemplate>,
        "relayout_template",
        "RE-LAYOUT one template into other formats — the smart alternative to cropping. Backgrounds re-bleed to the "
        "new canvas, type and shapes scale by the uniform factor, and every element is re-anchored (a bottom CTA "
        "stays at the bottom, a centered badge stays centered) and kept inside that format's safe area, so a square "
        "post becomes a Story/Reel without a stretched background or a CTA hidden under the caption rail. Saves the "
        "variants as user templates you then fill and render as usual.",
        {
            {"template_id", stringProp()},
            {"targets", presetOrSizeItems("preset names (square, portrait, story, reels, shorts, landscape, twitter, linkedin, "
                                "youtube_thumbnail, pinterest, feature_graphic) and/or {width, height, label?} "
                                "objects")},
            {"folder", stringProp("gallery folder for the saved variants")},
            {"family_id", stringProp("link the variants as a family")},
            {"id_prefix", stringProp("default: the source template id")},
        },
        {"template_id", "targets"}));

    // What is written depends on three arguments. `template_id` updates that user template.
    // Otherwise an unused name creates a new one, and a name already in use is refused unless
    // `overwrite` is true. Even then the name must match exactly one template, or the call is
    // refused with the candidate ids. The slot lists refer to layers by name, so name the layers
    // before saving. Bars are saved at full length: a 300 px bar filled with 0.5 is drawn 150 px
    // long.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSaveAsTemplate>,
        "save_as_template",
        "Save the document's layer structure as a reusable user template (appears in the app's gallery too). Core "
        "built-in templates are immutable — this always saves a NEW user template unless template_id names one of "
        "YOUR user templates to update. Saving under a name that already matches one of YOUR templates is refused by "
        "default (naming the existing id) rather than creating a duplicate — pass overwrite: true to replace it "
        "deliberately, or template_id to target a specific one explicitly. Optionally mark layers as fillable slots "
        "by layer name so the template works with fill_template and render_template_batch.",
        {
            {"document", f.document},
            {"name", stringProp()},
            {"template_id", stringProp("existing USER template id to update in place (built-ins can't be overridden)")},
            {"overwrite", booleanProp("when name matches an existing USER template, replace it instead of refusing. "
                                      "Must resolve to exactly one template — if the name is ambiguous, this refuses "
                                      "too and lists the candidate ids (pass template_id to disambiguate).")},
            {"category", stringEnum({"socialMedia", "marketing", "presentation", "blank"})},
            {"folder", stringProp("gallery folder to file this template under (e.g. a brand name) — shown as its own "
                                  "tab in the app and in list_templates")},
            {"family", stringProp(R"~(carousel family id linking slide templates (render_carousel expands family: "X" into cover/content/cta slides))~")},
            {"family_role", stringEnum({"cover", "content", "cta"}, "this template's slot in the family")},
            {"family_order", integerProp("explicit position within the family")},
            {"text_slot_names", arrayOfStrings("layer names to mark as replaceable text slots")},
            {"image_slot_names", arrayOfStrings("layer names to mark as photo slots")},
            {"value_slot_names", arrayOfStrings("SHAPE layer names to mark as data bars: design them at 100% length; "
                                                "fill_template's `values` then scales each to a 0–1 fraction "
                                                "(horizontal bars from the left, vertical from the bottom)")},
        },
        {"document", "name"}));

    // Needs the exact id because names are not unique and the deletion cannot be undone. Do not
    // add a name argument here for convenience: with two templates of the same name, the tool
    // would have to pick one. export_templates can make a backup beforehand.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDeleteTemplate>,
        "delete_template",
        "Permanently delete ONE user template by its exact id (use list_templates or inspect_template to find it — a "
        "name is not accepted here because a name can match several templates, and a delete must never guess). "
        "Built-in templates can't be deleted. Irreversible.",
        {{"template_id", stringProp("exact user template id, not a name")}}, {"template_id"}));

    // The slot arguments mirror those of fill_template, so what was tried here can be sent there
    // unchanged; a new fill option should be added to both or the preview stops matching the
    // result. `max_dimension` bounds the longer side: at the default 360, a 1080x1350 template is
    // drawn at 288x360. Without texts or images the template appears with its own content and gray
    // boxes for empty image slots.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handlePreviewTemplate>,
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

    // Gives the exact slot and layer names for one template, which the maps of fill_template and
    // the render tools need as keys. list_templates covers many templates, but in prose that is
    // harder to parse.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleInspectTemplate>,
        "inspect_template",
        "Structured JSON for one template: canvas, slots (name/role/default), full layer tree with "
        "frames/fonts/kinds, folder/family, palette-swappability — the machine-readable alternative to list_templates "
        "prose.",
        {{"template_id", stringProp()}}, {"template_id"}));

    // Templates come from `template_id`, `template_ids` or `family`; as these are alternatives,
    // none is in the required list. A family with five slides expands to one cover, three content
    // slides and one closing cta. The schema allows 2 to 20 slides, but the lower maximum of 10
    // for Shorts is stated only in the prose. All templates must share one canvas size. The
    // seamless background replaces each template's full-canvas Background layer, so artwork there
    // will not be visible. `jpg_quality` matters only when `format` is jpg.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRenderCarousel>,
        "render_carousel",
        "One-call social carousel (Instagram max 20 slides; YouTube Shorts max 10; sizes per platform: 1080x1080, "
        "1080x1920, 960x1200, 1080x1350). Renders N slides from one template (or template_ids — one per slide, e.g. "
        "cover+content+CTA), numbered files in output_dir. Optional SEAMLESS mesh background flowing continuously "
        "across all slides (the swipe-through panorama effect — it REPLACES each template's full-canvas Background "
        "layer), and an i/N chip via numbering.",
        {
            {"template_id", stringProp("template for every slide (see list_templates)")},
            {"template_ids", arrayOfStrings("one template per slide — same canvas size required")},
            {"family", stringProp("template family id (list_templates shows [family: …]) — expands to cover + "
                                  "content×N + cta automatically")},
            {"slides", withItemCount(arrayOf(itemObject({
                                                 {"texts", objectProp()},
                                                 {"image_paths", objectProp()},
                                                 {"image_fit", imageFitProp("fill|fit — overrides the top-level "
                                                                          "image_fit for this slide")},
                                                 {"text_fit", withDefault(stringProp("shrink|strict — overrides the top-level "
                                                                         "text_fit for this slide"), "shrink")},
                                                 {"values", objectProp("per-slide data-bar overrides")},
                                             }),
                                             "per-slide slot fills, same shape as fill_template"),
                                     2, 20)},
            {"palette", stringProp("palette applied to palette-swappable templates")},
            {"output_dir", stringProp(kOutputDir)},
            {"filename_prefix", withDefault(stringProp("default 'slide' → slide_01.png…"), "slide")},
            {"format", withDefault(stringEnum({"png", "jpg"}, "default png; jpg keeps YouTube ads under 5 MB"), "png")},
            {"jpg_quality", withDefault(numberProp("0.1–1.0, default 0.9"), 0.9)},
            {"numbering", booleanProp("draw an i/N chip top-right")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox); also accepted per "
                                     "slide")},
            {"values", objectProp(kDataBars)},
            {"text_fit", stringEnum({"shrink", "strict"},
                                    "shrink (default: overflowing copy auto-shrinks) or strict (designed size; "
                                    "overflow lines drop)")},
            {"seamless", booleanProp("seamless mesh background across all slides using the palette/brand colors (or "
                                     "pass seamless_colors)")},
            {"seamless_colors", arrayOfStrings("2–8 hex colors → one mesh background flowing across all slides")},
            {"seamless_palette", stringProp("mesh colors from a palette")},
            {"seamless_brand_kit", stringProp("mesh colors from a brand kit")},
            {"seamless_seed", integerProp()},
            {"seamless_style", stringEnum({"soft", "vibrant"})},
        },
        {"slides", "output_dir"}));

    // The path is absolute here, unlike the workspace-relative folders of the render tools.
    // Leaving out both filters exports every user template; built-in ones are not part of the
    // export. The directory written here is what import_templates reads as `source_dir`.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportTemplates>,
        "export_templates",
        "Export user templates to a portable directory (one sidecar bundle per template, image assets included) for "
        "backup or moving to another machine — re-importable with import_templates. Omit filters to export all user "
        "templates.",
        {
            {"output_dir", stringProp("absolute path of the directory to create/fill")},
            {"template_ids", arrayOfStrings("only these user template ids")},
            {"folder", stringProp("only templates filed in this gallery folder")},
        },
        {"output_dir"}));

    // A colliding id is replaced by a new one and nothing is overwritten. Importing the same
    // directory twice therefore leaves two copies under different ids, and callers holding ids
    // from the old machine should look them up again with list_templates. `folder` applies to
    // every imported template and takes precedence over the folder stored in the export.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleImportTemplates>,
        "import_templates",
        "Import templates from a directory made by export_templates (or a copy of another machine's Templates dir). "
        "Ids that collide with existing or built-in templates are re-issued — imports never overwrite existing work.",
        {
            {"source_dir", stringProp("absolute path of the exported directory")},
            {"folder", stringProp("file every imported template under this gallery folder (overrides what the export "
                                  "carried)")},
        },
        {"source_dir"}));

    // The list keeps the order of the pushes above, running from fonts and palettes through
    // filling and rendering to export and import.
    return tools;
}

} // namespace corvane::catalog
