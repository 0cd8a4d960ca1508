/*
 * Holds the fixed export sizes of the named packs and looks them up by preset. Two small makers
 * fill in the image format, so a table row states just its id, label, pixel size and suffix. The
 * builder lists the packs in the order of the preset enumerators, and the lookup turns the
 * enumerator's number into an array index, so the two orders must stay in step. The tables are
 * built once, at the first lookup, and shared from then on.
 */
#include "export/PlatformPacks.hpp"

#include <array>

namespace corvane {

namespace {

using Pack = std::vector<ExportVariant>;

ExportVariant png(const char* id, const char* name, std::int64_t w, std::int64_t h, const char* suffix) {
    return {id, name, w, h, ExportFormat::png, suffix};
}
ExportVariant jpeg(const char* id, const char* name, std::int64_t w, std::int64_t h, const char* suffix) {
    return {id, name, w, h, ExportFormat::jpeg, suffix};
}

// Position alone ties a list to its preset: the first is iosAppIcons (0), the fourth socialMedia
// (3), the last googlePlay (5). Moving an enumerator without moving its list still compiles but
// returns another pack's sizes, and a list dropped from the end leaves an empty pack.
std::array<Pack, 6> buildPacks() {
    // The outer braces open the std::array, the inner ones the plain array inside it.
    return {{
        {
            png("ios_180", "iPhone @3x", 180, 180, "@3x"),
            png("ios_120", "iPhone @2x", 120, 120, "@2x"),
            png("ios_167", "iPad Pro", 167, 167, "-ipad-pro"),
            png("ios_152", "iPad", 152, 152, "-ipad"),
            png("ios_1024", "App Store", 1024, 1024, "-appstore"),
        },
        {
            png("android_mdpi", "mdpi", 48, 48, "-mdpi"),
            png("android_hdpi", "hdpi", 72, 72, "-hdpi"),
            png("android_xhdpi", "xhdpi", 96, 96, "-xhdpi"),
            png("android_xxhdpi", "xxhdpi", 144, 144, "-xxhdpi"),
            png("android_xxxhdpi", "xxxhdpi", 192, 192, "-xxxhdpi"),
        },
        {
            png("favicon_16", "Favicon 16", 16, 16, "-16x16"),
            png("favicon_32", "Favicon 32", 32, 32, "-32x32"),
            png("favicon_48", "Favicon 48", 48, 48, "-48x48"),
            png("favicon_180", "Apple Touch", 180, 180, "-apple-touch"),
            png("favicon_192", "Android Chrome", 192, 192, "-192x192"),
            png("favicon_512", "PWA 512", 512, 512, "-512x512"),
        },
        {
            jpeg("social_og", "Open Graph / FB Feed", 1200, 630, "-og"),
            jpeg("social_tw", "Twitter Card", 1200, 675, "-twitter"),
            jpeg("social_ig", "Instagram Square", 1080, 1080, "-ig-square"),
            jpeg("social_ig_portrait", "Instagram Portrait", 1080, 1350, "-ig-portrait"),
            jpeg("social_ig_story", "Instagram Story", 1080, 1920, "-ig-story"),
            jpeg("social_linkedin", "LinkedIn Post", 1200, 627, "-linkedin"),
            jpeg("social_youtube", "YouTube Thumbnail", 1280, 720, "-youtube"),
            jpeg("social_fb_cover", "Facebook Cover", 820, 312, "-fb-cover"),
        },
        {
            png("as_mac_2880", "Mac 2880\u00d71800", 2880, 1800, "-mac-2880"),
            png("as_mac_1280", "Mac 1280\u00d7800", 1280, 800, "-mac-1280"),
            png("as_iphone_69", "iPhone 6.9\"", 1320, 2868, "-iphone-69"),
            png("as_iphone_67", "iPhone 6.7\"", 1290, 2796, "-iphone-67"),
            png("as_ipad_13", "iPad 13\"", 2064, 2752, "-ipad-13"),
        },
        {
            png("gp_feature", "Feature Graphic", 1024, 500, "-feature-graphic"),
            png("gp_phone", "Phone", 1080, 1920, "-phone"),
            png("gp_tablet7", "Tablet 7\"", 1200, 1920, "-tablet-7"),
            png("gp_tablet10", "Tablet 10\"", 1600, 2560, "-tablet-10"),
            png("gp_icon", "Store Icon", 512, 512, "-icon-512"),
        },
    }};
}

} // namespace

// The reference points into static storage, so callers may keep it without copying the pack.
const std::vector<ExportVariant>& platformPackVariants(PlatformPackPreset preset) {
    // Initialised on the first call, once even when several threads arrive together.
    static const std::array<Pack, 6> packs = buildPacks();
    // The index is not range checked, so the preset must be one of the declared enumerators.
    return packs[static_cast<std::size_t>(preset)];
}

} // namespace corvane
