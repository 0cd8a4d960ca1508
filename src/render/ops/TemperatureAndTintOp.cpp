// White balance from a colour temperature and tint.
//
// A (temperature, tint) pair names a white point: the point of the Planckian
// locus at that temperature (Krystek's rational approximation in CIE 1960 uv,
// temperature held to 1000...15000 K), moved off the locus along its normal by
// tint / 3000 uv units, towards green for a positive tint. The image is
// adapted from the white of `inputNeutral` to the white of
// `inputTargetNeutral` with the Bradford cone transform:
//
//   M = RGB<-XYZ . Bradford^-1 . diag(cone(target) / cone(neutral)) . Bradford . XYZ<-RGB
//
// applied to linear sRGB. A neutral above the target (a bluer white) is
// taken out, so the image turns warmer; below it, cooler. A positive neutral
// tint (a greener white) turns the image towards magenta.
#include "imagecore/ops/PointOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <array>

namespace corvane {
namespace {

using namespace photosupport;
using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Vec3 mulVec(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

constexpr Mat3 kRgbToXyz{{{0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}}};
constexpr Mat3 kXyzToRgb{{{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}}};
constexpr Mat3 kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
constexpr Mat3 kBradfordInverse{{{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};

Point planckianUv(double t) {
    t = std::clamp(t, 1000.0, 15000.0);
    double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// XYZ (Y = 1) of the white named by a temperature and tint.
Vec3 whitePoint(Point neutral) {
    const double t = std::clamp(neutral.x, 1000.0, 15000.0);
    Point p = planckianUv(t);
    // The locus's tangent by a central difference; its normal with v growing
    // points towards green.
    Point a = planckianUv(t - 1), b = planckianUv(t + 1);
    double du = b.x - a.x, dv = b.y - a.y, len = std::hypot(du, dv);
    if (len > 0) {
        double nu = dv / len, nv = -du / len;
        if (nv < 0) nu = -nu, nv = -nv;
        p.x += nu * neutral.y / 3000.0;
        p.y += nv * neutral.y / 3000.0;
    }
    double d = 2 * p.x - 8 * p.y + 4;
    double x = 3 * p.x / d, y = 2 * p.y / d;
    return {x / y, 1.0, (1 - x - y) / y};
}

class TemperatureAndTint final : public PointOp {
public:
    TemperatureAndTint(Image in, Point neutral, Point target)
        : PointOp(photoops::temperatureAndTintInfo(), std::move(in),
                  {{"inputNeutral", point(neutral)}, {"inputTargetNeutral", point(target)}}) {
        Vec3 from = mulVec(kBradford, whitePoint(neutral)), to = mulVec(kBradford, whitePoint(target));
        Mat3 scale{{{to[0] / from[0], 0, 0}, {0, to[1] / from[1], 0}, {0, 0, to[2] / from[2]}}};
        Mat3 m = multiply(kXyzToRgb, multiply(kBradfordInverse, multiply(scale, multiply(kBradford, kRgbToXyz))));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m_[i * 3 + j] = static_cast<float>(m[i][j]);
    }

    void kernel(float* p, int count) const override {
        for (int i = 0; i < count; ++i, p += 4) {
            float r = p[0], g = p[1], b = p[2];
            p[0] = m_[0] * r + m_[1] * g + m_[2] * b;
            p[1] = m_[3] * r + m_[4] * g + m_[5] * b;
            p[2] = m_[6] * r + m_[7] * g + m_[8] * b;
        }
    }

private:
    std::array<float, 9> m_{};
};

} // namespace

const OpInfo& photoops::temperatureAndTintInfo() {
    static const OpInfo info{"CITemperatureAndTint",
                             "white balance: Bradford adaptation from the neutral white to the target white",
                             {{"inputNeutral", "vector", "temperature (K) and tint of the image's white"},
                              {"inputTargetNeutral", "vector", "temperature (K) and tint it is mapped to"}},
                             {"inputImage"}};
    return info;
}

Image temperatureAndTint(const Image& image, Point neutral, Point targetNeutral) {
    if (!finite(neutral) || !finite(targetNeutral)) return image;
    return make<TemperatureAndTint>(image, neutral, targetNeutral);
}

} // namespace corvane
