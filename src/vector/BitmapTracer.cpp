/*
 * Dark regions of a bitmap become SVG path text with a colour. traceBitmap drives the chain:
 * detectContours reduces the pixels to a two-level mask and follows its edges, contourPathData
 * simplifies and prints each outline, and contourColor goes back to the pixels for a mean. Between
 * these steps outlines travel as fractions of the image size with y pointing up, so y is flipped
 * once when contours are stored and again wherever pixels or path text are needed. Simplification
 * touches only the printed path; the colour is taken from the full outlines.
 */
#include "vector/BitmapTracer.hpp"

#include "base/OpenCvLibrary.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {

// The negated test also sends a threshold that is not a number to 1.0, which leaves luminance
// unchanged. A threshold of 0.5 gives 2.0, and anything from 1 up gives 3.0.
double BitmapTracer::contrastAdjustment() const {
    if (!(threshold_ > 0)) return 1.0;
    return 2.0 * std::min(static_cast<double>(threshold_), 1.0) + 1.0;
}

// The result is a fraction of the image size, at most 0.01. A tolerance of 0.5 gives 0.005, or 5
// pixels across a picture 1000 pixels wide.
double BitmapTracer::polygonEpsilon() const {
    if (!(simplifyTolerance_ > 0)) return 0;
    return std::min(static_cast<double>(simplifyTolerance_), 1.0) * 0.01;
}

std::vector<TracerContour> BitmapTracer::detectContours(const TracerImage& image) const {
    std::vector<TracerContour> out;
    if (!image.data || image.width <= 0 || image.height <= 0 || image.bitsPerPixel < 24) return out;
    const std::size_t bpp = static_cast<std::size_t>(image.bitsPerPixel / 8);
    // The last row may end without its padding. With 10 pixels of 4 bytes, 64 bytes per row and 3
    // rows, 64 * 2 + 40 = 168 bytes are enough. Passing this test is what lets the loops below
    // read pixels without checking each one.
    if (image.bytesPerRow < static_cast<std::size_t>(image.width) * bpp ||
        image.size < image.bytesPerRow * static_cast<std::size_t>(image.height - 1) + static_cast<std::size_t>(image.width) * bpp)
        return out;
    // Luminance of the picture laid on white paper (premultiplied colour plus
    // the uncovered share), so transparent areas count as light background.
    cv::Mat gray(image.height, image.width, CV_32F);
    double total = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.data + static_cast<std::size_t>(y) * image.bytesPerRow;
        float* dst = gray.ptr<float>(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = row + static_cast<std::size_t>(x) * bpp;
            // A fully transparent pixel stored as 0, 0, 0, 0 gets 255 of paper and so a luminance
            // of 1. Pixels without a fourth byte count as opaque.
            const double paper = bpp >= 4 ? 255.0 - px[3] : 0.0;
            const double lum = (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2] + paper) / 255.0;
            // Colour bytes larger than their alpha would push the sum past white, so it is capped
            // before it enters the mean.
            dst[x] = static_cast<float>(std::min(lum, 1.0));
            total += dst[x];
        }
    }
    // Contrast is raised around the picture's mean, so a stronger adjustment
    // pushes mid-tones away from the cut at one half: those darker than the
    // mean join the dark regions, lighter ones fall out.
    const double pivot = total / (static_cast<double>(image.width) * image.height);
    const double contrast = contrastAdjustment();
    cv::Mat dark(image.height, image.width, CV_8U);
    for (int y = 0; y < image.height; ++y) {
        const float* src = gray.ptr<float>(y);
        std::uint8_t* dst = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.width; ++x) {
            // In terms of the original luminance the cut lies at pivot + (0.5 - pivot) / contrast.
            // With a mean of 0.8 that is 0.5 at contrast 1 and 0.7 at contrast 3, so a pixel of
            // 0.6 is dark only in the second case.
            const double v = std::clamp((src[x] - pivot) * contrast + pivot, 0.0, 1.0);
            // findContours follows non-zero areas, so dark pixels must be the ones set to 255.
            dst[x] = v < 0.5 ? 255 : 0;
        }
    }
    // Two levels: outer outlines and the holes directly inside them; an
    // island inside a hole comes back as an outer outline of its own.
    std::vector<std::vector<cv::Point>> contours;
    // Each entry holds the indices of the next sibling, previous sibling, first child and parent,
    // with -1 for none.
    std::vector<cv::Vec4i> hierarchy;
    // CHAIN_APPROX_NONE keeps every border pixel, which leaves all thinning to polygonEpsilon.
    cv::findContours(dark, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    const double w = image.width, h = image.height;
    auto normalized = [&](const std::vector<cv::Point>& c) {
        std::vector<std::array<double, 2>> points;
        points.reserve(c.size());
        // In a picture of 200 by 100, pixel (50, 25) becomes (0.25, 0.75).
        for (const cv::Point& p : c) points.push_back({p.x / w, 1.0 - p.y / h});
        return points;
    };
    for (std::size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] >= 0) continue;  // a hole, written with its outline
        TracerContour contour;
        contour.normalizedPoints = normalized(contours[i]);
        // Starts at the outline's first hole and follows the next-sibling links until -1.
        for (int child = hierarchy[i][2]; child >= 0; child = hierarchy[static_cast<std::size_t>(child)][0])
            contour.holes.push_back(normalized(contours[static_cast<std::size_t>(child)]));
        out.push_back(std::move(contour));
    }
    return out;
}

