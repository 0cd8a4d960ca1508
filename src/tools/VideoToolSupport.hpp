#pragma once
// What the video tools share: readers of their common arguments (preset,
// codec, output, music, beat grid, layer animations), the placing of
// pictures in the frame, the building of an animated segment from a
// document's layer pictures and the encoding loop.
#include "base/Enum.hpp"
#include "imagecore/Image.hpp"
#include "model/Layer.hpp"
#include "render/LayerCompositor.hpp"
#include "tools/support/ToolReply.hpp"
#include "video/LayerAnimationEngine.hpp"
#include "video/SequenceEngine.hpp"
#include "video/VideoEncoder.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ToolContext;
class McpDocumentStore;
}

namespace corvane::videotool {

constexpr int kFps = 30;
constexpr double kMaxVideoSeconds = 600;

template <class E>
std::string joinedCaseNames() {
    std::string out;
    for (const std::string& name : enumCaseNames<E>()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Up to two decimals, trailing zeros dropped.
std::string numberText(double value);
// A number of seconds: absent gives the default; otherwise finite and above
// the floor (or at least it, when zero is allowed).
double secondsArgument(const Json& arguments, std::string_view key, double fallback, bool zeroAllowed = false);
std::vector<std::string> stringList(const Json& arguments, std::string_view key);
SocialVideoPreset presetArgument(const Json& arguments);
VideoCodec codecArgument(const Json& arguments);
std::string codecText(VideoCodec codec);
// The output, workspace-relative, ".mp4" appended when it has another ending.
std::filesystem::path outputArgument(const McpDocumentStore& store, const Json& arguments);
// `music_path`: a file anywhere on disk holding audio, checked before any frame is made.
std::optional<std::filesystem::path> musicArgument(const Json& arguments);

struct BeatGrid {
    std::optional<double> bpm;
    double offset = 0;
    bool bars = false;
};
BeatGrid beatGridArgument(const Json& arguments);

// Canvas space (y up) onto the frame: scaled to cover it (fill) or to fit inside it, centred.
AffineTransform fitTransform(double width, double height, int frameWidth, int frameHeight, bool cover);
// The picture placed in the frame and computed once.
Image placeInFrame(const Image& picture, const AffineTransform& placement, int frameWidth, int frameHeight);
std::string fitNote(const std::string& what, std::int64_t w, std::int64_t h, int fw, int fh, bool cover);

// Composes the frames in order and encodes them on a second thread.
// The shortest duration, in whole milliseconds from one frame up, that the
// segments `varied` can all be given so that each of them shows in at least
// one frame at kFps (the other durations kept).
double shortestSeenDuration(std::vector<double> durations, const std::vector<std::size_t>& varied);
VideoSummary renderVideo(const SequenceEngine& sequence, const std::vector<Segment>& segments,
                         SceneTransition transition, double transitionDuration, const std::filesystem::path& output,
                         VideoSettings settings, const ToolContext& context, const std::string& tool);
ContentList videoReply(const std::filesystem::path& output, const VideoSettings& settings,
                       const VideoSummary& summary, const std::vector<std::string>& notes);
// Encoder failures as the agent's error.
VideoSummary encodeOrExplain(const std::function<VideoSummary()>& run);

bool coversCanvas(const LayerTransform& t, double width, double height);
std::optional<LayerAnimationEffect> effectNamed(const Json& value, const std::string& what);
std::map<std::string, LayerAnimationOverride> animationOverrides(const Json& arguments);

// How one document's layers animate: `effect`, `stagger`,
// `animation_duration`, `hold`, `outro`, `outro_duration` and `animations`.
struct SegmentAnimation {
    LayerAnimationEffect effect = LayerAnimationEffect::slideUp;
    double stagger = 0.15;
    double animationDuration = 0.6;
    double hold = 2;
    std::optional<LayerAnimationEffect> outro;
    bool outroReuses = false;
    double outroDuration = 0.4;
    std::map<std::string, LayerAnimationOverride> overrides;
};
SegmentAnimation segmentAnimationArgument(const Json& arguments);

// A document's pictures (canvas space) as a segment of the frame starting
// at `start` seconds: covered by the frame, each layer animated, the hold
// grown until the segment ends on the beat grid.
Segment animatedSegment(const Image& background, const std::vector<PlacedLayer>& pictures,
                        const std::vector<Layer>& layers, double canvasWidth, double canvasHeight, int width,
                        int height, const SegmentAnimation& animation, const BeatGrid& grid, double start);

} // namespace corvane::videotool
