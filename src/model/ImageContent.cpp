/*
 * Reads and writes the payload of an image layer, together with its crop and effects, as JSON
 * records. Decoding fills in defaults for absent effects and corner radius but leaves an absent
 * crop or shadow empty. Since encoding writes the defaults out, a record that lacked those keys
 * gains them the next time it is saved.
 */
#include "model/ImageContent.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

CropRect CropRect::decode(const RecordReader& r) {
    r.expectObject();
    // The values are matched to the members by position, and all four are doubles, so the compiler
    // would not notice a swapped pair.
    return CropRect{r.number("x"), r.number("y"), r.number("width"), r.number("height")};
}

Json CropRect::encode() const {
    return Json{{"x", jsonDouble(x)}, {"y", jsonDouble(y)}, {"width", jsonDouble(width)}, {"height", jsonDouble(height)}};
}

ImageEffects ImageEffects::decode(const RecordReader& r) {
    r.expectObject();
    ImageEffects e;
    // These values are read as plain, not optional, numbers. The struct's defaults, such as 10 for
    // bloomRadius, serve a record that is missing as a whole.
    e.vignette = r.float32("vignette");
    e.vignetteRadius = r.float32("vignetteRadius");
    e.grain = r.float32("grain");
    e.bloom = r.float32("bloom");
    e.bloomRadius = r.float32("bloomRadius");
    e.posterizeLevels = r.float32("posterizeLevels");
    e.pixelateScale = r.float32("pixelateScale");
    e.halftoneWidth = r.float32("halftoneWidth");
    e.sepia = r.float32("sepia");
    return e;
}

Json ImageEffects::encode() const {
    return Json{
        {"vignette", jsonFloat(vignette)},
        {"vignetteRadius", jsonFloat(vignetteRadius)},
        {"grain", jsonFloat(grain)},
        {"bloom", jsonFloat(bloom)},
        {"bloomRadius", jsonFloat(bloomRadius)},
        {"posterizeLevels", jsonFloat(posterizeLevels)},
        {"pixelateScale", jsonFloat(pixelateScale)},
        {"halftoneWidth", jsonFloat(halftoneWidth)},
        {"sepia", jsonFloat(sepia)},
    };
}

ImageContent ImageContent::decode(const RecordReader& r) {
    r.expectObject();
    ImageContent c;
    c.assetId = r.string("assetId");
    c.adjustments = Adjustments::decode(r.object("adjustments"));
    c.crop = readOptRecord<CropRect>(r, "crop");
    // Manifests written before effects and corner radii existed lack both keys.
    c.effects = readOptRecord<ImageEffects>(r, "effects").value_or(ImageEffects{});
    c.cornerRadius = r.optNumber("cornerRadius").value_or(0.0);
    c.shadow = readOptRecord<LayerShadow>(r, "shadow");
    return c;
}

Json ImageContent::encode() const {
    Json out{{"assetId", assetId},
             {"adjustments", adjustments.encode()},
             {"effects", effects.encode()},
             {"cornerRadius", jsonDouble(cornerRadius)}};
    // Crop and shadow may be absent, so they are added separately instead of being listed with the
    // fixed keys above.
    putOptRecord(out, "crop", crop);
    putOptRecord(out, "shadow", shadow);
    return out;
}

// Written by hand because the asset id is compared with canonicallyEqual instead of plain string
// equality. A new member must be added here as well, or two values that differ only in it will
// compare equal.
bool ImageContent::operator==(const ImageContent& o) const {
    return canonicallyEqual(assetId, o.assetId) && adjustments == o.adjustments && crop == o.crop &&
           effects == o.effects && cornerRadius == o.cornerRadius && shadow == o.shadow;
}

} // namespace corvane
