/*
 * Turns the JSON arguments of video tools into checked values, places pictures in the video frame,
 * builds animated segments and encodes finished segments to a file. The argument readers throw
 * McpToolError for values they reject, so bad input stops before any frame is made.
 * animatedSegment takes the checked SegmentAnimation and BeatGrid and gives a Segment whose
 * pictures are already cut to the frame. renderVideo then walks the segments in time order,
 * composing on the calling thread and encoding on a second one, with a small locked queue between
 * them. encodeOrExplain and videoReply turn the outcome into an error or a text reply.
 */
#include "tools/support/ToolContext.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/VideoToolSupport.hpp"

#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/UserFolders.hpp"
#include "brand/AssetLibraryStore.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/McpDocumentStore.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane::videotool {

namespace fs = std::filesystem;

// Two decimals at most, without trailing zeros: 2.50 gives "2.5", 3.00 gives "3".
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros go first, so a whole number is left with a bare point: "100.00" becomes "100." and
    // then "100". The point also stops the loop above from eating the zeros of 100 itself.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// A number of seconds: absent gives the default; otherwise finite and above
// the floor (or at least it, when zero is allowed).
double secondsArgument(const Json& arguments, std::string_view key, double fallback, bool zeroAllowed) {
    const Json* value = ToolArguments(arguments).find(key);
    if (value == nullptr) return fallback;
    const std::optional<double> number = numberArgument(*value);
    // The isfinite test is needed because NaN compares false with everything and would pass all
    // the range tests. The upper bound kMaxVideoSeconds is itself accepted.
    if (!number || !std::isfinite(*number) || *number < 0 || (!zeroAllowed && *number == 0) ||
        *number > kMaxVideoSeconds)
        throw McpToolError(std::string(key) + " must be a number of seconds " + (zeroAllowed ? "from 0" : "above 0") +
                           " up to " + numberText(kMaxVideoSeconds) + ", got " + value->dump());
    return *number;
}

