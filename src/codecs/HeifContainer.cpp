/*
 * Walks the box tree of a HEIF file without decoding it and returns the first problem found as
 * text, or nullopt. The file is split into top-level boxes and 'meta' into its children; the item
 * tables there are then read into maps keyed by item id. Those maps meet in the last step, where
 * the canvas of each grid or overlay is compared with the size declared for the same item. Box
 * positions count from the start of the file, so one span serves at every depth.
 */
#include "codecs/HeifContainer.hpp"

#include "codecs/ImageDecoder.hpp"

#include <map>
#include <vector>

namespace corvane::codec {
namespace {

using Problem = std::optional<std::string>;

// Big-endian fields of one box's payload; running past its end clears `ok`
// and reads zeros from then on.
class FieldReader {
public:
    // Needs begin <= end <= bytes.size(): the bounds test subtracts unsigned positions and would
    // wrap otherwise.
    FieldReader(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), pos_(begin), end_(end) {}
    // A size of 0 reads nothing and gives 0, which is how absent optional fields come out. Above 8
    // bytes only the last 8 remain in the value.
    std::uint64_t read(int size) {
        // A failed read consumes nothing, and the cleared flag makes later ones fail too, so
        // callers can read several fields and test ok() once.
        if (!ok_ || end_ - pos_ < static_cast<std::size_t>(size)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        // The bytes 01 02 give 1 << 8 | 2 = 258.
        for (int i = 0; i < size; ++i) value = value << 8 | bytes_[pos_++];
        return value;
    }
    std::uint32_t u8() { return static_cast<std::uint32_t>(read(1)); }
    std::uint32_t u16() { return static_cast<std::uint32_t>(read(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
    std::string fourcc() {
        const std::uint32_t v = u32();
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 8 & 0xff),
                static_cast<char>(v & 0xff)};
    }
    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    // Gives 0 after a failed read, so a count compared with it cannot pass on leftover bytes.
    std::size_t remaining() const { return ok_ ? end_ - pos_ : 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    std::size_t end_;
    bool ok_ = true;
};

struct Box {
    std::string type;
    std::size_t payload = 0;  // first byte after the header
    std::size_t end = 0;      // one past the last byte
};

std::string quoted(const std::string& type) { return "'" + type + "'"; }

// The boxes that fill [begin, end) exactly, each within it.
Problem readBoxes(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end, const std::string& parent,
                  std::vector<Box>& out) {
    std::size_t pos = begin;
    while (pos < end) {
        // The reader is bounded by the parent's end, so a header cannot borrow bytes from the box
        // that follows the parent.
        FieldReader r(bytes, pos, end);
        std::uint64_t size = r.u32();
        const std::string type = r.fourcc();
        if (!r.ok()) return "a box header is cut off inside " + parent;
        // A 32-bit size of 1 means the real size follows the type as 64 bits.
        if (size == 1) {
            size = r.read(8);
            if (!r.ok()) return "the size of box " + quoted(type) + " is cut off";
        } else if (size == 0) {
            size = end - pos;  // to the end of the parent
        }
        // The 16-byte extended type is read only to move past it, so that it counts towards the
        // header.
        if (type == "uuid") r.read(16);
        if (!r.ok()) return "the header of box " + quoted(type) + " is cut off";
        const std::size_t header = r.position() - pos;
        // Besides rejecting nonsense this guarantees progress: a header is at least 8 bytes, so
        // pos grows on each round and the loop ends.
        if (size < header) return "box " + quoted(type) + " declares " + std::to_string(size) + " bytes, less than its header";
        // Comparing with the space left, rather than adding size to pos, cannot overflow. At 90 of
        // 100 bytes, a size of 20 exceeds the 10 left.
        if (size > end - pos)
            return "box " + quoted(type) + " declares " + std::to_string(size) + " bytes but " + parent + " has only " +
                   std::to_string(end - pos) + " left";
        out.push_back(Box{type, pos + header, pos + static_cast<std::size_t>(size)});
        pos += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

// The boxes of a full box (version and flags first).
Problem readFullBoxChildren(std::span<const std::uint8_t> bytes, const Box& box, std::size_t skip,
                            std::vector<Box>& out) {
    // Tested first because payload + skip could otherwise lie beyond the box's end, and the
    // subtraction in readBoxes would wrap.
    if (box.end - box.payload < skip) return "box " + quoted(box.type) + " is too short for its fields";
    return readBoxes(bytes, box.payload + skip, box.end, "box " + quoted(box.type), out);
}

// Finds the one box of a type, or null when there is none. A duplicate sets problem, which is
// never cleared here, so a caller can make several lookups and test it once. The pointer leads
// into boxes, which must stay unchanged while it is used.
const Box* single(const std::vector<Box>& boxes, const std::string& type, Problem& problem) {
    const Box* found = nullptr;
    for (const Box& b : boxes)
        if (b.type == type) {
            if (found) problem = "more than one " + quoted(type) + " box";
            found = &b;
        }
    return found;
}

struct Extent {
    std::uint64_t offset = 0;  // within the file or the idat payload
    std::uint64_t length = 0;
};

// Extents are stored with the item's base offset already added; for method 2 they stay empty.
struct ItemLocation {
    unsigned method = 0;  // 0 file offsets, 1 idat offsets, 2 other items
    std::vector<Extent> extents;
};

bool validFieldSize(unsigned size) { return size == 0 || size == 4 || size == 8; }

// Reads where each item's data lies and checks each extent against the file or the idat payload,
// so that itemPrefix can later index bytes without tests of its own.
Problem readItemLocations(std::span<const std::uint8_t> bytes, const Box& iloc, const Box* idat,
                          std::map<std::uint32_t, ItemLocation>& items) {
    FieldReader r(bytes, iloc.payload, iloc.end);
    const unsigned version = r.u8();
    r.read(3);
    if (version > 2) return "item locations of unknown version " + std::to_string(version);
    const unsigned sizes = r.u8(), moreSizes = r.u8();
    // Each nibble is a field width in bytes: sizes = 0x44 means 4-byte offsets and 4-byte lengths,
    // and moreSizes = 0x00 means no base offset.
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = moreSizes >> 4;
    // Version 0 has no extent index, so its low nibble is ignored.
    const unsigned indexSize = version >= 1 ? moreSizes & 15 : 0;
    if (!validFieldSize(offsetSize) || !validFieldSize(lengthSize) || !validFieldSize(baseSize) ||
        !validFieldSize(indexSize))
        return std::string("item locations with a field size other than 0, 4 or 8 bytes");
    const std::uint32_t count = version < 2 ? r.u16() : r.u32();
    // Stopping at the first failed read keeps a huge count in a short box from looping on zeros;
    // the error is returned after the loop.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t id = version < 2 ? r.u16() : r.u32();
        ItemLocation location;
        if (version >= 1) location.method = r.u16() & 15;
        r.u16();  // data reference: the extents still index this file, the only one read
        const std::uint64_t base = r.read(static_cast<int>(baseSize));
        const unsigned extentCount = r.u16();
        if (location.method > 2) return "item " + std::to_string(id) + " has an unknown construction method";
        if (location.method == 1 && !idat) return "item " + std::to_string(id) + " is stored in a missing 'idat' box";
        // The limit that offsets are measured against: the whole file, or the idat payload alone.
        const std::uint64_t available = location.method == 0 ? bytes.size() : location.method == 1 ? idat->end - idat->payload : 0;
        std::uint64_t total = 0;
        for (unsigned e = 0; e < extentCount && r.ok(); ++e) {
            if (indexSize > 0) r.read(static_cast<int>(indexSize));
            const std::uint64_t offset = r.read(static_cast<int>(offsetSize));
            std::uint64_t length = r.read(static_cast<int>(lengthSize));
            // Method 2 offsets point into other items' data, so there is no range here to hold
            // them against; the fields are still read to reach the next entry.
            if (!r.ok() || location.method == 2) continue;
            const std::string where = location.method == 0 ? "the file" : "the 'idat' box";
            // The first half keeps base + offset from wrapping round to a small, seemingly valid
            // position.
            if (offset > UINT64_MAX - base || base + offset > available)
                return "item " + std::to_string(id) + " starts past the end of " + where;
            const std::uint64_t start = base + offset;
            // Also the case when lengthSize is 0, as the read then gives 0.
            if (length == 0) length = available - start;  // to the end
            if (length > available - start) return "item " + std::to_string(id) + " runs past the end of " + where;
            // Extents may overlap, so each can fit while their sum does not; the running total is
            // bounded as well.
            total += length;
            if (total > available) return "item " + std::to_string(id) + " declares more data than " + where + " holds";
            location.extents.push_back(Extent{start, length});
        }
        items[id] = std::move(location);
    }
    if (!r.ok()) return std::string("the item locations are cut off");
    return std::nullopt;
}

// Maps item ids to their four-character types. Entries that are not 'infe' or are older than
// version 2 leave no type, so the canvas check passes over them.
Problem readItemTypes(std::span<const std::uint8_t> bytes, const Box& iinf, std::map<std::uint32_t, std::string>& types) {
    FieldReader r(bytes, iinf.payload, iinf.end);
    const unsigned version = r.u8();
    r.read(3);
    const std::uint32_t count = version == 0 ? r.u16() : r.u32();
    std::vector<Box> entries;
    // Skips 4 bytes of version and flags plus the entry count, which takes 2 bytes in version 0
    // and 4 in later ones.
    if (auto p = readFullBoxChildren(bytes, iinf, version == 0 ? 6 : 8, entries)) return p;
    if (count > entries.size())
        return "the item list declares " + std::to_string(count) + " items but holds " + std::to_string(entries.size());
    for (const Box& entry : entries) {
        if (entry.type != "infe") continue;
        FieldReader e(bytes, entry.payload, entry.end);
        const unsigned entryVersion = e.u8();
        e.read(3);
        if (entryVersion < 2) continue;  // item types came with version 2
        const std::uint32_t id = entryVersion == 2 ? e.u16() : e.u32();
        // Two bytes of protection index stand between the id and the type.
        e.u16();
        const std::string type = e.fourcc();
        if (!e.ok()) return std::string("an item entry is cut off");
        types[id] = type;
    }
    return std::nullopt;
}

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Each item's declared size ('ispe' among its properties).
Problem readItemSizes(std::span<const std::uint8_t> bytes, const Box& iprp, std::map<std::uint32_t, Size>& sizes) {
    std::vector<Box> children;
    if (auto p = readBoxes(bytes, iprp.payload, iprp.end, "box 'iprp'", children)) return p;
    Problem problem;
    const Box* ipco = single(children, "ipco", problem);
    if (problem) return problem;
    if (!ipco) return std::string("item properties without a property list");
    std::vector<Box> properties;
    if (auto p = readBoxes(bytes, ipco->payload, ipco->end, "box 'ipco'", properties)) return p;
    // Several 'ipma' boxes are allowed, so they are walked here instead of being looked up with
    // single().
    for (const Box& ipma : children) {
        if (ipma.type != "ipma") continue;
        FieldReader r(bytes, ipma.payload, ipma.end);
        const unsigned version = r.u8();
        const std::uint32_t flags = static_cast<std::uint32_t>(r.read(3));
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
            const std::uint32_t id = version < 1 ? r.u16() : r.u32();
            const unsigned associations = r.u8();
            for (unsigned a = 0; a < associations && r.ok(); ++a) {
                // The top bit marks a property as essential and is masked off: the byte 0x83 gives
                // index 3, which is properties[2].
                const std::uint32_t index = (flags & 1) ? r.u16() & 0x7fff : r.u8() & 0x7f;
                // Indices count from 1, and 0 means no property. A failed read also lands here and
                // is reported after the loops.
                if (index == 0 || index > properties.size() || !r.ok()) continue;
                const Box& property = properties[index - 1];
                if (property.type != "ispe") continue;
                FieldReader s(bytes, property.payload, property.end);
                s.u32();
                // Braces evaluate left to right, so width is read before height; a call with
                // parentheses would not promise that order.
                const Size size{s.u32(), s.u32()};
                if (!s.ok()) return std::string("an image size property is cut off");
                sizes[id] = size;
            }
        }
        if (!r.ok()) return std::string("the property associations are cut off");
    }
    return std::nullopt;
}

// Checks that each reference's list of target ids fits its box; the ids themselves are not looked
// up.
Problem checkReferences(std::span<const std::uint8_t> bytes, const Box& iref) {
    FieldReader head(bytes, iref.payload, iref.end);
    const unsigned version = head.u8();
    std::vector<Box> references;
    if (auto p = readFullBoxChildren(bytes, iref, 4, references)) return p;
    const int idSize = version == 0 ? 2 : 4;
    for (const Box& reference : references) {
        FieldReader r(bytes, reference.payload, reference.end);
        r.read(idSize);
        // Held in 64 bits for the product below. With 4-byte ids, a count of 100 needs 400 bytes
        // after the count field.
        const std::uint64_t count = r.u16();
        if (!r.ok() || count * static_cast<std::uint64_t>(idSize) > r.remaining())
            return "a " + quoted(reference.type) + " reference declares more items than its box holds";
    }
    return std::nullopt;
}

// The first bytes of an item's data, as far as its extents go.
std::vector<std::uint8_t> itemPrefix(std::span<const std::uint8_t> bytes, const Box* idat, const ItemLocation& location,
                                     std::size_t want) {
    std::vector<std::uint8_t> out;
    // Extents of method 1 count from the idat payload, so its position is added to reach the same
    // bytes in the file.
    const std::size_t origin = location.method == 1 && idat ? idat->payload : 0;
    for (const Extent& e : location.extents)
        for (std::uint64_t i = 0; i < e.length && out.size() < want; ++i)
            out.push_back(bytes[origin + static_cast<std::size_t>(e.offset + i)]);
    return out;
}

// The canvas of a grid or overlay item against the size it declares.
Problem checkDerivedCanvas(std::span<const std::uint8_t> bytes, const Box* idat, std::uint32_t id,
                           const std::string& type, const ItemLocation* location, const Size* declared) {
    const std::string name = "the " + std::string(type == "grid" ? "grid" : "overlay") + " of item " + std::to_string(id);
    if (!location) return name + " has no data";
    // No extents were recorded for such an item, so its header cannot be read here.
    if (location->method == 2) return std::nullopt;
    // Enough for the longest header read below, an overlay with 32-bit sides: 1 + 1 + 8 + 4 + 4 =
    // 18 bytes. Shorter data makes the reader fail.
    const std::vector<std::uint8_t> data = itemPrefix(bytes, idat, *location, 24);
    FieldReader r(data, 0, data.size());
    r.u8();
    const unsigned flags = r.u8();
    if (type == "grid") r.u16();     // rows and columns, less one
    else r.read(8);                  // the fill colour
    // Bit 0 of the flags selects 32-bit sides instead of 16-bit ones.
    const int field = (flags & 1) ? 4 : 2;
    const std::uint64_t width = r.read(field), height = r.read(field);
    if (!r.ok()) return name + " is cut off";
    // Each side is capped before the two go into the budget test together.
    if (width > static_cast<std::uint64_t>(maxCanvasSide) || height > static_cast<std::uint64_t>(maxCanvasSide) ||
        !withinDecodeBudget(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)))
        return name + " is " + std::to_string(width) + "x" + std::to_string(height) + ", outside the decode limit";
    // An item with no declared size counts as a mismatch.
    if (!declared || declared->width != width || declared->height != height)
        return name + " is " + std::to_string(width) + "x" + std::to_string(height) + ", not the size the item declares";
    return std::nullopt;
}

} // namespace

std::optional<std::string> heifContainerProblem(std::span<const std::uint8_t> bytes) {
    std::vector<Box> top;
    if (auto p = readBoxes(bytes, 0, bytes.size(), "the file", top)) return p;
    Problem problem;
    const Box* meta = single(top, "meta", problem);
    if (problem) return problem;
    if (!meta) return std::string("no 'meta' box");

    std::vector<Box> children;
    if (auto p = readFullBoxChildren(bytes, *meta, 4, children)) return p;
    // Each of these boxes may be absent, which leaves its table empty, but none may occur twice.
    const Box* iloc = single(children, "iloc", problem);
    const Box* iinf = single(children, "iinf", problem);
    const Box* iprp = single(children, "iprp", problem);
    const Box* idat = single(children, "idat", problem);
    const Box* iref = single(children, "iref", problem);
    if (problem) return problem;

    std::map<std::uint32_t, ItemLocation> locations;
    std::map<std::uint32_t, std::string> types;
    std::map<std::uint32_t, Size> sizes;
    // idat is passed along because items of method 1 are measured against it.
    if (iloc)
        if (auto p = readItemLocations(bytes, *iloc, idat, locations)) return p;
    if (iinf)
        if (auto p = readItemTypes(bytes, *iinf, types)) return p;
    if (iprp)
        if (auto p = readItemSizes(bytes, *iprp, sizes)) return p;
    if (iref)
        if (auto p = checkReferences(bytes, *iref)) return p;

    // Comes last because it needs all three tables complete; an id missing from locations or sizes
    // is passed as null.
    for (const auto& [id, type] : types) {
        if (type != "grid" && type != "iovl") continue;
        const auto location = locations.find(id);
        const auto size = sizes.find(id);
        if (auto p = checkDerivedCanvas(bytes, idat, id, type, location == locations.end() ? nullptr : &location->second,
                                        size == sizes.end() ? nullptr : &size->second))
            return p;
    }
    return std::nullopt;
}

} // namespace corvane::codec
