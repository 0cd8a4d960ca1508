/*
 * Checks lookup and replacement in nested layer lists. The tests build a small tree from leaf and
 * group, run findLayer or one of the replacing functions on it, and compare the returned list with
 * the source. Edits are read from the returned list, so both the changed layer and its untouched
 * neighbours can be checked. The children helper unwraps a group so that an assertion can walk
 * down to a nested layer.
 */
#include "tools/support/LayerTree.hpp"

#include "imagecore/Ops.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The fixed 10, 20, 100, 50 frame is what the transform tests calculate with, so changing it
// changes their expected numbers.
Layer leaf(std::string id, std::string name = "leaf") {
    Layer l;
    l.id = std::move(id);
    l.name = std::move(name);
    l.transform = LayerTransform{10, 20, 100, 50, 0, false, false};
    l.content = ShapeContent{};
    return l;
}

// The opacity of 0.5 is checked again after a replacement, to show that a rebuilt ancestor keeps
// its fields.
Layer group(std::string id, LayerList children, std::string name = "group") {
    Layer g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.opacity = 0.5f;
    g.transform = LayerTransform{0, 0, 200, 100, 0, false, false};
    g.content = std::move(children);
    return g;
}

const std::string kDeep = "AAAAAAAA-0000-4000-8000-000000000003";

// top: [A, G1[B, G2[deep]], C]
LayerList tree() {
    return {leaf("AAAAAAAA-0000-4000-8000-000000000001"),
            group("GGGGGGGG-0000-4000-8000-000000000001",
                  {leaf("AAAAAAAA-0000-4000-8000-000000000002"),
                   group("GGGGGGGG-0000-4000-8000-000000000002", {leaf(kDeep, "deep")})}),
            leaf("AAAAAAAA-0000-4000-8000-000000000004")};
}

// std::get throws when the layer is not a group, so a wrong step fails the test. The reference
// points into the layer, which must outlive it.
const LayerList& children(const Layer& l) { return std::get<LayerList>(l.content); }

TEST(FindLayer, SearchesDepthFirstAndComparesExactly) {
    const LayerList layers = tree();
    std::optional<Layer> found = findLayer(layers, kDeep);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "deep");
    // The same id in lower case finds nothing, because case counts in the comparison.
    EXPECT_FALSE(findLayer(layers, "aaaaaaaa-0000-4000-8000-000000000003"));
    EXPECT_FALSE(findLayer(layers, "nothing"));
    // A group is returned itself, children included.
    found = findLayer(layers, "GGGGGGGG-0000-4000-8000-000000000002");
    ASSERT_TRUE(found);
    EXPECT_EQ(children(*found).size(), 1u);
    // The first match in pre-order wins: the duplicate inside the earlier group.
    LayerList dup = {group("G", {leaf("X", "inner")}), leaf("X", "outer")};
    EXPECT_EQ(findLayer(dup, "X")->name, "inner");
}

TEST(ReplacingLayer, RebuildsAncestorsAndKeepsTheirFields) {
    const LayerList layers = tree();
    LayerList out = replacingLayer(layers, kDeep, [](const Layer& l) {
        Layer c = l;
        c.name = "changed";
        return c;
    });
    ASSERT_EQ(out.size(), 3u);
    const Layer& g1 = out[1];
    EXPECT_EQ(g1.opacity, 0.5f);
    EXPECT_EQ(g1.name, "group");
    EXPECT_EQ(children(children(g1)[1])[0].name, "changed");
    EXPECT_EQ(out[0], layers[0]);
    EXPECT_EQ(out[2], layers[2]);
    // The callback would put a blank layer in place, so equality with the source shows that its
    // result went nowhere when no id matched.
    EXPECT_EQ(replacingLayer(layers, "nothing", [](const Layer&) { return Layer{}; }), layers);
}

TEST(ReplacingLayer, HandsAMatchingGroupOverWhole) {
    const LayerList layers = tree();
    int calls = 0;
    LayerList out = replacingLayer(layers, "GGGGGGGG-0000-4000-8000-000000000001", [&](const Layer& l) {
        ++calls;
        EXPECT_EQ(children(l).size(), 2u);
        Layer c = l;
        c.content = LayerList{};
        return c;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(children(out[1]).empty());
}

TEST(ReplacingLayer, FramedImageKeepsWidthAndFollowsTheAspect) {
    const LayerList layers = tree();
    bool found = false;
    Image framed = crop(constantColor({1, 0, 0, 1}), Rect::fromXYWH(0, 0, 400, 300));
    LayerList out = replacingLayerWithFramedImage(layers, kDeep, framed, found);
    EXPECT_TRUE(found);
    const Layer& deep = children(children(out[1])[1])[0];
    // Width stays 100 and height follows the 400 x 300 image: 100 * 300 / 400 = 75. The position
    // does not move.
    EXPECT_EQ(deep.transform, (LayerTransform{10, 20, 100, 75, 0, false, false}));

    found = false;
    EXPECT_EQ(replacingLayerWithFramedImage(layers, "nothing", framed, found), layers);
    EXPECT_FALSE(found);
}

TEST(ReplacingLayer, TransformFormMovesAGroupsChildrenWithIt) {
    LayerList layers = {group("G", {leaf("A")})};
    // The group goes from 200 x 100 at 0, 0 to 400 x 200 at 50, 60, a factor of 2. The child at
    // 10, 20 therefore lands at 50 + 10 * 2 = 70 and 60 + 20 * 2 = 100. The last flag stays with
    // the group.
    const LayerTransform moved{50, 60, 400, 200, 0, false, true};
    LayerList out = replacingLayerTransform(layers, "G", moved);
    EXPECT_EQ(out[0].transform, moved);
    // The child keeps its place relative to the group: offset and size doubled.
    EXPECT_EQ(children(out[0])[0].transform, (LayerTransform{70, 100, 200, 100, 0, false, false}));
    // A leaf inside a group takes the transform exactly as given, with no scaling by its parent.
    out = replacingLayerTransform(layers, "A", moved);
    EXPECT_EQ(children(out[0])[0].transform, moved);
}

} // namespace
} // namespace corvane
