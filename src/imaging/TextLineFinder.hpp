#pragma once
// Where the lines of text in a picture are, found from the shapes of its
// edges alone (no recognition): the outlines of letters are small closed
// shapes of similar height standing side by side on one row. The recogniser
// reads each line on its own, at the scale that suits its size, and the video
// caption search uses the same lines to tell text from scenery.
#include <opencv2/core.hpp>

#include <vector>

namespace corvane::TextLineFinder {

// Edges of an 8-bit grey picture: pixels where the grey changes by at least
// this much within a 3 x 3 neighbourhood.
constexpr int kEdgeContrast = 48;

// 255 where the picture has an edge, 0 elsewhere (CV_8U, same size).
cv::Mat edgeMask(const cv::Mat& grey);

// The boxes of the connected shapes of an edge mask (of three pixels or more).
std::vector<cv::Rect> shapeBoxes(const cv::Mat& edges);

// The boxes of the lines of text in an edge mask (pixels, top-left origin),
// top to bottom then left to right. Outlines that enclose several others
// (the frame of a button or a caption box) and shapes taller than
// `tallestLine` are not letters and take no part.
std::vector<cv::Rect> findLines(const cv::Mat& edges, int tallestLine = 240);

} // namespace corvane::TextLineFinder
