/*
 * Makes ICC profiles from numeric recipes and prepares rendered pixels for the encoders. The
 * serialized profiles are built together on first use and kept for the life of the program, so a
 * view can refer to their bytes without owning them. RasterImage borrows the bitmap's pixels when
 * neither alpha nor colour has to change; otherwise it copies them and works on the copy in the
 * order divide, convert, multiply.
 */
#include "codecs/ColorProfiles.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

struct ProfileRecipe {
    const char* description;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    bool srgbCurve;  // IEC 61966-2-1 piecewise curve; otherwise a pure gamma
    double gamma;
};

// `system` shares the sRGB recipe here, although iccProfileBytes gives it no bytes to embed.
ProfileRecipe recipe(ColorProfileType profile) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    switch (profile) {
        case ColorProfileType::adobeRGB:
            // The gamma is 563 / 256 = 2.19921875, a fraction that ICC's 8.8 fixed-point curve
            // format holds exactly.
            return {"Adobe RGB (1998)", d65, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, false, 563.0 / 256.0};
        case ColorProfileType::displayP3:
            return {"Display P3", d65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, true, 2.4};
        case ColorProfileType::sRGB:
        case ColorProfileType::system:
            break;
    }
    return {"sRGB IEC61966-2.1", d65, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, true, 2.4};
}

using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

ProfilePtr buildProfile(ColorProfileType profile) {
    ProfileRecipe r = recipe(profile);
    cmsToneCurve* curve = nullptr;
    if (r.srgbCurve) {
        // lcms2's type 4 curve is (a*x + b)^g from x = d upwards and c*x below it, with the
        // parameters in the order g, a, b, c, d. At x = 1 the base is (1 + 0.055) / 1.055 = 1, so
        // white stays 1.
        const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    } else {
        curve = cmsBuildGamma(nullptr, r.gamma);
    }
    if (!curve) throw std::runtime_error("cannot build a tone curve");
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&r.white, &r.primaries, curves);
    // The profile holds its own copy of the curve, so the one handle is freed here once, ahead of
    // the check, and a throw does not leak it.
    cmsFreeToneCurve(curve);
    if (!p) throw std::runtime_error("cannot build a colour profile");
    cmsSetProfileVersion(p, 4.3);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", r.description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    cmsWriteTag(p, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
    return ProfilePtr(p, &cmsCloseProfile);
}

std::string saveProfile(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second fills a buffer of that
    // size.
    if (!cmsSaveProfileToMem(p, nullptr, &size) || size == 0) throw std::runtime_error("cannot save a colour profile");
    std::string out(size, '\0');
    if (!cmsSaveProfileToMem(p, out.data(), &size)) throw std::runtime_error("cannot save a colour profile");
    out.resize(size);
    return out;
}

// The order is a contract between profiles(), which fills the slots, and iccProfileBytes, which
// picks them by fixed index.
struct ProfileSet {
    std::array<std::string, 3> icc;  // sRGB, Adobe RGB, Display P3
};

const ProfileSet& profiles() {
    // Initialized once, even with several threads calling. If a build throws, nothing is kept and
    // the next call tries again.
    static const ProfileSet set = [] {
        ProfileSet s;
        s.icc[0] = saveProfile(buildProfile(ColorProfileType::sRGB).get());
        s.icc[1] = saveProfile(buildProfile(ColorProfileType::adobeRGB).get());
        s.icc[2] = saveProfile(buildProfile(ColorProfileType::displayP3).get());
        return s;
    }();
    return set;
}

