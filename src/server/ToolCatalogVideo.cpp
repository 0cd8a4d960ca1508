// Catalogue entries of the video tools, platform packs, batch processing and
// the server's own health check.
#include "export/PlatformPackPreset.hpp"
#include "server/ToolCatalogSchema.hpp"
#include "video/LayerAnimationEffect.hpp"
#include "video/SceneTransition.hpp"
#include "video/SocialVideoPreset.hpp"

namespace corvane::catalog {

namespace {

// The 30-300 range stands in this text alone: numberProp is handed no limits, so a change of range
// is a change of wording here. At 120 BPM a beat lasts 0.5 s and a bar of four beats 2 s, which is
// the grid that cuts snap to.
constexpr const char* kBpm = "music BPM - scene cuts snap to the beat grid (30-300)";
// The default is stated twice, in this text and as the 0 that withDefault receives at each use.
// Both have to change together, or the schema contradicts its own description.
constexpr const char* kBeatOffset = "seconds until the first beat, default 0";
// "default beat" is likewise repeated as withDefault(quantize(), "beat") in the three tools that
// take a tempo.
constexpr const char* kQuantize = "snap to beats or whole bars (4 beats), default beat";
// Shared by the three tools that write an MP4. Each of them lists output as required, so no
// default path is mentioned.
constexpr const char* kVideoOutput = "workspace-relative output path (.mp4 appended if missing)";
// Used by the two tools that export directly. The template tools word their music_path
// differently, because music saved in a template can be overridden at render time.
constexpr const char* kMusic =
    "music: an asset-library audio id/name (list_assets) or a file path; mixed under the video, trimmed to fit";

// The allowed names come from the enum's cases, not from a list typed here, so the three tools
// that offer a preset follow the enum without an edit in this catalogue.
Schema videoPresets() { return withEnum(stringProp(), caseNames<SocialVideoPreset>()); }
// The description is optional because a saved template offers the transition without further
// words, while export_animated_post adds where it applies and what its default is.
Schema sceneTransitions(std::string_view description = {}) {
    return withEnum(stringProp(description), caseNames<SceneTransition>());
}
// These two words are typed by hand, unlike the preset and transition names, so a new grid unit
// has to be added both to this list and to kQuantize.
Schema quantize() { return stringEnum({"beat", "bar"}, kQuantize); }
// No default is attached here. The two direct exports wrap the result in withDefault with h264,
// while render_video_template leaves the codec without a stated default.
Schema codecs(std::string_view description = {}) { return stringEnum({"h264", "hevc"}, description); }

// Builds the schema for a list of custom sizes. Of the four fields, format is left out of the
// required names, so a client may omit it; the caller's description has to say what happens then.
Schema customVariants(std::string_view description) {
    return arrayOf(itemObject(
                       {
                           {"width", integerProp()},
                           {"height", integerProp()},
                           {"suffix", stringProp()},
                           {"format", stringEnum({"png", "jpeg"})},
                       },
                       {"width", "height", "suffix"}),
                   description);
}

} // namespace

// Builds the entries in the order they are pushed; no handler runs here. Each entry names its
// handler as a template argument, so a renamed or removed handler fails at compile time. After it
// come the tool name, the description, the properties and the names of the required properties. A
// required name must match a property key letter for letter, since both are plain strings.
// Defaults given through withDefault are often repeated in the description, so edit both.
std::vector<ToolDefinition> videoToolDefinitions(const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The two empty lists mean that the tool declares no properties and requires none, so it can
    // be called before anything else about the session is known.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDiagnostics>,
        "diagnostics",
        "Server healthcheck / restart status: an ok line, the git commit this binary was built from (and whether the "
        "working tree was dirty at build time), whether a NEWER build has since been deployed to bin/current (restart "
        "the session to pick it up if so), uptime, requests+errors served this process, GPU, workspace, and the most "
        "recent corvane-mcp crash report (signal, termination cause) — call at the start of a session, and after a "
        "transport drop, to see what code you're actually talking to.",
        {}, {}));

    // Name, preset and scenes are required even when video_template_id asks for an update in
    // place, so an update sends the scenes again. A template holds 1 to 10 scenes, which
    // withItemCount puts into the schema itself. Within a scene template_id is the one required
    // field. The outro accepts either true or an effect name, which is why it uses outroProp and
    // not a plain string.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSaveVideoTemplate>,
        "save_video_template",
        "Save a reusable VIDEO template: scenes reference layer templates (with slots) plus per-layer animations, "
        "holds, transition and preset. Render finished shorts with render_video_template by just filling slots.",
        {
            {"name", stringProp()},
            {"video_template_id", stringProp("existing video template id to update in place")},
            {"preset", videoPresets()},
            {"scenes", withItemCount(
                           arrayOf(itemObject(
                                       {
                                           {"template_id", stringProp()},
                                           {"hold", numberProp()},
                                           {"effect", stringProp()},
                                           {"stagger", numberProp()},
                                           {"animation_duration", numberProp()},
                                           {"animations", objectProp()},
                                           {"outro", outroProp("true (reuse entrance effect) or an effect name — "
                                                                 "animate layers OUT after the hold")},
                                           {"outro_duration", numberProp("seconds, default 0.4")},
                                       },
                                       {"template_id"}),
                                   "one object per scene; animations = per-layer overrides {layerName: {effect, "
                                   "delay, duration}}; outro (true|effect) + outro_duration animate layers OUT after "
                                   "the hold"),
                           1, 10)},
            {"transition", sceneTransitions()},
            {"transition_duration", numberProp()},
            {"bpm", numberProp(kBpm)},
            {"beat_offset", withDefault(numberProp(kBeatOffset), 0)},
            {"quantize", withDefault(quantize(), "beat")},
            {"music_path", stringProp("default music baked into the template — library audio id/name or file path "
                                      "(render can override)")},
            {"folder", stringProp()},
        },
        {"name", "preset", "scenes"}));

    // Takes no arguments. Its listing supplies the ids and names that render_video_template
    // expects, along with the slots that can be filled.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListVideoTemplates>,
        "list_video_templates", "List saved video templates with their scenes, layer templates, and fillable slots.",
        {}, {}));

    // Fills are matched to scenes by position, not by name. No field of a fill is required, so an
    // empty object can hold a place: to change just the third scene, send two empty objects and
    // then the real one. Scenes past the end of the list keep their default copy. The id and the
    // output path are the required arguments; palette, music and tempo are there to override what
    // the template brings.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleRenderVideoTemplate>,
        "render_video_template",
        "Render a saved video template into a finished MP4: per-scene slot fills (texts/image_paths like "
        "fill_template, plus clip_paths for VIDEO in image slots), optional palette/music/bpm override. Layer effect "
        "kenBurns adds drift-zoom to photos. THE one-call short: pick a video template, fill slots, get a video.",
        {
            {"video_template_id", stringProp("id or name from list_video_templates")},
            {"fills", arrayOf(itemObject({
                                  {"texts", objectProp()},
                                  {"image_paths", objectProp()},
                                  {"clip_paths", objectProp()},
                                  {"image_fit", stringProp("fill|fit for this scene")},
                                  {"text_fit", stringProp("shrink|strict for this scene")},
                                  {"image_focus", objectProp("per-slot crop focus for this scene")},
                              }),
                              "one fill object per scene, in scene order; omitted scenes render their default copy. "
                              "clip_paths puts VIDEO (mov/mp4) into an image slot — plays from scene start, last "
                              "frame holds; clip audio is not mixed (use music_path)")},
            {"palette", stringProp("repaint palette-swappable scenes (see list_palettes)")},
            {"music_path", stringProp("overrides the template's music — library audio id/name or file path")},
            {"bpm", numberProp(kBpm)},
            {"beat_offset", withDefault(numberProp(kBeatOffset), 0)},
            {"quantize", withDefault(quantize(), "beat")},
            {"codec", codecs()},
            {"output", stringProp(kVideoOutput)},
        },
        {"video_template_id", "output"}));

    // The one argument has no description of its own because the tool's text already says that it
    // takes an id or a name.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleDeleteVideoTemplate>,"delete_video_template", "Delete a saved video template by id or name.",
                                   {{"video_template_id", stringProp()}}, {"video_template_id"}));

    // The numbers in withDefault repeat those in the descriptions and have to stay equal to them.
    // They also show the timing: with stagger 0.15 and animation_duration 0.6, the third layer
    // starts at 0.30 s and settles at 0.90 s, after which the hold of 2 s follows. Effect names
    // come from the LayerAnimationEffect cases. The animations example is a raw string so that its
    // JSON quotes need no escapes.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportAnimatedPost>,
        "export_animated_post",
        "Animated social MP4 where each document's LAYERS animate in (slide/fade/pop, staggered bottom-to-top), hold "
        "fully visible, then cut/crossfade to the next document — motion-design posts straight from designs. The "
        "settled frame matches the still document exactly. Output is workspace-relative; ~1 s encode per "
        "video-second.",
        {
            {"documents", arrayOfStrings("1–10 workspace documents, one animated segment each")},
            {"preset", videoPresets()},
            {"effect", withDefault(withEnum(stringProp("entrance effect for the cascade, default slideUp; full-canvas backgrounds "
                                           "fade in"),
                                caseNames<LayerAnimationEffect>()), "slideUp")},
            {"stagger", withDefault(numberProp("seconds between successive layers, default 0.15"), 0.15)},
            {"animation_duration", withDefault(numberProp("seconds per layer entrance, default 0.6"), 0.6)},
            {"hold", withDefault(numberProp("seconds each document stays settled, default 2"), 2)},
            {"animations", objectProp(
                               R"~(per-layer overrides by layer name: {"Headline": {"effect": "popIn", "delay": 1.0, "duration": 0.4}})~")},
            {"transition", withDefault(sceneTransitions("between documents, default cut"), "cut")},
            {"outro", outroProp("true (reuse entrance effect) or an effect name — layers animate OUT after the hold, "
                                  "reverse-staggered")},
            {"outro_duration", withDefault(numberProp("seconds per layer exit, default 0.4"), 0.4)},
            {"transition_duration", withDefault(numberProp("default 0.5"), 0.5)},
            {"bpm", numberProp(kBpm)},
            {"beat_offset", withDefault(numberProp(kBeatOffset), 0)},
            {"quantize", withDefault(quantize(), "beat")},
            {"codec", withDefault(codecs("default h264"), "h264")},
            {"music_path", stringProp(kMusic)},
            {"output", stringProp(kVideoOutput)},
        },
        {"documents", "preset", "output"}));

    // image_paths and documents are alternatives. The required list can't express "one of the
    // two", so neither is in it and the descriptions carry the rule. The transition has its own
    // short list, none or crossfade, and defaults to crossfade, whereas export_animated_post uses
    // the SceneTransition names and defaults to cut. With the defaults a slide takes 3 s, unless
    // durations gives that slide its own value.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportSlideshow>,
        "export_slideshow",
        "Turn images or documents into a social MP4 slideshow (30 fps): per-slide duration, hard-cut or crossfade, "
        "optional Ken Burns pan-zoom and background music. Pairs with render_carousel — feed its numbered PNGs in as "
        "image_paths. Slides move only as whole images (Ken Burns suits photos, not flat designs) — for cards sliding "
        "in and text popping per layer use export_animated_post on the documents instead. Takes roughly a second per "
        "slide-second to encode. Output is workspace-relative.",
        {
            {"image_paths", arrayOfStrings("image files in slide order (readable anywhere); alternative to documents")},
            {"documents", arrayOfStrings("workspace documents composited in order")},
            {"preset", videoPresets()},
            {"slide_duration", withDefault(numberProp("seconds per slide, default 3"), 3)},
            {"durations", arrayOf(numberProp(), "per-slide override, one entry per slide")},
            {"transition", withDefault(stringEnum({"none", "crossfade"}, "default crossfade"), "crossfade")},
            {"transition_duration", withDefault(numberProp("default 0.5"), 0.5)},
            {"ken_burns", withDefault(booleanProp("pan-zoom motion, default false"), false)},
            {"fit", withDefault(stringEnum({"fill", "fit"},
                               "fill (default): cover the frame, center-crop; fit: letterbox on background"), "fill")},
            {"background", withDefault(stringProp("Color as #RRGGBB or #RRGGBBAA behind letterboxed slides, default #000000"), "#000000")},
            {"codec", withDefault(codecs("default h264"), "h264")},
            {"music_path", stringProp(kMusic)},
            {"output", stringProp(kVideoOutput)},
        },
        {"preset", "output"}));

    // The only entry that uses the shared fragments passed in: the document property comes from
    // there. A preset and a list of variants are alternatives, so neither is required. As an
    // example of the centre crop, a 1000x1000 document exported at 1024x500 is scaled to 1024x1024
    // and loses 262 rows at the top and 262 at the bottom.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleExportPlatformPack>,
        "export_platform_pack",
        "Export the composited document at every size in a platform pack (App Store screenshots, Google Play incl. "
        "the required 1024x500 feature graphic, iOS icons, favicons, social, Android) — or a CUSTOM list of sizes via "
        "variants. Each size is aspect-fill center-cropped from the same composite; for per-platform layouts, render "
        "per-format templates instead (see the aso_* template families).",
        {
            {"document", f.document},
            {"preset", withEnum(stringProp(), caseNames<PlatformPackPreset>())},
            {"variants", customVariants(
                             R"~(custom sizes instead of a preset: [{width, height, suffix, format?}] (format png|jpeg, default png; suffix like "_ig_square" must be unique))~")},
            {"base_filename", withDefault(stringProp("output basename, default 'export'"), "export")},
            {"output_dir", withDefault(stringProp("workspace-relative, default 'packs'"), "packs")},
            {"source_url", stringProp("provenance for the export manifest — e.g. the source article URL")},
        },
        {"document"}));

    // One flat property list serves four operations, so which of width, height, format, quality
    // and dpi matter depends on the operation chosen. That is why just the folder and the
    // operation are required. The limit of 500 images is told in the description and is not part
    // of the schema.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleBatchProcess>,
        "batch_process", "Run one operation over every image in a folder (max 500). Output lands in the workspace.",
        {
            {"input_dir", stringProp("folder of images, readable anywhere")},
            {"output_dir", withDefault(stringProp("workspace-relative, default batch-out"), "batch-out")},
            {"operation", stringEnum({"resize", "convert", "dpi", "beautify"})},
            {"width", integerProp()},
            {"height", integerProp()},
            {"keep_aspect", booleanProp()},
            {"format", stringProp()},
            {"quality", integerProp()},
            {"dpi", integerProp()},
        },
        {"input_dir", "operation"}));

    return tools;
}

} // namespace corvane::catalog