// An absent key and an empty array both give an empty list, so callers can't tell them apart. One
// empty or non-string item rejects the whole list.
std::vector<std::string> stringList(const Json& arguments, std::string_view key) {
    std::vector<std::string> out;
    const Json* value = ToolArguments(arguments).find(key);
    if (value == nullptr) return out;
    if (!value->is_array()) throw McpToolError(std::string(key) + " must be an array of strings");
    for (const Json& item : *value) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty())
            throw McpToolError(std::string(key) + " must be an array of non-empty strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

SocialVideoPreset presetArgument(const Json& arguments) {
    const std::string name = requireString(arguments, "preset");
    if (auto preset = enumFromName<SocialVideoPreset>(name)) return *preset;
    throw McpToolError("Unknown preset \"" + name + "\". Use one of: " + joinedCaseNames<SocialVideoPreset>() + ".");
}

// An absent or empty codec means h264. The names are matched exactly, so "H264" is refused.
VideoCodec codecArgument(const Json& arguments) {
    const std::optional<std::string> name = ToolArguments(arguments).nonEmptyText("codec");
    if (!name || *name == "h264") return VideoCodec::h264;
    if (*name == "hevc") return VideoCodec::hevc;
    throw McpToolError("codec must be h264 or hevc, got \"" + *name + "\"");
}

std::string codecText(VideoCodec codec) { return codec == VideoCodec::hevc ? "HEVC" : "H.264"; }

// The output, workspace-relative, ".mp4" appended when it has another ending.
fs::path outputArgument(const McpDocumentStore& store, const Json& arguments) {
    std::string output = requireString(arguments, "output");
    std::string extension = fs::path(output).extension().string();
    // tolower needs a value in unsigned char range; a negative char from a non-ASCII name would be
    // undefined behaviour without the inner cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The ending is added, not replaced: "clip.mov" becomes "clip.mov.mp4", while "clip.MP4" stays
    // as typed because only the lowered copy is compared.
    if (extension != ".mp4") output += ".mp4";
    return store.resolveOutputFile(output);
}

// A music file: any path on disk. Refused before any frame is made when it
// is not a file or holds no audio.
std::optional<fs::path> musicArgument(const Json& arguments) {
    const std::optional<std::string> text = ToolArguments(arguments).nonEmptyText("music_path");
    if (!text) return std::nullopt;
    fs::path path = expandTilde(*text);
    std::error_code ec;
    // The error_code form reports a bad path as "not a file" instead of throwing, so the library
    // lookup still gets its turn. A file on disk therefore wins over a library item of the same
    // name.
    if (!fs::is_regular_file(path, ec)) {
        // Not a file: an audio item of the asset library, by id or name.
        const auto item = AssetLibraryStore::shared().findAudio(*text);
        if (!item || !fs::is_regular_file(item->second, ec))
            throw McpToolError("music_path " + *text +
                               " is not a file or an audio item of the asset library. Pass the path of an audio file "
                               "(mp3, m4a, wav or flac), or the id or name of an audio item from list_assets.");
        path = item->second;
    }
    // The encoder's own message is passed on unchanged, but as McpToolError, the type the other
    // argument errors use.
    try {
        VideoEncoder::checkMusic(path);
    } catch (const VideoError& e) {
        throw McpToolError(e.what());
    }
    return path;
}

// Without bpm or quantize the grid keeps the defaults of BeatGrid. Both ends of the bpm range, 30
// and 300, are accepted.
BeatGrid beatGridArgument(const Json& arguments) {
    const ToolArguments args(arguments);
    BeatGrid grid;
    if (const Json* bpm = args.find("bpm")) {
        const std::optional<double> value = numberArgument(*bpm);
        if (!value || !std::isfinite(*value) || *value < 30 || *value > 300)
            throw McpToolError("bpm must be a number from 30 to 300, got " + bpm->dump());
        grid.bpm = *value;
    }
    grid.offset = secondsArgument(arguments, "beat_offset", 0, true);
    if (const std::optional<std::string> q = args.nonEmptyText("quantize")) {
        if (*q != "beat" && *q != "bar") throw McpToolError("quantize must be beat or bar, got \"" + *q + "\"");
        grid.bars = *q == "bar";
    }
    return grid;
}

// Canvas space (y up) onto the frame: scaled to cover it (fill) or to fit
// inside it, centred.
AffineTransform fitTransform(double width, double height, int frameWidth, int frameHeight, bool cover) {
    // Both canvas sides must be non-zero, since they divide here. Example: a 1000x1000 canvas in a
    // 1080x1920 frame has sx 1.08 and sy 1.92. Cover takes 1.92, which gives 1920x1920 shifted by
    // x = -420, so the sides are cut. Fit takes 1.08, which gives 1080x1080 shifted by y = 420,
    // leaving bands above and below.
    const double sx = frameWidth / width, sy = frameHeight / height;
    const double s = cover ? std::max(sx, sy) : std::min(sx, sy);
    // Scale comes first, so the translation is in frame pixels and isn't scaled again.
    return AffineTransform::scale(s, s).then(
        AffineTransform::translation((frameWidth - width * s) / 2, (frameHeight - height * s) / 2));
}

// The picture placed in the frame and computed once: every frame of the
// segment reads these pixels instead of the layer's recipe.
Image placeInFrame(const Image& picture, const AffineTransform& placement, int frameWidth, int frameHeight) {
    const Image placed = placement.isIdentity() ? picture : affineTransform(picture, placement);
    // Clipping to the frame keeps the stored pixels no larger than the frame, however far a
    // picture reaches outside it.
    const PixelRect area = RenderContext::integralExtent(placed).intersected(PixelRect{0, 0, frameWidth, frameHeight});
    // A picture wholly outside the frame has nothing to render and becomes a clear image, so
    // callers still get one picture per layer.
    if (area.isEmpty()) return clearImage();
    return imageFromTile(RenderContext().renderWorking(placed, area));
}

// The cover flag must be the one given to fitTransform, or the note describes a placement that
// didn't happen.
std::string fitNote(const std::string& what, std::int64_t w, std::int64_t h, int fw, int fh, bool cover) {
    return "NOTE: " + what + " is " + std::to_string(w) + "x" + std::to_string(h) + "; " +
           (cover ? "scaled to fill the " : "fitted inside the ") + std::to_string(fw) + "x" + std::to_string(fh) +
           (cover ? " frame and centre-cropped." : " frame on the background.");
}

// Finds one duration, shared by all the varied segments, at which none of them is lost to frame
// rounding. The durations come in by value, so the trial lengths don't reach the caller's list.
double shortestSeenDuration(std::vector<double> durations, const std::vector<std::size_t>& varied) {
    // Rounding the whole length to frames can push a last short segment out
    // of the video, so one frame's length is not always enough.
    const double oneFrame = std::ceil(1000.0 / kFps) / 1000;
    // Rounded up to whole milliseconds so that it is never below a real frame: at 30 fps, 33.33 ms
    // becomes 0.034.
    double d = oneFrame;
    // Each try is one millisecond longer than the last, starting at one frame. After 1000 tries
    // the search gives up and returns one frame plus one second.
    for (int step = 0; step < 1000; ++step, d = oneFrame + (step / 1000.0)) {
        for (std::size_t i : varied) durations[i] = d;
        const std::vector<std::size_t> unseen = SequenceEngine::unseenSegments(durations, kFps);
        if (std::none_of(varied.begin(), varied.end(),
                         [&](std::size_t i) { return std::find(unseen.begin(), unseen.end(), i) != unseen.end(); }))
            return d;
    }
    return d;
}

// Composes the frames in order and encodes them on a second thread, a few
// frames behind, so composing and encoding overlap.
VideoSummary renderVideo(const SequenceEngine& sequence, const std::vector<Segment>& segments,
                         SceneTransition transition, double transitionDuration, const fs::path& output,
                         VideoSettings settings, const ToolContext& context, const std::string& tool) {
    const double total = SequenceEngine::totalDuration(segments);
    // Rounded to the nearest frame, with at least one so that a very short sequence still gives a
    // picture. At 30 fps, 2.51 s is 75.3 and so 75 frames.
    const std::int64_t frames = std::max<std::int64_t>(1, std::llround(total * kFps));
    // Must be set before the encoder is built, because the encoder receives the settings in its
    // constructor.
    settings.totalFrames = frames;
    VideoEncoder encoder(output, settings);
    ProgressReporter progress = context.progress(tool, frames);
    const Image black = crop(constantColor(ColorValue{0, 0, 0, 1}), Rect::fromXYWH(0, 0, settings.width, settings.height));

    // The mutex guards queue, done and failure. One condition variable serves both directions,
    // room in the queue and work in the queue, so each change wakes all waiters.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Bitmap> queue;
    bool done = false;
    std::exception_ptr failure;
    std::thread writer([&] {
        for (;;) {
            Bitmap frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || done; });
                // An empty queue here means done is set. Testing the queue rather than done lets
                // frames still waiting be encoded before the thread ends.
                if (queue.empty()) return;
                frame = std::move(queue.front());
                queue.pop_front();
            }
            // The lock is already released, so composing can refill the queue while this frame is
            // encoded.
            changed.notify_all();
            try {
                encoder.addFrame(frame);
            } catch (...) {
                // An exception leaving a thread function would end the process, so it is stored
                // for the calling thread. Setting failure also releases a composer waiting on a
                // full queue that nobody will empty any more.
                std::lock_guard<std::mutex> lock(mutex);
                failure = std::current_exception();
                done = true;
                queue.clear();
                changed.notify_all();
                return;
            }
            // Progress counts encoded frames, not composed ones.
            progress.advance();
        }
    });
    // Must run on every way out: destroying a thread that is still joinable terminates the
    // program. done is set under the lock so that the writer can't miss it between its test and
    // its wait.
    auto stop = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        writer.join();
    };
    try {
        // From here to the end of the block this name hides the ToolContext parameter.
        const RenderContext context;
        std::optional<std::size_t> lastStill;
        Bitmap still;
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kFps;
            const std::optional<std::size_t> stillIndex =
                SequenceEngine::stillAt(segments, transition, transitionDuration, t);
            Bitmap pixels;
            // The first test matters: two empty optionals compare equal, and without it moving
            // frames would repeat old pixels.
            if (stillIndex && stillIndex == lastStill) {
                pixels = still;  // a held frame is composed once
            } else {
                // Frames are opaque: anything the documents leave clear shows black.
                const Image frame = sourceOver(sequence.frameAt(segments, transition, transitionDuration, t), black);
                pixels = context.render(frame, PixelRect{0, 0, settings.width, settings.height});
                // A moving frame resets this to empty, so a still that comes after it is composed
                // afresh.
                lastStill = stillIndex;
                if (stillIndex) still = pixels;
            }
            std::unique_lock<std::mutex> lock(mutex);
            // At most four frames wait, which bounds memory when encoding is slower than
            // composing.
            changed.wait(lock, [&] { return queue.size() < 4 || failure; });
            if (failure) break;
            queue.push_back(std::move(pixels));
            lock.unlock();
            changed.notify_all();
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
    // The join in stop() has ended the writer, so failure can be read without the lock, and
    // finish() runs only after the last addFrame.
    if (failure) std::rethrow_exception(failure);
    return encoder.finish();
}

