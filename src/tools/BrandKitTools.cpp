// Brand kit tools: saving a kit from explicit colours or from a site's design
// tokens, listing the kits, and painting a document with one.
#include "tools/BrandKitTools.hpp"

#include "base/BoundedFile.hpp"
#include "base/PathComponent.hpp"
#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"
#include "brand/BrandKit.hpp"
#include "brand/BrandKitFitting.hpp"
#include "brand/BrandKitStore.hpp"
#include "brand/BrandTokenParser.hpp"
#include "codecs/ImageDecoder.hpp"
#include "design/ContrastRule.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/SafeArea.hpp"
#include "render/TextShrink.hpp"
#include "render/FontRegistry.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/UserPaletteStore.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <variant>

namespace corvane {

namespace {

// A token file is text; anything larger is not one.
constexpr std::uintmax_t kMaxTokenFileBytes = 16u << 20;
// The colours a kit derives when the tokens give none.
const ColorValue kDarkPaint{0.07f, 0.07f, 0.08f, 1};
// White and black serve as the text colour on an accent, picked by the accent's brightness, and as
// starting values for a palette built from explicit colours.
const ColorValue kWhite{1, 1, 1, 1};
const ColorValue kBlack{0, 0, 0, 1};

// Weighted brightness of the components as they are stored, with no linearising and no regard to
// alpha. It serves the light-or-dark choices for derived colours; the 3:1 check on text uses
// contrastRatio instead. White gives 1, and kDarkPaint about 0.07.
double luma(const ColorValue& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// "#RRGGBB", with the alpha as two more digits when it is not opaque.
std::string tokenHexText(const ColorValue& c) {
    std::string text = c.hexString();
    if (c.a < 0.999f) {
        char alpha[3];
        // An alpha of 0.62 is 158.1 of 255, rounds to 158 and prints as "9E". The buffer holds
        // exactly two digits and the terminator.
        std::snprintf(alpha, sizeof alpha, "%02X", static_cast<unsigned>(std::lround(c.a * 255.0)));
        text += alpha;
    }
    return text;
}

// Returns an empty text when no family is set or the family is installed, so callers can append
// the result unconditionally. A missing font is a warning and does not stop the kit from being
// saved.
std::string fontWarning(const std::optional<std::string>& family) {
    if (!family || FontRegistry::isFamilyInstalled(*family)) return {};
    return "\nWARNING: font '" + *family + "' is not installed \u2014 text renders with the system font (see list_fonts).";
}

// The PNG bytes a kit stores for the logo at `path`: a PNG file as it is,
// anything else re-encoded; absent when the encoding fails.
std::optional<std::string> logoBytes(const std::string& path) {
    // The picture is loaded for a PNG too, although its bytes are then kept unchanged. The choice
    // goes by the file extension in any letter case, not by the content.
    ImageInput input = loadImageInput(path, std::nullopt);
    if (lowercased(std::filesystem::path(path).extension().string()) == ".png") return std::move(input.bytes);
    return pngBytes(input.image);
}

// The same refusal the store gives, before the logo or anything else is read.
void refuseUnsafeKitId(const std::string& id) {
    // An empty id passes because it asks for a new kit. The message comes from the store's own
    // error, so both refusals read the same.
    if (!id.empty() && !isSinglePathComponent(id)) throw McpToolError(BrandKitStore::UnsafeIdError().what());
}

// The light or dark kit of one token scheme, as arguments of the explicit path.
struct SchemeRun {
    std::string label;
    BrandTokenParser::Scheme scheme;
};

} // namespace

// Absent means that the kit's height ratio decides later. The negated comparison also refuses NaN,
// which a plain "<= 0" test would let through; the second test refuses infinity.
std::optional<double> logoHeightArgument(const Json& arguments) {
    const std::optional<double> height = ToolArguments(arguments).number("logo_height");
    if (!height) return std::nullopt;
    if (!(*height > 0) || !std::isfinite(*height)) throw McpToolError("logo_height must be greater than 0 (px)");
    return height;
}

// A flag that is not given counts as true. Besides JSON booleans it takes the texts "true" and
// "false" in any letter case; other values, such as 1 or "yes", throw instead of being read as one
// or the other.
bool brandFlagArgument(const Json& arguments, const std::string& key) {
    const Json* value = ToolArguments(arguments).find(key);
    if (!value) return true;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) {
        const std::string text = lowercased(value->get<std::string>());
        if (text == "true") return true;
        if (text == "false") return false;
    }
    throw McpToolError(key + " must be true or false");
}

// save_brand_kit from explicit colours or a palette; returns the reply text.
static std::string saveBrandKitFromArguments(const Json& arguments) {
    // Works in three steps: choose a base palette, lay the explicit colours over it, then fill in
    // the kit and save it. The token path ends here as well, with its colours written into the
    // arguments as hex text.
    const ToolArguments args(arguments);
    const std::string name = args.requiredText("name");

    TemplatePalette palette;
    // A named palette takes precedence, and colours given next to it replace single entries
    // further down. Without one, ink, accent and some paint must be present.
    if (auto query = args.text("palette")) {
        auto found = UserPaletteStore::findPalette(*query);
        if (!found) throw McpToolError("Unknown palette \"" + *query + "\". Use list_palettes or pass colors directly.");
        palette = std::move(*found);
    } else if ((args.present("paint") || args.present("paint_gradient")) && args.present("ink") &&
               args.present("accent")) {
        palette.id = "brand";
        palette.family = "Brand";
        // Starting values until the given colours are laid over them. Sub and acc may be left out:
        // they then stay black at 62 % and white.
        palette.ink = kBlack;
        palette.sub = ColorValue{0, 0, 0, 0.62f};
        palette.accent = kBlack;
        palette.acc = kWhite;
    } else {
        throw McpToolError(
            "Provide palette (existing id/name) OR at least paint (or paint_gradient), ink and accent colors.");
    }

    // A palette carries a solid paint or a gradient, so setting one clears the other. The gradient
    // comes second and therefore wins when both are given.
    if (auto paint = parseColor(args.text("paint"))) {
        palette.paintColor = paint;
        palette.paintGradient.reset();
    }
    if (const Json* given = args.object("paint_gradient")) {
        const ToolArguments gradient(*given);
        auto from = parseColor(gradient.text("from"));
        auto to = parseColor(gradient.text("to"));
        // Both ends are needed; with one of them missing the gradient is passed over and the paint
        // chosen so far stays.
        if (from && to) {
            const double angle = gradient.number("angle", 150);
            // Stored angles run the other way round from 90 degrees.
            double stored = std::fmod(90 - angle, 360.0);
            // std::fmod keeps the sign of its first operand, so a negative result is moved into
            // 0...360. The default of 150 gives 90 - 150 = -60 and is stored as 300; an angle of 0
            // is stored as 90.
            if (stored < 0) stored += 360;
            palette.paintGradient = linearGradient({{*from, 0}, {*to, 1}}, static_cast<float>(stored));
            palette.paintColor.reset();
        }
    }
    if (auto c = parseColor(args.text("ink"))) palette.ink = *c;
    if (auto c = parseColor(args.text("sub"))) palette.sub = *c;
    if (auto c = parseColor(args.text("accent"))) palette.accent = *c;
    if (auto c = parseColor(args.text("acc"))) palette.acc = *c;
    // The name changes even for a palette copied from an existing one, while the copy keeps its id
    // and family.
    palette.name = name + " palette";
    // A kit without paint cannot paint a background: refuse it as the palette
    // store refuses such a palette.
    if (!palette.paintColor && !palette.paintGradient) throw McpToolError("Palette needs a paint color or gradient");

    BrandKit kit;
    // An empty id leaves the choice of id to the store. The check comes before the logo is loaded,
    // so a refused id costs no file access.
    kit.id = args.text("brand_kit_id").value_or("");
    refuseUnsafeKitId(kit.id);
    std::optional<std::string> logo;
    // If the encoding fails, logo stays empty: the kit is still saved, and the reply leaves out
    // "Logo embedded."
    if (auto path = args.text("logo_path")) logo = logoBytes(*path);
    kit.name = name;
    kit.palette = std::move(palette);
    kit.fontHeading = args.text("font_heading");
    kit.fontBody = args.text("font_body");
    kit.url = args.text("url");
    kit.handle = args.text("handle");
    kit.logoPosition = choiceArgument(arguments, "logo_position", {"top_left", "top_right", "bottom_left", "bottom_right"});
    kit.logoHeightRatio = args.number("logo_height_ratio");
    kit.marginRatio = args.number("margin_ratio");

    BrandKit saved;
    try {
        // The kit is moved into the store, so everything after this reads the returned copy. That
        // copy also holds the final id, which the kit passed in may have lacked.
        saved = BrandKitStore::shared().save(std::move(kit), logo);
    } catch (const BrandKitStore::UnsafeIdError& unsafe) {
        throw McpToolError(unsafe.what());
    }
    std::string reply = "Saved brand kit '" + saved.name + "' (" + saved.id + ").";
    if (logo) reply += " Logo embedded.";
    reply += fontWarning(saved.fontHeading);
    reply += fontWarning(saved.fontBody);
    reply += " Apply it with apply_brand_kit or generate_social_asset.";
    return reply;
}

// Without tokens the arguments go straight to saveBrandKitFromArguments. With tokens, each chosen
// scheme is mapped to colours and fonts, written into a copy of the arguments and saved through
// that same function, so both ways share its checks.
static ContentList handleSaveBrandKit(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    if (!args.present("tokens_path") && !args.present("tokens"))
        return textContent(saveBrandKitFromArguments(arguments));

    const std::string name = args.requiredText("name");
    std::string tokenText;
    // Inline tokens win when a path is given too; the file is then not opened.
    if (auto inline_ = args.text("tokens")) {
        tokenText = std::move(*inline_);
    } else {
        const std::string path = args.requiredText("tokens_path");
        try {
            tokenText = readBoundedFile(expandTilde(path), kMaxTokenFileBytes);
        } catch (const FileReadError& e) {
            // EFBIG marks a file above the size limit and gets a message of its own, since the
            // path itself was fine. Other read errors share the general one.
            if (e.code().value() == EFBIG)
                throw McpToolError("tokens_path " + path + " is larger than 16 MiB \u2014 pass a CSS or JSON token file");
            throw McpToolError("Can't read tokens_path " + path +
                               " \u2014 pass a CSS or JSON token file (readable anywhere).");
        }
    }

    const BrandTokenParser::TokenTables tables = BrandTokenParser::parse(tokenText);
    if (tables.light.empty() && tables.dark.empty())
        throw McpToolError(
            "No design tokens found. Expected CSS custom properties (--primary: #0F62FE;) or a JSON token object.");

    // With no variant given, the presence of dark tokens decides between one kit and two.
    const std::string variant = args.text("variant").value_or(tables.dark.empty() ? "light" : "both");
    if (variant != "light" && variant != "dark" && variant != "both")
        throw McpToolError("variant must be light, dark or both");
    // At this point any variant other than "light" includes a dark kit, so "both" is refused along
    // with "dark" instead of quietly saving a light kit alone.
    if (variant != "light" && tables.dark.empty())
        throw McpToolError("variant " + variant +
                           " needs a dark scheme in the tokens (a prefers-color-scheme: dark, .dark or "
                           "[data-theme=dark] block, or a JSON \"dark\" branch) \u2014 none found.");

    // "both" fills the list with light first and dark second, which is also the order of the saves
    // and of the reply.
    std::vector<SchemeRun> runs;
    if (variant != "dark") runs.push_back({"light", BrandTokenParser::Scheme::light});
    if (variant != "light") runs.push_back({"dark", BrandTokenParser::Scheme::dark});

    std::vector<std::string> texts;
    // Each run saves its kit before the next one starts, so an error in the dark run comes after
    // the light kit has been stored.
    for (const SchemeRun& run : runs) {
        const BrandTokenMapping mapping = BrandTokenParser::map(tables.light, tables.dark, run.scheme);
        // Accent is the one colour that is never derived: it comes from the tokens or from the
        // argument, or the call fails. The error lists up to 40 token names, light table first, to
        // help the caller choose.
        std::optional<ColorValue> accent = mapping.accent;
        if (!accent) {
            accent = parseColor(args.text("accent"));
            if (!accent) {
                std::vector<std::string> names;
                for (const auto* table : {&tables.light, &tables.dark})
                    for (const auto& entry : *table) names.push_back(entry.first);  // each table sorted
                std::string list;
                for (std::size_t i = 0; i < names.size() && i < 40; ++i) list += (i ? ", " : "") + names[i];
                throw McpToolError("No accent/primary color token recognised (looked for primary, brand, accent, "
                                   "\u2026). Pass accent explicitly. Tokens found: " +
                                   list + ".");
            }
        }
        // The remaining roles build on one another: paint follows the scheme, ink contrasts with
        // paint, and sub is ink at 62 % opacity. A light scheme with no matching tokens gets white
        // paint, kDarkPaint ink and the same dark colour, fainter, for sub.
        const ColorValue paint =
            mapping.paint.value_or(run.scheme == BrandTokenParser::Scheme::dark ? kDarkPaint : kWhite);
        const ColorValue ink = mapping.ink.value_or(luma(paint) < 0.5 ? kWhite : kDarkPaint);
        const ColorValue sub = mapping.sub.value_or(ColorValue{ink.r, ink.g, ink.b, 0.62f});
        // Text on the accent turns black from a luma of 0.55 upwards. An accent of #0F62FE has a
        // luma of about 0.36 and gets white.
        const ColorValue acc = mapping.acc.value_or(luma(*accent) < 0.55 ? kWhite : kBlack);

        // A fresh copy for each run, so colours, name and id set for the light kit cannot carry
        // over into the dark one.
        Json explicitArguments = arguments;
        explicitArguments.erase("tokens_path");
        explicitArguments.erase("tokens");
        // What the caller passed outranks what the tokens say. Colours travel as hex text because
        // the saving function parses its arguments, and the alpha digits keep a translucent sub
        // intact.
        auto setUnlessGiven = [&](const char* key, const ColorValue& color) {
            if (!args.present(key)) explicitArguments[key] = tokenHexText(color);
        };
        setUnlessGiven("ink", ink);
        setUnlessGiven("sub", sub);
        setUnlessGiven("accent", *accent);
        setUnlessGiven("acc", acc);
        // A named palette brings its own paint, so the token paint is held back then, just as it
        // is beside an explicit paint or gradient.
        if (!args.present("paint") && !args.present("paint_gradient") && !args.present("palette"))
            explicitArguments["paint"] = tokenHexText(paint);
        // Each font role falls back to the other one, so a file that defines a single family gives
        // both headings and body that family.
        if (!args.present("font_heading"))
            if (auto font = mapping.fontHeading ? mapping.fontHeading : mapping.fontBody)
                explicitArguments["font_heading"] = *font;
        if (!args.present("font_body"))
            if (auto font = mapping.fontBody ? mapping.fontBody : mapping.fontHeading)
                explicitArguments["font_body"] = *font;
        // The dark kit needs its own name and id when it is saved beside the light one: "Acme"
        // with id "acme" becomes "Acme Dark" with "acme_dark". A dark kit saved alone keeps both
        // as given.
        if (variant == "both" && run.scheme == BrandTokenParser::Scheme::dark) {
            explicitArguments["name"] = name + " Dark";
            // An empty id asks for a fresh one, for the dark kit too: a fixed
            // "_dark" would overwrite the dark kit of every such call.
            if (auto id = args.nonEmptyText("brand_kit_id"))
                explicitArguments["brand_kit_id"] = *id + "_dark";
        }

        std::string text = saveBrandKitFromArguments(explicitArguments);
        text += "\nFrom tokens (" + run.label + "): ";
        if (mapping.sources.empty()) {
            text += "nothing mapped";
        } else {
            std::string joined;
            // Shows which token filled each role, for example "accent←--primary".
            for (const auto& [role, token] : mapping.sources)
                joined += (joined.empty() ? "" : ", ") + role + "\u2190--" + token;
            text += joined;
        }
        std::string derived;
        // Lists the roles that came neither from a token nor from the caller. Accent is missing
        // here because a run without one has already thrown.
        for (const char* role : {"paint", "ink", "sub", "acc"})
            if (!mapping.sources.count(role) && !args.present(role))
                derived += (derived.empty() ? "" : ", ") + std::string(role);
        if (!derived.empty())
            text += "\nDerived (no matching token): " + derived + " \u2014 pass them explicitly to override.";
        texts.push_back(std::move(text));
    }
    std::string reply;
    for (const auto& text : texts) reply += (reply.empty() ? "" : "\n\n") + text;
    return textContent(std::move(reply));
}

static std::string brandKitRow(const BrandKit& kit) {
    std::string row = kit.id + " \u2014 " + kit.name + " paint:" + (kit.palette.paintGradient ? "gradient" : "solid") +
                      " ink:" + kit.palette.ink.hexString() + " accent:" + kit.palette.accent.hexString();
    if (kit.fontHeading) row += " heading:" + *kit.fontHeading;
    if (kit.fontBody) row += " body:" + *kit.fontBody;
    if (kit.url) row += " url:" + *kit.url;
    // Finding out whether there is a logo means asking the store for its bytes, once for each
    // listed kit.
    if (BrandKitStore::shared().readLogo(kit.id)) row += " [logo]";
    return row;
}

static ContentList handleListBrandKits(ToolContext&, const Json&) {
    const std::vector<BrandKit> kits = BrandKitStore::shared().list();
    if (kits.empty()) return textContent("No brand kits yet. Create one with save_brand_kit (colors + fonts + logo + URL).");
    std::string rows;
    for (const auto& kit : kits) {
        if (!rows.empty()) rows += '\n';
        rows += brandKitRow(kit);
    }
    return textContent(std::move(rows));
}

namespace {

// Shapes painted through the template's palette roles (buttons, pills,
// rules) take the kit's colours for the same roles; the background keeps the
// kit's paint it was just given.
void repaintRoleShapes(LayerList& layers, const TemplatePalette& palette, const std::string& backgroundId,
                       std::vector<std::string>& notes) {
    // A document without a role table gets an empty one, so the loop below needs no special case.
    const PaletteRoleTable table = documentRoleTable(layers).value_or(PaletteRoleTable{});
    std::size_t repainted = 0;
    for (Layer& layer : layers) {
        // The background is left out by id because its paint has already been set. The id is empty
        // when no background was found.
        if (!std::holds_alternative<ShapeContent>(layer.content) || layer.id == backgroundId) continue;
        Layer recoloured = recolorLayer(layer, table, palette);
        // A layer that comes back equal had nothing to repaint, so the count in the note covers
        // real changes.
        if (recoloured == layer) continue;
        layer = std::move(recoloured);
        ++repainted;
    }
    if (repainted > 0) notes.push_back(std::to_string(repainted) + " shape(s) \u2192 brand colours by palette role");
}

// A new face sets wider or taller than the old one: each text given one is
// brought back inside its frame, whole words kept, and the note names it.
void refitRefontedText(LayerList& layers, const std::set<std::string>& refonted, std::vector<std::string>& notes) {
    std::vector<std::string> shrunk;
    for (Layer& layer : layers) {
        auto* text = std::get_if<TextContent>(&layer.content);
        // Texts whose face did not change keep their size, even if they overflowed their frame
        // before.
        if (!text || !refonted.count(layer.id)) continue;
        const float fitted = shrinkToFit(*text, layer.transform.width, layer.transform.height);
        // Sizes only ever go down: a text that fits is left alone and not mentioned. A heading
        // reduced from 48 to 41 appears in the note as 48→41 px.
        if (!(fitted < text->fontSize)) continue;
        shrunk.push_back("\"" + layer.name + "\" " + std::to_string(std::lround(text->fontSize)) + "\u2192" +
                         std::to_string(std::lround(fitted)) + " px");
        text->fontSize = fitted;
    }
    if (shrunk.empty()) return;
    std::string note = "refitted after the font swap: ";
    for (std::size_t i = 0; i < shrunk.size(); ++i) note += (i ? ", " : "") + shrunk[i];
    notes.push_back(std::move(note));
}

// After recolouring, a text that no longer stands out from what lies behind
// it (below 3:1) takes the kit's ink or paint, whichever reads better there.
void restoreTextContrast(ProjectBundleIO::Contents& contents, const TemplatePalette& palette,
                         std::vector<std::string>& notes) {
    LayerList& layers = contents.project.layers;
    std::vector<std::string> changed;
    try {
        const DesignEngine design;
        ImageEngine image;
        // The pictures are made once, before any text changes, and are looked up by layer index.
        // The loop must therefore not add, remove or reorder layers.
        const DocumentPictures pictures = documentPictures(contents, design, image);
        // The kit's solid paint is optional, as it may have a gradient instead, so the colour for
        // the paint role is asked from roleColor.
        const ColorValue ink = palette.ink, paint = roleColor(palette, TemplatePaletteRole::paint);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto* text = std::get_if<TextContent>(&layers[i].content);
            if (!text || !layers[i].visible || text->text.empty()) continue;
            const std::optional<ColorValue> behind =
                averageColorBelow(pictures, i, layers[i].transform, contents.project.canvas);
            // No colour found behind the text, or a ratio of 3 or more, leaves the text as it is.
            if (!behind || contrastRatio(text->color, *behind) >= 3) continue;
            // On a tie ink wins. If ink reaches 2 against the colour behind and paint reaches 9,
            // the text takes paint.
            const bool inkReads = contrastRatio(ink, *behind) >= contrastRatio(paint, *behind);
            const ColorValue& better = inkReads ? ink : paint;
            // Swaps only for a real gain; where neither kit colour reads better than the present
            // one, the text keeps its colour and gets no note.
            if (better == text->color || !(contrastRatio(better, *behind) > contrastRatio(text->color, *behind)))
                continue;
            text->color = better;
            changed.push_back("\"" + layers[i].name + "\" \u2192 " + (inkReads ? "ink" : "paint"));
        }
    } catch (const std::exception&) {
        return;  // a document that cannot be drawn keeps its colours as set
    }
    if (changed.empty()) return;
    std::string note = "contrast kept at 3:1 or better: ";
    for (std::size_t i = 0; i < changed.size(); ++i) note += (i ? ", " : "") + changed[i];
    notes.push_back(std::move(note));
}

} // namespace

