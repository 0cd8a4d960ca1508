// export_slideshow and export_animated_post: documents and pictures turned
// into MP4 videos. Every picture is placed in the frame once per segment;
// frames only move, scale and fade those pictures, and are encoded while the
// next ones are composed.
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "video/SequenceEngine.hpp"
#include "tools/VideoToolSupport.hpp"
#include "video/VideoEncoder.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace corvane {

using namespace videotool;

namespace {

namespace fs = std::filesystem;

// The message that refuses a longer list spells out 200 itself, so the constant and that text have
// to change together.
constexpr std::size_t kMaxSlides = 200;
// The number 10 is also written into both error messages about `documents` and into the tool's
// schema text below, none of which read this constant.
constexpr std::size_t kMaxAnimatedDocuments = 10;

// Seconds to the millisecond, rounded up: a shortest length shown rounded
// down would not be enough.
std::string shortestText(double seconds) {
    char text[32];
    // The small subtraction keeps floating-point noise from adding a millisecond: 0.017 s may come
    // out as 17.000000000000004 ms and must still print as 0.017. A true fraction still goes up,
    // so 0.0334 s is 33.4 ms, becomes 34 and prints as 0.034.
    std::snprintf(text, sizeof text, "%.3f", std::ceil(seconds * 1000 - 1e-6) / 1000);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // "2.000" has been trimmed to "2." by now. The decimal point is what stops the loop above, so
    // the zeros of "600.000" before the point survive and the result is "600".
    if (s.back() == '.') s.pop_back();
    return s;
}

} // namespace


