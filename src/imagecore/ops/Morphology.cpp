// Minimum and maximum over a disc: the pair shares its structuring element
// and differs only in the OpenCV call and in the extent.
#include "imagecore/Ops.hpp"
#include "imagecore/ops/ConvolutionOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <opencv2/imgproc.hpp>

namespace corvane {
namespace {

class Morphology final : public ConvolutionOp {
public:
    Morphology(const Image& in, double radius, int reach, bool maximum)
        : ConvolutionOp(maximum ? opinfo::morphologyMaximum() : opinfo::morphologyMinimum(), in, {{"inputRadius", radius}}, reach, reach),
          maximum_(maximum) {
        // Below the input's edge everything is transparent, so a minimum
        // cannot reach beyond it.
        if (!maximum) keepInputExtent();
        disc_ = cv::Mat(cv::Size(2 * reach + 1, 2 * reach + 1), CV_8U, cv::Scalar(0));
        const double r2 = radius * radius;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (dx * dx + dy * dy <= r2) disc_.at<std::uint8_t>(dy + reach, dx + reach) = 1;
    }

    void convolve(const Tile& src, Tile& dst) const override {
        cv::Mat in(src.rect.height, src.rect.width, CV_32FC4, const_cast<float*>(src.data.data()));
        cv::Mat out;
        // The disc is symmetric, so the bottom-up row order does not matter.
        if (maximum_)
            cv::dilate(in, out, disc_, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        else
            cv::erode(in, out, disc_, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        const int ox = dst.rect.x - src.rect.x, oy = dst.rect.y - src.rect.y;
        for (int y = 0; y < dst.rect.height; ++y) {
            const float* p = out.ptr<float>(y + oy) + 4 * ox;
            std::copy(p, p + 4 * dst.rect.width, dst.row(dst.rect.y + y));
        }
    }

private:
    bool maximum_;
    cv::Mat disc_;
};

Image morphology(const Image& image, double radius, bool maximum) {
    if (!opsupport::finite(radius) || !(radius >= 1)) return image;
    if (radius > 500) radius = 500;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<Morphology>(image, radius, static_cast<int>(std::floor(radius)), maximum);
}

} // namespace

const OpInfo& opinfo::morphologyMinimum() {
    static const OpInfo info{"CIMorphologyMinimum", "per-channel minimum over a disc", {{"inputRadius", "number", "pixels"}}, {"inputImage"}};
    return info;
}
const OpInfo& opinfo::morphologyMaximum() {
    static const OpInfo info{"CIMorphologyMaximum", "per-channel maximum over a disc", {{"inputRadius", "number", "pixels"}}, {"inputImage"}};
    return info;
}

Image morphologyMinimum(const Image& image, double radius) { return morphology(image, radius, false); }
Image morphologyMaximum(const Image& image, double radius) { return morphology(image, radius, true); }

} // namespace corvane
