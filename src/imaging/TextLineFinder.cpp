#include "imaging/TextLineFinder.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane::TextLineFinder {

cv::Mat edgeMask(const cv::Mat& grey) {
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat brightest, darkest;
    cv::dilate(grey, brightest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE, cv::Scalar());
    cv::erode(grey, darkest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE, cv::Scalar());
    cv::Mat mask(grey.rows, grey.cols, CV_8U);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* hi = brightest.ptr<std::uint8_t>(y);
        const std::uint8_t* lo = darkest.ptr<std::uint8_t>(y);
        std::uint8_t* out = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) out[x] = hi[x] - lo[x] >= kEdgeContrast ? 255 : 0;
    }
    return mask;
}

namespace {

struct Line {
    cv::Rect box;
    int coreTop = 0, coreBottom = 0;  // rows of the letters that set the line's height
    int shapes = 0;
    int coreHeight() const { return coreBottom - coreTop; }
};

int overlapOf(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

// Whether `shape` stands on the row of `line` close enough to belong to it:
// a letter of similar height overlapping the row, or a small mark (dot,
// dash, underscore, accent) whose middle lies within the row or just by it.
// Returns how far its middle is from the row's middle, or a negative number
// when it does not belong.
double fit(const Line& line, const cv::Rect& shape) {
    const double h = line.coreHeight();
    const double gap = shape.x - (line.box.x + line.box.width);
    if (gap > 1.2 * h + 2) return -1;
    const double middle = shape.y + shape.height / 2.0, rowMiddle = (line.coreTop + line.coreBottom) / 2.0;
    if (shape.height >= 0.55 * h && shape.height <= 1.8 * h) {
        const int shared = overlapOf(shape.y, shape.y + shape.height, line.coreTop, line.coreBottom);
        if (shared < 0.5 * std::min<double>(shape.height, h)) return -1;
    } else if (shape.height < 0.55 * h) {
        if (middle < line.coreTop - 0.4 * h || middle > line.coreBottom + 0.4 * h) return -1;
    } else {
        return -1;
    }
    return std::abs(middle - rowMiddle);
}

bool isCore(const Line& line, const cv::Rect& shape) { return shape.height >= 0.55 * line.coreHeight(); }

void add(Line& line, const cv::Rect& shape) {
    if (isCore(line, shape)) {
        line.coreTop = std::min(line.coreTop, shape.y);
        line.coreBottom = std::max(line.coreBottom, shape.y + shape.height);
    }
    line.box |= shape;
    ++line.shapes;
}

// Two lines that are pieces of one: similar heights side by side on one
// row, or a small piece (punctuation read before the letters that carry the
// row) by a larger one.
bool belongTogether(const Line& a, const Line& b) {
    const Line& big = a.coreHeight() >= b.coreHeight() ? a : b;
    const Line& small = &big == &a ? b : a;
    const double h = big.coreHeight();
    const int left = std::max(big.box.x, small.box.x), right = std::min(big.box.x + big.box.width, small.box.x + small.box.width);
    if (left - right > 1.2 * h + 2) return false;
    if (small.coreHeight() >= 0.55 * h) {
        const int shared = overlapOf(small.coreTop, small.coreBottom, big.coreTop, big.coreBottom);
        return shared >= 0.5 * small.coreHeight();
    }
    const double middle = (small.box.y + small.box.y + small.box.height) / 2.0;
    return middle >= big.coreTop - 0.4 * h && middle <= big.coreBottom + 0.4 * h;
}

} // namespace

namespace {

struct Shape {
    cv::Rect box;
    int pixels = 0;
};

std::vector<Shape> shapesOf(const cv::Mat& edges) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S);
    std::vector<Shape> shapes;
    for (int i = 1; i < count; ++i) {
        const int pixels = stats.at<int>(i, cv::CC_STAT_AREA);
        if (pixels < 3) continue;
        shapes.push_back({cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                   stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)),
                          pixels});
    }
    return shapes;
}

} // namespace

std::vector<cv::Rect> shapeBoxes(const cv::Mat& edges) {
    std::vector<cv::Rect> boxes;
    for (const Shape& s : shapesOf(edges)) boxes.push_back(s.box);
    return boxes;
}

std::vector<cv::Rect> findLines(const cv::Mat& edges, int tallestLine) {
    std::vector<Shape> found = shapesOf(edges);
    std::erase_if(found, [&](const Shape& s) { return s.box.height > tallestLine; });
    std::sort(found.begin(), found.end(),
              [](const Shape& a, const Shape& b) { return a.box.x != b.box.x ? a.box.x < b.box.x : a.box.y < b.box.y; });

    // A frame around other shapes (a button, a caption's box) is not a
    // letter: a thin outline, where letters that touch (outlined or bold
    // text) make a dense shape around their own counters.
    std::vector<cv::Rect> shapes;
    std::vector<bool> frame(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        shapes.push_back(found[i].box);
        const cv::Rect& outer = found[i].box;
        if (outer.height < 16 || outer.width < 16 || found[i].pixels * 5 > outer.area()) continue;
        int inside = 0;
        for (std::size_t j = i + 1; j < found.size() && found[j].box.x < outer.x + outer.width && inside < 2; ++j)
            if ((found[j].box & outer) == found[j].box && found[j].box.area() * 4 < outer.area()) ++inside;
        frame[i] = inside >= 2;
    }

    // Shapes come left to right, so a line whose right end is out of reach
    // of the current shape is out of reach of every later one.
    std::vector<Line> lines;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (frame[i]) continue;
        const cv::Rect& shape = shapes[i];
        std::erase_if(open, [&](std::size_t l) {
            const Line& line = lines[l];
            return shape.x - (line.box.x + line.box.width) > 1.2 * line.coreHeight() + 2;
        });
        Line* best = nullptr;
        double bestDistance = 0;
        for (std::size_t l : open) {
            const double d = fit(lines[l], shape);
            if (d >= 0 && (!best || d < bestDistance)) best = &lines[l], bestDistance = d;
        }
        if (best) {
            add(*best, shape);
        } else {
            lines.push_back({shape, shape.y, shape.y + shape.height, 1});
            open.push_back(lines.size() - 1);
        }
    }
    for (std::size_t a = 0; a < lines.size(); ++a) {
        for (std::size_t b = a + 1; b < lines.size();) {
            if (!belongTogether(lines[a], lines[b])) {
                ++b;
                continue;
            }
            Line& keep = lines[a];
            const Line& other = lines[b];
            const bool otherCore = other.coreHeight() >= 0.55 * keep.coreHeight();
            if (other.coreHeight() > keep.coreHeight() * 1.8) {
                keep.coreTop = other.coreTop, keep.coreBottom = other.coreBottom;
            } else if (otherCore) {
                keep.coreTop = std::min(keep.coreTop, other.coreTop), keep.coreBottom = std::max(keep.coreBottom, other.coreBottom);
            }
            keep.box |= other.box;
            keep.shapes += other.shapes;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b));
            b = a + 1;  // the grown line may now reach lines it did not before
        }
    }

    std::vector<cv::Rect> out;
    for (const Line& line : lines) {
        // A lone shape or a blot is not a line of text.
        if (line.box.height < 5 || line.shapes < 2 || line.box.width < line.box.height) continue;
        out.push_back(line.box);
    }
    std::sort(out.begin(), out.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return out;
}

} // namespace corvane::TextLineFinder