// Builds one segment per document and encodes them in the order given. Arguments are read first,
// so a bad one fails before any document is opened. The lengths can be judged only once the
// segments exist, because the beat grid may lengthen a hold; that is why the limit on total length
// and the check for unseen segments come later here than in the slideshow.
static ContentList handleExportAnimatedPost(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    // A missing list and a list of the wrong size get separate messages; the size check below also
    // covers an empty list.
    if (!args.has("documents"))
        throw McpToolError("documents is required \u2014 1 to 10 workspace documents, one animated segment each");
    const std::vector<std::string> documents = stringList(arguments, "documents");
    if (documents.empty() || documents.size() > kMaxAnimatedDocuments)
        throw McpToolError("documents must list 1 to 10 workspace documents, one animated segment each");
    const SocialVideoPreset preset = presetArgument(arguments);
    const fs::path output = outputArgument(context.store(), arguments);
    const auto [width, height] = presetFrameSize(preset);

    const SegmentAnimation animation = segmentAnimationArgument(arguments);
    const double transitionDuration = secondsArgument(arguments, "transition_duration", 0.5, true);
    // Documents follow each other with a hard cut unless a transition is named, whereas the
    // slideshow starts from a crossfade.
    SceneTransition transition = SceneTransition::cut;
    if (const std::optional<std::string> name = args.nonEmptyText("transition")) {
        // Every name that SceneTransition knows is accepted here, and the error lists the names
        // from the same enum, so a case added there needs no change in this handler.
        auto parsed = enumFromName<SceneTransition>(*name);
        if (!parsed)
            throw McpToolError("Unknown transition \"" + *name + "\". Use one of: " + joinedCaseNames<SceneTransition>() + ".");
        transition = *parsed;
    }
    const BeatGrid grid = beatGridArgument(arguments);
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = kFps;
    settings.codec = codecArgument(arguments);
    settings.music = musicArgument(arguments);

    std::vector<Segment> segments;
    std::vector<std::string> notes;
    // Where the next segment begins, in seconds from the start of the video. It is passed to
    // animatedSegment so that the hold can be fitted to the beat grid in video time, which makes
    // each segment depend on the lengths of those before it.
    double start = 0;
    for (const std::string& name : documents) {
        const OpenedDocument opened = openDocument(context.store(), Json{{"document", name}});
        const Project& project = opened.contents.project;
        const double cw = static_cast<double>(project.canvas.width), ch = static_cast<double>(project.canvas.height);
        // Compares the two aspect ratios by cross-multiplying, so no division can round. A
        // 1080x1350 canvas in a 1080x1920 frame gives 1080*1920 = 2073600 against 1350*1080 =
        // 1458000, and the reply gets a note. The last argument is true because this tool covers
        // the frame and has no `fit` option.
        if (project.canvas.width * height != project.canvas.height * width)
            notes.push_back(fitNote(name, project.canvas.width, project.canvas.height, width, height, true));
        const DocumentPictures pictures =
            documentPictures(opened.contents, context.designEngine(), context.imageEngine());
        Segment segment = animatedSegment(pictures.background, pictures.layers, project.layers, cw, ch, width, height,
                                          animation, grid, start);
        // Uses the length the segment ended up with, including any hold added for the beat, not
        // the length that was asked for. The transition's duration takes no part in this sum.
        start += segment.duration;
        // Checked inside the loop so that a list that is too long stops at the document that
        // crosses the limit, before the remaining ones are opened and drawn.
        if (start > kMaxVideoSeconds)
            throw McpToolError("The video would last " + numberText(start) + " s; at most " +
                               numberText(kMaxVideoSeconds) + " s are allowed. Shorten hold or use fewer documents.");
        segments.push_back(std::move(segment));
    }

    std::vector<double> durations;
    for (const Segment& segment : segments) durations.push_back(segment.duration);
    // Frames at 30 fps are about 33 ms apart, so a very short segment can begin and end between
    // two of them and never be seen. That is refused here, before encoding, rather than left as a
    // document silently missing from the video.
    if (const std::vector<std::size_t> unseen = SequenceEngine::unseenSegments(durations, kFps); !unseen.empty()) {
        const std::size_t first = unseen.front();
        // Only the first unseen segment is varied while the others keep their lengths, so the
        // advice concerns one document at a time.
        const double shortest = shortestSeenDuration(durations, {first});
        // The index is zero-based and the message counts from one. The suggested hold is the
        // current one plus what the segment lacks: with a hold of 0.01 s, a segment of 0.02 s and
        // a shortest length of 0.034 s, it is 0.01 + 0.034 - 0.02 = 0.024 s. Both lengths are
        // rounded up, so following the advice cannot fall short through rounding.
        throw McpToolError("At " + std::to_string(kFps) + " fps, document " + std::to_string(first + 1) + " (" +
                           documents[first] + ") would show in no frame: its segment lasts " +
                           numberText(durations[first]) + " s. The shortest that shows it is " + shortestText(shortest) +
                           " s: a hold of at least " + shortestText(animation.hold + shortest - durations[first]) +
                           " s.");
    }

    const SequenceEngine sequence(width, height);
    // The lambda borrows the local variables by reference. The call returns the finished summary,
    // so the segments and settings are still alive while the frames are made.
    const VideoSummary summary = encodeOrExplain([&] {
        return renderVideo(sequence, segments, transition, transitionDuration, output, settings, context,
                           "export_animated_post");
    });
    return videoReply(output, settings, summary, notes);
}

