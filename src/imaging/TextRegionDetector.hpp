#pragma once
// Finds lines of text so that the fill tools can remove them: every line of
// one still picture, or the text that stays in one place across a video.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imaging/TextRecognizer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Frames of one video, read for the fixed-text search; tests fake it.
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // The length in seconds; throws when it cannot be read.
    virtual double duration() = 0;
    // The frame nearest `seconds`, within `tolerance` seconds either way,
    // upright at display size as straight 8-bit RGBA; nothing when no frame
    // there decodes.
    virtual std::optional<Bitmap> frameAt(double seconds, double tolerance) = 0;
};

namespace TextRegionDetector {

struct Hit {
    Rect rect;  // pixels of the picture read, origin top-left, y down
    std::string text;  // as read: letter case kept, not trimmed
    bool operator==(const Hit&) const = default;
};

struct StaticText {
    std::vector<Rect> rects;         // frame pixels, top-left origin
    std::vector<std::string> texts;  // the kept regions' distinct texts, region by region
    std::int64_t framesRead = 0;
    bool operator==(const StaticText&) const = default;
};

// The filter a `textContains` value stands for: lower-cased, spaces and tabs
// trimmed at both ends; nothing when that leaves no text.
std::optional<std::string> containsFilter(const std::optional<std::string>& textContains);

// Every line the recogniser reads in `image` (straight 8-bit RGBA), in its
// order, or only those containing `textContains` regardless of letter case.
// The recogniser's failures pass through.
std::vector<Hit> recognizeText(const Bitmap& image, TextRecognizing& recognizer,
                               const std::optional<std::string>& textContains);
// The same over observations already read from a picture of width x height.
std::vector<Hit> hitsFromObservations(const std::vector<TextObservation>& observations, double width, double height,
                                      const std::optional<std::string>& textContains);

// Samples `frameCount` frames (below 2: one, at half the length) evenly over
// the video and keeps the text regions seen in at least `minFraction` of the
// frames actually read. Duration and recognition failures pass through.
StaticText detectStaticText(VideoFrameSource& video, TextRecognizing& recognizer, std::int64_t frameCount,
                            const std::optional<std::string>& textContains, double minFraction);

} // namespace TextRegionDetector
} // namespace corvane
