// Catalogue entries of the image-layer tools (adjustments, filters, crop,
// machine-learning engines, grading, retouching, perspective), the
// sensitive-data tools and the built-in design catalogue.
#include "sensitive/SensitiveKind.hpp"
#include "server/ToolCatalogSchema.hpp"

namespace corvane::catalog {

namespace {

// Builds the x/y/width/height object behind crop_layer's optional `rect`. The four keys match the
// items of redact_layer's `regions`, so a reported rectangle can move between the tools without
// renaming; change the keys in both places together. The description may be left out, as
// crop_layer does, because that tool's own text already explains the coordinates.
Schema rectObject(std::string_view description = {}) {
    return objectWith({{"x", numberProp()}, {"y", numberProp()}, {"width", numberProp()}, {"height", numberProp()}},
                      description);
}

// Array of kind names for the `kinds` arguments of detect_sensitive_data and redact_layer. The
// permitted values come from caseNames<SensitiveKind>() instead of a typed-out list, so both tools
// offer the same names and neither needs editing by hand when the enum changes. The kinds spelled
// out in the tools' prose do not follow the enum and have to be updated separately.
Schema sensitiveKinds(std::string_view description) {
    return arrayOf(withEnum(stringProp(), caseNames<SensitiveKind>()), description);
}

} // namespace

// Every entry has the same shape: handler, wire name, prose, argument schemas, and last the names
// of the arguments a call must carry. The handler is a member pointer given as a template
// argument, so a misspelled handler fails to compile. The wire name, and the keys repeated in the
// last list, are plain strings that the compiler does not compare with anything; rename them in
// both lists. `f` supplies the argument schemas shared between tools, such as `document` and
// `layer_id`.
std::vector<ToolDefinition> imagingToolDefinitions(const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The two empty braces mean no arguments and hence nothing required. The ids and text slot
    // names in the reply are what add_component expects as `component_id` and as keys of `texts`.
    // The component names in the prose are typed by hand and do not follow the component set.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListComponents>,
        "list_components",
        "List reusable design components (CTA button, slide badge, URL footer, category header, separator, photo "
        "overlay, slide counter, stat card, logo lockup, and self-sizing chips: chip, chip_soft, chip_outline) with "
        "their text slots — drop them into a document with add_component instead of rebuilding the same furniture by "
        "hand.",
        {}, {}));

    // `texts` stays an open object because its keys depend on the chosen component. `frame` is
    // optional, and so is each part of it: for a chip, {x: 40, y: 40} sets the position only,
    // while the width follows the label and the height is 56. The component arrives as one group
    // layer, and `name` labels that group.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddComponent>,
        "add_component",
        "Insert a reusable component into a document as one group layer, painted from a palette or brand kit so it "
        "lands on-brand. Sizes default to the component's natural size; pass frame to place/resize it.",
        {
            {"document", f.document},
            {"component_id", stringProp("see list_components")},
            {"frame", objectProp("x, y, width, height — any part may be omitted; chips size width to their label when "
                                 "width is omitted (height default 56)")},
            {"texts", objectProp("component text slot → copy (see list_components)")},
            {"palette", stringProp("palette id/name from list_palettes")},
            {"brand_kit_id", stringProp("use this kit's palette + fonts")},
            {"font_family", stringProp()},
            {"name", stringProp("name for the inserted group layer")},
        },
        {"document", "component_id"}));

    // The fields carry no schema defaults, and that matters: only provided fields change, so a
    // client that filled in defaults would reset earlier work. With contrast already at 0.3, a
    // call with only exposure 1 must leave contrast at 0.3, whereas an advertised default of 0
    // could be sent along and wipe it. The limits are given as description text, not through
    // withRange. Temperature is on a Kelvin scale, so its neutral value is 6500.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetAdjustments>,
        "set_adjustments", "Set photo adjustments on an image layer (only provided fields change; 0 = neutral).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"exposure", numberProp("-5..5 stops")},
            {"brightness", numberProp("-1..1")},
            {"contrast", numberProp("-1..1")},
            {"saturation", numberProp("-1..1")},
            {"vibrance", numberProp("-1..1")},
            {"highlights", numberProp("-1..1")},
            {"shadows", numberProp("-1..1")},
            {"whites", numberProp("-1..1")},
            {"blacks", numberProp("-1..1")},
            {"temperature", numberProp("2000..10000 Kelvin, 6500 = neutral")},
            {"tint", numberProp("-50..50")},
            {"hue", numberProp("-180..180 degrees")},
            {"sharpness", numberProp("0..1")},
            {"blur_radius", numberProp("0..50")},
            {"noise_reduction", numberProp("0..1")},
        },
        {"document", "layer_id"}));

    // Source of the `filter_id` values that apply_filter takes.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListFilters>,"list_filters", "List the built-in filter presets (id, name, category).", {}, {}));

    // A preset replaces the layer's adjustments instead of adding to them, so the order of calls
    // matters: values from set_adjustments are lost if apply_filter comes afterwards, but can be
    // used to fine-tune a preset when sent after it.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleApplyFilter>,"apply_filter", "Apply a filter preset to an image layer (replaces its adjustments).",
                                   {{"document", f.document}, {"layer_id", f.layerId}, {"filter_id", stringProp()}},
                                   {"document", "layer_id", "filter_id"}));

    // `rect` is left out of the required list because its absence is a command of its own: it
    // clears the crop. Example of the coordinates: after a crop starting at x = 200, a second call
    // with x = 50 starts at column 50 of the full asset, not at 250. On a 4000 px wide asset shown
    // in a 400 px frame, a rect 1000 px wide covers a quarter of the picture, although the frame
    // itself is narrower than that number.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleCropLayer>,
        "crop_layer",
        "Crop an image layer to a rect in IMAGE PIXELS, TOP-LEFT origin, y down — the same convention "
        "detect_sensitive_data reports and redact_layer's `regions` expects, so a rectangle from either can be passed "
        "straight through. The rect is measured against the FULL, UNCROPPED asset pixels (the layer's own pixel size, "
        "NOT its frame on the canvas), so cropping twice re-crops the original rather than the cropped view. Pass no "
        "rect to clear the crop.",
        {{"document", f.document}, {"layer_id", f.layerId}, {"rect", rectObject()}}, {"document", "layer_id"}));

    // The enum limits `factor` to 2 and 4, and it is required, so the caller has to choose. A
    // 1000x800 image becomes 4000x3200 at 4x, sixteen times the pixels, inside an unchanged frame.
    // Rectangles measured before the call no longer fit afterwards: x = 100 lies at x = 200 after
    // a 2x upscale, so detect or measure again before using crop_layer or redact_layer.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleUpscaleLayer>,
        "upscale_layer",
        "AI-upscale an image layer's pixels with RealESRGAN (2x or 4x). Replaces the layer's pixels; the layer frame "
        "stays put. May take a while on large images.",
        {{"document", f.document}, {"layer_id", f.layerId}, {"factor", withEnum(integerProp(), Schema::array({2, 4}))}},
        {"document", "layer_id", "factor"}));

    // Three independent controls for the cut-out's edge: `feather` softens it, `edge_cleanup`
    // tightens it, and `decontaminate` removes background colour from soft parts such as hair. For
    // the defaults given through withDefault the value stands twice, once in the prose and once as
    // the second argument (2 and true here); change both together or the client is told two
    // different things.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRemoveBackground>,
        "remove_background",
        "Remove the background of an image layer (Vision subject mask). Replaces the layer's pixels with a "
        "transparent-background version.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"feather", withDefault(numberProp("edge feather radius, default 2"), 2)},
            {"edge_cleanup", numberProp("0–1: how hard the cut-out's edge is tightened (matte choke + levels) to drop "
                                        "the background rim and ground shadow the segmenter keeps. 0 = raw "
                                        "segmentation matte, default 0.5, 1 = tightest")},
            {"decontaminate", withDefault(booleanProp("remove the background colour that bleeds into soft edges such as hair and "
                                          "fur, default true"), true)},
        },
        {"document", "layer_id"}));

    // `layer_id` has its own schema here instead of f.layerId, because it is optional and leaving
    // it out has a meaning: scan every image layer. The reported rectangles use image pixels with
    // a top-left origin, the convention of redact_layer's `regions` and crop_layer's `rect`, so a
    // change of convention has to reach all three tools. The intended sequence is detect, review
    // the masked findings, then redact. An empty result must be read together with the reply's
    // wording, since unreadable text also gives no findings.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDetectSensitiveData>,
        "detect_sensitive_data",
        "Scan an image layer — or every image layer in the document, if layer_id is omitted — for e-mails, API keys, "
        "card numbers, IBANs, phone numbers, IP addresses, tokenised URLs, home paths and faces. READ-ONLY: changes "
        "nothing, just reports. Values are always MASKED in the reply (never the full secret), so review this before "
        "calling redact_layer to paint over what you confirm. An empty result distinguishes a clean scan (text was "
        "read, nothing sensitive in it) from an inconclusive one (Vision could not read any text at all) — the reply "
        "says which. Every requested layer runs a full-accuracy Vision OCR pass serially (slow on many or large "
        "layers; each layer over the same MP budget redact_layer enforces is skipped, not scanned) — pass layer_id to "
        "scan just one instead of the whole document.",
        {
            {"document", f.document},
            {"layer_id", stringProp("scan just this layer; omit to scan every image layer in the document")},
            {"kinds", sensitiveKinds("restrict the scan to these kinds; default all")},
        },
        {"document"}));

    // `regions` and `auto` are both optional because either one is enough and they can be
    // combined; the required list cannot express "at least one", so the prose has to. `kinds` only
    // matters together with `auto`. `color` belongs to the solid style, `strength` to pixelate and
    // blur. Solid is the default because it is the irreversible style, while text under the other
    // two may be recovered; keep the default and that explanation in step.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRedactLayer>,
        "redact_layer",
        "Permanently paint over (black out, pixelate, or blur) regions of an image layer — the sensitive-data eraser "
        "for screenshots. Pass regions (IMAGE PIXELS, TOP-LEFT origin, y down — the layer's own pixel size, NOT its "
        "frame on the canvas) and/or auto: true to detect sensitive content and redact it in one call. DESTRUCTIVE: "
        "the layer's original pixels are replaced in the saved document, so sharing the .corvane afterward is as safe "
        "as sharing a PNG with those regions already blacked out.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"regions", arrayOf(itemObject({{"x", numberProp()},
                                            {"y", numberProp()},
                                            {"width", numberProp()},
                                            {"height", numberProp()}}),
                                "[{x, y, width, height}, …] in IMAGE PIXELS, top-left origin, y down")},
            {"auto", withDefault(booleanProp("also detect sensitive content (emails, keys, cards, IBANs, phones, IPs, tokenised "
                                 "URLs, home paths, faces) and paint over it; default false"), false)},
            {"kinds", sensitiveKinds("restrict what auto detects/paints; default all kinds")},
            {"style", withDefault(stringEnum({"solid", "pixelate", "blur"},
                                 "solid (default) is opaque and irreversible; pixelate/blur are recoverable for TEXT "
                                 "(small alphabet) but fine for faces"), "solid")},
            {"color", withDefault(stringProp("Color as #RRGGBB or #RRGGBBAA, for style solid (default #000000)"), "#000000")},
            {"strength", withDefault(numberProp("blur radius or pixelate block size in px, default 12"), 12)},
        },
        {"document", "layer_id"}));

    // Takes no tuning values because the correction is derived from the image's histogram. It
    // replaces the pixels, unlike set_adjustments, whose values can be set back to neutral later.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAutoEnhance>,
        "auto_enhance", "One-click intelligent enhance of an image layer (histogram analysis; replaces pixels).",
        {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    // `band` takes a single name, so grading two bands needs two calls. The amounts are optional
    // and only `band` is required beside the layer. Hue is limited to 30 degrees either way, much
    // less than the 180 of set_adjustments, since it shifts one band and not the whole picture.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetHsl>,
        "set_hsl", "Per-color-band HSL grading on an image layer.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"band", stringEnum({"red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"})},
            {"hue", numberProp("-30..30 degrees")},
            {"saturation", numberProp("-1..1")},
            {"luminance", numberProp("-1..1")},
        },
        {"document", "layer_id", "band"}));

    // The pair structure of `points` is told only in the description, as openArrayProp receives no
    // item schema. In the example curve, the ends [0,0] and [1,1] keep black and white in place
    // while [0.5,0.6] lifts a mid-tone input of 0.5 to 0.6, which brightens the middle. `channel`
    // is one name per call, so separate red and blue curves take two calls.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSetToneCurve>,
        "set_tone_curve", "Set a tone curve on an image layer (2-5 control points, 0-1 space).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"channel", stringEnum({"rgb", "red", "green", "blue"})},
            {"points", openArrayProp("[[x,y],…] each 0-1, e.g. [[0,0],[0.5,0.6],[1,1]]")},
        },
        {"document", "layer_id", "channel", "points"}));

    // Lists the stickers from which add_sticker's `sticker_id` is chosen.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListStickers>,"list_stickers", "List built-in vector stickers.", {}, {}));

    // Creates a new layer, so it takes no `layer_id` and uses the shared placement and appearance
    // fragments instead. `frame` is required here, in contrast to add_component, where a missing
    // frame falls back to the component's natural size.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddSticker>,"add_sticker", "Add a vector sticker as a shape layer.",
                                   {
                                       {"document", f.document},
                                       {"sticker_id", stringProp()},
                                       {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA")},
                                       {"frame", f.placedFrame},
                                       {"opacity", f.opacity},
                                       {"blend_mode", f.blendMode},
                                       {"visible", f.visible},
                                   },
                                   {"document", "sticker_id", "frame"}));
    // Lets a call say `color` where the schema says `fill`. back() means the entry pushed last, so
    // this line has to stay directly after the add_sticker push; an entry inserted between them
    // would receive the alias instead.
    tools.back().aliases = {{"color", "fill"}};

    // Lists the styles for apply_frame's `frame_id`. These are decorative borders, unrelated to
    // the `frame` argument that places a layer on the canvas.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListFrames>,"list_frames", "List photo frame styles.", {}, {}));

    // The border becomes part of the layer's pixels, so it is not a setting that can later be
    // switched off, and a second call puts a frame around the already framed picture.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleApplyFrame>,"apply_frame", "Bake a photo frame around an image layer's pixels.",
                                   {{"document", f.document}, {"layer_id", f.layerId}, {"frame_id", stringProp()}},
                                   {"document", "layer_id", "frame_id"}));

    // Lists the devices for apply_mockup's `device_id`.
    tools.push_back(
        toolDefinition(registryHandler<&McpToolRegistry::handleListMockups>,"list_mockups", "List device mockup frames (Mac, iPhone, iPad, browser, watch).", {}, {}));

    // Example for `fit`: a 1600x1000 capture on a 1600x900 screen. With fill it keeps its scale
    // and loses 100 px of height, 50 at the top and 50 at the bottom. With fit it shrinks by 0.9
    // to 1440x900 and leaves 80 px bars left and right. Neither mode stretches. The layer must be
    // top-level, so one inside a group does not qualify.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleApplyMockup>,
        "apply_mockup",
        "Frame a TOP-LEVEL image layer inside a device mockup. A capture whose aspect ratio differs from the device "
        "screen is center-cropped to fill it (never stretched); pass fit=fit to letterbox the whole capture inside the "
        "screen instead.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"device_id", stringProp()},
            {"fit", withDefault(stringEnum({"fill", "fit"},
                               "fill (default): cover the screen, center-crop the overflow; fit: the whole capture, "
                               "letterboxed"), "fill")},
        },
        {"document", "layer_id", "device_id"}));

    // Its preset names are the values for beautify_layer's `style`, which is a free string and not
    // an enum, so the names are not repeated in the schema.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListBeautifyStyles>,"list_beautify_styles", "List screenshot beautifier styles.", {}, {}));

    // The sizes use different units: `padding` is a fraction, whereas both radii are points of a
    // 1440 px screenshot and grow with the capture. The default corner radius of 12 becomes 24 px
    // on a capture twice that size. withRange sits inside withDefault, so each default must lie
    // within its own limits, as 0.15 does in 0.05 to 0.4. The limits and the default also appear
    // in the prose and need changing there too.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleBeautifyLayer>,
        "beautify_layer",
        "Screenshot beautifier: gradient backdrop, padding, rounded corners and shadow around a TOP-LEVEL image layer. "
        "Corner radius and shadow are points of a 1440 px screenshot and scale with the capture, so a retina shot gets "
        "proportionally larger corners.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"style", withDefault(stringProp("preset name from list_beautify_styles; default Ocean Blue"), "Ocean Blue")},
            {"padding", withDefault(withRange(numberProp("backdrop margin as a fraction of each side, 0.05–0.40; default 0.15"), 0.05, 0.4), 0.15)},
            {"corner_radius", withDefault(withRange(numberProp("corner radius in points of a 1440 px screenshot, 0–40; default 12"), 0, 40), 12)},
            {"shadow_radius", withDefault(withRange(numberProp("shadow blur in points of a 1440 px screenshot, 0–50; default 20"), 0, 50), 20)},
        },
        {"document", "layer_id"}));

    // Lists the layouts for create_collage's `template_id`. These are collage layouts, separate
    // from the design templates of list_templates.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListCollageTemplates>,"list_collage_templates", "List collage layouts.", {}, {}));

    // The order of `image_paths` is significant: the first path fills the first slot, the second
    // path the second, and so on. Without a size the collage is a 2048x2048 square; giving only
    // `width` leaves the height at 2048, so a different shape normally needs both.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleCreateCollage>,"create_collage",
                                   "Create a collage document from image files (one per slot, in order).",
                                   {
                                       {"document", f.document},
                                       {"template_id", stringProp()},
                                       {"image_paths", arrayOfStrings()},
                                       {"width", withDefault(integerProp("default 2048"), 2048)},
                                       {"height", withDefault(integerProp("default 2048"), 2048)},
                                   },
                                   {"document", "template_id", "image_paths"}));

    // `source` is one point, `path` a list of points, and both are in the image's own pixels, not
    // in canvas units. Brush strokes therefore look smaller on the canvas when a large image is
    // shown in a small frame: 40 px on a 4000 px wide image in a 400 px frame appears 4 units
    // wide.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleCloneHeal>,
        "clone_heal", "Clone or heal along a path on an image layer (image-pixel coordinates, top-down).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"clone", "heal"})},
            {"source", openArrayProp("[x,y] sample origin")},
            {"path", openArrayProp("[[x,y],…] destination points")},
            {"brush_size", withDefault(numberProp("default 40"), 40)},
            {"hardness", numberProp()},
            {"opacity", numberProp()},
        },
        {"document", "layer_id", "source", "path"}));

    // The corners are four separate required keys, so no winding order has to be remembered. As y
    // runs downwards, the top corners normally have the smaller y values. The two modes work in
    // opposite directions: apply pushes the picture out to the given corners, correct takes the
    // corners of a tilted shape in the picture and straightens it.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleApplyPerspective>,
        "apply_perspective",
        "Warp (apply) or de-keystone (correct) an image layer's pixels by four corners (image pixels, top-down).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"apply", "correct"})},
            {"top_left", openArrayProp()},
            {"top_right", openArrayProp()},
            {"bottom_left", openArrayProp()},
            {"bottom_right", openArrayProp()},
        },
        {"document", "layer_id", "top_left", "top_right", "bottom_left", "bottom_right"}));

    // The entries leave in the order they were pushed, so moving a block above changes the order
    // in the returned list.
    return tools;
}

} // namespace corvane::catalog
