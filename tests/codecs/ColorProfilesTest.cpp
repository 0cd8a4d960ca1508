/*
 * Checks the ICC profiles by opening them with lcms2, and checks RasterImage by converting tiny
 * bitmaps and reading the bytes of its view. The conversions cover pure primaries in three colour
 * spaces, then alpha, both when it is divided out and when the pixels are passed through
 * untouched.
 */
#include "codecs/ColorProfiles.hpp"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdlib>

namespace corvane {
namespace {

std::string descriptionOf(const std::string& icc) {
    // Bytes that lcms2 cannot open give "unreadable", which then fails the comparison with the
    // expected description.
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!p) return "unreadable";
    char buf[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", buf, sizeof buf);
    cmsCloseProfile(p);
    return buf;
}

TEST(ColorProfiles, ProfilesReadBackWithTheirDescriptions) {
    for (ColorProfileType t : {ColorProfileType::sRGB, ColorProfileType::adobeRGB, ColorProfileType::displayP3})
        EXPECT_EQ(descriptionOf(iccProfileBytes(t)), profileDescription(t));
    EXPECT_TRUE(iccProfileBytes(ColorProfileType::system).empty());
}

TEST(ColorProfiles, SrgbPrimariesLandWhereTheWideSpacesPutThem) {
    // Pure sRGB red, green and white, in each target space (reference values
    // from the published matrices, 8-bit, ±2).
    Bitmap b(3, 1);
    const std::uint8_t src[12] = {255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    std::copy(src, src + 12, b.pixels.begin());
    const struct {
        ColorProfileType profile;
        int red[3];
        int green[3];
    } cases[] = {{ColorProfileType::displayP3, {234, 51, 35}, {117, 251, 76}},
                 {ColorProfileType::adobeRGB, {219, 0, 0}, {144, 255, 60}},
                 {ColorProfileType::sRGB, {255, 0, 0}, {0, 255, 0}}};
    for (const auto& c : cases) {
        RasterImage r(b, c.profile, true);
        // The three pixels lie in one row of four bytes each, so red starts at 0, green at 4 and
        // white at 8. White must stay white in each space.
        const std::uint8_t* p = r.view().rgba;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p[k], c.red[k], 2) << enumName(c.profile);
            EXPECT_NEAR(p[4 + k], c.green[k], 2) << enumName(c.profile);
            EXPECT_NEAR(p[8 + k], 255, 1) << enumName(c.profile);
        }
    }
}

TEST(ColorProfiles, AlphaHandling) {
    Bitmap b(2, 1);
    // The source is premultiplied, and the straight view divides alpha out again: 100 * 255 / 128
    // is 199.2, stored as 199, and 50 gives 99.6, stored as 100.
    const std::uint8_t src[8] = {100, 50, 0, 128, 0, 0, 0, 0};
    std::copy(src, src + 8, b.pixels.begin());
    RasterImage straight(b, ColorProfileType::sRGB, true);
    EXPECT_FALSE(straight.view().opaque);
    EXPECT_FALSE(straight.view().premultiplied);
    EXPECT_EQ(straight.view().rgba[0], 199);
    EXPECT_EQ(straight.view().rgba[1], 100);
    EXPECT_EQ(straight.view().rgba[3], 128);
    // With no conversion the view points into b's own pixels, so b has to outlive it.
    RasterImage kept(b, ColorProfileType::system, false);
    EXPECT_TRUE(kept.view().premultiplied);
    EXPECT_EQ(kept.view().rgba, b.pixels.data());  // nothing to convert: no copy
}

} // namespace
} // namespace corvane
