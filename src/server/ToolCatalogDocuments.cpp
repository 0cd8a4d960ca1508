// Catalogue entries of the tools that create, inspect and edit documents and
// layers, review a design, and preview, export or exchange it as SVG.
#include "model/TextContent.hpp"
#include "server/ToolCatalogSchema.hpp"

#include <map>

namespace corvane::catalog {

namespace {

// The names agents reach for when they mean a text layer's fields.
std::map<std::string, std::string> textAliases() {
    // Each pair maps an alternative argument name to the property name the schema declares, so
    // {"copy": "Sale"} is meant to be read as {"text": "Sale"}. A tool may use this map only if
    // its schema has text, font_family, font_size and alignment, as add_text_layer and
    // set_layer_props do. The map is built afresh per call, so a caller can add entries without
    // touching another tool's aliases.
    return {{"content", "text"}, {"copy", "text"}, {"font", "font_family"}, {"size", "font_size"}, {"align", "alignment"}};
}

// Shared wording for color properties that need no extra remark. Where a property says more, such
// as "(omit for none)", the whole sentence is written out as a literal, because a const char*
// cannot be joined to adjacent string literals. If the accepted notation changes, both this
// constant and those literals have to change.
constexpr const char* kColor = "Color as #RRGGBB or #RRGGBBAA";

// Keeps the accepted fit values identical across the tools that place text. The default is left
// out on purpose: each caller wraps the result in withDefault, since creating or duplicating text
// defaults to "shrink" while editing a layer defaults to "none".
Schema fitModes(std::string_view description) {
    return stringEnum({"shrink", "grow", "none"}, description);
}
// Horizontal alignment for text. The "align" alias points at the property that uses this schema,
// and it renames the key only, so the value still has to be one of these three.
Schema alignment() { return stringEnum({"left", "center", "right"}); }
// The vertical values are top, middle and bottom. "center" belongs to the horizontal list and is
// not accepted here.
Schema verticalAlignment(std::string_view description = {}) {
    return stringEnum({"top", "middle", "bottom"}, description);
}
// The permitted names come from the FontWeight enum instead of a hand-written list, so a new enum
// case reaches add_text_layer, measure_text and set_layer_props without an edit here.
Schema fontWeights(std::string_view description = {}) {
    return withEnum(stringProp(description), caseNames<FontWeight>());
}
// A plain rectangle with no required list, so a missing side is not ruled out by this schema. The
// coordinate space depends on the caller: add_pattern_layer's exclude_rect is in canvas
// coordinates, set_layer_mask's rect is local to the layer.
Schema rectObject(std::string_view description = {}) {
    return objectWith({{"x", numberProp()}, {"y", numberProp()}, {"width", numberProp()}, {"height", numberProp()}},
                      description);
}

} // namespace

// Builds one entry per tool from a handler, the tool name, the description agents read, the
// property schemas and the list of required properties. The handler is a template argument, so
// renaming its method breaks the build. Tool names and property keys are plain strings that
// nothing here checks against the handler, so they must be kept in step by hand. f supplies
// schemas shared between tools, and changing one changes each tool that uses it.
std::vector<ToolDefinition> documentToolDefinitions(const SharedFragments& f) {
    // Entries keep the order in which they are pushed. Aliases are attached through tools.back(),
    // so an alias assignment must directly follow the push_back of its own tool; inserting another
    // tool between them would give the aliases to the wrong entry.
    std::vector<ToolDefinition> tools;

    // Nothing is required, so the tool can be called with no arguments for the text listing.
    // thumb_size and limit shape the thumbnail grid and do not shorten that listing. Their ranges,
    // 64–512 and at most 12, appear in the description text only. Each default is written twice,
    // once in the prose and once in withDefault, and the two must agree.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListDocuments>,
        "list_documents",
        "List .corvane documents in the workspace with canvas size, layer count, and modification date. Set "
        "thumbnails:true to also get one contact-sheet image of the first documents.",
        {
            {"thumbnails", withDefault(booleanProp("append a visual grid of the documents (default false)"), false)},
            {"thumb_size", withDefault(integerProp("grid cell width px, 64–512, default 256"), 256)},
            {"limit", withDefault(integerProp("max documents in the grid (≤12, default 12); the text listing always shows all"), 12)},
        },
        {}));

    // The two names have opposite preconditions: source must exist and document must not. texts is
    // an open object because its keys are layer names or ids that differ per document. The
    // description promises that an unknown key refuses the whole call with nothing written, so a
    // caller can correct the names and retry with the same new document name.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDuplicateDocument>,
        "duplicate_document",
        "Copy an EXISTING document (layers AND image assets) to a new name — the safe way to branch a variant before "
        "editing. Pass texts to swap copy in the same call (slide 2..N from a finished slide 1). Both names are "
        "required: source = the document copied FROM (must exist), document = the new name (must not exist). It "
        "never creates a missing source — use create_document / fill_template / create_from_template for that.",
        {
            {"source", stringProp("existing document to copy FROM")},
            {"document", stringProp("new document name to copy INTO (must not exist)")},
            {"texts", objectProp("optional: text layer name (or layer id) → new copy, applied to the copy in the same "
                                 "call — the fast way to make sibling slides from one finished slide. Unknown names "
                                 "are refused (nothing written) and the real names listed.")},
            {"text_fit", withDefault(fitModes("how replaced copy fits its frame: shrink (default) the font, grow the frame "
                                  "taller, or none"), "shrink")},
        },
        {"source", "document"}));
    // Callers name the two ends of a copy in many ways, and mixing them up would reverse its
    // direction. {"from": "slide1", "to": "slide2"} resolves to source slide1 and document slide2.
    // A bare "name" means the new document here, whereas in the add_*_layer tools that have it,
    // "name" is a real property for the layer.
    tools.back().aliases = {{"to", "document"},     {"destination", "document"}, {"dest", "document"},   {"new_name", "document"},
                            {"name", "document"},   {"target", "document"},      {"new_document", "document"},
                            {"from", "source"},     {"src", "source"},           {"original", "source"}};

    // The default offset keeps the copy from hiding exactly over the original: a layer at (100,
    // 40) yields a copy at (120, 60). Passing 0 for both offsets stacks the two precisely. The
    // copy gets fresh ids, so later edits must use the new id and not the layer_id passed in.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDuplicateLayer>,
        "duplicate_layer",
        "Duplicate a layer (groups duplicate their whole subtree) with fresh ids, inserted just above the original. "
        "Offset defaults to +20,+20 so the copy is visible.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"offset_x", withDefault(numberProp("default 20"), 20)},
            {"offset_y", withDefault(numberProp("default 20"), 20)},
        },
        {"document", "layer_id"}));

    // Width and height are required because no default canvas size is declared; background may be
    // left out. Both sizes are integers, unlike layer frames and offsets, which can take
    // fractional numbers.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleCreateDocument>,"create_document", "Create a new empty document.",
                                   {
                                       {"document", f.document},
                                       {"width", integerProp()},
                                       {"height", integerProp()},
                                       {"background", stringProp(kColor)},
                                   },
                                   {"document", "width", "height"}));

    // This is where a caller finds the ids that the layer_id and target_layer properties of the
    // other tools expect.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleGetDocument>,
        "get_document", "Get the document's canvas + full layer tree (ids, names, types, frames) — the agent's DOM.",
        {{"document", f.document}}, {"document"}));

    // The image can come from image_path or image_base64. The required list cannot express "one of
    // these two", so it names just the document and leaves the choice to the description. With
    // contain, a 200×100 image in a 100×100 frame is placed at 100×50 and centered; stretch would
    // distort it to 100×100.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddImageLayer>,
        "add_image_layer",
        "Add an image layer from a file path (readable anywhere) or base64 data. By default the image keeps its "
        "aspect ratio inside the frame (fit=contain) — a logo is never stretched into a square; pass fit=stretch for "
        "the old fill-frame behaviour.",
        {
            {"document", f.document},
            {"image_path", stringProp()},
            {"image_base64", stringProp()},
            {"name", stringProp()},
            {"frame", f.frame},
            {"fit", withDefault(stringEnum({"contain", "stretch"},
                               "contain (default: aspect-preserved, centered in the frame) or stretch (fill the frame "
                               "exactly)"), "contain")},
            {"max_width", numberProp("cap placed width in px (aspect kept when fit=contain)")},
            {"max_height", numberProp("cap placed height in px (aspect kept when fit=contain)")},
            {"slot", booleanProp("mark the layer as a fillable IMAGE SLOT (named by `name`), so save_as_template "
                                 "keeps it swappable by fill_template / render_carousel")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document"}));

    // Uses f.placedFrame where the image tool uses f.frame, in line with frame being required
    // here. The shrink mode has a floor of 60%, so 50-point copy goes no lower than 30 points, and
    // text that is still too long needs grow or a larger frame. A slot is addressed by its name,
    // so slot: true should come with a name.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddTextLayer>,
        "add_text_layer",
        "Add a text layer. Use list_fonts to check a font family exists — unknown families render with the system "
        "font. Copy too big for the frame auto-shrinks by default (fit: shrink); pass fit: grow to keep the font size "
        "and make the frame taller instead, or fit: none to keep both (overflow lines are then dropped). Mark copy "
        "that varies per slide with slot: true and save_as_template — then render_carousel / fill_template build "
        "every other slide in one call.",
        {
            {"document", f.document},
            {"text", stringProp()},
            {"name", stringProp()},
            {"font_family", stringProp()},
            {"font_size", numberProp()},
            {"bold", booleanProp()},
            {"weight", fontWeights("full weight scale (overrides bold)")},
            {"color", stringProp(kColor)},
            {"alignment", alignment()},
            {"vertical_alignment", withDefault(verticalAlignment("placement of the text block inside the frame (default top)"), "top")},
            {"line_spacing", withDefault(numberProp("line height multiple, default 1.2"), 1.2)},
            {"letter_spacing", withDefault(numberProp("tracking in points, default 0"), 0)},
            {"fit", withDefault(fitModes("shrink (default): auto-step the font down (5% steps, 60% floor) until the text fits the "
                             "frame; grow: keep the font, make the frame taller; none: keep both (overflowing lines "
                             "are dropped)"), "shrink")},
            {"slot", booleanProp("mark the layer as a fillable TEXT SLOT (named by `name`), so save_as_template keeps "
                                 "it replaceable by fill_template / render_carousel instead of baking the copy in")},
            {"frame", f.placedFrame},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "text", "frame"}));
    // Has to stay directly after the add_text_layer entry, because back() means the last tool
    // pushed.
    tools.back().aliases = textAliases();

    // The frame is declared inline instead of taken from f, because measuring needs no position
    // and height must stay optional. Only width is required inside it: with {"width": 600} the
    // result reports the height the text needs at that width. Nothing is written to a document,
    // which is why there is no document property.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleMeasureText>,
        "measure_text",
        "Measure whether text fits a frame BEFORE creating a layer: returns fits true/false, the rendered size, and "
        "(when it overflows) the largest font size that fits. Same engine the renderer uses. frame.height is optional "
        "— omit it to treat height as unbounded and get back the height the text would need at that width.",
        {
            {"text", stringProp()},
            {"font_family", stringProp("default Helvetica Neue")},
            {"font_size", withDefault(numberProp("default 48"), 48)},
            {"weight", fontWeights()},
            {"bold", booleanProp("shorthand for weight: bold")},
            {"color", stringProp(kColor)},
            {"alignment", alignment()},
            {"vertical_alignment", verticalAlignment()},
            {"line_spacing", numberProp()},
            {"letter_spacing", numberProp()},
            {"frame", objectWith({{"width", numberProp()},
                                  {"height", numberProp("omit for unbounded height — reports the height needed")}},
                                 {}, {"width"})},
        },
        {"text", "frame"}));
    // Written out instead of calling textAliases(), so a change to that shared map does not reach
    // measure_text.
    tools.back().aliases = {{"font", "font_family"}, {"size", "font_size"}, {"align", "alignment"}};

    // One flat property list serves six shapes, so corner_radius and sides are optional and matter
    // only for the shapes they suit. For a data bar, the frame passed at creation is the full
    // length: a bar 400 px long that is filled with 0.25 becomes 100 px. Creating it at a partial
    // length would make that length count as 100%.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddShapeLayer>,
        "add_shape_layer",
        "Add a shape layer. For a label pill / tag that sizes itself to its text, use add_component with component_id "
        "chip instead of a rectangle plus a separate text layer.",
        {
            {"document", f.document},
            {"shape", stringEnum({"rectangle", "ellipse", "polygon", "star", "line", "arrow"})},
            {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA (omit for none)")},
            {"stroke", stringProp(kColor)},
            {"stroke_width", numberProp()},
            {"corner_radius", numberProp()},
            {"sides", integerProp("polygon sides / star points")},
            {"name", stringProp()},
            {"frame", f.placedFrame},
            {"slot", booleanProp("mark the shape as a DATA BAR slot (named by `name`): the frame you pass is the 100% "
                                 "length, and fill_template's `values` scales it to a 0–1 fraction")},
            {"shadow", f.shadow},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "shape", "frame"}));
    // A shape has no color property of its own in this tool, so "color" is redirected to fill and
    // not to stroke. set_layer_props differs: it declares color as a real property, because there
    // it also applies to text.
    tools.back().aliases = {{"color", "fill"}, {"shape_type", "shape"}, {"kind", "shape"}, {"radius", "corner_radius"}};

    // The frame is required but uses f.frame, not the f.placedFrame of the creating tools, since a
    // partial frame is valid: sending just a new x moves the layer and leaves its size and
    // rotation alone.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetLayerTransform>,"set_layer_transform",
                                   "Move/resize/rotate a layer (any omitted field keeps its value).",
                                   {
                                       {"document", f.document},
                                       {"layer_id", f.layerId},
                                       {"frame", f.frame},
                                   },
                                   {"document", "layer_id", "frame"}));

    // target_layer and index depend on the mode, which a flat required list cannot express, so
    // both are optional in the schema and explained in the text. Order runs from back to front:
    // with siblings A, B, C, moving C to index 0 gives C, A, B. The target must be a sibling, so
    // this tool does not move a layer into another group.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleReorderLayer>,
        "reorder_layer",
        "Change a layer's stacking order among its siblings (layers render bottom→top). move_above/move_below need "
        "target_layer; move_to_index needs index (0 = back).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"bring_to_front", "send_to_back", "move_above", "move_below", "move_to_index"})},
            {"target_layer", stringProp("sibling layer id for move_above/move_below")},
            {"index", integerProp("for move_to_index")},
        },
        {"document", "layer_id", "mode"}));
    // These entries rename the key only. The value still has to be one of the five modes, so
    // {"direction": "bring_to_front"} fits while {"direction": "up"} does not.
    tools.back().aliases = {{"action", "mode"}, {"operation", "mode"}, {"direction", "mode"}};

    // The default color is white with alpha 0x14, which is 20 of 255 or about 8%, so the pattern
    // stays faint over a background. line_width has two meanings: stroke width for lines, radius
    // for dots, so the default of 1 gives dots 2 px across.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddPatternLayer>,
        "add_pattern_layer",
        "Add a procedural background pattern (grid, dots, diagonal stripes, waves) as an image layer — no external "
        "tooling needed. exclude_rect clears a region (e.g. keep a content card pattern-free).",
        {
            {"document", f.document},
            {"pattern", stringEnum({"grid", "dots", "stripes", "waves"})},
            {"spacing", withDefault(numberProp("distance between lines/dots in px, default 48"), 48)},
            {"line_width", withDefault(numberProp("stroke width / dot radius, default 1"), 1)},
            {"color", withDefault(stringProp("Color as #RRGGBB or #RRGGBBAA, default #FFFFFF14 (white at 8%)"), "#FFFFFF14")},
            {"frame", f.frame},
            {"exclude_rect", rectObject("region kept pattern-free (canvas coords)")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "pattern"}));

    // Colors have three possible sources and none is required. An explicit colors list wins, since
    // palette and brand_kit are described as used when it is omitted. The seed defaults to 1, so
    // repeated calls that leave it out produce the same look; a variation needs a different seed.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddMeshBackground>,
        "add_mesh_background",
        "Add a macOS-wallpaper-style multi-color mesh background (colors anchored around corners, softly blended) as "
        "a bottom image layer. Colors from an explicit list, a palette, or a brand kit. Deterministic per seed — reuse "
        "the seed to reproduce a look, change it to get variations.",
        {
            {"document", f.document},
            {"colors", arrayOfStrings("2–8 hex colors, first = dominant/base")},
            {"palette", stringProp("palette id/name (list_palettes) — used when colors omitted")},
            {"brand_kit", stringProp("brand kit id/name (list_brand_kits) — used when colors omitted")},
            {"seed", withDefault(integerProp("variation seed, default 1"), 1)},
            {"style", withDefault(stringEnum({"soft", "vibrant"}, "soft (airy, default) or vibrant (bolder regions)"), "soft")},
            {"frame", f.frame},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document"}));

    // Takes just the document, with no thresholds to tune. It reports the individual issues, so it
    // is the tool to call when score_design returns a low number.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleLintDesign>,
        "lint_design",
        "Design QA: flags text overflow, layers mostly off-canvas, empty image slots, low text/background contrast, "
        "overlapping text layers (collisions), and text/logo outside the format's safe area (Reels/Shorts caption + "
        "action zones), then a Summary line with per-category counts and logo/URL presence. Run before exporting.",
        {{"document", f.document}}, {"document"}));

    // Returns a number to gate on instead of a list of problems. Its input matches lint_design's,
    // so the two can be run one after the other with the same argument.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleScoreDesign>,
        "score_design",
        "Design quality score 0–100 with sub-scores (readability, text density, contrast, safe area) — gate export on "
        "quality. Use lint_design for the specific issues behind a low score.",
        {{"document", f.document}}, {"document"}));

    // Neither list is required, because documents, images or a mix of both is valid; the need for
    // at least one is stated in the text. The limit of 20 covers both lists together, so 15
    // documents leave room for 5 images. cell_width nests two wrappers, giving a minimum of 64 and
    // a default of 512.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRenderContactSheet>,
        "render_contact_sheet",
        "Render up to 20 documents and/or image files side by side in one labeled grid image — review a whole "
        "carousel (Instagram allows 20 slides) at a glance, or compare PNGs already on disk without leaving Corvane. "
        "Provide documents, images, or both (combined count ≤ 20).",
        {
            {"documents", arrayOfStrings("workspace document names")},
            {"images", arrayOfStrings("image file paths (readable anywhere on disk, same as add_image_layer's "
                                      "image_path) — an alternative/addition to documents for sheets built from files "
                                      "that aren't Corvane documents")},
            {"columns", withMinimum(integerProp("default: auto (≈ square)"), 1)},
            {"cell_width", withDefault(withMinimum(integerProp("px per cell, default 512"), 64), 512)},
        },
        {}));

    // The fields of all layer kinds share one flat object, and the schema does not tie a field to
    // a kind; the descriptions carry that. Opacity, visible and blend_mode are declared inline, so
    // edits to the matching fragments in f do not reach this tool. fit defaults to "none", unlike
    // in add_text_layer, so that changing a word does not silently alter a font size or frame
    // chosen earlier.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetLayerProps>,
        "set_layer_props",
        "Edit a layer in place — the one call for everything about an existing layer. ANY layer: opacity, visibility, "
        "blend mode, name, frame (move/resize/rotate). TEXT layers: text, font_family, font_size, weight, color, "
        "alignment, vertical_alignment, line_spacing, letter_spacing. SHAPE layers: fill, stroke, stroke_width, "
        "corner_radius, sides, shadow. IMAGE layers: shadow. Fixing a shape never needs a delete-and-rebuild.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"opacity", numberProp()},
            {"visible", booleanProp()},
            {"blend_mode", stringProp("normal, multiply, screen, overlay, …")},
            {"name", stringProp()},
            {"frame", f.frame},
            {"text", stringProp("replacement copy (text layers)")},
            {"font_family", stringProp()},
            {"font_size", numberProp()},
            {"weight", fontWeights()},
            {"bold", booleanProp("shorthand for weight: bold")},
            {"color", stringProp("Color as #RRGGBB or #RRGGBBAA (text layers; on a SHAPE layer it sets the fill)")},
            {"alignment", alignment()},
            {"vertical_alignment", verticalAlignment()},
            {"line_spacing", numberProp()},
            {"letter_spacing", numberProp()},
            {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA (shape layers)")},
            {"stroke", stringProp("Color as #RRGGBB or #RRGGBBAA (shape layers)")},
            {"stroke_width", numberProp("shape layers")},
            {"corner_radius", numberProp("shape layers")},
            {"sides", integerProp("polygon sides / star points")},
            {"fit", withDefault(fitModes("text layers: shrink the font or grow the frame so the edited copy fits (default none — "
                             "keeps your size and frame)"), "none")},
            {"shadow", f.shadow},
        },
        {"document", "layer_id"}));
    // Starts from the shared text names. "color" needs no alias because this schema declares it
    // directly.
    tools.back().aliases = textAliases();
    // Adds the shape shorthand that add_shape_layer also accepts. It must come after the
    // assignment above, which replaces the whole map and would discard this entry.
    tools.back().aliases["radius"] = "corner_radius";

    // Both properties are required, so a call that leaves out the layer does not fit the schema.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRemoveLayer>,"remove_layer", "Remove a layer.",
                                   {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    // max_dimension limits the longer side: at the default of 1024, a 2048×1024 canvas previews at
    // 1024×512. The minimum of 1 excludes zero and negative sizes. For full-size output written to
    // a file, export_image is the counterpart.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRenderPreview>,
        "render_preview", "Render the composited canvas as a PNG image — LOOK at your work after editing.",
        {{"document", f.document}, {"max_dimension", withDefault(withMinimum(integerProp("long-side limit, default 1024"), 1), 1024)}}, {"document"}));

    // format is optional because the extension of output can supply it, so it is needed when that
    // extension is missing or not recognized. When both are given, format wins: output "hero.png"
    // with format "jpeg" produces JPEG data. Extensions have more spellings than formats: .jpg and
    // .tif are recognized, but the format values are "jpeg" and "tiff". With target_size_kb, a
    // lossy format gives up quality while a lossless one gives up pixel dimensions.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportImage>,
        "export_image",
        "Export the composited document to a file in the workspace (start the server with --workspace <project dir> "
        "to export straight into a project) (png/jpeg/webp/heic/tiff/gif/bmp/pdf). Also writes a "
        "<output>.manifest.json sidecar (document texts, output, format, optional source_url) for debug/reproduction. "
        "format is optional when output has a recognized extension "
        "(.png/.jpg/.jpeg/.webp/.heic/.heif/.tif/.tiff/.gif/.bmp/.pdf) — it is derived from that extension; an "
        "explicit format always wins over the extension.",
        {
            {"document", f.document},
            {"output", stringProp("Output path relative to the workspace — its extension is used to derive format "
                                  "when format is omitted")},
            {"format", stringEnum({"png", "jpeg", "webp", "heic", "tiff", "gif", "bmp", "pdf"},
                                  "optional — inferred from output's extension when omitted; set explicitly to "
                                  "override the extension")},
            {"quality", integerProp("1-100, lossy formats")},
            {"color_profile", stringEnum({"sRGB", "adobeRGB", "displayP3"})},
            {"target_size_kb", integerProp("cap the file size; lossy formats search quality, lossless downscale")},
            {"preserve_metadata", booleanProp("carry the source photo's EXIF through")},
            {"strip_location", booleanProp()},
            {"source_url", stringProp("provenance for the export manifest — e.g. the source article URL")},
        },
        {"document", "output"}));

    // Shows the document to the person at the machine, whereas render_preview returns an image to
    // the caller.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleOpenInApp>,"open_in_app", "Open the document in the Corvane app for the human to see.",
                                   {{"document", f.document}}, {"document"}));

    // The anchor decides where space is added or removed. Widening a canvas from 1000 to 1200 with
    // center adds 100 px on each side, so a layer at x = 50 ends up at x = 150; with top-left it
    // stays at 50. Both dimensions are required even when only one changes.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetCanvasSize>,
        "set_canvas_size", "Change the canvas size; layers keep their pixel positions relative to the chosen anchor.",
        {
            {"document", f.document},
            {"width", integerProp()},
            {"height", integerProp()},
            {"anchor", withDefault(stringEnum({"top-left", "center"}, "default center"), "center")},
            {"background", stringProp("Color as #RRGGBB or #RRGGBBAA — repaints the canvas's own background color "
                                      "(same field create_document sets). Applies only when given; omit to keep the "
                                      "current color. Not a layer, so it never covers existing content — the canvas "
                                      "fill sits BELOW every layer.")},
        },
        {"document", "width", "height"}));

    // The rectangle is measured from the layer's own top-left corner, not the canvas. For an
    // unrotated layer at (200, 100), the canvas point (250, 130) is (50, 30) here. For an ellipse,
    // rect gives the bounding box.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetLayerMask>,
        "set_layer_mask",
        "Mask a layer to a rectangle or ellipse region (layer-local coordinates, top-down). Same stroke-mask model the "
        "app paints.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"shape", stringEnum({"rectangle", "ellipse"})},
            {"rect", rectObject()},
            {"invert", booleanProp()},
        },
        {"document", "layer_id", "rect"}));

    // Takes no mask id, since the mask is identified by its layer alone.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleClearLayerMask>,"clear_layer_mask", "Remove a layer's mask.",
                                   {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    // Only points is required in a stroke, so {"points": [[0, 0], [100, 50]]} is a complete one.
    // The defaults for size, opacity and hardness are given in the descriptions alone, not through
    // withDefault. The points are layer-local, so moving the frame moves the whole drawing without
    // rewriting them.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddDrawingLayer>,
        "add_drawing_layer", "Add a freehand drawing layer from polyline strokes (layer-local, top-down).",
        {
            {"document", f.document},
            {"name", stringProp()},
            {"frame", f.placedFrame},
            {"strokes", arrayOf(itemObject(
                                    {
                                        {"points", openArrayProp("[[x,y],…], >= 2 points")},
                                        {"color", stringProp(kColor)},
                                        {"size", numberProp("brush size, default 10")},
                                        {"opacity", numberProp("0-1, default 1")},
                                        {"hardness", numberProp("0-1, default 0.8")},
                                    },
                                    {"points"}),
                                "[{points: [[x,y],…], color: #RRGGBB, size, opacity?, hardness?}]")},
        },
        {"document", "frame", "strokes"}));

    // The rasterize flag changes what kind of layer results: a vector group without it, a single
    // image layer with it. Vector edits such as fill or stroke therefore depend on leaving it off,
    // while SVGs that rely on CSS or filters need it on.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleImportSvg>,
        "import_svg",
        "Import an SVG file as a vector layer group (optionally placed into a frame). For brand logos or SVGs using "
        "CSS classes/<style>, filters, or complex transforms, pass rasterize: true — the SVG is rendered faithfully by "
        "the system and imported as an image layer instead.",
        {
            {"document", f.document},
            {"path", stringProp()},
            {"frame", f.frame},
            {"rasterize", booleanProp("render the SVG to pixels via the system renderer (handles <style>/CSS classes, "
                                      "gradients, filters); imports as an image layer")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "path"}));

    // There is no format property as in export_image, because the output is SVG whatever extension
    // the path has. trace_images matters for documents with photos, which it turns into vector
    // shapes.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportSvg>,
        "export_svg", "Export the document as SVG (vector layers stay vector; trace_images vectorizes photos).",
        {
            {"document", f.document},
            {"output", stringProp()},
            {"include_background", booleanProp()},
            {"trace_images", booleanProp()},
        },
        {"document", "output"}));

    // The list goes back in the order built above, each entry already carrying its aliases.
    return tools;
}

} // namespace corvane::catalog
