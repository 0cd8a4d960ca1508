/*
 * Reads and writes the JSON records that describe an image asset and its pixel size. An asset's
 * decode passes its "size" value on to the size decoder, and encode nests the size record the same
 * way.
 */
#include "model/AssetReference.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

AssetSize AssetSize::decode(const RecordReader& r) {
    r.expectObject();
    // Read as a map of numbers: every value must be a number, unknown keys are dropped.
    for (auto it = r.json().begin(); it != r.json().end(); ++it) RecordReader(it.value(), r.childPath(it.key())).asDouble();
    // A side that is absent becomes 0 instead of an error: {"width": 640} reads as 640 by 0.
    return AssetSize{r.optNumber("width").value_or(0.0), r.optNumber("height").value_or(0.0)};
}

Json AssetSize::encode() const { return Json{{"width", jsonDouble(width)}, {"height", jsonDouble(height)}}; }

AssetReference AssetReference::decode(const RecordReader& r) {
    r.expectObject();
    AssetReference a;
    a.id = r.string("id");
    a.filename = r.string("filename");
    a.originalName = r.string("originalName");
    a.size = AssetSize::decode(r.at("size"));
    a.colorProfile = readEnum<ColorProfileType>(r, "colorProfile");
    a.fileSize = r.integer("fileSize");
    return a;
}

Json AssetReference::encode() const {
    return Json{{"id", id},
                {"filename", filename},
                {"originalName", originalName},
                {"size", size.encode()},
                {"colorProfile", enumJson(colorProfile)},
                {"fileSize", fileSize}};
}

// Written out instead of defaulted because the three texts are compared by canonicallyEqual and
// not byte by byte; the remaining members use plain equality. A member added to the struct must be
// added here too, or two assets differing only in it count as equal.
bool AssetReference::operator==(const AssetReference& o) const {
    return canonicallyEqual(id, o.id) && canonicallyEqual(filename, o.filename) &&
           canonicallyEqual(originalName, o.originalName) && size == o.size && colorProfile == o.colorProfile &&
           fileSize == o.fileSize;
}

} // namespace corvane
