#include "imaging/GrabCutSegmenter.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

MaskPixels GrabCutSegmenter::segment(const Bitmap& picture) {
    MaskPixels mask;
    if (picture.empty()) return mask;
    cv::Mat rgba(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.pixels.data()));
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    const int longer = std::max(picture.width, picture.height);
    if (longer > maximumSide) {
        const double scale = static_cast<double>(maximumSide) / longer;
        cv::Mat small;
        cv::resize(bgr, small,
                   cv::Size(std::max(1, static_cast<int>(std::lround(picture.width * scale))),
                            std::max(1, static_cast<int>(std::lround(picture.height * scale)))),
                   0, 0, cv::INTER_AREA);
        bgr = small;
    }
    mask.width = bgr.cols;
    mask.height = bgr.rows;
    mask.values.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0.0f);
    const int insetX = static_cast<int>(std::lround(bgr.cols * 0.04));
    const int insetY = static_cast<int>(std::lround(bgr.rows * 0.04));
    const cv::Rect rect(insetX, insetY, bgr.cols - 2 * insetX, bgr.rows - 2 * insetY);
    // Too small to hold a subject inside a background border.
    if (rect.width < 2 || rect.height < 2 || insetX < 1 || insetY < 1) return mask;
    cv::Mat labels(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    cv::Mat background, foreground;
    cv::grabCut(bgr, labels, rect, background, foreground, iterations, cv::GC_INIT_WITH_RECT);
    for (int y = 0; y < labels.rows; ++y) {
        const std::uint8_t* row = labels.ptr<std::uint8_t>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (row[x] == cv::GC_FGD || row[x] == cv::GC_PR_FGD)
                mask.values[static_cast<std::size_t>(y) * mask.width + x] = 1.0f;
    }
    return mask;
}

} // namespace corvane
