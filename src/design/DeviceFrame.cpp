/*
 * Holds a fixed table of device mock-ups, each an outer size with a screen rectangle inside it,
 * and compares two such records. The table is built by the first call to all() and shared by later
 * ones.
 */
#include "design/DeviceFrame.hpp"

namespace corvane {

// Numbers are compared exactly, with no tolerance. A field added to DeviceFrame must be added here
// too, or records that differ in it alone compare equal.
bool DeviceFrame::operator==(const DeviceFrame& o) const {
    const PathRect& a = screenInset;
    const PathRect& b = o.screenInset;
    return id == o.id && name == o.name && category == o.category && frameSize == o.frameSize && a.x == b.x &&
           a.y == b.y && a.width == b.width && a.height == b.height && screenCornerRadius == o.screenCornerRadius &&
           frameColor == o.frameColor && bezelWidth == o.bezelWidth;
}

namespace {

// Takes the name last, though it is the record's second field, and makes the frame colour opaque.
DeviceFrame row(const char* id, DeviceCategory category, double w, double h, PathRect screen, double radius, float r,
                float g, float b, double bezel, const char* name) {
    return {id, name, category, {w, h}, screen, radius, {r, g, b, 1}, bezel};
}

std::vector<DeviceFrame> buildAll() {
    using C = DeviceCategory;
    // The screen rectangle is measured from the frame's top left corner and centred across it in
    // every row: 146 + 1320 + 146 = 1612. Keep that sum when changing a width. Heights needn't
    // balance, as the laptop rows leave more below the screen than above.
    return {
        row("macbook-pro-16", C::mac, 4134, 2689, {339, 166, 3456, 2234}, 28, 0.32f, 0.32f, 0.34f, 62,
            "MacBook Pro 16\""),
        row("macbook-air-13", C::mac, 3062, 2002, {251, 123, 2560, 1664}, 20, 0.78f, 0.78f, 0.8f, 46,
            "MacBook Air 13\""),
        row("imac-24", C::mac, 4902, 3775, {211, 211, 4480, 2520}, 27, 0.93f, 0.94f, 0.95f, 99, "iMac 24\""),
        row("iphone-17-pro", C::iphone, 1612, 3160, {146, 146, 1320, 2868}, 165, 0.45f, 0.45f, 0.47f, 40,
            "iPhone 17 Pro (6.9\")"),
        row("iphone-17", C::iphone, 1470, 2886, {132, 132, 1206, 2622}, 151, 0.88f, 0.88f, 0.9f, 36,
            "iPhone 17 (6.3\")"),
        row("pixel-9-pro", C::android, 1560, 3136, {140, 140, 1280, 2856}, 109, 0.36f, 0.36f, 0.38f, 38,
            "Pixel 9 Pro"),
        row("pixel-9-pro-porcelain", C::android, 1560, 3136, {140, 140, 1280, 2856}, 109, 0.9f, 0.89f, 0.86f, 38,
            "Pixel 9 Pro \u2014 Porcelain"),
        row("ipad-pro-13", C::ipad, 2416, 3104, {176, 176, 2064, 2752}, 62, 0.25f, 0.25f, 0.27f, 83,
            "iPad Pro 13\""),
        row("browser-safari-light", C::browser, 2662, 1830, {51, 179, 2560, 1600}, 0, 0.95f, 0.95f, 0.96f, 1,
            "Browser \u2014 Light"),
        row("browser-safari-dark", C::browser, 2662, 1830, {51, 179, 2560, 1600}, 0, 0.16f, 0.16f, 0.18f, 1,
            "Browser \u2014 Dark"),
        row("apple-watch-ultra", C::watch, 734, 826, {156, 156, 422, 514}, 97, 0.58f, 0.56f, 0.52f, 46,
            "Apple Watch Ultra"),
    };
}

} // namespace

const std::vector<DeviceFrame>& DeviceFrame::all() {
    static const std::vector<DeviceFrame> frames = buildAll();
    return frames;
}

} // namespace corvane
