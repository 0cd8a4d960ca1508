/*
 * Recomputes the frames of a group's children after the group's own frame has changed. Each
 * child's centre is turned back into the group's unrotated axes, scaled there and turned forward
 * by the new rotation, while its size and angle are adjusted separately. A child that is itself a
 * group is then treated in the same way with its own old and new frames, so the change travels
 * down the tree. The work is done on a copy, and the input list stays as it was.
 */
#include "model/GroupLayout.hpp"

#include <cmath>
#include <numbers>

namespace corvane {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

LayerList relayoutGroupChildren(const LayerList& children, const LayerTransform& oldFrame,
                                const LayerTransform& newFrame) {
    // Written so that NaN sizes fail the test too.
    if (!(oldFrame.width > 0 && oldFrame.height > 0)) return children;

    // The test above keeps these divisions defined. A new size of zero is let through and shrinks
    // the children to zero.
    const double sx = newFrame.width / oldFrame.width;
    const double sy = newFrame.height / oldFrame.height;
    const double dr = newFrame.rotation - oldFrame.rotation;
    const double oldCx = oldFrame.x + oldFrame.width / 2, oldCy = oldFrame.y + oldFrame.height / 2;
    const double newCx = newFrame.x + newFrame.width / 2, newCy = newFrame.y + newFrame.height / 2;
    // With y downward a positive angle turns counter-clockwise on screen. Turning a 100 by 100
    // group at the origin from 0 to 90 degrees moves a child centre from (75, 50) to (50, 25).
    const double a = radians(oldFrame.rotation), b = radians(newFrame.rotation);
    const double cosA = std::cos(a), sinA = std::sin(a), cosB = std::cos(b), sinB = std::sin(b);

    LayerList out = children;
    for (Layer& child : out) {
        const LayerTransform before = child.transform;
        const double dx = before.x + before.width / 2 - oldCx;
        const double dy = before.y + before.height / 2 - oldCy;
        // The centre in the old group's unrotated frame, from its top-left corner.
        const double ux = oldFrame.width / 2 + (cosA * dx - sinA * dy);
        const double uy = oldFrame.height / 2 + (sinA * dx + cosA * dy);
        // Scaled into the new size, relative to the new centre, turned by the new rotation.
        const double kx = sx * ux - newFrame.width / 2;
        const double ky = sy * uy - newFrame.height / 2;
        const double cx = newCx + cosB * kx + sinB * ky;
        const double cy = newCy - sinB * kx + cosB * ky;

        LayerTransform& after = child.transform;
        after.width = sx * before.width;
        after.height = sy * before.height;
        // Needs the new width and height, so those are set first.
        after.x = cx - after.width / 2;
        after.y = cy - after.height / 2;
        after.rotation = before.rotation + dr;

        if (auto* grandchildren = std::get_if<LayerList>(&child.content))
            *grandchildren = relayoutGroupChildren(*grandchildren, before, after);
    }
    return out;
}

} // namespace corvane
