/*
 * Brings decoded pixels into sRGB through lcms2, overwriting them row by row, and leaves them as
 * they are whenever the profile gives nothing to convert from.
 */
#include "codecs/CodecSupport.hpp"

#include <lcms2.h>

#include <string>

namespace corvane::codec {

void convertProfileToSrgb(Bitmap& pixels, std::span<const std::uint8_t> icc) {
    if (icc.empty() || pixels.empty()) return;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source) return;
    // The transform below reads the pixels as RGB, which a CMYK or grey profile could not
    // describe.
    if (cmsGetColorSpace(source) != cmsSigRgbData) {
        cmsCloseProfile(source);
        return;
    }
    char description[256] = {0};
    cmsGetProfileInfoASCII(source, cmsInfoDescription, "en", "US", description, sizeof description);
    // An sRGB profile is what we already assume; converting would only cost time.
    if (std::string(description).find("sRGB") != std::string::npos) {
        cmsCloseProfile(source);
        return;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    if (t) {
        // lcms2 counts pixels, not bytes, so the width is passed as it is. Without a transform the
        // pixels stay unconverted and both profiles are still closed.
        for (int y = 0; y < pixels.height; ++y) cmsDoTransform(t, pixels.row(y), pixels.row(y), static_cast<cmsUInt32Number>(pixels.width));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
}

} // namespace corvane::codec