// Turns each picture or flattened document into a segment with a single layer over a shared
// backdrop. The slide lengths are known from the arguments alone, so unseen slides and an
// excessive total are refused before any picture is loaded.
static ContentList handleExportSlideshow(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::vector<std::string> paths = stringList(arguments, "image_paths");
    const std::vector<std::string> documents = stringList(arguments, "documents");
    // The two tests are equal both when neither list has entries and when both have, so this one
    // comparison refuses either case. After it exactly one list is filled, and the code below can
    // tell the source from `paths.empty()` alone.
    if (paths.empty() == documents.empty())
        throw McpToolError("Pass either image_paths or documents (one of the two, not empty)");
    const std::size_t count = paths.empty() ? documents.size() : paths.size();
    if (count > kMaxSlides) throw McpToolError("At most 200 slides, got " + std::to_string(count));
    const SocialVideoPreset preset = presetArgument(arguments);
    const fs::path output = outputArgument(context.store(), arguments);
    const auto [width, height] = presetFrameSize(preset);

    const double slideDuration = secondsArgument(arguments, "slide_duration", 3);
    std::vector<double> durations(count, slideDuration);
    if (const Json* value = args.find("durations")) {
        // A value that is not an array is reported as having 0 entries, so `durations: 5` for
        // three slides reads "durations has 0 entries for 3 slides".
        if (!value->is_array() || value->size() != count)
            throw McpToolError("durations has " + std::to_string(value->is_array() ? value->size() : 0) +
                               " entries for " + std::to_string(count) + " slides; give one per slide");
        // Each entry is wrapped in an object with one key so that secondsArgument can apply its
        // usual checks. The key carries the index, which lets an error name the exact entry, such
        // as durations[2].
        for (std::size_t i = 0; i < count; ++i)
            durations[i] = secondsArgument(Json{{"durations[" + std::to_string(i) + "]", (*value)[i]}},
                                           "durations[" + std::to_string(i) + "]", slideDuration);
    }
    if (const std::vector<std::size_t> unseen = SequenceEngine::unseenSegments(durations, kFps); !unseen.empty()) {
        const std::size_t first = unseen.front();
        std::string slides;
        // Joins the one-based slide numbers as a sentence would: unseen indices 0, 1 and 4 become
        // "1, 2 and 5".
        for (std::size_t i = 0; i < unseen.size(); ++i)
            slides += (i == 0 ? "" : i + 1 == unseen.size() ? " and " : ", ") + std::to_string(unseen[i] + 1);
        // Decides which setting the advice is about. Without `durations`, all slides share
        // slide_duration, so the shortest length is searched with every slide changing together.
        // With it, only the first unseen slide's entry changes and the rest stay as given.
        const bool each = args.find("durations") == nullptr;
        std::vector<std::size_t> varied;
        if (each)
            for (std::size_t i = 0; i < count; ++i) varied.push_back(i);
        else
            varied.push_back(first);
        // The key uses the zero-based index of the JSON array while the slide number in the
        // message starts at one, so durations[0] belongs to slide 1.
        const std::string key = each ? "slide_duration" : "durations[" + std::to_string(first) + "]";
        throw McpToolError("At " + std::to_string(kFps) + " fps, slide" + (unseen.size() > 1 ? "s " : " ") + slides +
                           " would show in no frame: " + key + " " + numberText(durations[first]) +
                           " s is too short. The shortest " + key + " that shows " +
                           (each ? "every slide" : "slide " + std::to_string(first + 1)) + " is " +
                           shortestText(shortestSeenDuration(durations, varied)) + " s.");
    }
    // Plain sum of the slide lengths; exactly 600 s still passes.
    double total = 0;
    for (double d : durations) total += d;
    if (total > kMaxVideoSeconds)
        throw McpToolError("The slideshow would last " + numberText(total) + " s; at most " +
                           numberText(kMaxVideoSeconds) + " s are allowed.");
    SceneTransition transition = SceneTransition::crossfade;
    if (const std::optional<std::string> name = args.nonEmptyText("transition")) {
        // The tool's word "none" stands for the enum's cut. Other SceneTransition names are
        // refused here, although export_animated_post accepts them.
        if (*name == "none") transition = SceneTransition::cut;
        else if (*name != "crossfade") throw McpToolError("transition must be none or crossfade, got \"" + *name + "\"");
    }
    const double transitionDuration = secondsArgument(arguments, "transition_duration", 0.5, true);
    const bool kenBurns = args.flag("ken_burns", false);
    // True scales a picture until it covers the frame and crops what sticks out; false keeps the
    // whole picture and lets the backdrop show beside it.
    bool cover = true;
    if (const std::optional<std::string> fit = args.nonEmptyText("fit")) {
        if (*fit != "fill" && *fit != "fit") throw McpToolError("fit must be fill or fit, got \"" + *fit + "\"");
        cover = *fit == "fill";
    }
    ColorValue background{0, 0, 0, 1};
    if (const std::optional<std::string> text = args.nonEmptyText("background")) {
        const std::optional<ColorValue> colour = parseColor(text);
        if (!colour) throw McpToolError("background must be a colour as #RRGGBB or #RRGGBBAA, got \"" + *text + "\"");
        background = *colour;
    }
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = kFps;
    settings.codec = codecArgument(arguments);
    settings.music = musicArgument(arguments);

    const Rect frame = Rect::fromXYWH(0, 0, width, height);
    // Made once, cut to the frame's size, and used as the background of every segment.
    const Image backdrop = crop(constantColor(background), frame);
    std::vector<Segment> segments;
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < count; ++i) {
        Image picture;
        std::string what;
        if (!paths.empty()) {
            what = paths[i];
            // Both handlers add the slide's number and path, since a list may hold up to 200
            // files. A tool error already explains itself and is passed on as it is; other
            // exceptions get "could not be read" in front of their text.
            try {
                picture = loadImageInput(paths[i], std::nullopt).image;
            } catch (const McpToolError& e) {
                throw McpToolError("Slide " + std::to_string(i + 1) + " (" + paths[i] + "): " + e.what());
            } catch (const std::exception& e) {
                throw McpToolError("Slide " + std::to_string(i + 1) + " (" + paths[i] + ") could not be read: " + e.what());
            }
        } else {
            what = documents[i];
            // The document is flattened into one picture here, so its layers cannot move
            // separately as they do in export_animated_post.
            const OpenedDocument opened = openDocument(context.store(), Json{{"document", documents[i]}});
            picture = context.renderComposite(opened.contents);
        }
        // An empty extent has nothing to scale and an infinite one has no size to fit to the
        // frame, so both are refused before the divisions and rounding that follow.
        const Rect e = picture.extent();
        if (e.isEmpty() || e.isInfinite()) throw McpToolError("Slide " + std::to_string(i + 1) + " (" + what + ") shows nothing");
        // Extents are floating point; rounding them to whole pixels keeps a tiny remainder in the
        // size from producing a false note about the aspect ratio.
        const auto pw = static_cast<std::int64_t>(std::llround(e.width())), ph = static_cast<std::int64_t>(std::llround(e.height()));
        if (pw * height != ph * width) notes.push_back(fitNote(what, pw, ph, width, height, cover));
        // fitTransform is given only a width and height, so the picture's corner is first moved to
        // the origin. An extent that starts at (-40, -20) is shifted by (40, 20) and then scaled;
        // without the shift it would land off centre by that offset times the scale.
        const AffineTransform placement =
            AffineTransform::translation(-e.minX, -e.minY).then(fitTransform(e.width(), e.height(), width, height, cover));
        Segment segment;
        segment.background = backdrop;
        SegmentLayer layer;
        layer.picture = placeInFrame(picture, placement, width, height);
        segment.layers.push_back(std::move(layer));
        segment.duration = durations[i];
        if (kenBurns) segment.kenBurns = kenBurnsFor(i, width, height);
        segments.push_back(std::move(segment));
    }

    const SequenceEngine sequence(width, height);
    const VideoSummary summary = encodeOrExplain([&] {
        return renderVideo(sequence, segments, transition, transitionDuration, output, settings, context,
                           "export_slideshow");
    });
    return videoReply(output, settings, summary, notes);
}

namespace catalog {

// Describes both tools to the agent and ties each description to its handler. The defaults given
// here are descriptions: the handlers and SegmentAnimation carry their own fallback values, such
// as 0.15 for `stagger` and 3 for `slide_duration`, so a changed default has to be changed in both
// places.
std::vector<ToolDefinition> videoToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleExportAnimatedPost,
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

    // Neither `image_paths` nor `documents` is listed as required, because the rule that exactly
    // one of them must be filled is enforced in the handler.
    tools.push_back(toolDefinition(handleExportSlideshow,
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

    return tools;
}

} // namespace catalog

} // namespace corvane
