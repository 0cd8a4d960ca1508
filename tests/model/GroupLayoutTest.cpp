/*
 * Checks how the layers inside a group follow when the group's frame is moved, stretched or
 * turned. relayoutGroupChildren takes the children, the old frame and the new frame, and returns a
 * new list. Child frames use the same coordinates as the group's frame, so nested layers must be
 * changed at each depth as well. The helpers build frames and layers and compare frames within a
 * small tolerance.
 */
#include "model/GroupLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;

namespace {

// x and y are the top left corner and rotation is in degrees. The flips keep their defaults.
LayerTransform frame(double x, double y, double w, double h, double rotation = 0) {
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.rotation = rotation;
    return t;
}

// Passing a LayerList as content makes the layer a group; the default content makes it a leaf.
Layer layer(const std::string& id, LayerTransform t, LayerContent content = DrawingContent{}) {
    Layer l;
    l.id = id;
    l.name = id;
    l.transform = t;
    l.content = std::move(content);
    return l;
}

void expectFrame(const LayerTransform& actual, const LayerTransform& expected) {
    const double eps = 1e-9;
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.width, expected.width, eps);
    EXPECT_NEAR(actual.height, expected.height, eps);
    EXPECT_NEAR(actual.rotation, expected.rotation, eps);
    EXPECT_EQ(actual.flipH, expected.flipH);
    EXPECT_EQ(actual.flipV, expected.flipV);
}

// std::get throws if the layer is not a group, so a lost list of children ends the test.
const LayerList& childrenOf(const Layer& l) { return std::get<LayerList>(l.content); }

} // namespace

TEST(GroupLayoutTest, OldFrameWithoutPositiveSizeChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LayerList children{layer("A", frame(10, 20, 30, 40, 5))};
    // A zero width or height would mean dividing by zero when scaling. NaN needs care, because
    // width <= 0 is false for it while !(width > 0) is true.
    for (const auto& old : {frame(0, 0, 0, 100), frame(0, 0, 100, 0), frame(0, 0, -5, 100), frame(0, 0, nan, 100)}) {
        SCOPED_TRACE(old.width);
        // Compared exactly, since the children must come back without any arithmetic done on them.
        EXPECT_EQ(relayoutGroupChildren(children, old, frame(50, 50, 200, 200, 30)), children);
    }
    EXPECT_TRUE(relayoutGroupChildren({}, frame(0, 0, 10, 10), frame(5, 5, 20, 20, 45)).empty());
}

TEST(GroupLayoutTest, MoveShiftsChildrenAtEveryDepth) {
    const LayerList inner{layer("C", frame(12, 14, 4, 4, 7))};
    const LayerList children{layer("A", frame(10, 10, 20, 20)), layer("B", frame(5, 30, 50, 10), inner)};
    auto out = relayoutGroupChildren(children, frame(0, 0, 100, 50), frame(100, 0, 100, 50));
    ASSERT_EQ(out.size(), 2u);
    expectFrame(out[0].transform, frame(110, 10, 20, 20));
    expectFrame(out[1].transform, frame(105, 30, 50, 10));
    // C moves by the same 100 as its parent, from 12 to 112. If its frame were relative to B, it
    // would have to stay at 12.
    expectFrame(childrenOf(out[1])[0].transform, frame(112, 14, 4, 4, 7));
}

TEST(GroupLayoutTest, WidthDoubledAboutLeftEdgeStretchesChildrenAndGrandchildren) {
    const LayerList inner{layer("C", frame(30, 10, 10, 10))};
    const LayerList children{layer("A", frame(20, 5, 10, 30)), layer("B", frame(20, 0, 40, 40), inner)};
    auto out = relayoutGroupChildren(children, frame(10, 0, 100, 40), frame(10, 0, 200, 40));
    // x offsets from the left edge 10 double (10 → 20), widths double, y and heights stay.
    expectFrame(out[0].transform, frame(30, 5, 20, 30));
    expectFrame(out[1].transform, frame(30, 0, 80, 40));
    // C starts 20 from the left edge, so it lands at 10 + 20 * 2 = 50. Measured from its parent
    // the result is the same: B moves to 30 and the offset of 10 doubles to 20.
    expectFrame(childrenOf(out[1])[0].transform, frame(50, 10, 20, 10));
}

TEST(GroupLayoutTest, RotationTurnsChildrenAboutTheGroupCentre) {
    // Group centre (50, 50); the child's centre lies 10 px to its right.
    const LayerList children{layer("A", frame(55, 45, 10, 10, 15))};
    // The child's centre goes from (60, 50) to (50, 40). Taking off half its size gives the corner
    // (45, 35), as the child's own width and height do not change.
    auto out = relayoutGroupChildren(children, frame(0, 0, 100, 100), frame(0, 0, 100, 100, 90));
    // 10 px above the centre now (smaller y), and turned by the same 90 degrees.
    expectFrame(out[0].transform, frame(45, 35, 10, 10, 105));

    // Turning back restores the original frame.
    auto back = relayoutGroupChildren(out, frame(0, 0, 100, 100, 90), frame(0, 0, 100, 100));
    // The turn is the new rotation minus the old, here 0 - 90, so the child goes from 105 back to
    // 15.
    expectFrame(back[0].transform, children[0].transform);
}

TEST(GroupLayoutTest, OnlyFramesChange) {
    Layer child = layer("A", frame(10, 10, 20, 20, 3));
    child.transform.flipH = true;
    child.opacity = 0.25f;
    child.locked = true;
    child.blendMode = BlendMode::multiply;
    child.mask = LayerMask{DrawingContent{}, true, true};
    child.slotRole = TemplateSlotRole::image;
    // Position, size and rotation of the group all change at once, so each part of the calculation
    // runs.
    auto out = relayoutGroupChildren({child}, frame(0, 0, 100, 100), frame(20, 30, 50, 200, 10));
    ASSERT_EQ(out.size(), 1u);
    // The flips need their own checks, because the comparison below takes its whole transform from
    // the result.
    EXPECT_TRUE(out[0].transform.flipH);
    EXPECT_FALSE(out[0].transform.flipV);
    Layer expected = child;
    // With the computed frame copied in, the equality check fails if any other compared field of
    // the layer was changed.
    expected.transform = out[0].transform;
    EXPECT_EQ(out[0], expected);
    EXPECT_NEAR(out[0].transform.rotation, 13, 1e-12);
}
