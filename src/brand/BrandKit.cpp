/*
 * Converts a kit to and from its JSON record and compares two kits. decode and encode repeat the
 * same key strings, so a renamed key or a new field needs the same change in both, and a new field
 * also belongs in the comparison.
 */
#include "brand/BrandKit.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

BrandKit BrandKit::decode(const RecordReader& r) {
    r.expectObject();
    BrandKit kit;
    kit.id = r.string("id");
    kit.name = r.string("name");
    kit.palette = TemplatePalette::decode(r.object("palette"));
    kit.fontHeading = r.optString("fontHeading");
    kit.fontBody = r.optString("fontBody");
    kit.url = r.optString("url");
    kit.handle = r.optString("handle");
    kit.logoPosition = r.optString("logoPosition");
    kit.logoHeightRatio = r.optNumber("logoHeightRatio");
    kit.marginRatio = r.optNumber("marginRatio");
    return kit;
}

Json BrandKit::encode() const {
    Json out{{"id", id}, {"name", name}, {"palette", palette.encode()}};
    auto putText = [&](const char* key, const std::optional<std::string>& value) {
        // A text that is set but empty is still written, which keeps it distinct from an absent
        // one.
        if (value) out[key] = *value;
    };
    auto putNumber = [&](const char* key, const std::optional<double>& value) {
        if (value) out[key] = jsonDouble(*value);
    };
    putText("fontHeading", fontHeading);
    putText("fontBody", fontBody);
    putText("url", url);
    putText("handle", handle);
    putText("logoPosition", logoPosition);
    putNumber("logoHeightRatio", logoHeightRatio);
    putNumber("marginRatio", marginRatio);
    return out;
}

// Ratios are compared exactly, with no tolerance. Two absent values are equal, and an absent one
// differs from any set value.
bool BrandKit::operator==(const BrandKit& o) const {
    return id == o.id && name == o.name && palette == o.palette && fontHeading == o.fontHeading &&
           fontBody == o.fontBody && url == o.url && handle == o.handle && logoPosition == o.logoPosition &&
           logoHeightRatio == o.logoHeightRatio && marginRatio == o.marginRatio;
}

} // namespace corvane
