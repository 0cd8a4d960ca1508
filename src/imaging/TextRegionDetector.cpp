#include "imaging/TextRegionDetector.hpp"

#include "base/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane::TextRegionDetector {

namespace {

double area(const Rect& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

// Intersection over union; 0 when the two do not overlap with some area.
double overlapRatio(const Rect& a, const Rect& b) {
    const Rect common = a.intersected(b);
    if (common.isEmpty()) return 0;
    const double shared = area(common);
    const double all = area(a) + area(b) - shared;
    return all > 0 ? shared / all : 0;
}

struct Cluster {
    Rect rect;
    std::set<std::int64_t> frames;
    std::vector<std::string> texts;
};

} // namespace

std::optional<std::string> containsFilter(const std::optional<std::string>& textContains) {
    if (!textContains) return std::nullopt;
    std::string text = lowercased(*textContains);
    // Only blanks and tabs: a line break is part of what the agent asked for.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<Hit> hitsFromObservations(const std::vector<TextObservation>& observations, double width, double height,
                                      const std::optional<std::string>& textContains) {
    const std::optional<std::string> filter = containsFilter(textContains);
    std::vector<Hit> hits;
    for (const TextObservation& o : observations) {
        if (filter && lowercased(o.text).find(*filter) == std::string::npos) continue;
        // The recogniser's boxes are normalised with y up; hits count from the top.
        hits.push_back({Rect::fromXYWH(width * o.box.x, height * (1.0 - o.box.maxY()), width * o.box.width,
                                       height * o.box.height),
                        o.text});
    }
    return hits;
}

std::vector<Hit> recognizeText(const Bitmap& image, TextRecognizing& recognizer,
                               const std::optional<std::string>& textContains) {
    return hitsFromObservations(recognizer.recognize(image), image.width, image.height, textContains);
}

StaticText detectStaticText(VideoFrameSource& video, TextRecognizing& recognizer, std::int64_t frameCount,
                            const std::optional<std::string>& textContains, double minFraction) {
    const double duration = video.duration();
    const std::int64_t n = frameCount >= 2 ? frameCount : 1;
    std::vector<Cluster> clusters;
    StaticText out;
    for (std::int64_t i = 0; i < n; ++i) {
        // Times are asked for in 1/600 s, a step that divides the usual frame rates.
        const double seconds = std::round((static_cast<double>(i) + 0.5) * duration / static_cast<double>(n) * 600) / 600;
        std::optional<Bitmap> frame = video.frameAt(seconds, 0.1);
        if (!frame) continue;
        ++out.framesRead;
        for (Hit& hit : recognizeText(*frame, recognizer, textContains)) {
            // Rectangles only grow, so later hits meet the grown ones.
            auto match = std::find_if(clusters.begin(), clusters.end(),
                                      [&](const Cluster& c) { return overlapRatio(c.rect, hit.rect) >= 0.3; });
            if (match == clusters.end()) {
                clusters.push_back({hit.rect, {i}, {std::move(hit.text)}});
                continue;
            }
            match->rect = match->rect.united(hit.rect);
            match->frames.insert(i);
            if (std::find(match->texts.begin(), match->texts.end(), hit.text) == match->texts.end())
                match->texts.push_back(std::move(hit.text));
        }
    }
    const double required = std::ceil(minFraction * static_cast<double>(std::max<std::int64_t>(out.framesRead, 1)));
    for (Cluster& c : clusters) {
        if (static_cast<double>(c.frames.size()) < required) continue;
        out.rects.push_back(c.rect);
        for (std::string& text : c.texts) out.texts.push_back(std::move(text));
    }
    return out;
}

} // namespace corvane::TextRegionDetector
