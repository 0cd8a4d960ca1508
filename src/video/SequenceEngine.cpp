/*
 * Computes the picture of a video at a given time. frameAt walks the segments to the one holding
 * that time, segmentFrame poses and stacks its layers, and near a boundary transitionFrame joins
 * two such pictures. stillAt and unseenSegments repeat the same walk without drawing, so its
 * comparisons must stay alike in the three methods, or a cached still or a reported gap would not
 * match what is rendered. The engine itself keeps just the frame size; any state that advances
 * with time sits behind a layer's moving callback.
 */
#include "video/SequenceEngine.hpp"

#include "imagecore/ColorSpace.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::pair<int, int> presetFrameSize(SocialVideoPreset preset) {
    switch (preset) {
    case SocialVideoPreset::instagramReel:
    case SocialVideoPreset::instagramStory:
    case SocialVideoPreset::tiktok:
    case SocialVideoPreset::youtubeShorts: return {1080, 1920};
    case SocialVideoPreset::instagramSquare: return {1080, 1080};
    case SocialVideoPreset::landscapeHD: return {1920, 1080};
    case SocialVideoPreset::appPreviewPortrait: return {886, 1920};
    case SocialVideoPreset::appPreviewLandscape: return {1920, 886};
    case SocialVideoPreset::appPreviewIPad: return {1200, 1600};
    }
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new preset is left out.
    return {1080, 1920};
}

KenBurns kenBurnsFor(std::size_t index, double width, double height) {
    // Alternate zooming in and out, and drift along one of four diagonals,
    // so consecutive slides never move alike.
    KenBurns k;
    // The index is read bit by bit: the lowest picks the zoom, the next the horizontal drift, the
    // third the vertical, so the pattern repeats after 8 slides. Index 5 zooms out, drifts towards
    // larger x and towards smaller y.
    const bool in = index % 2 == 0;
    k.fromScale = in ? 1.0 : 1.12;
    k.toScale = in ? 1.12 : 1.0;
    const double dx = 0.03 * width * ((index / 2) % 2 == 0 ? 1 : -1);
    const double dy = 0.03 * height * ((index / 4) % 2 == 0 ? 1 : -1);
    // The drift is centred on the frame: at width 1000 dx is 30, so the centre travels from 470 to
    // 530, or back when dx is negative.
    k.fromX = width / 2 - dx;
    k.toX = width / 2 + dx;
    k.fromY = height / 2 - dy;
    k.toY = height / 2 + dy;
    return k;
}

double snapToBeat(double time, std::optional<double> bpm, double offset, bool bars) {
    // Written as a negated test so that a NaN tempo, like zero or a negative one, leaves the time
    // as it is instead of reaching the division.
    if (!bpm || !(*bpm > 0)) return time;
    // At 120 bpm a beat lasts 0.5 s and a bar 2 s. With offset 0.5 and bars on, time 3 lies 1.25
    // bars in, rounds up to 2 and gives 4.5.
    const double period = 60.0 / *bpm * (bars ? 4 : 1);
    // The grid starts at the offset; there are no points before it, so earlier times move up to
    // it.
    if (time <= offset) return offset;
    // A small tolerance keeps a time already on the grid where it is.
    const double k = std::ceil((time - offset) / period - 1e-9);
    return offset + k * period;
}

namespace {

Image withOpacity(const Image& image, double opacity) {
    if (opacity >= 1) return image;
    ColorMatrix fade;
    fade.r = {1, 0, 0, 0};
    fade.g = {0, 1, 0, 0};
    fade.b = {0, 0, 1, 0};
    // The other three rows pass colour through, and a negative opacity counts as 0.
    fade.a = {0, 0, 0, static_cast<float>(std::max(opacity, 0.0))};
    return colorMatrix(image, fade);
}

// Scale about (cx, cy) then move by (dx, dy); all in y-up frame pixels.
Image posed(const Image& image, double scale, double cx, double cy, double dx, double dy) {
    // At scale 1 the general transform is skipped, and a layer at rest comes back unchanged.
    if (scale == 1) return (dx == 0 && dy == 0) ? image : image.translated(dx, dy);
    // The order matters: the centre goes to the origin, the scale is applied there, then the
    // picture moves back with its shift. With scale 2, cx 100 and dx 10, x = 120 becomes 20, 40,
    // then 150.
    const AffineTransform m = AffineTransform::translation(-cx, -cy)
                                  .then(AffineTransform::scale(scale, scale))
                                  .then(AffineTransform::translation(cx + dx, cy + dy));
    return affineTransform(image, m);
}

Image mix(const Image& from, const Image& to, double t) {
    // Premultiplied pixels mix linearly: from (1 - t) + to t, everywhere.
    // The mask's value is read in the working space; colours are given in sRGB.
    const float m = linearToSrgb(static_cast<float>(std::clamp(t, 0.0, 1.0)));
    return blendWithMask(to, from, constantColor(ColorValue{m, m, m, 1}));
}

} // namespace

