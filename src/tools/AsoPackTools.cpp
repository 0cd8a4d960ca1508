// generate_aso_pack: the store-listing screenshots of an app for every store
// platform and language in one call, plus the Google Play feature graphic.
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/AtomicFile.hpp"
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "brand/BrandKitStore.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/SampleCopy.hpp"
#include "templates/TemplateFamilies.hpp"
#include "templates/TemplateSlideRenderer.hpp"
#include "templates/UserPaletteStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Store platform → the built-in family that draws its screenshots.
const std::map<std::string, std::string>& platformFamilies() {
    // The table is built once, on the first call. Because std::map sorts its keys, the list of
    // valid names in the error for an unknown platform comes out as appstore, googleplay, ipad,
    // macos. The tool schema at the end spells out the same four names, so a new platform has to
    // be added in both places.
    static const std::map<std::string, std::string> table{
        {"appstore", "aso_appstore_69"},
        {"googleplay", "aso_googleplay"},
        {"ipad", "aso_ipad_13"},
        {"macos", "aso_mac"},
    };
    return table;
}

// Looked up by template id in the catalogue rather than through the family table, because it is
// one extra picture for googleplay and not part of the numbered slides.
constexpr const char* featureGraphicId = "aso_feature_graphic_play";

// A slide's member as written, JSON null included.
const Json* slideMember(const Json& slide, const char* key) {
    // The result points into the slide, so it lasts only as long as that JSON does. A missing key
    // gives nullptr, while a key written as null gives a pointer to a JSON null, which lets the
    // fill builder tell the two apart.
    const auto it = slide.find(key);
    return it == slide.end() ? nullptr : &*it;
}

bool isArrayOfObjects(const Json* value) {
    // An empty array passes, since all_of holds for no items. Callers therefore check the size
    // themselves: slides must hold 2 to 10 entries, and each localization must match the slide
    // count.
    if (value == nullptr || !value->is_array()) return false;
    return std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); });
}

// Language keys become folder names under the output folder, so each must be
// one plain component there.
bool plainFolderName(const std::string& key) {
    // The key is joined into "<output_dir>/<language>/<platform>", so a slash would add levels,
    // ".." would climb out of the output folder, and a NUL would end the path early at the system
    // call.
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

std::string shownKey(std::string key) {
    // Used for error messages about keys that may hold a NUL, which is shown as a question mark so
    // the rest of the message stays readable.
    std::replace(key.begin(), key.end(), '\0', '?');
    return key;
}

std::string slideFileName(std::size_t index) {
    char name[32];
    // Numbers start at 1 and are padded to two digits, so index 0 gives slide_01.png and index 9
    // gives slide_10.png, and ten slides still sort in story order by name. The longest 64-bit
    // number has 20 digits, which makes 31 bytes with the terminator and fits the buffer.
    std::snprintf(name, sizeof name, "slide_%02zu.png", index + 1);
    return name;
}

bool paletteSwappable(const Template& templ) {
    // Either source of roles is enough: a table registered for the template id, or roles carried
    // by the layers themselves.
    return hasPaletteRoleTable(templ.id) || hasPaletteRoleLayers(templ.layers);
}

// The call's engines and caches, made once and shared by every file.
struct PackRenderer {
    DesignEngine designEngine{};
    ImageEngine imageEngine;
    RenderContext context{};

    void write(const Template& templ, const TemplateFill& fill, const std::filesystem::path& file) {
        // The budget check comes before compositing, so a slide over the limit is refused before
        // the drawing work is spent on it. Compositing and encoding can each come back empty, and
        // both cases end in the same error. The file is written only once the PNG bytes exist, so
        // a failed render creates no file for that slide.
        TemplateInstantiator::Instantiation instance = TemplateInstantiator::instantiate(templ, fill);
        checkSlideBudget(templ.id, instance.project.canvas, instance.images);
        const std::optional<Image> composite = compositeSlide(instance.project.layers, instance.project.canvas,
                                                              instance.images, designEngine, imageEngine);
        std::optional<std::string> png;
        if (composite) png = encodeSlide(*composite, context);
        if (!png) throw McpToolError("render failed for " + templ.id);
        writeFileAtomically(file, *png);
    }
};

} // namespace