ContentList videoReply(const fs::path& output, const VideoSettings& settings, const VideoSummary& summary,
                       const std::vector<std::string>& notes) {
    // The size is rounded up to whole KB: 1025 bytes show as 2 KB.
    std::string text = "Exported " + output.string() + "\n" + std::to_string(settings.width) + "x" +
                       std::to_string(settings.height) + ", " + std::to_string(settings.fps) + " fps, " +
                       numberText(summary.duration) + " s, " + std::to_string(summary.frames) + " frames, " +
                       codecText(settings.codec) + ", audio: " + (summary.audio ? "yes" : "no") + ", " +
                       std::to_string((summary.bytes + 1023) / 1024) + " KB";
    for (const std::string& note : notes) text += "\n" + note;
    return textContent(text);
}

// Only VideoError is reworded; other exceptions pass through as they are.
VideoSummary encodeOrExplain(const std::function<VideoSummary()>& run) {
    try {
        return run();
    } catch (const VideoError& e) {
        throw McpToolError(std::string("Could not write the video: ") + e.what());
    }
}

// True when an unrotated layer reaches all four canvas edges. On a canvas 1080 wide, x = -10 with
// width 1100 ends at 1090 and covers it, while width 1085 ends at 1075 and doesn't.
bool coversCanvas(const LayerTransform& t, double width, double height) {
    return t.rotation == 0 && t.x <= 0 && t.y <= 0 && t.x + t.width >= width && t.y + t.height >= height;
}