// Converts RGBA rows in place from sRGB into `profile`; alpha is left alone.
void convertInPlace(std::vector<std::uint8_t>& rgba, ColorProfileType profile) {
    ProfilePtr from = buildProfile(ColorProfileType::sRGB);
    ProfilePtr to = buildProfile(profile);
    cmsHTRANSFORM t = cmsCreateTransform(from.get(), TYPE_RGBA_8, to.get(), TYPE_RGBA_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    if (!t) throw std::runtime_error("cannot create a colour transform");
    // The transform takes a count of pixels, hence the division by 4. Rows need no separate calls
    // because the buffer has no padding between them.
    cmsDoTransform(t, rgba.data(), rgba.data(), static_cast<cmsUInt32Number>(rgba.size() / 4));
    cmsDeleteTransform(t);
}

// Rounds to nearest by adding half of alpha: colour 64 at alpha 128 gives (16320 + 64) / 128 =
// 128. Colour above its alpha would pass 255 and is clamped. At alpha 0 no colour can be
// recovered, so it becomes black.
void divideByAlpha(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        if (a == 0) {
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
}

// Undoes divideByAlpha up to rounding: 128 at alpha 128 gives (16384 + 127) / 255 = 64. Alpha 0
// needs no special case, as the product is 0.
void multiplyByAlpha(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
    }
}

} // namespace

const std::string& iccProfileBytes(ColorProfileType profile) {
    static const std::string none;
    switch (profile) {
        case ColorProfileType::sRGB: return profiles().icc[0];
        case ColorProfileType::adobeRGB: return profiles().icc[1];
        case ColorProfileType::displayP3: return profiles().icc[2];
        case ColorProfileType::system: break;
    }
    return none;
}

std::string_view profileDescription(ColorProfileType profile) {
    if (profile == ColorProfileType::system) return {};
    switch (profile) {
        case ColorProfileType::adobeRGB: return "Adobe RGB (1998)";
        case ColorProfileType::displayP3: return "Display P3";
        default: return "sRGB IEC61966-2.1";
    }
}

// `opaque` keeps its default of true, on which encodeBmp drops the alpha channel, so a caller with
// translucent pixels has to set it.
RasterView rasterViewOf(const Bitmap& bitmap, bool premultiplied) {
    RasterView view;
    view.width = bitmap.width;
    view.height = bitmap.height;
    view.rgba = bitmap.pixels.data();
    view.stride = static_cast<std::size_t>(bitmap.width) * 4;
    view.premultiplied = premultiplied;
    return view;
}

bool isOpaque(const Bitmap& bitmap) {
    const std::uint8_t* p = bitmap.pixels.data();
    const std::size_t n = bitmap.pixels.size();
    std::uint8_t all = 255;
    // The AND stays 255 only if no alpha byte has a cleared bit; a bitmap without pixels counts as
    // opaque.
    for (std::size_t i = 3; i < n; i += 4) all &= p[i];
    return all == 255;
}

RasterImage::RasterImage(const Bitmap& bitmap, ColorProfileType profile, bool straightAlpha, double dpi) {
    view_.width = bitmap.width;
    view_.height = bitmap.height;
    view_.stride = static_cast<std::size_t>(bitmap.width) * 4;
    view_.opaque = isOpaque(bitmap);
    view_.icc = iccProfileBytes(profile);
    view_.dpi = dpi;
    const bool convert = profile == ColorProfileType::adobeRGB || profile == ColorProfileType::displayP3;
    const bool divide = straightAlpha && !view_.opaque;
    // Opaque pixels are the same in both forms, so they are marked straight and skip the alpha
    // steps.
    view_.premultiplied = !straightAlpha && !view_.opaque;
    if (!convert && !divide) {
        view_.rgba = bitmap.pixels.data();
        return;
    }
    own_ = bitmap.pixels;
    if (divide) divideByAlpha(own_);
    // Converting premultiplied colour would shift semi-transparent pixels, so
    // convert straight colour and multiply again afterwards.
    const bool reMultiply = convert && !straightAlpha && !view_.opaque;
    if (reMultiply) divideByAlpha(own_);
    if (convert) convertInPlace(own_, profile);
    if (reMultiply) multiplyByAlpha(own_);
    // Set last, once own_ has its final buffer. The view points into this object, which is why
    // copying is deleted.
    view_.rgba = own_.data();
}

} // namespace corvane
