// Catalogue entries of the content-aware fill tools and the video
// restoration: the last three entries of the catalogue.
//
// These entries declare their own `document` and `layer_id` rather than the
// shared fragments: the fragments belong to the first 87 entries, and the
// counts that clients and tests rely on are taken over those.
#include "server/ToolCatalogSchema.hpp"

namespace corvane::catalog {

namespace {

// Shared by the padding arguments of inpaint_layer and inpaint_video. The 6 is also passed to
// withDefault in both entries, so a new default means three edits. Padding goes on each side: a
// 100x40 region grows to 112x52 when it lies well inside the picture.
constexpr const char* kPadding = "px added around every region, 0–64, default 6";
// Input may be read from anywhere, but the output of both video tools is workspace-relative; keep
// the two rules apart when editing this text.
constexpr const char* kVideoPath = "source video file (mov/mp4), readable anywhere";

// Rectangle list whose description comes from the caller, because the unit differs: inpaint_layer
// measures in image pixels, inpaint_video in pixels of the video frame.
Schema regionList(std::string_view description) {
    return arrayOf(
        itemObject({{"x", numberProp()}, {"y", numberProp()}, {"width", numberProp()}, {"height", numberProp()}}),
        description);
}

} // namespace

// Takes no fragments, so a change of wording in the shared `document` or `layer_id` schemas does
// not reach these entries and has to be repeated here by hand.
std::vector<ToolDefinition> inpaintToolDefinitions() {
    std::vector<ToolDefinition> tools;

    // `regions` and `auto_text` can be used alone or together, so neither is required.
    // `text_contains` only narrows what `auto_text` finds and has no role without it. The limit of
    // half the picture means at most 400,000 px of a 1000x800 image. To keep a duplicate
    // unchanged, mind that copies made with duplicate_layer share the pixels.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleInpaintLayer>,
        "inpaint_layer",
        "Content-aware fill: remove objects, text or blemishes from an image layer and fill the gap with matching "
        "surroundings. Pass regions (IMAGE PIXELS, TOP-LEFT origin, y down — the layer's own pixel size, NOT its "
        "frame on the canvas) and/or auto_text: true to find the text in the picture and remove every line "
        "(text_contains narrows it to matching lines). At most half of the picture may be filled. DESTRUCTIVE: the "
        "layer's pixels are replaced in the saved document, and layers that share them (duplicate_layer copies) "
        "change too.",
        {
            {"document", stringProp("document to edit (name/path relative to the workspace)")},
            {"layer_id", stringProp("id of the image layer to fill (from get_document)")},
            {"regions", regionList("[{x, y, width, height}, …] to remove, in IMAGE PIXELS, top-left origin, y down")},
            {"padding", withDefault(numberProp(kPadding), 6)},
            {"auto_text", withDefault(booleanProp("also find the text in the picture and remove every line found; default false"), false)},
            {"text_contains", stringProp("with auto_text: only lines containing this text (case-insensitive)")},
        },
        {"document", "layer_id"}));

    // The same regions apply to every frame, which is why the tool suits elements that stay in
    // place and not moving objects. With `preview` no video is written and one filled frame comes
    // back, so regions and padding can be corrected before the long render. Without `output`,
    // clip.mov yields clip_inpainted.mp4.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleInpaintVideo>,
        "inpaint_video",
        "Remove a fixed-position element (watermark, logo, burnt-in caption) from every frame of a video with "
        "content-aware fill and write a new MP4 with the source's audio. Pass regions (VIDEO FRAME PIXELS, TOP-LEFT "
        "origin, y down) and/or auto_text: true to find text that stays in place across the clip. Pass preview: true "
        "to get one filled frame back as an image instead of the whole video — check the fill before the long render. "
        "Output is workspace-relative.",
        {
            {"video_path", stringProp(kVideoPath)},
            {"regions", regionList("[{x, y, width, height}, …] to remove from every frame, in VIDEO FRAME PIXELS, "
                                   "top-left origin, y down")},
            {"padding", withDefault(numberProp(kPadding), 6)},
            {"auto_text", withDefault(booleanProp("also find text that stays in the same place through most of the clip "
                                      "(sampled over 10 frames) and remove it; default false"), false)},
            {"text_contains", stringProp("with auto_text: only text regions whose text contains this "
                                         "(case-insensitive)")},
            {"preview", withDefault(booleanProp("return one filled frame as a PNG image instead of writing the video; default "
                                    "false"), false)},
            {"output", stringProp("workspace-relative output path (.mp4 appended if missing); default <video "
                                  "name>_inpainted.mp4")},
        },
        {"video_path"}));

    // A call with only `video_path` denoises at 0.5 and does nothing else, since upscale 1 and
    // sharpen 0 both mean off. `upscale` is a number and not an integer because of the 1.5 step:
    // 1280x720 becomes 1920x1080 at 1.5.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleEnhanceVideo>,
        "enhance_video",
        "Restore a video: denoise every frame, optionally upscale it (super-resolution, 1.5x or 2x) and sharpen it, "
        "then write a new MP4 with the source's audio. Output is workspace-relative; expect a while on long clips.",
        {
            {"video_path", stringProp(kVideoPath)},
            {"denoise", withDefault(withRange(numberProp("denoise strength 0–1, default 0.5"), 0, 1), 0.5)},
            {"upscale", withDefault(withEnum(numberProp("output scale, default 1 (no upscale)"), Schema::array({1, 1.5, 2})), 1)},
            {"sharpen", withDefault(withRange(numberProp("sharpening 0–1, default 0 (off)"), 0, 1), 0)},
            {"output", stringProp("workspace-relative output path (.mp4 appended if missing); default <video "
                                  "name>_enhanced.mp4")},
        },
        {"video_path"}));

    // The order is part of the result: these entries close the catalogue, so a new one changes the
    // positions that the file's opening note describes.
    return tools;
}

} // namespace corvane::catalog
