#pragma once
// Draws devices around screenshots: a body layer under the screenshot, the
// screenshot moved into the screen, and an overlay above it that masks the
// screen's corners and adds the camera housing. Everything is drawn from
// the device's numbers; there are no image resources.
#include "design/DeviceFrame.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"
#include "model/Project.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// What the body routines draw with. `bodyShadow` lets the overlay draw the
// same body without its drop shadows; `outlines`, when set, receives every
// outline by name before it is filled, so its geometry can be read back.
struct MockupPen {
    cairo_t* cr = nullptr;
    bool bodyShadow = true;
    std::vector<std::pair<std::string, VectorPath>>* outlines = nullptr;

    void note(const std::string& name, const VectorPath& path) const {
        if (outlines) outlines->emplace_back(name, path);
    }
};

class DeviceMockupEngine {
public:
    // The body with its drop shadows; nothing when the frame is under one
    // pixel either way or the bitmap cannot be made. Premultiplied, top-down.
    static std::optional<Bitmap> bodyImage(const DeviceFrame& frame);
    // The body without drop shadows, its screen erased to transparent and the
    // camera housing drawn over the hole.
    static std::optional<Bitmap> overlayImage(const DeviceFrame& frame);

    // Makes top-level layer `index` of `project` the screenshot of a mockup
    // of `frame`: a locked body layer below it, a locked overlay above it,
    // the layer moved into the screen and the canvas sized to the device.
    // `images` maps asset ids to decoded pictures; the new assets' pictures
    // are added to it (their records have no payload yet). An index outside
    // the top-level layers changes nothing.
    static void renderMockup(const DeviceFrame& frame, Project& project, std::int64_t index,
                             std::map<std::string, Image>& images, bool fit);

    // Draws the body routine of the frame's category.
    static void drawBody(const MockupPen& pen, const DeviceFrame& frame);

    static void fillBody(const MockupPen& pen, const VectorPath& path, const ColorValue& color, const PathRect& rect);
    static void drawScreen(const MockupPen& pen, const PathRect& rect, double radius);
    // A rectangle with superellipse corners: 21 points per corner.
    static VectorPath continuousRoundedRect(const PathRect& rect, double radius, double exponent = 2.5);
    static void drawMacBook(const MockupPen& pen, const DeviceFrame& frame);
    static void drawIMac(const MockupPen& pen, const DeviceFrame& frame);
    static void drawPhone(const MockupPen& pen, const DeviceFrame& frame);
    static void drawTablet(const MockupPen& pen, const DeviceFrame& frame);
    static void drawBrowser(const MockupPen& pen, const DeviceFrame& frame);
    static void drawWatch(const MockupPen& pen, const DeviceFrame& frame);
    static void drawNotch(const MockupPen& pen, const PathRect& screen);
    static void drawIsland(const MockupPen& pen, const PathRect& screen);
    static void drawPunchHole(const MockupPen& pen, const PathRect& screen);
};

} // namespace corvane
