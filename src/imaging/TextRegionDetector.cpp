#include "imaging/TextRegionDetector.hpp"

#include "base/Unicode.hpp"
#include "imaging/TextLineFinder.hpp"

#include <opencv2/imgproc.hpp>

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

cv::Mat greyOf(const Bitmap& frame) {
    cv::Mat rgba(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

// Text burnt into a clip keeps its outlines in place while the picture
// behind it moves: the edges found at the same pixel in enough of the
// sampled frames are where captions, their outlines, shadows and boxes are.
// Recognising each frame whole misses captions the engine cannot separate
// from the picture (outlined or shadowed letters, text on a translucent
// box); this search finds them from their stable edges first and then asks
// the recogniser only whether what stands there reads as text.
class StableEdges {
public:
    // Adds the edges of one frame; frames of another size than the first
    // take no part.
    void add(const Bitmap& frame) {
        if (frame.empty()) return;
        if (frames_.empty())
            count_ = cv::Mat(cv::Size(frame.width, frame.height), CV_8U, cv::Scalar(0));
        else if (frame.width != frames_.front().cols || frame.height != frames_.front().rows)
            return;
        cv::Mat grey = greyOf(frame);
        const cv::Mat edges = TextLineFinder::edgeMask(grey);
        for (int y = 0; y < edges.rows; ++y) {
            const std::uint8_t* e = edges.ptr<std::uint8_t>(y);
            std::uint8_t* c = count_.ptr<std::uint8_t>(y);
            for (int x = 0; x < edges.cols; ++x) c[x] = static_cast<std::uint8_t>(c[x] + (e[x] ? 1 : 0));
        }
        // Grey is all the recogniser reads: a quarter of the memory of the frame.
        frames_.push_back(std::move(grey));
    }

    // The regions of text that stands still in at least `required` frames:
    // each line of stable letter outlines that the recogniser reads in the
    // frame that shows it best, grown to the box it stands on when a stable
    // outline encloses it. Recognition failures pass through.
    std::vector<std::pair<Rect, std::vector<std::string>>> captions(TextRecognizing& recognizer, double required,
                                                                    const std::optional<std::string>& filter) const {
        std::vector<std::pair<Rect, std::vector<std::string>>> out;
        if (frames_.empty()) return out;
        const int need = std::max(2, static_cast<int>(std::ceil(required)));
        if (static_cast<int>(frames_.size()) < need) return out;
        cv::Mat stable(count_.rows, count_.cols, CV_8U);
        for (int y = 0; y < count_.rows; ++y) {
            const std::uint8_t* c = count_.ptr<std::uint8_t>(y);
            std::uint8_t* s = stable.ptr<std::uint8_t>(y);
            for (int x = 0; x < count_.cols; ++x) s[x] = c[x] >= need ? 255 : 0;
        }
        const cv::Rect all(0, 0, stable.cols, stable.rows);
        const std::vector<cv::Rect> shapes = TextLineFinder::shapeBoxes(stable);
        for (const cv::Rect& line : TextLineFinder::findLines(stable, stable.rows / 3)) {
            const int pad = std::max(4, line.height / 2);
            const cv::Rect part = (line + cv::Size(2 * pad, 2 * pad) - cv::Point(pad, pad)) & all;
            const std::size_t best = frameShowing(stable, part);
            std::vector<std::string> texts;
            cv::Rect read = line;
            for (const TextObservation& o : recognizer.recognize(cropped(frames_[best], part))) {
                if (filter && lowercased(o.text).find(*filter) == std::string::npos) continue;
                texts.push_back(o.text);
                const cv::Rect box(part.x + static_cast<int>(std::floor(o.box.x * part.width)),
                                   part.y + static_cast<int>(std::floor((1 - o.box.maxY()) * part.height)),
                                   static_cast<int>(std::ceil(o.box.width * part.width)),
                                   static_cast<int>(std::ceil(o.box.height * part.height)));
                read |= box & all;
            }
            if (texts.empty()) continue;
            const cv::Rect region = read | enclosingBox(shapes, read);
            out.push_back({Rect::fromXYWH(region.x, region.y, region.width, region.height), std::move(texts)});
        }
        return out;
    }

private:
    // The frame whose edges inside `part` agree most with the stable ones.
    std::size_t frameShowing(const cv::Mat& stable, const cv::Rect& part) const {
        std::size_t best = 0;
        int bestAgreeing = -1;
        for (std::size_t f = 0; f < frames_.size(); ++f) {
            const cv::Mat edges = TextLineFinder::edgeMask(frames_[f](part));
            int agreeing = 0;
            for (int y = 0; y < part.height; ++y) {
                const std::uint8_t* e = edges.ptr<std::uint8_t>(y);
                const std::uint8_t* s = stable.ptr<std::uint8_t>(part.y + y) + part.x;
                for (int x = 0; x < part.width; ++x) agreeing += (e[x] != 0) == (s[x] != 0) ? 1 : 0;
            }
            if (agreeing > bestAgreeing) best = f, bestAgreeing = agreeing;
        }
        return best;
    }

    static Bitmap cropped(const cv::Mat& grey, const cv::Rect& part) {
        Bitmap out(part.width, part.height);
        for (int y = 0; y < part.height; ++y) {
            const std::uint8_t* g = grey.ptr<std::uint8_t>(part.y + y) + part.x;
            for (int x = 0; x < part.width; ++x) {
                std::uint8_t* p = out.at(x, y);
                p[0] = p[1] = p[2] = g[x], p[3] = 255;
            }
        }
        return out;
    }

    // The smallest stable outline around the text that could be its box: it
    // holds the text with room to spare on no side more than twice the
    // text's height; nothing when there is none.
    static cv::Rect enclosingBox(const std::vector<cv::Rect>& shapes, const cv::Rect& text) {
        cv::Rect best;
        for (const cv::Rect& s : shapes) {
            if ((s & text) != text || s == text) continue;
            const int reach = 2 * text.height + 8;
            if (text.x - s.x > reach || s.x + s.width - text.x - text.width > reach || text.y - s.y > reach ||
                s.y + s.height - text.y - text.height > reach)
                continue;
            if (best.empty() || s.area() < best.area()) best = s;
        }
        return best;
    }

    cv::Mat count_;
    std::vector<cv::Mat> frames_;  // grey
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
    StableEdges stableEdges;
    StaticText out;
    for (std::int64_t i = 0; i < n; ++i) {
        // Times are asked for in 1/600 s, a step that divides the usual frame rates.
        const double seconds = std::round((static_cast<double>(i) + 0.5) * duration / static_cast<double>(n) * 600) / 600;
        std::optional<Bitmap> frame = video.frameAt(seconds, 0.1);
        if (!frame) continue;
        ++out.framesRead;
        stableEdges.add(*frame);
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
    std::vector<Cluster> kept;
    for (Cluster& c : clusters)
        if (static_cast<double>(c.frames.size()) >= required) kept.push_back(std::move(c));
    // A caption found from its stable edges takes the place of the regions
    // read frame by frame that it overlaps: its outline is the caption's own
    // (with the box it stands on), where a frame's reading may have taken in
    // the moving picture beside it. Their texts are kept.
    for (auto& [rect, texts] : stableEdges.captions(recognizer, required, containsFilter(textContains))) {
        auto overlapping = [&](const Cluster& c) { return !c.rect.intersected(rect).isEmpty(); };
        auto first = std::find_if(kept.begin(), kept.end(), overlapping);
        Cluster caption{rect, {}, {}};
        for (Cluster& c : kept)
            if (overlapping(c))
                for (std::string& text : c.texts) caption.texts.push_back(std::move(text));
        for (std::string& text : texts) caption.texts.push_back(std::move(text));
        std::vector<std::string> distinct;
        for (std::string& text : caption.texts)
            if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) distinct.push_back(std::move(text));
        caption.texts = std::move(distinct);
        const std::ptrdiff_t at = first - kept.begin();
        std::erase_if(kept, overlapping);
        kept.insert(kept.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(kept.size())), std::move(caption));
    }
    for (Cluster& c : kept) {
        out.rects.push_back(c.rect);
        for (std::string& text : c.texts) out.texts.push_back(std::move(text));
    }
    return out;
}

} // namespace corvane::TextRegionDetector