std::optional<std::vector<BitmapTracer::TracedPath>> BitmapTracer::traceBitmap(const TracerImage& image) const {
    std::vector<TracedPath> paths;
    try {
        for (const TracerContour& contour : detectContours(image)) {
            std::string data = contourPathData(contour, image.width, image.height);
            // Specks end here: a single dark pixel yields a one-point outline, which has no path
            // text.
            if (data.empty()) continue;
            paths.push_back({std::move(data), contourColor(image, contour)});
        }
    } catch (const std::exception& e) {
        // Only errors recognised as OpenCV's turn into "no result"; other exceptions go on to the
        // caller.
        if (!isOpenCvError(e)) throw;
        return std::nullopt;
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

std::string tracerCoordinateText(double value) {
    // Values a hair off a whole number are floating-point noise of the
    // normalise-and-scale round trip, not fractions.
    const double whole = std::round(value);
    if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 1e6) {
        char buf[32];
        // Replacing a zero result with 0.0 drops the sign of a negative zero, which would print as
        // "-0".
        std::snprintf(buf, sizeof buf, "%.0f", whole == 0 ? 0.0 : whole);
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

namespace {

double distanceToSegment(const std::array<double, 2>& p, const std::array<double, 2>& a, const std::array<double, 2>& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
    // Beyond either end the distance is measured to that end point. For a segment from (0, 0) to
    // (10, 0) and the point (13, 4), t falls from 1.3 to 1 and the distance is 5.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a[0] + t * dx - p[0], ey = a[1] + t * dy - p[1];
    return std::sqrt(ex * ex + ey * ey);
}

// Keeps points of the open chain first..last (indices into a ring of n points).
void simplifyChain(const std::vector<std::array<double, 2>>& pts, std::size_t first, std::size_t last, double epsilon,
                   std::vector<bool>& keep) {
    const std::size_t n = pts.size();
    // Pending spans sit on an explicit stack, so a long outline cannot exhaust the call stack.
    // Their order is irrelevant because only flags in `keep` are written.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{first, last}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        double worst = -1;
        std::size_t at = a;
        // Indices wrap, so the span from the far anchor back to 0 runs over the end of the ring.
        // Neighbouring points have nothing between them: `worst` stays -1 and the span is
        // finished.
        for (std::size_t i = (a + 1) % n; i != b; i = (i + 1) % n) {
            const double d = distanceToSegment(pts[i], pts[a], pts[b]);
            if (d > worst) worst = d, at = i;
        }
        if (worst > epsilon) {
            keep[at] = true;
            stack.push_back({a, at});
            stack.push_back({at, b});
        }
    }
}

} // namespace

std::vector<std::size_t> simplifyClosedPolygon(const std::vector<std::array<double, 2>>& points, double epsilon) {
    const std::size_t n = points.size();
    std::vector<std::size_t> out;
    if (n < 3) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    // Anchor the ring at its first point and the point farthest from it, then simplify both halves.
    std::size_t far = 0;
    // Starting below zero means that even coinciding points yield a second anchor other than index
    // 0.
    double farthest = -1;
    for (std::size_t i = 1; i < n; ++i) {
        const double dx = points[i][0] - points[0][0], dy = points[i][1] - points[0][1];
        const double d = dx * dx + dy * dy;
        if (d > farthest) farthest = d, far = i;
    }
    std::vector<bool> keep(n, false);
    keep[0] = true;
    keep[far] = true;
    simplifyChain(points, 0, far, epsilon, keep);
    simplifyChain(points, far, 0, epsilon, keep);
    // Flags are read in ring order, so the kept points retain their direction. For (0,0), (1,0),
    // (2,0), (2,2), (0,2) and epsilon 0.1 the anchors are 0 and 3, and only index 1 is dropped.
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

namespace {

// One closed subpath, or nothing when fewer than three points remain.
std::string ringPathData(const std::vector<std::array<double, 2>>& all, double epsilon, double width, double height) {
    if (all.size() <= 2) return {};
    std::vector<std::array<double, 2>> points;
    if (epsilon > 0) {
        for (std::size_t i : simplifyClosedPolygon(all, epsilon)) points.push_back(all[i]);
    } else {
        points = all;
    }
    // Checked again because simplification can flatten a thin outline to its two anchors.
    if (points.size() <= 2) return {};
    std::string out;
    out.reserve(points.size() * 12);
    for (std::size_t i = 0; i < points.size(); ++i) {
        out += i == 0 ? "M" : " L";
        out += tracerCoordinateText(width * points[i][0]);
        out += ',';
        out += tracerCoordinateText(height * (1.0 - points[i][1]));
    }
    out += " Z";
    return out;
}

// Rounding restores the pixel index that was divided by the size. Truncation could lose one: 29 /
// 100 * 100 comes out just below 29 in floating point.
std::vector<cv::Point> pixelPoints(const std::vector<std::array<double, 2>>& points, int width, int height) {
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (const auto& p : points)
        out.emplace_back(static_cast<int>(std::lround(p[0] * width)), static_cast<int>(std::lround((1.0 - p[1]) * height)));
    return out;
}

} // namespace

std::string BitmapTracer::contourPathData(const TracerContour& contour, double width, double height) const {
    const double epsilon = polygonEpsilon();
    std::string out = ringPathData(contour.normalizedPoints, epsilon, width, height);
    // Without an outer outline the holes are given up too, since they would otherwise be drawn as
    // filled shapes.
    if (out.empty()) return out;
    for (const auto& hole : contour.holes) {
        std::string ring = ringPathData(hole, epsilon, width, height);
        if (!ring.empty()) out += " " + ring;
    }
    return out;
}

ColorValue BitmapTracer::contourColor(const TracerImage& image, const TracerContour& contour) const {
    const ColorValue black{0, 0, 0, 1};
    const auto& pts = contour.normalizedPoints;
    if (pts.empty() || !image.data || image.width <= 0 || image.height <= 0 || image.bitsPerPixel < 24) return black;
    const std::size_t bpp = static_cast<std::size_t>(image.bitsPerPixel / 8);
    // Callers may pass an image that detectContours has not checked, so each read is tested
    // against `size`. Only the three colour bytes are covered; alpha has its own test where it is
    // read.
    auto pixelAt = [&](std::size_t column, std::size_t row) -> const std::uint8_t* {
        const std::size_t offset = row * image.bytesPerRow + column * bpp;
        return offset + 2 < image.size ? image.data + offset : nullptr;
    };
    const bool hasAlpha = image.bitsPerPixel >= 32;

    // The region's own pixels: a sample at one point could fall in a hole.
    cv::Mat region(cv::Size(image.width, image.height), CV_8U, cv::Scalar(0));
    cv::fillPoly(region, std::vector<std::vector<cv::Point>>{pixelPoints(pts, image.width, image.height)}, 255);
    // Holes are cleared after the outline is filled; the reverse order would paint over them.
    // fillPoly also covers the border it is given, so dark pixels on a hole's edge are left out of
    // the mean.
    for (const auto& hole : contour.holes)
        if (hole.size() > 2)
            cv::fillPoly(region, std::vector<std::vector<cv::Point>>{pixelPoints(hole, image.width, image.height)}, 0);
    double sum[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* inside = region.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.width; ++x) {
            if (!inside[x]) continue;
            const std::uint8_t* px = pixelAt(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
            if (!px) continue;
            sum[0] += px[0], sum[1] += px[1], sum[2] += px[2];
            sum[3] += hasAlpha && px + 3 < image.data + image.size ? px[3] : 255;
            ++count;
        }
    }
    if (count > 0) {
        // Dividing by 255 along with the count brings the channels to 0...1: two pixels with red
        // 255 and 0 give 255 / 510 = 0.5.
        const double n = static_cast<double>(count) * 255.0;
        return ColorValue{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n),
                          static_cast<float>(sum[3] / n)};
    }

    double minX = pts[0][0], maxX = minX, minY = pts[0][1], maxY = minY;
    for (const auto& p : pts) {
        minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
    }
    const double cx = std::trunc((minX + maxX) / 2 * image.width);
    const double cy = std::trunc((1.0 - (minY + maxY) / 2) * image.height);
    // A centre at 1.0 in an image 100 wide gives column 100, one past the end, and is pulled back
    // to 99.
    const auto column = static_cast<std::size_t>(std::clamp(cx, 0.0, static_cast<double>(image.width - 1)));
    const auto row = static_cast<std::size_t>(std::clamp(cy, 0.0, static_cast<double>(image.height - 1)));
    const std::uint8_t* px = pixelAt(column, row);
    if (!px) return black;
    ColorValue c;
    c.r = px[0] / 255.0f;
    c.g = px[1] / 255.0f;
    c.b = px[2] / 255.0f;
    c.a = hasAlpha && px + 3 < image.data + image.size ? px[3] / 255.0f : 1.0f;
    return c;
}

} // namespace corvane
