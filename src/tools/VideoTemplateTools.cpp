// save_video_template, list_video_templates, render_video_template and
// delete_video_template: reusable shorts made of layer-template scenes. A
// render fills each scene's slots, animates its layers in, holds, and joins
// the scenes with the template's transition into one MP4.
#include "tools/support/ToolContext.hpp"
#include "tools/TemplateTools.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "base/UserFolders.hpp"
#include "base/PathComponent.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/RenderBudget.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ExportManifest.hpp"
#include "tools/support/ToolArguments.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/UserTemplateStore.hpp"
#include "tools/VideoToolSupport.hpp"
#include "video/VideoClipReader.hpp"
#include "video/VideoTemplate.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane {

using namespace videotool;

namespace {

namespace fs = std::filesystem;
using TemplateInstantiator::SlotInfo;

// Upper bound checked when a template is saved. The number is also written out in the two error
// messages of handleSaveVideoTemplate and in the scenes schema (withItemCount 1, 10), so a change
// here must be made there too.
constexpr std::size_t kMaxScenes = 10;

// Scenes are counted from 0 in code and from 1 in messages: index 0 reads "Scene 1". The label
// prefixes the errors and notes about a scene, so the caller knows which one to correct.
std::string sceneLabel(std::size_t index) { return "Scene " + std::to_string(index + 1); }

// The saved video template whose id is `reference`, else the one named so.
VideoTemplateStore::Entry resolveVideoTemplate(const std::string& reference) {
    // Ids are tried across the whole list before any name, so a template whose id equals the
    // reference wins over another that merely carries it as a name. The entries are a local copy,
    // which is why matches can be moved out of it.
    std::vector<VideoTemplateStore::Entry> entries = VideoTemplateStore::shared().listEntries();
    for (VideoTemplateStore::Entry& entry : entries)
        if (entry.templ.id == reference) return std::move(entry);
    // Names need not be unique, so matches are collected instead of stopping at the first. One
    // match is returned; none and several give different errors.
    std::vector<VideoTemplateStore::Entry> named;
    for (VideoTemplateStore::Entry& entry : entries)
        if (entry.templ.name == reference) named.push_back(std::move(entry));
    if (named.size() == 1) return std::move(named.front());
    if (named.empty())
        throw McpToolError("Unknown video template \"" + reference + "\". Use list_video_templates.");
    // Two of one name: choosing either could act on the wrong one.
    std::string ids;
    // Lists the candidates for the message: ids a1 and b2 give "a1, b2", so the caller can repeat
    // the call with one of them.
    for (const auto& entry : named) ids += (ids.empty() ? "" : ", ") + entry.templ.id;
    throw McpToolError(std::to_string(named.size()) + " video templates are named \"" + reference + "\" (" + ids +
                       "). Pass the id instead.");
}

// Keeps "not given" apart from "given as the default". An absent key yields nullopt and `fallback`
// is not used, so the saved template stores no number; sceneAnimationArguments then leaves the key
// out and the render's own reader decides. A present key goes through secondsArgument.
std::optional<double> optionalSeconds(const Json& object, const char* key, double fallback, bool zeroAllowed) {
    if (!ToolArguments(object).has(key)) return std::nullopt;
    return secondsArgument(object, key, fallback, zeroAllowed);
}

// One scene of the call, checked as a render will read it.
VideoScene sceneArgument(const Json& value, std::size_t index) {
    // Turns one JSON scene into a VideoScene and throws on the first problem, with the scene's
    // label in front. Order matters: the value must be an object before fields are read, and the
    // animation check comes before those fields are copied.
    const std::string label = sceneLabel(index);
    if (!value.is_object()) throw McpToolError(label + " must be an object with template_id");
    const ToolArguments fields(value);
    const std::optional<std::string> templateId = fields.nonEmptyText("template_id");
    if (!templateId) throw McpToolError(label + ": template_id is required");
    try {
        // Called only for its throw; the template found is dropped. The scene stores just the id,
        // so handleRenderVideoTemplate looks it up again and uses the layer template as it is at
        // that time.
        lookupTemplate(*templateId);
    } catch (const McpToolError&) {
        throw McpToolError(label + ": template_id \"" + *templateId +
                           "\" is neither a built-in nor a saved template. Use list_templates.");
    }
    // From here the scene is filled with what the caller gave, not with resolved values, so that
    // sceneAnimationArguments can rebuild the same arguments later.
    VideoScene scene;
    scene.templateId = *templateId;
    try {
        // The parsed animation is discarded; the call is made so that a bad field fails at save
        // time and not at the first render. The render passes the stored fields through this same
        // function.
        segmentAnimationArgument(value);  // every animation field as a render reads it
    } catch (const McpToolError& e) {
        throw McpToolError(label + ": " + e.what());
    }
    // The bool at the end says whether zero is accepted: a hold or stagger of 0 is a valid choice,
    // while an entrance or outro, when its duration is given, must have some length.
    scene.hold = optionalSeconds(value, "hold", 2, true);
    scene.stagger = optionalSeconds(value, "stagger", 0.15, true);
    scene.animationDuration = optionalSeconds(value, "animation_duration", 0.6, false);
    scene.outroDuration = optionalSeconds(value, "outro_duration", 0.4, false);
    // These copies rely on the check above: get<std::string> throws a JSON type error, not an
    // McpToolError, on a value that is not a string. Animations and outro are stored as raw JSON
    // because their shape varies, outro being either true or an effect name.
    if (const Json* effect = fields.find("effect")) scene.effect = effect->get<std::string>();
    if (const Json* animations = fields.find("animations")) scene.animations = *animations;
    if (const Json* outro = fields.find("outro")) scene.outro = *outro;
    return scene;
}

// The scene's animation in the argument form the video tools read.
Json sceneAnimationArguments(const VideoScene& scene) {
    // Reverses the copying in sceneArgument, so both must name the same keys; a field added to
    // only one of them is lost between save and render. Unset optionals and null JSON are left out
    // and not written as null, which leaves the defaults to segmentAnimationArgument.
    Json out = Json::object();
    if (scene.hold) out["hold"] = *scene.hold;
    if (scene.effect) out["effect"] = *scene.effect;
    if (scene.stagger) out["stagger"] = *scene.stagger;
    if (scene.animationDuration) out["animation_duration"] = *scene.animationDuration;
    if (!scene.animations.is_null()) out["animations"] = scene.animations;
    if (!scene.outro.is_null()) out["outro"] = scene.outro;
    if (scene.outroDuration) out["outro_duration"] = *scene.outroDuration;
    return out;
}

// The template's music and beat grid under the call's overrides.
Json timingArguments(const VideoTemplate& templ, const Json& arguments) {
    // The template's values go in first and the call's are written over them key by key, so each
    // key is overridden by itself. A template with bpm 120 and beat_offset 0.5, rendered with bpm
    // 90, uses 90 and still 0.5.
    Json out = Json::object();
    if (templ.musicPath) out["music_path"] = *templ.musicPath;
    if (templ.bpm) out["bpm"] = *templ.bpm;
    if (templ.beatOffset) out["beat_offset"] = *templ.beatOffset;
    if (templ.quantize) out["quantize"] = *templ.quantize;
    const ToolArguments args(arguments);
    // The codec has no counterpart in the template and comes from the call alone. It is carried
    // along so that the render can read grid, codec and music from one object.
    for (const char* key : {"music_path", "bpm", "beat_offset", "quantize", "codec"})
        if (const Json* value = args.find(key)) out[key] = *value;
    return out;
}

// Groups slot names by role for error messages and listings: the role's name, a colon, the names
// joined by commas, and groups separated by semicolons. Roles without slots are skipped, and a
// template with none gets a fixed phrase, so the result is never empty.
std::string slotSummary(const std::vector<SlotInfo>& slots) {
    std::string out;
    for (TemplateSlotRole role : {TemplateSlotRole::text, TemplateSlotRole::image, TemplateSlotRole::value}) {
        std::string names;
        for (const SlotInfo& slot : slots)
            if (slot.role == role) names += (names.empty() ? "" : ", ") + slot.name;
        if (!names.empty()) out += (out.empty() ? "" : "; ") + std::string(enumName(role)) + ": " + names;
    }
    return out.empty() ? "no fillable slots" : out;
}

// Name and role must both match. A text slot called "photo" does not accept a picture, and asking
// for it as an image slot is reported as missing.
bool hasSlot(const std::vector<SlotInfo>& slots, const std::string& name, TemplateSlotRole role) {
    for (const SlotInfo& slot : slots)
        if (slot.name == name && slot.role == role) return true;
    return false;
}

// Gives the per-slot object under `key`, or an empty one if the key is absent, so callers can loop
// without a special case. It returns a reference, either into `fill` or to the static empty
// object, and callers iterate over .items() of it directly; returning by value would leave that
// loop reading a destroyed temporary.
const Json& objectMember(const Json& fill, const char* key, const std::string& label) {
    static const Json empty = Json::object();
    const Json* value = ToolArguments(fill).find(key);
    if (value == nullptr) return empty;
    if (!value->is_object()) throw McpToolError(label + ": " + key + " must be an object by slot name");
    return *value;
}

using Clips = std::map<std::string, std::shared_ptr<VideoClipReader>>;

// One scene's fill, every slot name checked against the scene's template. A
// clip's first frame fills its slot like a picture; `clips` gets its reader.
TemplateFill sceneFill(const Json& fill, const Template& templ, const std::string& label, Clips& clips) {
    // Builds the fill in a fixed order: texts, images, clips, then fit and focus. The clip step
    // looks at the images already loaded, and the fit step needs both. A null fill returns empty,
    // so fills of [null, {...}] leaves scene 1 with its default content and fills scene 2.
    TemplateFill out;
    if (fill.is_null()) return out;
    if (!fill.is_object()) throw McpToolError(label + ": a fill must be an object {texts, image_paths, ...}");
    const std::vector<SlotInfo> slots = TemplateInstantiator::slots(templ);
    // Rejects an unknown slot name or one of the wrong role, and lists the template's slots in the
    // message so the caller can pick a right one without another call.
    auto requireSlot = [&](const std::string& name, TemplateSlotRole role) {
        if (!hasSlot(slots, name, role))
            throw McpToolError(label + ": template " + templ.id + " has no " + std::string(enumName(role)) +
                               " slot named \"" + name + "\" (" + slotSummary(slots) + ")");
    };
    // Canonical field names (headline, cta, slideNumber, image, ...) reach
    // their layers as in fill_template.
    std::set<std::string> slotNames;
    // Known slot names are handed to resolveFillKeys together with the template, so that keys can
    // be mapped to real slots. Texts are first gathered in a map because the mapping works on the
    // whole set of keys, not on one at a time.
    for (const SlotInfo& slot : slots) slotNames.insert(slot.name);
    std::map<std::string, std::string> texts;
    for (const auto& [name, text] : objectMember(fill, "texts", label).items()) {
        if (!text.is_string()) throw McpToolError(label + ": texts." + name + " must be a string");
        texts[name] = text.get<std::string>();
    }
    // The slot check comes after the mapping, since a canonical key need not be a slot name
    // itself. Checking the caller's raw keys would refuse valid aliases.
    for (auto& [name, text] : resolveFillKeys(texts, templ, slotNames)) {
        requireSlot(name, TemplateSlotRole::text);
        out.texts[name] = std::move(text);
    }
    // Same path as the texts: check the types, map the keys, then check the slots. Files are
    // loaded only for keys that passed the slot check, so a misspelled name fails before its
    // picture is read.
    std::map<std::string, std::string> paths;
    for (const auto& [name, path] : objectMember(fill, "image_paths", label).items()) {
        if (!path.is_string() || path.get_ref<const std::string&>().empty())
            throw McpToolError(label + ": image_paths." + name + " must be a file path");
        paths[name] = path.get<std::string>();
    }
    for (const auto& [name, path] : resolveFillKeys(paths, templ, slotNames)) {
        requireSlot(name, TemplateSlotRole::image);
        try {
            // Loading can fail with various exception types, so std::exception is caught and
            // rethrown as a tool error that names both scene and slot.
            out.images[name] = loadImageInput(path, std::nullopt).image;
        } catch (const std::exception& e) {
            throw McpToolError(label + " (" + name + "): " + e.what());
        }
    }
    // Clip keys are looked up as given, without resolveFillKeys, so they have to be the layers'
    // slot names. playClips later finds the clip by layer name, which is the same string.
    for (const auto& [name, path] : objectMember(fill, "clip_paths", label).items()) {
        requireSlot(name, TemplateSlotRole::image);
        if (!path.is_string() || path.get_ref<const std::string&>().empty())
            throw McpToolError(label + ": clip_paths." + name + " must be the path of a video file (mp4 or mov)");
        // out.images is keyed by mapped slot names at this point, so the clash is found even if
        // the picture was given under a canonical name.
        if (out.images.count(name))
            throw McpToolError(label + ": slot \"" + name + "\" has both an image and a clip; give one");
        // The first frame goes into out.images so that instantiation and layout handle the clip
        // like any picture. The open reader goes into `clips`, from which playClips fetches the
        // later frames. The reader is shared because the closure made there must keep it after the
        // scene's map is gone.
        try {
            auto reader = std::make_shared<VideoClipReader>(expandTilde(path.get<std::string>()));
            out.images[name] = imageFromBitmap(reader->frameAt(0), AlphaMode::premultiplied);
            clips[name] = std::move(reader);
        } catch (const VideoError& e) {
            throw McpToolError(label + " (" + name + "): " + e.what());
        }
    }
    // One fit per scene, copied to every filled slot. It must run after both the image and the
    // clip loops, because it covers the names found in out.images at this moment. Slots that keep
    // the template's own picture get no entry.
    if (const std::optional<std::string> fit = ToolArguments(fill).nonEmptyText("image_fit")) {
        const auto parsed = enumFromName<SlotImageFit>(*fit);
        if (!parsed) throw McpToolError(label + ": image_fit must be fill or fit, got \"" + *fit + "\"");
        for (const auto& [name, image] : out.images) out.fits[name] = *parsed;
    }
    // Unlike image_fit this is a single setting for the whole fill, not an entry per slot. Without
    // the key, out.textFit keeps its initial value.
    if (const std::optional<std::string> fit = ToolArguments(fill).nonEmptyText("text_fit")) {
        const auto parsed = enumFromName<SlotTextFit>(*fit);
        if (!parsed) throw McpToolError(label + ": text_fit must be shrink or strict, got \"" + *fit + "\"");
        out.textFit = *parsed;
    }
    for (const auto& [name, focus] : objectMember(fill, "image_focus", label).items()) {
        requireSlot(name, TemplateSlotRole::image);
        // A focus that is not an object and a missing coordinate both become NaN, so the single
        // isfinite test below rejects either. {"x": 0.5} alone fails because y is NaN.
        const double x = focus.is_object() ? numberArgument(focus, "x").value_or(NAN) : NAN;
        const double y = focus.is_object() ? numberArgument(focus, "y").value_or(NAN) : NAN;
        if (!std::isfinite(x) || !std::isfinite(y))
            throw McpToolError(label + ": image_focus." + name + " must be {\"x\": 0...1, \"y\": 0...1}");
        out.focus[name] = {x, y};
    }
    return out;
}

// Each clip's slot plays the clip from the scene's start: every new clip
// frame is drawn into the slot as its picture would be (crop, corners,
// shadow) and placed in the frame; a held frame reuses the last picture.
void playClips(Segment& segment, const std::vector<PlacedLayer>& pictures, const std::vector<Layer>& layers,
               const Clips& clips, double cw, double ch, int width, int height, const DesignEngine& design,
               ImageEngine& images) {
    // Canvas to output frame, computed once per scene and copied into each closure. The canvas can
    // differ in size and shape from the frame, and a redrawn clip picture has to land where the
    // scene's other layers are.
    const AffineTransform placement = fitTransform(cw, ch, width, height, true);
    // Three sequences meet here: pictures[k] is the placed layer, its `index` leads back to the
    // layer description, and segment.layers[k] is its animated counterpart. The segment must
    // therefore come from the same `pictures`, in the same order and before anything is added to
    // or removed from its layers.
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const Layer& layer = layers[pictures[k].index];
        auto clip = clips.find(layer.name);
        const auto* image = std::get_if<ImageContent>(&layer.content);
        // Layers without a clip stay still pictures. Name, content type and slot role are all
        // tested because a text layer could share its name with the image slot the clip was meant
        // for.
        if (clip == clips.end() || image == nullptr || layer.slotRole != TemplateSlotRole::image) continue;
        // State kept between frames for one layer: the reader, the number of the frame last drawn,
        // and that drawing. `shown` starts at -1 so that frame 0 counts as new on the first call.
        struct Playing {
            std::shared_ptr<VideoClipReader> reader;
            std::int64_t shown = -1;
            Image picture;
        };
        // Held by shared_ptr so that copies of the closure work on one state and the segment can
        // be moved freely. `picture` starts as the already placed first frame, so there is
        // something to return even if no new drawing is made. Layers of equal name share a reader,
        // but each has its own `shown` and so notices each new frame itself.
        auto playing = std::make_shared<Playing>(Playing{clip->second, -1, segment.layers[k].picture});
        // `design` and `images` are captured by reference and must outlive the segment, since the
        // closure runs during encoding, after playClips has returned. The layer is copied, so it
        // does not depend on the scene's instance, which ends with the loop pass.
        segment.layers[k].moving = [&design, &images, playing, layer, assetId = image->assetId, placement, cw, ch, width,
                                    height](double time) {
            // frameAt must come before frameNumber, because the number is compared for the frame
            // just fetched. With a 24 fps clip in a 30 fps video some output frames get the same
            // clip frame again, and those skip the costly drawing below.
            const Bitmap& frame = playing->reader->frameAt(time);
            if (playing->reader->frameNumber() != playing->shown) {
                playing->shown = playing->reader->frameNumber();
                AssetImages assets;
                assets.emplace(assetId, AssetImage(imageFromBitmap(frame, AlphaMode::premultiplied)));
                // Lays out this one layer again, with the new frame under the layer's own asset
                // id, so the layer's settings apply as they did to the first picture. If nothing
                // is placed, the previous picture stays.
                const std::vector<PlacedLayer> placed = placeLayers({layer}, assets, design, images, cw, ch);
                if (!placed.empty())
                    playing->picture = placeInFrame(placed.front().stacked.image, placement, width, height);
            }
            return playing->picture;
        };
    }
}

} // namespace

