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
    // frame that shows it best. Recognition failures pass through.
    std::vector<std::pair<Rect, std::vector<std::string>>> captions(TextRecognizing& recognizer, double required,
                                                                    const std::optional<std::string>& filter) {
        std::vector<std::pair<Rect, std::vector<std::string>>> out;
        const cv::Mat& stable = stableMask(required);
        if (stable.rows == 0) return out;
        const cv::Rect all(0, 0, stable.cols, stable.rows);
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
            out.push_back({Rect::fromXYWH(read.x, read.y, read.width, read.height), std::move(texts)});
        }
        return out;
    }

    // A region of text made tight: the box of the stable edges inside it
    // (where the picture moves, what a reading took in beside the text is
    // not stable), then grown to the box the text stands on when there is
    // one: on a box, the box is the region. The region as it is when nothing
    // inside it stands still.
    Rect tightened(const Rect& region, double required) {
        const cv::Mat& stable = stableMask(required);
        if (stable.rows == 0) return region;
        const cv::Rect all(0, 0, stable.cols, stable.rows);
        const cv::Rect r = cv::Rect(static_cast<int>(std::floor(region.minX)), static_cast<int>(std::floor(region.minY)),
                                    static_cast<int>(std::ceil(region.width())) + 1, static_cast<int>(std::ceil(region.height())) + 1) &
                           all;
        int x0 = r.x + r.width, y0 = r.y + r.height, x1 = -1, y1 = -1;
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::uint8_t* row = stable.ptr<std::uint8_t>(y);
            for (int x = r.x; x < r.x + r.width; ++x)
                if (row[x]) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        if (x1 < 0 || x1 - x0 < 4 || y1 - y0 < 4) return region;
        const cv::Rect tight(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        const cv::Rect out = enclosingBox(stable, tight).value_or(tight);
        return Rect::fromXYWH(out.x, out.y, out.width, out.height);
    }

private:
    // 255 where an edge is found in at least `required` frames (and two);
    // empty when fewer frames than that were added.
    const cv::Mat& stableMask(double required) {
        const int need = std::max(2, static_cast<int>(std::ceil(required)));
        if (need == need_) return stable_;
        need_ = need;
        stable_ = cv::Mat();
        if (static_cast<int>(frames_.size()) < need) return stable_;
        stable_ = cv::Mat(count_.rows, count_.cols, CV_8U);
        for (int y = 0; y < count_.rows; ++y) {
            const std::uint8_t* c = count_.ptr<std::uint8_t>(y);
            std::uint8_t* s = stable_.ptr<std::uint8_t>(y);
            for (int x = 0; x < count_.cols; ++x) s[x] = c[x] >= need ? 255 : 0;
        }
        return stable_;
    }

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

    // The box the text stands on: on each side, the first row or column
    // beyond the text where stable edges run along most of the text's
    // extent, no further than twice its height (a box's border against a
    // picture that moves, or stands still); the box when all four sides
    // have one, nothing otherwise.
    static std::optional<cv::Rect> enclosingBox(const cv::Mat& stable, const cv::Rect& text) {
        const int reach = 2 * text.height + 8;
        auto columnHolds = [&](int x) {
            int on = 0;
            for (int y = text.y; y < text.y + text.height; ++y) on += stable.at<std::uint8_t>(y, x) ? 1 : 0;
            return on * 5 >= text.height * 4;
        };
        auto rowHolds = [&](int y) {
            const std::uint8_t* row = stable.ptr<std::uint8_t>(y);
            int on = 0;
            for (int x = text.x; x < text.x + text.width; ++x) on += row[x] ? 1 : 0;
            return on * 5 >= text.width * 4;
        };
        std::optional<int> left, right, top, bottom;
        for (int x = text.x - 1; x >= std::max(0, text.x - reach) && !left; --x)
            if (columnHolds(x)) left = x;
        for (int x = text.x + text.width; x < std::min(stable.cols, text.x + text.width + reach) && !right; ++x)
            if (columnHolds(x)) right = x;
        for (int y = text.y - 1; y >= std::max(0, text.y - reach) && !top; --y)
            if (rowHolds(y)) top = y;
        for (int y = text.y + text.height; y < std::min(stable.rows, text.y + text.height + reach) && !bottom; ++y)
            if (rowHolds(y)) bottom = y;
        if (!left || !right || !top || !bottom) return std::nullopt;
        // The edge mask marks both sides of a border: the box ends where its
        // outer edge pixels end.
        auto run = [&](int from, int step, int limit, auto holds) {
            int at = from;
            while (at + step != limit && holds(at + step)) at += step;
            return at;
        };
        const int x0 = run(*left, -1, -1, columnHolds), x1 = run(*right, 1, stable.cols, columnHolds);
        const int y0 = run(*top, -1, -1, rowHolds), y1 = run(*bottom, 1, stable.rows, rowHolds);
        return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    cv::Mat count_, stable_;
    int need_ = 0;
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
    // Pieces of one caption found apart (the words of a line split by a
    // wide gap) join into one region.
    std::vector<bool> fromStableEdges(kept.size(), false);
    for (auto& [found, texts] : stableEdges.captions(recognizer, required, containsFilter(textContains))) {
        // A structured binding cannot be captured by every compiler we build with.
        const auto rect = found;
        auto overlapping = [&](const Cluster& c) { return !c.rect.intersected(rect).isEmpty(); };
        auto first = std::find_if(kept.begin(), kept.end(), overlapping);
        Cluster caption{rect, {}, {}};
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!overlapping(kept[i])) continue;
            if (fromStableEdges[i]) caption.rect = caption.rect.united(kept[i].rect);
            for (std::string& text : kept[i].texts) caption.texts.push_back(std::move(text));
        }
        for (std::string& text : texts) caption.texts.push_back(std::move(text));
        std::vector<std::string> distinct;
        for (std::string& text : caption.texts)
            if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) distinct.push_back(std::move(text));
        caption.texts = std::move(distinct);
        std::size_t at = static_cast<std::size_t>(first - kept.begin());
        for (std::size_t i = kept.size(); i-- > 0;)
            if (overlapping(kept[i])) {
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                fromStableEdges.erase(fromStableEdges.begin() + static_cast<std::ptrdiff_t>(i));
                if (i < at) --at;
            }
        at = std::min(at, kept.size());
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(caption));
        fromStableEdges.insert(fromStableEdges.begin() + static_cast<std::ptrdiff_t>(at), true);
    }
    for (Cluster& c : kept) {
        out.rects.push_back(stableEdges.tightened(c.rect, required));
        for (std::string& text : c.texts) out.texts.push_back(std::move(text));
    }
    return out;
}

} // namespace corvane::TextRegionDetector
