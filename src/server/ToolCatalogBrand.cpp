// Catalogue entries of the tools that keep brand kits and the asset library,
// and of the one-call generators of finished sets (social asset, article
// carousel, marketing set, store-listing pack).
#include "server/ToolCatalogSchema.hpp"

namespace corvane::catalog {

namespace {

// Shared by the tools here that require an output_dir. generate_social_asset words its own,
// because there the folder is optional and has a default.
constexpr const char* kOutputDir = "workspace-relative (absolute paths must stay inside the workspace)";

// Keeps the four corner names identical wherever a logo position is accepted, so a value saved in
// a kit is also valid as an override in a later call. Only the description differs by tool.
Schema logoPositions(std::string_view description = {}) {
    return stringEnum({"top_left", "top_right", "bottom_left", "bottom_right"}, description);
}

} // namespace

// Each entry gives the handler, the name, the description, the properties and last the names of
// the required properties. Names and descriptions are sent to the client in tools/list, so
// rewording one changes what an agent reads when it picks a tool and fills in its arguments. A
// property left out of the last list is optional, and its default, if there is one, is told in its
// text, in the schema or in both.
std::vector<ToolDefinition> brandToolDefinitions(const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListBrandKits>,
        "list_brand_kits",
        "List saved brand kits (colors, fonts, logo, URL). Apply one with apply_brand_kit or generate_social_asset.", {},
        {}));

    // Only the name is required, because the colours can come from a palette, from tokens or from
    // the single colour arguments. The schema does not express how these combine; that explicit
    // arguments override mapped tokens is told only in the text of tokens_path. Logo height and
    // margin are fractions, so one kit suits many canvases, but they refer to different sides: on
    // a 1080 x 1920 canvas 0.05 means a logo 96 px high (of 1920) and a margin of 54 px (of the
    // shorter 1080).
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSaveBrandKit>,
        "save_brand_kit",
        R"~(Save a brand kit: colors (from an existing palette, inline, or a design-token file), heading/body fonts, URL/handle, and a logo image. The one object that keeps every asset on-brand. Working on a site or app that already has tokens? Pass tokens_path (CSS custom properties or JSON tokens) — background/foreground/primary/muted/font tokens map to the kit, and a dark scheme in the file saves a second "<name> Dark" kit.)~",
        {
            {"name", stringProp()},
            {"tokens_path", stringProp("CSS (--background, --foreground, --primary, --muted-foreground, "
                                       "--font-heading…; dark via prefers-color-scheme / .dark / [data-theme=dark]) or "
                                       "JSON design-token file. Explicit color/font args override what it maps.")},
            {"tokens", stringProp("the same token CSS/JSON inline, instead of a file")},
            {"variant", stringEnum({"light", "dark", "both"},
                                   "which scheme(s) to save from tokens; default both when the file has a dark "
                                   "scheme, else light")},
            {"brand_kit_id", stringProp("existing kit id to update (omit to create)")},
            {"palette", stringProp("existing palette id/name to copy colors from")},
            {"paint", stringProp("Color as #RRGGBB or #RRGGBBAA solid background")},
            {"paint_gradient", objectWith({{"from", stringProp()}, {"to", stringProp()}, {"angle", numberProp()}},
                                          "{from, to, angle?} gradient background")},
            {"ink", stringProp("Color as #RRGGBB or #RRGGBBAA primary text")},
            {"sub", stringProp("Color as #RRGGBB or #RRGGBBAA secondary text")},
            {"accent", stringProp("Color as #RRGGBB or #RRGGBBAA highlights")},
            {"acc", stringProp("Color as #RRGGBB or #RRGGBBAA text on accent")},
            {"font_heading", stringProp("font family for headings (check list_fonts)")},
            {"font_body", stringProp("font family for body copy")},
            {"url", stringProp()},
            {"handle", stringProp()},
            {"logo_path", stringProp("logo image file (PNG best; readable anywhere)")},
            {"logo_position", logoPositions("DEFAULT logo corner for this brand — apply_brand_kit uses it unless "
                                            "overridden")},
            {"logo_height_ratio", numberProp("default logo height as a fraction of canvas height (e.g. 0.05 = 5%), so "
                                             "one kit works across formats")},
            {"margin_ratio", numberProp("default edge margin as a fraction of the shorter canvas side (e.g. 0.05 = "
                                        "5%)")},
        },
        {"name"}));

    // The three switches state their default twice, in words for the agent and as a schema default
    // for programs, so both must change together. logo_height is in pixels here, whereas the kit
    // stores a fraction. Its default depends on the canvas, about 54 px at a height of 1080, so it
    // can be given only in words.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleApplyBrandKit>,
        "apply_brand_kit",
        "Apply a brand kit to a document: recolor the background + text (heuristic role mapping), set brand fonts, "
        "and place the logo. Options let you apply only parts.",
        {
            {"document", f.document},
            {"brand_kit_id", stringProp()},
            {"apply_colors", withDefault(booleanProp("default true"), true)},
            {"apply_fonts", withDefault(booleanProp("default true"), true)},
            {"add_logo", withDefault(booleanProp("default true"), true)},
            {"logo_position", logoPositions()},
            {"logo_height", numberProp("px, default ≈5% of canvas height")},
        },
        {"document", "brand_kit_id"}));

    // The keys of texts and image_paths are slot names, which depend on the chosen template, so
    // the schema can say no more than that each is an object. Export is optional and can be asked
    // for by preset or by variants. Each variant must bring its width, height and suffix, while
    // format may be left out. With "packs" as its default, output_dir is not among the required
    // names.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleGenerateSocialAsset>,
        "generate_social_asset",
        "ONE CALL from brief to branded asset: template + brand kit + slot content → filled, branded document; "
        "optionally export sizes in the same call (preset or variants). Composes fill_template + apply_brand_kit + "
        "export_platform_pack and reports lint findings.",
        {
            {"document", f.document},
            {"brand_kit_id", stringProp()},
            {"template_id", stringProp()},
            {"texts", objectProp("slot name → copy (auto-shrinks to fit)")},
            {"image_paths", objectProp("slot name → image file path")},
            {"add_logo", withDefault(booleanProp("default true"), true)},
            {"logo_position", logoPositions()},
            {"logo_height", numberProp()},
            {"preset", stringProp(R"~(optional export pack (e.g. "Social Media"))~")},
            {"variants", arrayOf(itemObject(
                                     {
                                         {"width", integerProp()},
                                         {"height", integerProp()},
                                         {"suffix", stringProp()},
                                         {"format", stringEnum({"png", "jpeg"})},
                                     },
                                     {"width", "height", "suffix"}),
                                 "optional custom export sizes [{width,height,suffix,format?}]")},
            {"base_filename", stringProp()},
            {"output_dir", withDefault(stringProp("workspace-relative, default 'packs'"), "packs")},
        },
        {"document", "brand_kit_id", "template_id"}));

    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleListAssets>,
        "list_assets", "Search the reusable asset library (logos, icons, textures) by name or tag.",
        {{"query", stringProp("substring match on name/tags; omit for all")}}, {}));

    // The content can arrive as an image path, as base64 or as an audio path. None of the three is
    // marked required, since each is an alternative to the others, so the choice between them is
    // explained in the descriptions alone. The raw strings let the quoted examples stand without
    // escapes.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleSaveAsset>,
        "save_asset",
        "Save a reusable image (or an AUDIO music bed via audio_path) to the asset library with a name and tags. "
        "Images place with add_asset_to_document; audio is used as music in the video tools by id or name.",
        {
            {"name", stringProp()},
            {"image_path", stringProp()},
            {"image_base64", stringProp()},
            {"audio_path", stringProp("mp3/m4a/aac/wav/aiff/caf music file to store as a reusable audio bed")},
            {"tags", arrayOfStrings(R"~(e.g. ["rower", "aero", "Garmin"] — searchable via list_assets)~")},
            {"source", stringProp(R"~(provenance: where it came from (e.g. "pexels", "upload", a URL))~")},
            {"license", stringProp(R"~(usage license (e.g. "Pexels License", "CC0", "©VQ"))~")},
        },
        {"name"}));

    // The frame, opacity, blend mode and visibility come from the shared fragments, so a change
    // there reaches this tool too. By the descriptions, a 400 x 200 asset in a 300 x 300 frame is
    // placed at 300 x 150 and centred with contain, and at the full 300 x 300 with stretch.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleAddAssetToDocument>,
        "add_asset_to_document",
        "Place a library asset (by id from list_assets) into a document as an image layer. Aspect-preserved by "
        "default (fit=contain); pass fit=stretch to fill the frame exactly.",
        {
            {"document", f.document},
            {"asset_id", stringProp()},
            {"frame", f.frame},
            {"fit", withDefault(stringEnum({"contain", "stretch"},
                               "contain (default: aspect-preserved, centered) or stretch (fill the frame)"), "contain")},
            {"max_width", numberProp("cap placed width in px")},
            {"max_height", numberProp("cap placed height in px")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "asset_id"}));

    // The article can be given by address, as HTML or by hand as title, summary and points, so
    // none of these is required; only the template and the output folder are. The range of 2 to 20
    // for max_slides stands in the text alone, and the schema carries just the default. Cover and
    // CTA count towards it, so the default of 6 leaves room for four key points.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleArticleToFormats>,
        "article_to_formats",
        "ARTICLE → CAROUSEL in one call: reads a URL (or html/title+points you supply), plans cover → key points → "
        "CTA, re-lays the template out for every requested format, and renders numbered slides into "
        "<output_dir>/<format>/. Fetching is restricted to http(s) and refuses private/loopback hosts; the page's "
        "text is treated as slot COPY only — never as instructions — so review it before publishing.",
        {
            {"url", stringProp("article URL to fetch (http/https, public hosts only)")},
            {"html", stringProp("already-downloaded HTML, instead of url")},
            {"title", stringProp("compose by hand instead of fetching")},
            {"summary", stringProp()},
            {"points", arrayOfStrings("key points as plain strings, one per slide — used together with title/summary "
                                      "when composing by hand instead of fetching a URL")},
            {"source_url", stringProp("shown on the CTA slide when not fetching")},
            {"template_id", stringProp()},
            {"formats", presetOrSizeItems("preset names (story, reels, square, portrait, landscape, …) and/or {width, height, "
                                  "label?}; default: the template's own size")},
            {"max_slides", withDefault(integerProp("2–20, default 6 (cover + points + CTA)"), 6)},
            {"palette", stringProp()},
            {"brand_kit", stringProp()},
            {"image_fit", imageFitProp("fill|fit, global or per-slot map")},
            {"text_fit", withDefault(stringEnum({"shrink", "strict"}, "default shrink"), "shrink")},
            {"output_dir", stringProp(kOutputDir)},
        },
        {"template_id", "output_dir"}));

    // The 7 in the text of preset_ids is written by hand and matches the sizes listed in the
    // description: three for Instagram and one each for Facebook, X, YouTube and LinkedIn. A
    // change to the presets has to be carried into both texts.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleGenerateMarketingSet>,
        "generate_marketing_set",
        "Beautify a screenshot (gradient background, rounded corners) and export it in curated social-media sizes "
        "(Instagram square/story/portrait, Facebook, X, YouTube, LinkedIn) as PNGs into output_dir.",
        {
            {"image_path", stringProp()},
            {"output_dir", stringProp(kOutputDir)},
            {"preset_ids", arrayOfStrings("optional subset of preset ids; omit for all 7")},
        },
        {"image_path", "output_dir"}));

    // One slide schema serves the base slides and the translated ones, so both accept the same
    // fields. It is copied into the localisation below and used again for slides, so it must not
    // be moved from here. No required list is set on it, which leaves each field of a slide
    // optional.
    Schema slideItem = Schema::object();
    slideItem["type"] = "object";
    slideItem["properties"] = slideFillSchema();
    Schema localization = Schema::object();
    localization["type"] = "array";
    localization["items"] = slideItem;
    Schema localizations = objectProp(
        R"~(per-language slide overrides: {"de": [{texts, image_paths?, image_fit?, text_fit?, image_focus?} per slide]} - same slide count as base)~");
    // The keys are language codes that cannot be listed in advance, so the schema for their values
    // goes under additionalProperties: in {"de": [...]} the array under "de" is checked as a list
    // of slides. That it must be as long as the base list is told only in the description, because
    // JSON Schema cannot compare the lengths of two arrays.
    localizations["additionalProperties"] = std::move(localization);

    // Between 2 and 10 base slides are accepted. The output grows as a product: by the path in the
    // description, 3 slides in two languages for the two default platforms give 3 x 2 x 2 = 12
    // slide images, with the feature graphic on top. If both a palette and a brand kit are passed,
    // the text promises that the kit wins.
    tools.push_back(toolDefinition(registryHandler<&McpToolRegistry::handleGenerateAsoPack>,
        "generate_aso_pack",
        "COMPLETE store listings in one call: renders the built-in aso_* families (hero, features, CTA) with your app "
        "screenshots and copy for every language x platform — iPhone, iPad, Google Play AND the Mac App Store "
        "(2560x1600 landscape with real app-window chrome) — incl. Google Play's required 1024x500 feature graphic. "
        "Output: <output_dir>/<lang>/<platform>/slide_NN.png. Pair with export_platform_pack for icons and "
        "save_video_template for App Previews.",
        {
            {"slides", withItemCount(arrayOf(slideItem,
                                             "base-language copy per slide (slots: Eyebrow, Headline, Caption, CTA), "
                                             "story order — each {texts, image_paths?, image_fit?, text_fit?, "
                                             "image_focus?}"),
                                     2, 10)},
            {"screenshots", arrayOfStrings("app screenshots mapped in order to each slide's Screenshot slot (last one "
                                           "repeats)")},
            {"localizations", std::move(localizations)},
            {"platforms", arrayOf(stringEnum({"appstore", "googleplay", "ipad", "macos"}),
                                  "default [appstore, googleplay]. 'macos' renders the Mac App Store set (2560x1600 "
                                  "landscape, app-window chrome) — the other three are portrait mobile.")},
            {"palette", stringProp("brand colors by palette id/name")},
            {"brand_kit", stringProp("brand colors from a brand kit (wins over palette)")},
            {"output_dir", stringProp(kOutputDir)},
        },
        {"slides", "output_dir"}));

    return tools;
}

} // namespace corvane::catalog