// Creates a template or, with video_template_id, updates one in place. Everything is checked
// before the store is written, so a failing call leaves the saved template as it was.
static ContentList handleSaveVideoTemplate(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string name = requireString(arguments, "name");
    const SocialVideoPreset preset = presetArgument(arguments);
    const Json* scenesValue = args.find("scenes");
    if (scenesValue == nullptr)
        throw McpToolError("scenes is required \u2014 1 to 10 scenes, each {template_id, ...}");
    if (!scenesValue->is_array() || scenesValue->empty() ||
        scenesValue->size() > kMaxScenes)
        throw McpToolError("scenes must list 1 to 10 scenes, each {template_id, ...}");

    VideoTemplate templ;
    bool updating = false;
    // Updating goes by id alone; a name is not accepted here, while render and delete take either.
    // An unknown id is an error and does not create a new template.
    if (const std::optional<std::string> id = args.nonEmptyText("video_template_id")) {
        if (!isSinglePathComponent(*id))
            throw McpToolError("video_template_id \"" + *id + "\" is not a valid id. Use list_video_templates.");
        bool found = false;
        for (VideoTemplate& existing : VideoTemplateStore::shared().listTemplates())
            if (existing.id == *id) {
                // Starting from the stored template keeps what this tool does not set, such as the
                // id and createdAt. The fields the tool does set are replaced as a whole below, so
                // a caller must repeat the optional ones it wants to keep.
                templ = std::move(existing);
                found = true;
                break;
            }
        if (!found) throw McpToolError("No video template with id " + *id + ". Use list_video_templates.");
        updating = true;
    }
    templ.name = name;
    templ.preset = preset;
    std::vector<VideoScene> scenes;
    // The new list is built separately because templ.scenes still holds the old scenes, whose
    // unknownKeys are read by position. With fewer new scenes than old, the surplus old ones are
    // dropped.
    for (std::size_t i = 0; i < scenesValue->size(); ++i) {
        VideoScene scene = sceneArgument((*scenesValue)[i], i);
        // An update keeps what other programs stored on the scene in the same place.
        if (i < templ.scenes.size()) scene.unknownKeys = templ.scenes[i].unknownKeys;
        scenes.push_back(std::move(scene));
    }
    templ.scenes = std::move(scenes);

    // Cleared first, so an update without a transition removes the stored one; render and list
    // then treat the template as a plain cut.
    templ.transition.reset();
    if (const std::optional<std::string> transition = args.nonEmptyText("transition")) {
        templ.transition = enumFromName<SceneTransition>(*transition);
        if (!templ.transition)
            throw McpToolError("Unknown transition \"" + *transition + "\". Use one of: " +
                               joinedCaseNames<SceneTransition>() + ".");
    }
    templ.transitionDuration = optionalSeconds(arguments, "transition_duration", 0.5, true);
    // The grid is parsed as a render would do it, which checks the values. The offset is stored
    // only if the caller gave one, because grid.offset holds a number either way and storing it
    // would turn a default into a choice.
    const BeatGrid grid = beatGridArgument(arguments);
    templ.bpm = grid.bpm;
    templ.beatOffset = args.has("beat_offset") ? std::optional<double>(grid.offset) : std::nullopt;
    templ.quantize = args.nonEmptyText("quantize");
    musicArgument(arguments);  // a default track must be playable when saved
    templ.musicPath = args.nonEmptyText("music_path");
    templ.folder = args.nonEmptyText("folder");
    // One timestamp serves both fields, so a new template has equal createdAt and updatedAt. An
    // update keeps the first and changes the second.
    const std::string now = iso8601UtcTimestamp(std::chrono::system_clock::now());
    if (!templ.createdAt) templ.createdAt = now;
    templ.updatedAt = now;

    // The reply is built from the returned copy: `templ` has been moved into the store and must
    // not be read after this line.
    const VideoTemplate saved = VideoTemplateStore::shared().saveTemplate(std::move(templ));
    return textContent(std::string(updating ? "Updated" : "Saved") + " video template '" + saved.name + "' (" +
                       saved.id + "): " + std::to_string(saved.scenes.size()) + " scene(s), " +
                       std::string(enumName(saved.preset)) +
                       ". Render it with render_video_template (video_template_id " + saved.id + ").");
}

