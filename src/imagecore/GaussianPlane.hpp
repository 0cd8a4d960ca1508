#pragma once
#include <cstddef>
#include <vector>

namespace corvane {

// One channel blurred with the arithmetic gaussianBlur() applies to each
// channel of a pixel whose whole reach lies inside its input (the same taps,
// the same order of sums), for an op that blurs planes of its own: a
// one-channel mask then costs a quarter of an RGBA blur, and the values are
// those the RGBA blur gives.
class GaussianPlaneBlur {
public:
    // Radius as gaussianBlur() takes it (standard deviation); > 0.
    explicit GaussianPlaneBlur(double radius);
    int reach() const { return reach_; }

    // `src` holds (width + 2 reach) x (height + 2 reach) values, rows
    // `srcStride` apart; `dst` receives width x height values, rows
    // `dstStride` apart, dst (0, 0) being centred on src (reach, reach).
    void blur(const float* src, std::size_t srcStride, int width, int height, float* dst, std::size_t dstStride) const;
    // What blur() gives everywhere on a plane of the one value v.
    float ofConstant(float v) const;

private:
    int reach_;
    std::vector<float> weights_;
};

} // namespace corvane
