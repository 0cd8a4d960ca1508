#include "render/ExportVariant.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

Bitmap lanczosResize(const Bitmap& image, int width, int height) {
    Bitmap out(width, height);
    if (image.empty() || width <= 0 || height <= 0) return out;
    if (width == image.width && height == image.height) return image;
    // Premultiplied colour filters correctly at edges of transparency; the
    // ringing of the kernel is clipped by the 8-bit saturation, and alpha caps colour below.
    const cv::Mat src(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat dst(height, width, CV_8UC4, out.pixels.data());
    cv::resize(src, dst, cv::Size(width, height), 0, 0, cv::INTER_LANCZOS4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const std::uint8_t a = out.pixels[i + 3];
        for (int c = 0; c < 3; ++c) out.pixels[i + c] = std::min(out.pixels[i + c], a);
    }
    return out;
}

Bitmap aspectFillResize(const Bitmap& image, double targetWidth, double targetHeight) {
    const double w = image.width, h = image.height;
    if (!(w > 0) || !(h > 0) || !(targetWidth > 0) || !(targetHeight > 0)) return image;
    const int outW = std::max(1, static_cast<int>(std::lround(targetWidth)));
    const int outH = std::max(1, static_cast<int>(std::lround(targetHeight)));
    const double scale = std::max(targetWidth / w, targetHeight / h);
    // The scaled size never falls short of the target, so the crop stays inside.
    const int scaledW = std::max(outW, static_cast<int>(std::lround(w * scale)));
    const int scaledH = std::max(outH, static_cast<int>(std::lround(h * scale)));
    const Bitmap scaled = lanczosResize(image, scaledW, scaledH);
    const int x = static_cast<int>(std::floor((scaledW - outW) * 0.5));
    const int y = static_cast<int>(std::floor((scaledH - outH) * 0.5));
    Bitmap out(outW, outH);
    for (int row = 0; row < outH; ++row)
        std::copy_n(scaled.at(x, y + row), static_cast<std::size_t>(outW) * 4, out.row(row));
    return out;
}

} // namespace corvane