// Reads each scene's layer template at the time of the call, so names and slots shown are the
// current ones. A scene whose template is gone gets a line of its own and the rest of the list
// still appears.
static ContentList handleListVideoTemplates(ToolContext&, const Json&) {
    const std::vector<VideoTemplate> templates = VideoTemplateStore::shared().listTemplates();
    if (templates.empty()) return textContent("No video templates saved yet. Create one with save_video_template.");
    std::string text = std::to_string(templates.size()) + " video template(s):";
    for (const VideoTemplate& templ : templates) {
        text += "\n\n" + templ.id + " — " + templ.name + " (" + std::string(enumName(templ.preset)) + ", " +
                std::to_string(templ.scenes.size()) + " scene(s), transition " +
                std::string(enumName(templ.transition.value_or(SceneTransition::cut))) +
                (templ.bpm ? ", " + numberText(*templ.bpm) + " bpm" : "") +
                (templ.musicPath ? ", music " + *templ.musicPath : "") +
                (templ.folder ? ", folder " + *templ.folder : "") + ")";
        for (std::size_t i = 0; i < templ.scenes.size(); ++i) {
            const VideoScene& scene = templ.scenes[i];
            text += "\n  " + std::to_string(i + 1) + ". " + scene.templateId;
            try {
                const Template layers = lookupTemplate(scene.templateId);
                text += " '" + layers.name + "' — " + slotSummary(TemplateInstantiator::slots(layers));
            } catch (const McpToolError&) {
                text += " — template not found; this scene will not render";
            }
        }
    }
    return textContent(text);
}

