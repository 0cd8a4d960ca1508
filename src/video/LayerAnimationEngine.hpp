#pragma once
// How a layer moves as it enters (and, reversed, leaves) an animated post:
// an offset, a scale about its centre and an opacity at each moment.
#include "video/LayerAnimationEffect.hpp"

#include <optional>
#include <vector>

namespace corvane {

// A layer's displacement from its settled place; dx, dy in frame pixels
// (y down the frame), scale about the layer's centre.
struct LayerPose {
    double dx = 0, dy = 0;
    double scale = 1;
    double opacity = 1;
    bool settled() const { return dx == 0 && dy == 0 && scale == 1 && opacity == 1; }
};

// One layer's timing inside a segment, in seconds from the segment's start.
struct LayerTiming {
    LayerAnimationEffect effect = LayerAnimationEffect::none;
    double start = 0;
    double duration = 0;
    std::optional<LayerAnimationEffect> exitEffect;  // absent: stays to the end
    double exitStart = 0;
    double exitDuration = 0;
};

// The per-layer override of an animated post: {effect, delay, duration}.
struct LayerAnimationOverride {
    std::optional<LayerAnimationEffect> effect;
    std::optional<double> delay;
    std::optional<double> duration;
};

class LayerAnimationEngine {
public:
    using Effect = LayerAnimationEffect;

    static double easeOutCubic(double t);
    // Ease-out with a small overshoot past 1 before settling.
    static double easeOutBack(double t);

    // The pose at entrance progress p (0: before it starts, 1: settled) of a
    // layer of layerHeight pixels in a frame of frameWidth x frameHeight.
    static LayerPose entrancePose(Effect effect, double p, double frameWidth, double frameHeight);
    // The pose at `time` seconds into the segment.
    static LayerPose poseAt(const LayerTiming& timing, double time, double frameWidth, double frameHeight);

    // Slides and pops of a layer that fills the frame would show the
    // background behind it; such layers fade in instead.
    static Effect effectFor(Effect requested, bool coversFrame);
};

// Entrance and exit times of a segment's layers, bottom first: entrances
// staggered upward, exits after the hold staggered downward (the top layer
// leaves first). `overrides[i]` applies to layer i when present.
struct SegmentPlan {
    std::vector<LayerTiming> layers;
    double entranceEnd = 0;  // every layer settled
    double holdEnd = 0;      // the first exit starts
    double duration = 0;     // the last exit ends (holdEnd without an outro)
};
SegmentPlan planSegment(const std::vector<LayerAnimationEffect>& effects,
                        const std::vector<LayerAnimationOverride>& overrides, double stagger, double animationDuration,
                        double hold, std::optional<LayerAnimationEffect> outro, bool outroReusesEntrance,
                        double outroDuration);

} // namespace corvane