// Either returns a set value or throws, which is why segmentAnimationArgument may dereference the
// result directly.
std::optional<LayerAnimationEffect> effectNamed(const Json& value, const std::string& what) {
    if (!value.is_string()) throw McpToolError(what + " must be an effect name: " + joinedCaseNames<LayerAnimationEffect>());
    if (auto effect = enumFromName<LayerAnimationEffect>(value.get<std::string>())) return effect;
    throw McpToolError("Unknown effect \"" + value.get<std::string>() + "\" in " + what +
                       ". Use one of: " + joinedCaseNames<LayerAnimationEffect>() + ".");
}

// The per-layer overrides of `animations`, by layer name.
std::map<std::string, LayerAnimationOverride> animationOverrides(const Json& arguments) {
    std::map<std::string, LayerAnimationOverride> out;
    const Json* value = ToolArguments(arguments).find("animations");
    if (value == nullptr) return out;
    if (!value->is_object())
        throw McpToolError(R"(animations must be an object by layer name: {"Headline": {"effect": "popIn", "delay": 1.0, "duration": 0.4}})");
    for (const auto& [name, spec] : value->items()) {
        if (!spec.is_object()) throw McpToolError("animations." + name + " must be an object {effect, delay, duration}");
        LayerAnimationOverride o;
        if (auto it = spec.find("effect"); it != spec.end()) o.effect = effectNamed(*it, "animations." + name + ".effect");
        // The contains tests leave a field that wasn't given at its LayerAnimationOverride
        // default, so the fallback numbers here don't replace the segment's own timing.
        if (spec.contains("delay")) o.delay = secondsArgument(spec, "delay", 0, true);
        if (spec.contains("duration")) o.duration = secondsArgument(spec, "duration", 0.6);
        out.emplace(name, o);
    }
    return out;
}
SegmentAnimation segmentAnimationArgument(const Json& arguments) {
    const ToolArguments args(arguments);
    SegmentAnimation a;
    if (const Json* value = args.find("effect")) a.effect = *effectNamed(*value, "effect");
    a.stagger = secondsArgument(arguments, "stagger", 0.15, true);
    a.animationDuration = secondsArgument(arguments, "animation_duration", 0.6);
    a.hold = secondsArgument(arguments, "hold", 2, true);
    a.outroDuration = secondsArgument(arguments, "outro_duration", 0.4);
    // outro takes two forms: a boolean sets outroReuses, and anything else must be an effect name.
    if (const Json* value = args.find("outro")) {
        if (value->is_boolean()) {
            a.outroReuses = value->get<bool>();
        } else {
            a.outro = effectNamed(*value, "outro");
        }
    }
    a.overrides = animationOverrides(arguments);
    return a;
}

