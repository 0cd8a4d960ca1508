/*
 * Turns layer timings into poses and plans those timings for a whole segment. planSegment fixes
 * when each layer enters and leaves; poseAt then converts a time into progress and asks
 * entrancePose for the offset, scale and opacity. An exit has no formulas of its own: it is the
 * entrance run with falling progress. The functions keep no state, so frames can be computed in
 * any order.
 */
#include "video/LayerAnimationEngine.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {
// How far slides travel, as a share of the frame's side along the slide.
constexpr double kSlideShare = 0.08;
constexpr double kPopFrom = 0.6;
constexpr double kKenBurnsZoom = 0.08;
} // namespace

double LayerAnimationEngine::easeOutCubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double u = 1 - t;
    // Fast at first, then slowing: t = 0.5 already gives 1 - 0.125 = 0.875.
    return 1 - u * u * u;
}

double LayerAnimationEngine::easeOutBack(double t) {
    t = std::clamp(t, 0.0, 1.0);
    constexpr double c1 = 1.70158, c3 = c1 + 1;
    const double u = t - 1;
    // Gives 0 at t = 0 and 1 at t = 1, with a peak of about 1.1 near t = 0.58.
    return 1 + c3 * u * u * u + c1 * u * u;
}

LayerPose LayerAnimationEngine::entrancePose(Effect effect, double p, double frameWidth, double frameHeight) {
    p = std::clamp(p, 0.0, 1.0);
    LayerPose pose;
    // A finished entrance gives the default pose for every effect, so settled() does not depend on
    // rounding.
    if (p >= 1) return pose;
    const double e = easeOutCubic(p);
    switch (effect) {
    case Effect::none: break;
    case Effect::fadeIn: pose.opacity = e; break;
    case Effect::slideUp:
        // y grows downward, so a positive offset starts the layer below its place. At p = 0.5 in a
        // frame 1000 high it is 0.125 * 0.08 * 1000 = 10 pixels.
        pose.dy = (1 - e) * kSlideShare * frameHeight;
        pose.opacity = e;
        break;
    case Effect::slideDown:
        pose.dy = -(1 - e) * kSlideShare * frameHeight;
        pose.opacity = e;
        break;
    case Effect::slideLeft:
        pose.dx = (1 - e) * kSlideShare * frameWidth;
        pose.opacity = e;
        break;
    case Effect::slideRight:
        pose.dx = -(1 - e) * kSlideShare * frameWidth;
        pose.opacity = e;
        break;
    case Effect::popIn:
        // Grows from 0.6 to a peak of about 1.04 before settling at 1; the opacity is full by half
        // the progress.
        pose.scale = kPopFrom + (1 - kPopFrom) * easeOutBack(p);
        pose.opacity = easeOutCubic(std::min(1.0, 2 * p));
        break;
    case Effect::pulse:
        // Half a sine wave: the scale rises to 1.1 at the midpoint and returns to 1.
        pose.scale = 1 + 0.1 * std::sin(std::numbers::pi * p);
        pose.opacity = easeOutCubic(std::min(1.0, 3 * p));
        break;
    case Effect::kenBurns:
        // On a layer that fills the frame, the extra 8% leaves 4% of the width on each side, more
        // than the 2% shift. Both shrink together, so no edge shows.
        pose.scale = 1 + kKenBurnsZoom * (1 - e);
        pose.dx = -(1 - e) * 0.02 * frameWidth;
        break;
    }
    return pose;
}

LayerPose LayerAnimationEngine::poseAt(const LayerTiming& timing, double time, double frameWidth, double frameHeight) {
    // Once its start is reached the exit takes over, even from an unfinished entrance.
    if (timing.exitEffect && time >= timing.exitStart) {
        const double q = timing.exitDuration > 0 ? (time - timing.exitStart) / timing.exitDuration : 1;
        // An exit from 4 lasting 2 has q = 0.25 at time 4.5 and shows the entrance at p = 0.75.
        return entrancePose(*timing.exitEffect, 1 - std::clamp(q, 0.0, 1.0), frameWidth, frameHeight);
    }
    if (timing.effect == Effect::none) return {};
    // Before the start this is negative and entrancePose clamps it to 0, so a waiting layer holds
    // its first pose. The test avoids a division by zero.
    const double p = timing.duration > 0 ? (time - timing.start) / timing.duration : 1;
    return entrancePose(timing.effect, p, frameWidth, frameHeight);
}

LayerAnimationEffect LayerAnimationEngine::effectFor(Effect requested, bool coversFrame) {
    if (!coversFrame) return requested;
    switch (requested) {
    case Effect::slideUp:
    case Effect::slideDown:
    case Effect::slideLeft:
    case Effect::slideRight:
    case Effect::popIn:
    case Effect::pulse: return Effect::fadeIn;
    default: return requested;
    }
}

SegmentPlan planSegment(const std::vector<LayerAnimationEffect>& effects,
                        const std::vector<LayerAnimationOverride>& overrides, double stagger, double animationDuration,
                        double hold, std::optional<LayerAnimationEffect> outro, bool outroReusesEntrance,
                        double outroDuration) {
    SegmentPlan plan;
    const std::size_t n = effects.size();
    plan.layers.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        LayerTiming& t = plan.layers[i];
        // `overrides` may be shorter than `effects`; a missing entry or field falls back to the
        // shared value.
        const LayerAnimationOverride* o = i < overrides.size() ? &overrides[i] : nullptr;
        t.effect = o && o->effect ? *o->effect : effects[i];
        t.start = o && o->delay ? *o->delay : stagger * static_cast<double>(i);
        t.duration = o && o->duration ? *o->duration : animationDuration;
        // The layer takes no time to enter, but its start still counts towards the end of the
        // entrances.
        if (t.effect == LayerAnimationEffect::none) t.duration = 0;
        plan.entranceEnd = std::max(plan.entranceEnd, t.start + t.duration);
    }
    plan.holdEnd = plan.entranceEnd + hold;
    plan.duration = plan.holdEnd;
    if (outro || outroReusesEntrance) {
        for (std::size_t i = 0; i < n; ++i) {
            LayerTiming& t = plan.layers[i];
            // `outro` is read only when the entrance is not reused, and the outer condition then
            // ensures that it is present.
            t.exitEffect = outroReusesEntrance ? t.effect : *outro;
            if (*t.exitEffect == LayerAnimationEffect::none) {
                t.exitEffect.reset();
                continue;
            }
            // With three layers, a stagger of 0.2 and a hold ending at 5, layer 2 leaves at 5 and
            // layer 0 at 5.4. A layer without an exit still keeps its slot.
            t.exitStart = plan.holdEnd + stagger * static_cast<double>(n - 1 - i);
            t.exitDuration = outroDuration;
            plan.duration = std::max(plan.duration, t.exitStart + t.exitDuration);
        }
    }
    return plan;
}

} // namespace corvane
