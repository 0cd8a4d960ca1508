/*
 * Reads, writes and compares the layer tree. Layer::decode calls LayerContent::decode, which calls
 * Layer::decode again for each child of a group, so the two recurse together, and encoding and
 * comparison follow the same path. A per-thread counter limits the depth while reading. An error
 * in a layer's main fields, content or mask ends the whole reading, while errors in the two
 * template annotations are caught at the layer that holds them.
 */
#include "model/Layer.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// Depth of group nesting in the reading under way on this thread. A manifest
// nested thousands of levels deep must fail to read, not overflow the stack.
thread_local int groupDepth = 0;

// Counts one group level for as long as it lives. The destructor also runs when a child fails to
// decode, so a failed reading leaves the counter as it found it for the next one on the thread.
// With the limit at 256, the 256th nested group still passes and the 257th fails.
struct GroupDepthGuard {
    explicit GroupDepthGuard(const RecordReader& r) {
        // Tested before the increment: when the constructor throws, the destructor does not run,
        // so nothing may have been counted yet.
        if (groupDepth >= Layer::maxGroupDepth)
            r.fail("groups are nested more than " + std::to_string(Layer::maxGroupDepth) + " levels deep");
        ++groupDepth;
    }
    ~GroupDepthGuard() { --groupDepth; }
    // A copy would decrement a second time for a single increment.
    GroupDepthGuard(const GroupDepthGuard&) = delete;
    GroupDepthGuard& operator=(const GroupDepthGuard&) = delete;
};

} // namespace

LayerContent LayerContent::decode(const RecordReader& r) {
    r.expectObject();
    const LayerType type = readEnum<LayerType>(r, "type");
    RecordReader data = r.at("data");
    switch (type) {
    // Each payload converts to LayerContent through the inherited variant constructors, which
    // choose the alternative from the payload's type.
    case LayerType::image: return ImageContent::decode(data);
    case LayerType::shape: return ShapeContent::decode(data);
    case LayerType::text: return TextContent::decode(data);
    case LayerType::drawing: return DrawingContent::decode(data);
    case LayerType::group: {
        // Held until the whole child loop is done. Siblings do not add up, since each one gives
        // its level back: a group with 300 empty groups inside only reaches depth 2.
        GroupDepthGuard guard(data);
        LayerList children;
        for (const auto& child : data.asArray()) children.push_back(Layer::decode(child));
        return children;
    }
    }
    r.fail("unknown layer type");
}

Json LayerContent::encode() const {
    Json data = std::visit(
        [](const auto& payload) -> Json {
            using T = std::decay_t<decltype(payload)>;
            // A child list is a plain vector without an encode of its own, so its layers are
            // encoded one by one.
            if constexpr (std::is_same_v<T, LayerList>) {
                Json list = Json::array();
                for (const auto& child : payload) list.push_back(child.encode());
                return list;
            } else {
                return payload.encode();
            }
        },
        static_cast<const variant&>(*this));
    // The name comes from the variant's index, so LayerType and the list of alternatives must be
    // reordered together.
    return Json{{"type", enumJson(type())}, {"data", std::move(data)}};
}

bool LayerContent::operator==(const LayerContent& other) const {
    // The casts select the comparison of std::variant, which checks the index and then the held
    // values. Without them this operator would call itself without end.
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

LayerTransform LayerTransform::decode(const RecordReader& r) {
    r.expectObject();
    LayerTransform t;
    t.x = r.number("x");
    t.y = r.number("y");
    t.width = r.number("width");
    t.height = r.number("height");
    t.rotation = r.number("rotation");
    t.flipH = r.optBoolean("flipH").value_or(false);
    t.flipV = r.optBoolean("flipV").value_or(false);
    return t;
}

Json LayerTransform::encode() const {
    return Json{{"x", jsonDouble(x)},
                {"y", jsonDouble(y)},
                {"width", jsonDouble(width)},
                {"height", jsonDouble(height)},
                {"rotation", jsonDouble(rotation)},
                {"flipH", flipH},
                {"flipV", flipV}};
}

LayerMask LayerMask::decode(const RecordReader& r) {
    r.expectObject();
    LayerMask m;
    m.drawing = DrawingContent::decode(r.at("drawing"));
    m.isEnabled = r.boolean("isEnabled");
    m.isInverted = r.boolean("isInverted");
    return m;
}

Json LayerMask::encode() const {
    return Json{{"drawing", drawing.encode()}, {"isEnabled", isEnabled}, {"isInverted", isInverted}};
}

LayerPaletteRoles LayerPaletteRoles::decode(const RecordReader& r) {
    r.expectObject();
    LayerPaletteRoles p;
    // An unreadable role throws out of this function, and Layer::decode then drops the whole set:
    // a bad stroke also loses a valid fill.
    p.fill = readOptEnum<TemplatePaletteRole>(r, "fill");
    p.stroke = readOptEnum<TemplatePaletteRole>(r, "stroke");
    p.text = readOptEnum<TemplatePaletteRole>(r, "text");
    return p;
}

Json LayerPaletteRoles::encode() const {
    // Starts as an object because a default Json is null; with no roles set the result is {}.
    Json out = Json::object();
    if (fill) out["fill"] = enumJson(*fill);
    if (stroke) out["stroke"] = enumJson(*stroke);
    if (text) out["text"] = enumJson(*text);
    return out;
}

Layer Layer::decode(const RecordReader& r) {
    r.expectObject();
    Layer l;
    l.id = readUuid(r, "id");
    l.name = r.string("name");
    l.visible = r.boolean("visible");
    l.locked = r.boolean("locked");
    l.opacity = r.float32("opacity");
    l.blendMode = readEnum<BlendMode>(r, "blendMode");
    l.transform = LayerTransform::decode(r.at("transform"));
    l.content = LayerContent::decode(r.at("content"));
    l.mask = readOptRecord<LayerMask>(r, "mask");
    // Template annotations are advisory: a malformed one is dropped, the layer still reads.
    try {
        l.slotRole = readOptEnum<TemplateSlotRole>(r, "slotRole");
    } catch (const RecordError&) {
        l.slotRole.reset();
    }
    // A separate try block, so that a malformed slotRole does not cost the layer its paletteRole.
    try {
        l.paletteRole = readOptRecord<LayerPaletteRoles>(r, "paletteRole");
    } catch (const RecordError&) {
        l.paletteRole.reset();
    }
    return l;
}

Json Layer::encode() const {
    Json out{{"id", id},
             {"name", name},
             {"visible", visible},
             {"locked", locked},
             {"opacity", jsonFloat(opacity)},
             {"blendMode", enumJson(blendMode)},
             {"transform", transform.encode()},
             {"content", content.encode()}};
    putOptRecord(out, "mask", mask);
    if (slotRole) out["slotRole"] = enumJson(*slotRole);
    putOptRecord(out, "paletteRole", paletteRole);
    return out;
}

// Names are compared with canonicallyEqual, ids exactly, which is why this is not defaulted; a new
// member has to be added by hand. The cheap fields come before content, so many differing layers
// are told apart without walking a subtree.
bool Layer::operator==(const Layer& o) const {
    return id == o.id && canonicallyEqual(name, o.name) && visible == o.visible && locked == o.locked &&
           opacity == o.opacity && blendMode == o.blendMode && transform == o.transform && content == o.content &&
           mask == o.mask && slotRole == o.slotRole && paletteRole == o.paletteRole;
}

} // namespace corvane