// Arguments, palette and slide plans are checked before the rendering loop, so a mistake in them
// is reported before any picture is written. Fills are built inside the loop, however: an error
// there or in a render ends the call, and the files finished earlier stay on disk.
static ContentList handleGenerateAsoPack(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const Json* slides = args.find("slides");
    // The shape test has to come first, because it also covers a missing argument, where slides is
    // null and must not be dereferenced for its size.
    if (!isArrayOfObjects(slides) || slides->size() < 2 || slides->size() > 10)
        throw McpToolError("slides (2\u201310 objects with texts, in story order) is required");
    const std::size_t slideCount = slides->size();

    std::vector<std::string> screenshots;
    if (const std::optional<std::vector<std::string>> given = args.textList("screenshots")) {
        for (const std::string& item : *given) {
            const std::string expanded = expandTilde(item);
            std::error_code error;
            // Both filesystem calls take an error code, so an unusable path ends in the same "not
            // found" message instead of a filesystem exception. The stored paths are absolute and
            // no longer depend on the tilde or the working directory.
            const std::filesystem::path file = std::filesystem::absolute(expanded, error);
            if (error || !std::filesystem::exists(file, error)) throw McpToolError("screenshot not found: " + expanded);
            screenshots.push_back(file.string());
        }
    }

    // A value of another shape would quietly render other platforms or languages than the agent named.
    const auto shown = [](const Json& value) {
        // The replace handler swaps invalid UTF-8 for a substitute character. With the default
        // strict handler, dump would throw and the caller would see that error instead of the one
        // being written here.
        return shortenedForMessage(value.dump(-1, ' ', false, Json::error_handler_t::replace), 80);
    };
    std::vector<std::string> platforms{"appstore", "googleplay"};
    // Presence and shape are asked separately: without the argument the two defaults stay, while a
    // value that is not a list of texts is an error rather than a silent return to the defaults.
    if (const Json* given = args.find("platforms")) {
        const std::optional<std::vector<std::string>> names = args.textList("platforms");
        if (!names)
            throw McpToolError("platforms must be a list of platform names such as [\"appstore\"] (got " + shown(*given) + ")");
        platforms.clear();
        for (const std::string& platform : *names) {
            // Refusing unknown names here is what allows the later lookups with at() to rely on
            // finding a family.
            if (!platformFamilies().contains(platform)) {
                std::vector<std::string> names;
                for (const auto& [name, family] : platformFamilies()) names.push_back(name);
                throw McpToolError("platform '" + platform + "' \u2014 valid: " + joined(names, ", "));
            }
            platforms.push_back(platform);
        }
    }

    // Keys in plain byte order, so "base" sorts among the others.
    std::map<std::string, const Json*> languages{{"base", slides}};
    // The map holds pointers to the slide lists and no copies. They stay valid because the
    // argument JSON lives until the handler returns.
    if (const Json* given = args.find("localizations")) {
        if (!given->is_object())
            throw McpToolError("localizations must be an object of language \u2192 slide list (got " + shown(*given) + ")");
        // This first pass checks the shape of every list before the second pass looks at names and
        // counts, so list.size() below is known to be a number of slide objects.
        for (const auto& [key, list] : given->items())
            if (!isArrayOfObjects(&list))
                throw McpToolError("localizations." + shownKey(key) + " must be a list of slide objects (got " +
                                   shown(list) + ")");
        {
            for (const auto& [key, list] : given->items()) {
                if (!plainFolderName(key))
                    throw McpToolError("localizations key '" + shownKey(key) + "' must be a plain folder name");
                // The rendering loop reads entry i of each language for every i below slideCount,
                // so a shorter list would be read past its end and a longer one would lose slides.
                if (list.size() != slideCount)
                    throw McpToolError("localizations." + key + ": needs " + std::to_string(slideCount) +
                                       " slide entries (one per slide)");
                // A localization keyed "base" replaces the list from slides, where a plain insert
                // would have ignored it.
                languages.insert_or_assign(key, &list);
            }
        }
    }

    std::optional<TemplatePalette> palette;
    // A brand kit wins over a palette: the palette argument is read only when no kit is named. An
    // unknown kit is an error and does not fall back to the palette.
    if (const std::optional<std::string> kitId = args.text("brand_kit")) {
        const std::string& id = *kitId;
        const std::optional<BrandKit> kit = BrandKitStore::shared().find(id);
        if (!kit) throw McpToolError("brand kit '" + id + "' not found \u2014 see list_brand_kits");
        palette = kit->palette;
    } else if (const std::optional<std::string> paletteId = args.text("palette")) {
        const std::string& id = *paletteId;
        palette = UserPaletteStore::findPalette(id);
        if (!palette) throw McpToolError("palette '" + id + "' not found \u2014 see list_palettes");
    }
    // Returns a painted copy, so the templates in the shared catalogue keep their colours for
    // later calls. With no palette chosen the copy is unchanged.
    const auto painted = [&palette](const Template& templ) {
        // A template that cannot be repainted keeps its own colours.
        return palette && paletteSwappable(templ) ? applyPalette(templ, *palette) : templ;
    };

    const std::string outputDir = args.requiredText("output_dir");
    // Used only for the path shown in the reply; each language and platform folder is resolved
    // separately from outputDir in the loop.
    const std::filesystem::path root = context.store().resolveOutputDirectory(outputDir);

    // Every family planned before the first file is written.
    const std::vector<Template>& catalogue = TemplateLibrary::all();
    std::map<std::string, std::vector<Template>> planned;
    for (const std::string& platform : platforms) {
        if (planned.contains(platform)) continue;
        const std::string& family = platformFamilies().at(platform);
        std::vector<Template> members;
        // Members are collected in catalogue order and handed to familySlides, which turns them
        // into the plan for this slide count. Rendering later reads plan[i] for each slide, so the
        // plan must have at least slideCount entries.
        for (const Template& templ : catalogue)
            if (templ.familyId && *templ.familyId == family) members.push_back(templ);
        try {
            std::vector<Template> plan =
                TemplateInstantiator::familySlides(std::move(members), static_cast<int>(slideCount));
            for (Template& templ : plan) templ = painted(templ);
            planned.emplace(platform, std::move(plan));
        } catch (const TemplateInstantiator::FamilyError& e) {
            throw McpToolError(e.message);
        }
    }
    // Stays empty when the catalogue has no such template; the file count and the loop both test
    // for that and leave the picture out.
    std::optional<Template> featureGraphic;
    for (const Template& templ : catalogue)
        if (templ.id == featureGraphicId) {
            featureGraphic = painted(templ);
            break;
        }

    // Must count by the same condition as the writing loop, or the progress would not end at its
    // total. With 3 slides, the two default platforms and 2 languages, appstore gives 3 and
    // googleplay 3 + 1, so 7 per language and 14 files.
    std::int64_t fileTotal = 0;
    for (const std::string& platform : platforms)
        fileTotal += static_cast<std::int64_t>(slideCount) + (platform == "googleplay" && featureGraphic ? 1 : 0);
    fileTotal *= static_cast<std::int64_t>(languages.size());
    ProgressReporter progress = context.progress("generate_aso_pack", fileTotal);

    PackRenderer renderer;
    // One picture cache serves every fill, since the same screenshots come back for each platform
    // and language. The set keeps a warning once even when several languages raise it with the
    // same text.
    ImageInputCache pictures;
    std::set<std::string> warnings;
    std::int64_t written = 0;
    // The last screenshot repeats: with 2 files and 4 slides the picks are 1, 2, 2, 2. Callers
    // test for an empty list first, because size() - 1 would wrap around and the index would miss.
    const auto screenshotFor = [&screenshots](std::size_t index) {
        return screenshots[std::min(index, screenshots.size() - 1)];
    };
    for (const auto& [language, list] : languages) {
        for (const std::string& platform : platforms) {
            const std::filesystem::path folder =
                context.store().resolveOutputDirectory(outputDir + "/" + language + "/" + platform);
            const std::vector<Template>& plan = planned.at(platform);
            for (std::size_t i = 0; i < slideCount; ++i) {
                const Json& slide = (*list)[i];
                std::map<std::string, std::string> imagePaths = stringDictionaryArgument(slide, "image_paths");
                // A Screenshot path given on the slide itself wins over the shared list.
                if (!screenshots.empty() && !imagePaths.contains("Screenshot"))
                    imagePaths.emplace("Screenshot", screenshotFor(i));
                BuiltTemplateFill built = buildTemplateFill(
                    stringDictionaryArgument(slide, "texts"), imagePaths, plan[i], slideMember(slide, "image_fit"),
                    slideMember(slide, "text_fit"), slideMember(slide, "image_focus"), nullptr, &pictures);
                // Each warning says which slide it is about.
                const std::string slideLabel = "slide " + std::to_string(i + 1) + " (" + plan[i].name + "): ";
                for (const std::string& warning : built.warnings) warnings.insert(slideLabel + warning);
                // Only the user's words: slots they left out lose the template's sample copy.
                clearSampleCopy(plan[i], built.fill, i + 1, slideCount);
                renderer.write(plan[i], built.fill, folder / slideFileName(i));
                ++written;
                progress.advance();
            }
            if (platform == "googleplay" && featureGraphic) {
                // The graphic is drawn once per language from the first slide's texts and
                // pictures. That slide's image_fit, text_fit and image_focus are not passed on.
                const Json& first = (*list)[0];
                std::map<std::string, std::string> imagePaths = stringDictionaryArgument(first, "image_paths");
                if (!screenshots.empty() && !imagePaths.contains("Screenshot"))
                    imagePaths.emplace("Screenshot", screenshotFor(0));
                // The feature graphic's own warnings stay out of the reply.
                const BuiltTemplateFill built =
                    buildTemplateFill(stringDictionaryArgument(first, "texts"), imagePaths, *featureGraphic, nullptr,
                                      nullptr, nullptr, nullptr, &pictures);
                renderer.write(*featureGraphic, built.fill, folder / "feature-graphic.png");
                ++written;
                progress.advance();
            }
        }
    }
    progress.finish();

    std::vector<std::string> keys;
    // The languages are listed in the map's byte order, which is also the order they were rendered
    // in.
    for (const auto& [language, list] : languages) keys.push_back(language);
    std::string reply = "ASO pack: " + std::to_string(written) + " file(s) \u2192 " + root.string() +
                        "\nlanguages: " + joined(keys, ", ") + " | platforms: " + joined(platforms, ", ") +
                        "\nIcons: run export_platform_pack (iOS App Icons / Google Play) on your icon document.";
    if (!warnings.empty())
        reply += "\nWarnings: " + joined(std::vector<std::string>(warnings.begin(), warnings.end()), "; ");
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> asoPackToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    Schema slideItem = Schema::object();
    slideItem["type"] = "object";
    slideItem["properties"] = slideFillSchema();
    Schema localization = Schema::object();
    localization["type"] = "array";
    // This copies slideItem, which is needed again below for the slides argument, so both lists
    // describe their entries alike.
    localization["items"] = slideItem;
    Schema localizations = objectProp(
        R"~(per-language slide overrides: {"de": [{texts, image_paths?, image_fit?, text_fit?, image_focus?} per slide]} - same slide count as base)~");
    localizations["additionalProperties"] = std::move(localization);

    // The limits of 2 and 10 and the platform names repeat what the handler checks itself, so a
    // change to either has to be made on both sides.
    tools.push_back(toolDefinition(handleGenerateAsoPack,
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

} // namespace catalog

} // namespace corvane