// Changes the contents in memory and returns one note per outcome; saving is left to the caller.
// Colours and fonts come first and the logo last, because the logo is placed around the texts and
// needs their final sizes.
std::vector<std::string> applyBrandKit(ProjectBundleIO::Contents& contents, const BrandKit& kit,
                                       const BrandKitApplyOptions& options) {
    std::vector<std::string> notes;
    Project& project = contents.project;
    const double canvasWidth = project.canvas.width, canvasHeight = project.canvas.height;

    if (options.applyColors || options.applyFonts) {
        // The largest font size in the document marks the headings. With texts of 64, 64 and 24,
        // both at 64 are headings and the third is body copy. The exact comparison below is sound
        // because this value is copied from one of the texts.
        float largest = 0;
        for (const Layer& layer : project.layers)
            if (const auto* text = std::get_if<TextContent>(&layer.content)) largest = std::max(largest, text->fontSize);
        bool backgroundFound = false;
        std::string backgroundId;
        std::set<std::string> refonted;
        const double canvasArea = canvasWidth * canvasHeight;
        for (Layer& layer : project.layers) {
            if (auto* text = std::get_if<TextContent>(&layer.content)) {
                const bool heading = largest > 0 && text->fontSize == largest;
                // Headings take ink and all other text takes sub, whatever colours they had
                // before.
                if (options.applyColors) text->color = heading ? kit.palette.ink : kit.palette.sub;
                if (options.applyFonts)
                    if (const auto& family = heading ? kit.fontHeading : kit.fontBody; family && *family != text->fontFamily) {
                        text->fontFamily = *family;
                        // Remembered just for texts whose family really changes, so that refitting
                        // later skips those already set in the brand face.
                        refonted.insert(layer.id);
                    }
            } else if (auto* shape = std::get_if<ShapeContent>(&layer.content)) {
                // The first shape that is large enough becomes the background; later ones are left
                // to the repainting by role.
                if (!options.applyColors || backgroundFound) continue;
                const double area = layer.transform.width * layer.transform.height;
                // Share of the canvas that the shape covers, from its frame size alone and not its
                // position. On a 1080×1080 canvas a 1080×1000 shape covers 0.93 and qualifies,
                // while 1080×900 covers 0.83 and does not. A canvas area of 1 or less is not used
                // as a divisor.
                const double coverage = canvasArea <= 1 ? area : area / canvasArea;
                if (!(coverage >= 0.85)) continue;
                // Recorded before the paint is looked at, so a background that keeps its fill
                // still counts as found and is skipped by the repainting.
                backgroundFound = true;
                backgroundId = layer.id;
                // The new fill replaces the other kind, so a shape never ends up with the kit's
                // colour and an old gradient together.
                if (kit.palette.paintGradient) {
                    shape->fillGradient = kit.palette.paintGradient;
                    shape->fillColor.reset();
                } else if (kit.palette.paintColor) {
                    shape->fillColor = kit.palette.paintColor;
                    shape->fillGradient.reset();
                } else {
                    // Kits stored by the design application may carry no paint:
                    // the background keeps its fill rather than losing it.
                    notes.push_back("background \"" + layer.name + "\" kept \u2014 kit has no paint");
                    continue;
                }
                notes.push_back("background \"" + layer.name + "\" \u2192 brand paint");
            }
        }
        if (options.applyColors && !backgroundFound)
            notes.push_back("no near-canvas background shape found \u2014 paint not applied (canvas bg unchanged)");
        // The order matters: the contrast check draws the document, so it has to follow the shape
        // colours and text sizes it measures against.
        if (options.applyColors) repaintRoleShapes(project.layers, kit.palette, backgroundId, notes);
        if (options.applyFonts) refitRefontedText(project.layers, refonted, notes);
        if (options.applyColors) restoreTextContrast(contents, kit.palette, notes);
    }

    if (options.addLogo) {
        const std::optional<std::string> bytes = BrandKitStore::shared().readLogo(kit.id);
        std::optional<Image> logo;
        if (bytes) {
            // Stored bytes that cannot be decoded are treated like a missing logo, so the colours
            // and fonts already applied are not lost to an exception.
            try {
                logo = imageFromEncodedData(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
            } catch (const std::exception&) {
                logo.reset();
            }
        }
        if (!logo) {
            notes.push_back("kit has no logo \u2014 none added");
            return notes;
        }
        const Rect extent = logo->extent();
        const double imageWidth = extent.width(), imageHeight = extent.height();
        // An explicit height is used as it is. Otherwise the kit's ratio, or 5 %, is taken of the
        // canvas height with a floor of 32: a canvas 1080 high gives 54, one 400 high gives 20 and
        // is raised to 32.
        const double h = options.logoHeight ? *options.logoHeight
                                            : std::max(32.0, canvasHeight * kit.logoHeightRatio.value_or(0.05));
        // Width follows the picture's proportions, so a 200×100 logo at height 54 becomes 108
        // wide. The divisor is kept at 1 or more against a degenerate picture.
        const double w = h * imageWidth / (imageHeight <= 1 ? 1 : imageHeight);
        // The margin is taken from the shorter side so that it suits both orientations: 1080 gives
        // 21.6, while 600 gives 12 and is raised to 16.
        const double m = std::max(16.0, std::min(canvasWidth, canvasHeight) * kit.marginRatio.value_or(0.02));
        // Inside the safe area, clear of the text in its corner.
        const LogoPlacement placed = placeLogo(w, h, options.position, canvasWidth, canvasHeight,
                                               safeAreaRect(canvasWidth, canvasHeight), m, textInkBoxes(project.layers));
        // The frame comes from the placement and not from w and h, because the logo may have been
        // scaled down to clear the text.
        LayerTransform frame;
        frame.width = placed.frame.width;
        frame.height = placed.frame.height;
        frame.x = placed.frame.x;
        frame.y = placed.frame.y;

        AssetReference asset;
        // This id links three places: the asset entry, the payload map and the image layer. All of
        // them must carry the same value, or the layer points at no pixels.
        asset.id = makeUuid();
        asset.filename = asset.id + ".png";
        asset.originalName = kit.name + " logo";
        // The asset records the picture's own size, while the layer's frame holds the size on the
        // canvas.
        asset.size = {imageWidth, imageHeight};
        asset.colorProfile = ColorProfileType::sRGB;
        asset.fileSize = static_cast<std::int64_t>(bytes->size());
        project.assets.push_back(asset);
        // The payload is the kit's encoded bytes unchanged; the decoded picture served for
        // measuring. bytes cannot be empty here, since logo was decoded from it.
        contents.assetPayloads[asset.id] = *bytes;

        Layer layer;
        layer.id = makeUuid();
        layer.name = "Brand Logo";
        layer.transform = frame;
        ImageContent image;
        image.assetId = asset.id;
        layer.content = image;
        project.layers.push_back(std::move(layer));
        std::string note = "logo added (" + options.position + ")";
        // A scale of 0.8 reads as "at 80 % of its height".
        if (placed.scale < 1)
            note += " at " + std::to_string(std::lround(placed.scale * 100)) + " % of its height to clear the text";
        // The logo is added even when it overlaps a text; the note then names that text so that
        // the caller can react.
        if (!placed.clear)
            note += " \u2014 it covers \"" + placed.overlappedText +
                    "\": no clear spot in that corner, move the text or pick another logo_position";
        notes.push_back(std::move(note));
    }
    return notes;
}

// Opens the document, looks up the kit, reads the options, applies them and saves. Each check that
// can refuse a value runs before the first change, and an exception from any of these steps keeps
// the save from being reached.
static ContentList handleApplyBrandKit(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string query = args.requiredText("brand_kit_id");
    const std::optional<BrandKit> kit = BrandKitStore::shared().find(query);
    if (!kit) throw McpToolError("Unknown brand kit. Use list_brand_kits.");

    BrandKitApplyOptions options;
    options.applyColors = brandFlagArgument(arguments, "apply_colors");
    options.applyFonts = brandFlagArgument(arguments, "apply_fonts");
    options.addLogo = brandFlagArgument(arguments, "add_logo");
    // The corner comes from the argument first, then from the kit's default, and finally falls
    // back to top_left.
    options.position = choiceArgument(arguments, "logo_position", {"top_left", "top_right", "bottom_left", "bottom_right"})
                           .value_or(kit->logoPosition.value_or("top_left"));
    options.logoHeight = logoHeightArgument(arguments);

    const std::vector<std::string> notes = applyBrandKit(opened.contents, *kit, options);
    opened.save();
    std::string joined;
    // The reply strings the notes together in the order the steps were carried out.
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return textContent("Applied brand kit '" + kit->name + "' to " + args.requiredText("document") + ": " + joined);
}

namespace catalog {

std::vector<ToolDefinition> brandKitToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleListBrandKits,
        "list_brand_kits",
        "List saved brand kits (colors, fonts, logo, URL). Apply one with apply_brand_kit or generate_social_asset.", {},
        {}));

    // The schema requires the name alone, because the colours can come from a palette, from tokens
    // or from single arguments. Whether one of these sets is complete is checked while saving.
    tools.push_back(toolDefinition(handleSaveBrandKit,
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

    // The three flags are declared with the default that brandFlagArgument applies when one is
    // absent. The logo height has no declared default value, since it depends on the kit and the
    // canvas.
    tools.push_back(toolDefinition(handleApplyBrandKit,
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

    return tools;
}

} // namespace catalog

} // namespace corvane
