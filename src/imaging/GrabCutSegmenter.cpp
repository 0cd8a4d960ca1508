#include "imaging/GrabCutSegmenter.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane {
namespace {

cv::Size scaledToLongerSide(const cv::Size& size, int side) {
    const double scale = static_cast<double>(side) / std::max(size.width, size.height);
    return {std::max(1, static_cast<int>(std::lround(size.width * scale))),
            std::max(1, static_cast<int>(std::lround(size.height * scale)))};
}

// The rectangle inset 4 % from the border; empty when the picture is too
// small to hold a subject inside a background border.
cv::Rect insetRectangle(const cv::Size& size) {
    const int insetX = static_cast<int>(std::lround(size.width * 0.04));
    const int insetY = static_cast<int>(std::lround(size.height * 0.04));
    const cv::Rect rect(insetX, insetY, size.width - 2 * insetX, size.height - 2 * insetY);
    if (rect.width < 2 || rect.height < 2 || insetX < 1 || insetY < 1) return {};
    return rect;
}

// The colour models start from k-means centres seeded by the calling
// thread's OpenCV generator, whose state depends on whatever ran before in
// that thread. A fixed seed for the cut (and the thread's own state given
// back afterwards) makes the same picture give the same mask every time.
class FixedSeed {
public:
    FixedSeed() : saved_(cv::theRNG()) { cv::theRNG() = cv::RNG(0xffffffffu); }
    ~FixedSeed() { cv::theRNG() = saved_; }
    FixedSeed(const FixedSeed&) = delete;
    FixedSeed& operator=(const FixedSeed&) = delete;

private:
    cv::RNG saved_;
};

// 255 where `keep` holds for the 8-bit value, 0 elsewhere.
template <typename Keep>
cv::Mat maskWhere(const cv::Mat& values, Keep keep) {
    cv::Mat mask(values.rows, values.cols, CV_8U);
    for (int y = 0; y < values.rows; ++y) {
        const std::uint8_t* in = values.ptr<std::uint8_t>(y);
        std::uint8_t* out = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < values.cols; ++x) out[x] = keep(in[x]) ? 255 : 0;
    }
    return mask;
}

cv::Mat foregroundOf(const cv::Mat& labels) {
    return maskWhere(labels, [](std::uint8_t label) { return label == cv::GC_FGD || label == cv::GC_PR_FGD; });
}

// The graph cut's cost grows faster than its pixel count, and its first
// iterations (the colour models still mixed from the rectangle) cost the
// most. A picture larger than `coarseSide` is therefore cut in full on a copy
// of that size; the colour models it learnt then decide, in one cut at the
// working size, only the pixels within `bandRadius` of the coarse outline,
// the rest keeping the coarse labels as definite ones.
cv::Mat cut(const cv::Mat& bgr, const cv::Rect& rect) {
    constexpr int coarseSide = GrabCutSegmenter::coarseSide, bandRadius = GrabCutSegmenter::bandRadius;
    constexpr int iterations = GrabCutSegmenter::iterations;
    FixedSeed seed;
    cv::Mat labels(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    cv::Mat background, foreground;
    const cv::Size coarseSize = scaledToLongerSide(bgr.size(), coarseSide);
    const cv::Rect coarseRect = insetRectangle(coarseSize);
    if (std::max(bgr.cols, bgr.rows) <= coarseSide || coarseRect.empty()) {
        cv::grabCut(bgr, labels, rect, background, foreground, iterations, cv::GC_INIT_WITH_RECT);
        return labels;
    }

    cv::Mat coarse;
    cv::resize(bgr, coarse, coarseSize, 0, 0, cv::INTER_AREA);
    cv::Mat coarseLabels(coarseSize, CV_8U, cv::Scalar(cv::GC_BGD));
    cv::grabCut(coarse, coarseLabels, coarseRect, background, foreground, iterations, cv::GC_INIT_WITH_RECT);

    cv::Mat subject;
    cv::resize(foregroundOf(coarseLabels), subject, bgr.size(), 0, 0, cv::INTER_LINEAR);
    subject = maskWhere(subject, [](std::uint8_t value) { return value >= 128; });
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * bandRadius + 1, 2 * bandRadius + 1));
    cv::Mat inner, outer;
    cv::erode(subject, inner, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::dilate(subject, outer, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    labels.setTo(cv::GC_PR_BGD, outer);
    labels.setTo(cv::GC_PR_FGD, subject);
    labels.setTo(cv::GC_FGD, inner);
    cv::Mat outside(bgr.size(), CV_8U, cv::Scalar(255));
    outside(rect).setTo(0);
    labels.setTo(cv::GC_BGD, outside);
    cv::grabCut(bgr, labels, cv::Rect(), background, foreground, 1, cv::GC_EVAL_FREEZE_MODEL);
    return labels;
}

// Background enclosed by the subject on every side is part of it: the cut
// reads a collar, a ring of metal or a shaded fold whose colours resemble
// the backdrop as background, leaving holes no backdrop can show through.
// Only background connected to the picture's border stays background.
cv::Mat withoutHoles(const cv::Mat& subject) {
    const int w = subject.cols, h = subject.rows;
    cv::Mat out(subject.size(), CV_8U, cv::Scalar(255));
    std::vector<cv::Point> open;
    auto reach = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || subject.at<std::uint8_t>(y, x) || !out.at<std::uint8_t>(y, x)) return;
        out.at<std::uint8_t>(y, x) = 0;
        open.emplace_back(x, y);
    };
    for (int x = 0; x < w; ++x) reach(x, 0), reach(x, h - 1);
    for (int y = 0; y < h; ++y) reach(0, y), reach(w - 1, y);
    while (!open.empty()) {
        const cv::Point p = open.back();
        open.pop_back();
        reach(p.x + 1, p.y), reach(p.x - 1, p.y), reach(p.x, p.y + 1), reach(p.x, p.y - 1);
    }
    return out;
}

} // namespace

MaskPixels GrabCutSegmenter::segment(const Bitmap& picture) {
    MaskPixels mask;
    if (picture.empty()) return mask;
    cv::Mat rgba(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.pixels.data()));
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    if (std::max(picture.width, picture.height) > maximumSide) {
        cv::Mat small;
        cv::resize(bgr, small, scaledToLongerSide(bgr.size(), maximumSide), 0, 0, cv::INTER_AREA);
        bgr = small;
    }
    mask.width = bgr.cols;
    mask.height = bgr.rows;
    mask.values.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0.0f);
    const cv::Rect rect = insetRectangle(bgr.size());
    if (rect.empty()) return mask;
    const cv::Mat subject = withoutHoles(foregroundOf(cut(bgr, rect)));
    for (int y = 0; y < subject.rows; ++y) {
        const std::uint8_t* row = subject.ptr<std::uint8_t>(y);
        for (int x = 0; x < subject.cols; ++x)
            if (row[x]) mask.values[static_cast<std::size_t>(y) * mask.width + x] = 1.0f;
    }
    return mask;
}

} // namespace corvane