Image SequenceEngine::segmentFrame(const Segment& segment, double time) const {
    const Rect frame = Rect::fromXYWH(0, 0, width_, height_);
    std::vector<StackedLayer> stack;
    bool allSettled = true;
    for (const SegmentLayer& layer : segment.layers) {
        const LayerPose pose = LayerAnimationEngine::poseAt(layer.timing, time, width_, height_);
        // Tested before the opacity check on purpose: a layer that is still invisible must also
        // rule out the settled still, which would show it too early.
        if (!pose.settled() || layer.moving) allSettled = false;
        if (!(pose.opacity > 0)) continue;
        // A moving layer's own picture is not used. Its time is held at 0 or later, so the
        // callback gets no negative time.
        const Image picture = layer.moving ? layer.moving(std::max(0.0, time)) : layer.picture;
        const Rect e = picture.extent();
        // Scaling is about the picture's own centre, not the frame's, and the pose's dy is negated
        // for the y-up frame.
        Image p = posed(picture, pose.scale, (e.minX + e.maxX) / 2, (e.minY + e.maxY) / 2, pose.dx, -pose.dy);
        stack.push_back({layer.mode, withOpacity(p, pose.opacity)});
    }
    // The still replaces the stack when nothing moves any more; a segment without one is stacked
    // anew for each call.
    Image image = allSettled && segment.settled ? *segment.settled : stackLayers(segment.background, stack);
    // The duration test keeps the division below from dividing by zero.
    if (segment.kenBurns && segment.duration > 0) {
        const KenBurns& k = *segment.kenBurns;
        const double t = std::clamp(time / segment.duration, 0.0, 1.0);
        const double s = k.fromScale + (k.toScale - k.fromScale) * t;
        const double cx = k.fromX + (k.toX - k.fromX) * t, cy = k.fromY + (k.toY - k.fromY) * t;
        // Zoom about the drifting centre and keep the frame covered: the
        // picture is scaled at least 1 and moved so its centre point sits mid-frame.
        const AffineTransform m = AffineTransform::translation(-cx, -cy)
                                      .then(AffineTransform::scale(s, s))
                                      .then(AffineTransform::translation(width_ / 2.0, height_ / 2.0));
        image = sourceOver(affineTransform(image, m), segment.background);
    }
    return crop(image, frame);
}

// Joins two frame-sized pictures. Most cases lay one over the other and crop the result, since
// shifted or enlarged pictures reach past the frame.
Image SequenceEngine::transitionFrame(const Image& from, const Image& to, SceneTransition transition,
                                      double progress) const {
    const double p = std::clamp(progress, 0.0, 1.0);
    const Rect frame = Rect::fromXYWH(0, 0, width_, height_);
    const double w = width_;
    switch (transition) {
    case SceneTransition::cut: return p < 0.5 ? from : to;
    case SceneTransition::crossfade: return crop(mix(from, to, p), frame);
    case SceneTransition::slideLeft:
        // The incoming picture enters from the right as the outgoing leaves to the left: at p =
        // 0.25 and width 1080 they sit at 810 and -270. Rounding keeps the shifts on whole pixels.
        return crop(sourceOver(to.translated(std::round((1 - p) * w), 0), from.translated(std::round(-p * w), 0)), frame);
    case SceneTransition::slideRight:
        return crop(sourceOver(to.translated(std::round(-(1 - p) * w), 0), from.translated(std::round(p * w), 0)), frame);
    case SceneTransition::wipeLeft: {
        // Neither picture moves; the edge does. At p = 0.25 and width 1080 it stands at 810, and
        // the 270 columns to its right show the new picture.
        const double edge = std::round((1 - p) * w);
        return crop(sourceOver(crop(to, Rect{edge, 0, w, static_cast<double>(height_)}), from), frame);
    }
    case SceneTransition::wipeRight: {
        // The mirrored case: the edge runs from 0 to the full width, with the new picture on its
        // left.
        const double edge = std::round(p * w);
        return crop(sourceOver(crop(to, Rect{0, 0, edge, static_cast<double>(height_)}), from), frame);
    }
    case SceneTransition::zoomPunch: {
        // The outgoing frame punches in and fades; the incoming one settles from the same zoom.
        const double cx = w / 2, cy = height_ / 2.0;
        // The zooms are linear and run against each other: at p = 0 the scales are 1 and 1.15, at
        // p = 1 they are 1.15 and 1. The blend alone is eased.
        const Image out = posed(from, 1 + 0.15 * p, cx, cy, 0, 0);
        const Image in = posed(to, 1 + 0.15 * (1 - p), cx, cy, 0, 0);
        return crop(mix(out, in, LayerAnimationEngine::easeOutCubic(p)), frame);
    }
    }
    return to;
}

double SequenceEngine::totalDuration(const std::vector<Segment>& segments) {
    double total = 0;
    for (const Segment& s : segments) total += s.duration;
    return total;
}

