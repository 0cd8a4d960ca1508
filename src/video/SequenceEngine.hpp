#pragma once
// The video compositor: segments of layer pictures (a document's layers, or
// one slide's picture) placed in the frame, posed per frame by the layer
// animation engine, joined by transitions, with cuts snapped to a beat grid.
#include "imagecore/Image.hpp"
#include "imagecore/Ops.hpp"
#include "video/LayerAnimationEngine.hpp"
#include "video/SceneTransition.hpp"
#include "video/SocialVideoPreset.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// The frame size of a preset, in pixels.
std::pair<int, int> presetFrameSize(SocialVideoPreset preset);

// One picture of a segment, already placed in frame coordinates (y up, the
// frame at (0, 0, width, height)).
struct SegmentLayer {
    BlendMode mode = BlendMode::normal;
    Image picture;
    LayerTiming timing;
    // A picture that changes while the segment plays (a video clip in an
    // image slot): the picture at a time into the segment, placed like
    // `picture`, which it replaces. Called in time order.
    std::function<Image(double time)> moving;
};

// Ken Burns motion of a whole slide: a zoom from `fromScale` to `toScale`
// about a centre drifting from `fromCentre` to `toCentre` (frame pixels).
struct KenBurns {
    double fromScale = 1, toScale = 1;
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
};

struct Segment {
    Image background;  // the frame's backdrop, frame-sized
    std::vector<SegmentLayer> layers;
    double duration = 0;
    // The exact still the segment settles on (all layers at rest), when known.
    std::optional<Image> settled;
    std::optional<KenBurns> kenBurns;
};

// The deterministic pan-zoom of slide `index` in a frame of w x h.
KenBurns kenBurnsFor(std::size_t index, double width, double height);

// The grid point at or after `time`: beats at offset + k * 60 / bpm, or bars
// of four beats. The time itself when bpm is absent.
double snapToBeat(double time, std::optional<double> bpm, double offset, bool bars);

class SequenceEngine {
public:
    SequenceEngine(int width, int height) : width_(width), height_(height) {}

    // The segment's frame at `time` seconds into it, cropped to the frame.
    Image segmentFrame(const Segment& segment, double time) const;
    // Two frames joined by a transition at progress 0...1 (0: all `from`).
    Image transitionFrame(const Image& from, const Image& to, SceneTransition transition, double progress) const;

    // Segments back to back; each boundary's transition runs over
    // `transitionDuration` centred on it (shortened to fit the segments).
    // The frame at `time` seconds into the whole video.
    Image frameAt(const std::vector<Segment>& segments, SceneTransition transition, double transitionDuration,
                  double time) const;
    static double totalDuration(const std::vector<Segment>& segments);
    // The frames of a video of segments lasting `durations`, at `fps`: the
    // whole length rounded to frames, at least one.
    static std::int64_t frameCount(const std::vector<double>& durations, int fps);
    // The segments that no frame of the video falls in, in order, with the
    // frames counted and timed as they are rendered.
    static std::vector<std::size_t> unseenSegments(const std::vector<double>& durations, int fps);
    // The index of the segment whose settled still the frame at `time` is
    // (every layer at rest, no transition, no pan-zoom): frames with the same
    // index are the same picture, so it is composed once.
    static std::optional<std::size_t> stillAt(const std::vector<Segment>& segments, SceneTransition transition,
                                              double transitionDuration, double time);

private:
    int width_, height_;
};

} // namespace corvane