// start is the segment's start time in the whole video, needed because beats are counted on that
// timeline. pictures, effects, layerOverrides and plan.layers run in parallel by position, while
// placed.index points into layers and must be in range.
Segment animatedSegment(const Image& background, const std::vector<PlacedLayer>& pictures,
                        const std::vector<Layer>& layers, double cw, double ch, int width, int height,
                        const SegmentAnimation& a, const BeatGrid& grid, double start) {
    const AffineTransform placement = fitTransform(cw, ch, width, height, true);
    Segment segment;
    segment.background = placeInFrame(background, placement, width, height);
    std::vector<LayerAnimationEffect> effects;
    std::vector<LayerAnimationOverride> layerOverrides;
    for (const PlacedLayer& placed : pictures) {
        const Layer& layer = layers[placed.index];
        effects.push_back(LayerAnimationEngine::effectFor(a.effect, coversCanvas(layer.transform, cw, ch)));
        // Overrides are matched by layer name, so layers sharing a name share the override, and a
        // name that matches no layer has no effect.
        auto o = a.overrides.find(layer.name);
        layerOverrides.push_back(o == a.overrides.end() ? LayerAnimationOverride{} : o->second);
    }
    SegmentPlan plan = planSegment(effects, layerOverrides, a.stagger, a.animationDuration, a.hold, a.outro,
                                   a.outroReuses, a.outroDuration);
    // The cut moves to the beat: the hold grows until the segment ends on the grid.
    const double snapped = snapToBeat(start + plan.duration, grid.bpm, grid.offset, grid.bars);
    // The plan is made again with a longer hold, so that whatever follows the hold moves along
    // with it. Example: start 0, duration 3.2 and a snapped end of 3.5 turn a hold of 2 into 2.3.
    // The small margin ignores floating-point noise, and an end that isn't later leaves the plan
    // alone.
    if (snapped > start + plan.duration + 1e-9)
        plan = planSegment(effects, layerOverrides, a.stagger, a.animationDuration,
                           a.hold + (snapped - start - plan.duration), a.outro, a.outroReuses, a.outroDuration);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SegmentLayer layer;
        layer.mode = pictures[i].stacked.mode;
        layer.picture = placeInFrame(pictures[i].stacked.image, placement, width, height);
        layer.timing = plan.layers[i];
        segment.layers.push_back(std::move(layer));
    }
    segment.duration = plan.duration;
    return segment;
}

} // namespace corvane::videotool