// Resolves the template and settings, builds one Segment per scene, then encodes them together.
// Problems with a fill, a scene's template or the length are thrown in the loop, before any
// encoding starts.
static ContentList handleRenderVideoTemplate(ToolContext& context, const Json& arguments) {
    const VideoTemplate templ = resolveVideoTemplate(requireString(arguments, "video_template_id")).templ;
    const fs::path output = outputArgument(context.store(), arguments);
    const auto [width, height] = presetFrameSize(templ.preset);

    const Json* fills = ToolArguments(arguments).find("fills");
    // Fewer fills than scenes is fine: they are matched by position and the remaining scenes get a
    // null fill. More fills than scenes is refused, since the extra ones would have no scene.
    if (fills != nullptr && (!fills->is_array() || fills->size() > templ.scenes.size()))
        throw McpToolError("fills must be an array of at most one fill per scene (" +
                           std::to_string(templ.scenes.size()) + " scenes)");
    const std::optional<TemplatePalette> palette = lookupPalette(arguments);
    // Grid, codec and music are all read from this merged object. Reading them from `arguments`
    // would ignore the template's own music and tempo.
    const Json timing = timingArguments(templ, arguments);
    const BeatGrid grid = beatGridArgument(timing);
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = kFps;
    settings.codec = codecArgument(timing);
    settings.music = musicArgument(timing);
    const SceneTransition transition = templ.transition.value_or(SceneTransition::cut);
    const double transitionDuration = templ.transitionDuration.value_or(0.5);

    std::vector<Segment> segments;
    std::vector<std::string> notes;
    // Where the current scene begins in the video: the sum of the durations before it. After
    // scenes of 4 s and 5 s the third starts at 9 s. It is passed to animatedSegment with the beat
    // grid, whose beats belong to the whole video and not to a single scene.
    double start = 0;
    for (std::size_t i = 0; i < templ.scenes.size(); ++i) {
        const VideoScene& scene = templ.scenes[i];
        const std::string label = sceneLabel(i);
        Template layers;
        try {
            layers = lookupTemplate(scene.templateId);
        } catch (const McpToolError&) {
            throw McpToolError(label + " shows template " + scene.templateId +
                               ", which no longer exists. Save the video template again with an existing template.");
        }
        // Recolouring happens on the template, before the fill, so the caller's pictures are not
        // part of it. A template that cannot be recoloured is still rendered and only adds a note
        // to the reply.
        if (palette) {
            if (hasPaletteRoleTable(layers.id) || hasPaletteRoleLayers(layers.layers))
                layers = applyPalette(layers, *palette);
            else
                notes.push_back("NOTE: " + label + " (" + layers.id + ") is not palette-swappable; kept its colours.");
        }
        // Fresh for each scene, since slot names are unique at most within a template; two scenes
        // can both have a slot "photo" with different clips.
        Clips clips;
        const TemplateFill fill =
            sceneFill(fills != nullptr && i < fills->size() ? (*fills)[i] : Json(), layers, label, clips);
        SegmentAnimation animation;
        try {
            animation = segmentAnimationArgument(sceneAnimationArguments(scene));
        } catch (const McpToolError& e) {
            throw McpToolError(label + ": " + e.what());
        }

        TemplateInstantiator::Instantiation instance = TemplateInstantiator::instantiate(layers, fill);
        for (const TextCollision& collision : instance.textFit.collisions)
            notes.push_back("WARNING: " + label + ": " + TextCollisionResolver::warning(collision));
        // The template's own pictures, then the fill's.
        const ProjectBundleIO::Contents stored = UserTemplateStore::shared().makeDocument(layers);
        AssetImages assets;
        std::vector<std::pair<double, double>> sizes;
        // A stored asset that yields no image is skipped and does not stop the render.
        for (const auto& [id, payload] : stored.assetPayloads)
            if (std::optional<Image> picture = imageFromAssetData(stored, id)) assets.emplace(id, AssetImage(*picture));
        // insert_or_assign lets the fill's picture replace a stored one with the same id, where
        // emplace would keep the old one. The sizes are collected after this, so a replaced
        // picture is not counted in the budget.
        for (auto& [id, picture] : instance.images) assets.insert_or_assign(id, AssetImage(std::move(picture)));
        for (const auto& [id, asset] : assets) sizes.emplace_back(asset.image.extent().width(), asset.image.extent().height());
        const CanvasSpec& canvas = instance.project.canvas;
        // Checked per scene and before placeLayers, so a scene that needs too much memory is
        // refused before its layers are drawn.
        if (std::optional<std::string> refusal =
                renderBudgetError(renderWorkingSet(sizes, canvas.width, canvas.height), sizes.size()))
            throw McpToolError(label + ": " + *refusal);
        const double cw = static_cast<double>(canvas.width), ch = static_cast<double>(canvas.height);
        // Compares aspect ratios by cross-multiplying, which avoids rounding. For a 1080 x 1920
        // frame, a 540 x 960 canvas gives 1036800 on both sides and no note; a 1080 x 1350 canvas
        // gives 2073600 against 1458000, so the reply mentions the fitting.
        if (canvas.width * height != canvas.height * width)
            notes.push_back(fitNote(label + " (" + layers.id + ")", canvas.width, canvas.height, width, height, true));
        const Image background = crop(constantColor(canvas.backgroundColor), Rect::fromXYWH(0, 0, cw, ch));
        const std::vector<PlacedLayer> pictures =
            placeLayers(instance.project.layers, assets, context.designEngine(), context.imageEngine(), cw, ch);
        Segment segment = animatedSegment(background, pictures, instance.project.layers, cw, ch, width, height,
                                          animation, grid, start);
        // Has to follow animatedSegment, whose layers it changes, and precede the move into
        // `segments`. Scenes without clips pass through unchanged.
        playClips(segment, pictures, instance.project.layers, clips, cw, ch, width, height, context.designEngine(),
                  context.imageEngine());
        start += segment.duration;
        // Tested after each scene, so an overlong video stops at the scene that crosses the limit
        // and later ones are not prepared. A total equal to the limit is allowed.
        if (start > kMaxVideoSeconds)
            throw McpToolError("The video would last " + numberText(start) + " s; at most " +
                               numberText(kMaxVideoSeconds) + " s are allowed.");
        segments.push_back(std::move(segment));
    }

    const SequenceEngine sequence(width, height);
    // Clip frames are decoded and drawn in here, through the closures set by playClips. They refer
    // to the context's engines, so `context` and `segments` must both stay alive until this
    // returns.
    const VideoSummary summary = encodeOrExplain([&] {
        return renderVideo(sequence, segments, transition, transitionDuration, output, settings, context,
                           "render_video_template");
    });
    return videoReply(output, settings, summary, notes);
}

