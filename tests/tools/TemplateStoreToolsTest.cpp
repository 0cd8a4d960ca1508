/*
 * Exercises the helpers that prepare a document's layers and images for storing as a template:
 * setting slot roles by layer name, gathering the image ids the layers use, and building the
 * reference for each embedded image. The layer helpers are tested on nested groups, because they
 * have to walk the whole tree. The reference helper is tested on combinations of listed references
 * and available payload bytes.
 */
#include "tools/TemplateStoreTools.hpp"

#include "templates/TemplateTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;

Layer groupOf(std::string name, LayerList children) {
    return layerOf(std::move(name), LayerContent(std::move(children)), frameAt(0, 0, 100, 100));
}

// Throws if the layer is not a group or the index is out of range, so a wrong tree fails the test
// instead of reading bad memory. The result refers into the group and must not outlive it.
const Layer& child(const Layer& group, std::size_t index) { return std::get<LayerList>(group.content).at(index); }

TEST(MarkSlotRoles, LaterListsWinNamesMatchExactlyAndRolesAreNeverCleared) {
    const LayerList layers = {
        textSlot("Title", "Hi", 40, frameAt(0, 0, 10, 10), std::nullopt),
        textSlot("title", "Hi", 40, frameAt(0, 0, 10, 10), std::nullopt),
        textSlot("Title ", "Hi", 40, frameAt(0, 0, 10, 10), std::nullopt),
        textSlot("Price", "9", 40, frameAt(0, 0, 10, 10), std::nullopt),
        imageSlot("Photo", frameAt(0, 0, 10, 10)),
        imageSlot("Kept", frameAt(0, 0, 10, 10)),
        groupOf("Card", {textSlot("Inner", "x", 20, frameAt(0, 0, 10, 10), std::nullopt),
                         groupOf("Deep", {imageSlot("Pic", frameAt(0, 0, 10, 10))})}),
    };
    // The lists apply in the order text, image, value. Photo is in the first two and ends as
    // image; Price is in the first and third and ends as value; Pic, two groups down, is in the
    // last two and also ends as value.
    const LayerList marked =
        markSlotRoles(layers, {"Title", "Price", "Inner", "Card", "Photo"}, {"Photo", "Pic"}, {"Price", "Pic"});

    // Must stop the test on a mismatch, since the table below indexes into the result.
    ASSERT_EQ(marked.size(), layers.size());
    // The rows hold references into the marked list, not copies, so that list has to stay alive
    // and unchanged while the loop runs.
    const struct {
        const Layer& layer;
        std::optional<TemplateSlotRole> role;
    } cases[] = {
        {marked[0], TemplateSlotRole::text},
        {marked[1], std::nullopt},
        {marked[2], std::nullopt},
        {marked[3], TemplateSlotRole::value},
        {marked[4], TemplateSlotRole::image},
        {marked[5], TemplateSlotRole::image},  // named nowhere: its own role stays
        {marked[6], TemplateSlotRole::text},
        {child(marked[6], 0), TemplateSlotRole::text},
        {child(child(marked[6], 1), 0), TemplateSlotRole::value},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("layer '" + c.layer.name + "'");
        EXPECT_EQ(c.layer.slotRole, c.role);
    }
    // Nothing but the roles changes: ids, order and contents are the document's.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(marked[i].id, layers[i].id);
        EXPECT_EQ(marked[i].name, layers[i].name);
    }
    // Empty lists must give back an equal tree, including the roles the image slots already had.
    EXPECT_EQ(markSlotRoles(layers, {}, {}, {}), layers);
}

TEST(CollectImageAssetIds, TakesEveryNonEmptyIdOnceAtAnyDepth) {
    ShapeContent shape;
    const LayerList layers = {
        imageSlot("Hero", frameAt(0, 0, 10, 10), "hero"),
        imageSlot("Hero again", frameAt(0, 0, 10, 10), "hero"),
        imageSlot("Empty", frameAt(0, 0, 10, 10), ""),
        layerOf("Shape", shape, frameAt(0, 0, 10, 10)),
        groupOf("Card", {groupOf("Inner", {imageSlot("Logo", frameAt(0, 0, 10, 10), "logo")})}),
    };
    EXPECT_EQ(collectImageAssetIds(layers), (std::set<std::string>{"hero", "logo"}));
    EXPECT_TRUE(collectImageAssetIds({}).empty());
}

TEST(MakeEmbeddedAssetReference, UsesTheDocumentsReferenceOrMakesOneForThePayload) {
    ProjectBundleIO::Contents bundle;
    AssetReference own;
    own.id = "hero";
    own.filename = "photo.jpg";
    own.originalName = "Beach photo";
    own.size = {640, 480};
    own.colorProfile = ColorProfileType::displayP3;
    own.fileSize = 12345;
    bundle.project.assets = {own};
    const std::map<std::string, std::string> payloads = {{"hero", "HEROBYTES"}, {"logo", "12345678"}};

    // The document's own reference comes back whole: its fileSize stays 12345 although the payload
    // here has only 9 bytes.
    EXPECT_EQ(makeEmbeddedAssetReference("hero", payloads, bundle), own);

    AssetReference made;
    made.id = "logo";
    made.filename = "logo.png";
    made.originalName = "logo";
    made.size = {0, 0};
    made.colorProfile = ColorProfileType::sRGB;
    // No reference is listed for this id, so the size is counted from the payload, 8 bytes for
    // "12345678", while the pixel size is left at 0 by 0.
    made.fileSize = 8;
    EXPECT_EQ(makeEmbeddedAssetReference("logo", payloads, bundle), made);

    // A reference the document lists but whose bytes are missing is not embedded.
    EXPECT_EQ(makeEmbeddedAssetReference("hero", {}, bundle), std::nullopt);
    EXPECT_EQ(makeEmbeddedAssetReference("ghost", payloads, bundle), std::nullopt);
}

} // namespace
} // namespace corvane