std::int64_t SequenceEngine::frameCount(const std::vector<double>& durations, int fps) {
    double total = 0;
    for (double d : durations) total += d;
    // The sum is rounded once, not per segment, so errors do not add up: 2.51 s at 30 fps is 75.3
    // and gives 75 frames. An empty list still gives 1.
    return std::max<std::int64_t>(1, std::llround(total * fps));
}

// Finds segments too short to be hit by a frame time. With {1.01, 0.01, 1} at 30 fps, frame 30 is
// at 1.0 and frame 31 at about 1.033, past both boundaries, so index 1 is reported. A short last
// segment can also drop out when the frame count rounds down.
std::vector<std::size_t> SequenceEngine::unseenSegments(const std::vector<double>& durations, int fps) {
    std::vector<std::size_t> unseen;
    if (durations.empty()) return unseen;
    const std::int64_t frames = frameCount(durations, fps);
    // The same walk as frameAt's: frame i is at i / fps seconds.
    std::vector<bool> seen(durations.size(), false);
    // Both carry over between frames, since times rise and the walk need not restart.
    double start = 0;
    std::size_t index = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double time = static_cast<double>(i) / fps;
        while (index + 1 < durations.size() && time >= start + durations[index]) start += durations[index++];
        seen[index] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) unseen.push_back(i);
    return unseen;
}

// Mirrors frameAt's choices and returns an index just where frameAt would draw one settled segment
// alone. Any condition added to frameAt that changes the picture with time has to be added here
// too, or callers would reuse a stale still.
std::optional<std::size_t> SequenceEngine::stillAt(const std::vector<Segment>& segments, SceneTransition transition,
                                                   double transitionDuration, double time) {
    if (segments.empty()) return std::nullopt;
    double start = 0;
    std::size_t index = 0;
    while (index + 1 < segments.size() && time >= start + segments[index].duration) start += segments[index++].duration;
    const Segment& current = segments[index];
    const double local = time - start;
    if (current.kenBurns) return std::nullopt;
    if (transition != SceneTransition::cut && transitionDuration > 0) {
        // Half the transition at the boundary between a and a + 1, so callers must make sure a + 1
        // exists. A 1 s transition beside a 0.6 s segment gets 0.3 each side, and a segment's two
        // windows cannot overlap.
        auto halfFor = [&](std::size_t a) {
            return std::min({transitionDuration, segments[a].duration, segments[a + 1].duration}) / 2;
        };
        if (index + 1 < segments.size() && local >= current.duration - halfFor(index)) return std::nullopt;
        if (index > 0 && local < halfFor(index - 1)) return std::nullopt;
    }
    // The pose is computed for a 1 x 1 frame, as this static method has no frame size and reads
    // just settled().
    for (const SegmentLayer& layer : current.layers)
        if (layer.moving || !LayerAnimationEngine::poseAt(layer.timing, local, 1, 1).settled()) return std::nullopt;
    return index;
}

Image SequenceEngine::frameAt(const std::vector<Segment>& segments, SceneTransition transition,
                              double transitionDuration, double time) const {
    if (segments.empty()) return clearImage();
    // A time exactly on a boundary belongs to the later segment. The walk stops at the last one,
    // which therefore also takes times beyond the end.
    double start = 0;
    std::size_t index = 0;
    while (index + 1 < segments.size() && time >= start + segments[index].duration) start += segments[index++].duration;
    const Segment& current = segments[index];
    const double local = time - start;
    if (transition != SceneTransition::cut && transitionDuration > 0) {
        // A boundary's transition runs half before it and half after.
        auto halfFor = [&](std::size_t a) {
            return std::min({transitionDuration, segments[a].duration, segments[a + 1].duration}) / 2;
        };
        if (index + 1 < segments.size()) {
            const double half = halfFor(index);
            // A zero-length neighbour makes half 0; the second test then keeps 0 / 0 out of the
            // progress.
            if (local >= current.duration - half && half > 0) {
                // First half of the transition: with a 3 s segment and half 0.25, local 2.75 gives
                // 0 and progress nears 0.5 at the boundary.
                const double p = (local - (current.duration - half)) / (2 * half);
                // The next segment has not begun, so it is held at its time 0 until the boundary.
                return transitionFrame(segmentFrame(current, local), segmentFrame(segments[index + 1], 0), transition, p);
            }
        }
        if (index > 0) {
            const double half = halfFor(index - 1);
            if (local < half && half > 0) {
                const Segment& previous = segments[index - 1];
                // Second half: local 0 gives 0.5, picking up where the other branch stopped, and
                // local = half gives 1. The previous segment is held at its end.
                const double p = (local + half) / (2 * half);
                return transitionFrame(segmentFrame(previous, previous.duration), segmentFrame(current, local),
                                       transition, p);
            }
        }
    }
    return segmentFrame(current, local);
}

} // namespace corvane