// Uses the same lookup as the render, so a name shared by several templates deletes nothing and
// returns their ids. The whole entry is passed on, not just the id, so the store removes exactly
// the one that was resolved.
static ContentList handleDeleteVideoTemplate(ToolContext&, const Json& arguments) {
    const VideoTemplateStore::Entry entry = resolveVideoTemplate(requireString(arguments, "video_template_id"));
    VideoTemplateStore::shared().deleteEntry(entry);
    return textContent("Deleted video template '" + entry.templ.name + "' (" + entry.templ.id + ").");
}

namespace catalog {

// Pairs each handler with its name, description, argument schema and list of required keys. The
// schema only describes the arguments; the handlers check them again, so a new argument needs both
// an entry here and code that reads it.
std::vector<ToolDefinition> videoTemplateToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The scene fields must match the keys read by sceneArgument and segmentAnimationArgument.
    // Only template_id is required within a scene.
    tools.push_back(toolDefinition(handleSaveVideoTemplate,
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

    tools.push_back(toolDefinition(handleListVideoTemplates,
        "list_video_templates", "List saved video templates with their scenes, layer templates, and fillable slots.",
        {}, {}));

    // A fill's keys here are those sceneFill reads, and music_path, bpm, beat_offset, quantize and
    // codec are those timingArguments copies. An override missing from that list would be accepted
    // by the schema and have no effect.
    tools.push_back(toolDefinition(handleRenderVideoTemplate,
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

    tools.push_back(toolDefinition(handleDeleteVideoTemplate,
        "delete_video_template", "Delete a saved video template by id or name.",
                                   {{"video_template_id", stringProp()}}, {"video_template_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
