/*
 * Converts the photo adjustments of an image layer to and from their JSON record. decode fills a
 * default-constructed value key by key and hands the two nested records to the decoders of their
 * own types; encode builds an object with the same twenty keys. The key strings must stay
 * identical on both sides, because decode is what reads a record that encode wrote.
 */
#include "model/Adjustments.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

Adjustments Adjustments::decode(const RecordReader& r) {
    r.expectObject();
    Adjustments a;
    a.brightness = r.float32("brightness");
    a.contrast = r.float32("contrast");
    a.saturation = r.float32("saturation");
    a.exposure = r.float32("exposure");
    a.highlights = r.float32("highlights");
    a.shadows = r.float32("shadows");
    a.temperature = r.float32("temperature");
    a.tint = r.float32("tint");
    a.sharpness = r.float32("sharpness");
    a.blurRadius = r.float32("blurRadius");
    a.blurType = readEnum<BlurType>(r, "blurType");
    a.blurAngle = r.float32("blurAngle");
    a.hue = r.float32("hue");
    a.vibrance = r.float32("vibrance");
    a.blacks = r.float32("blacks");
    a.whites = r.float32("whites");
    a.noiseReduction = r.float32("noiseReduction");
    a.noiseReductionSharpness = r.float32("noiseReductionSharpness");
    // The nested decoder gets a reader for its own object, so the key names inside it cannot clash
    // with those read above.
    a.toneCurves = ToneCurves::decode(r.object("toneCurves"));
    a.hslGrading = HSLGrading::decode(r.object("hslGrading"));
    return a;
}

// A new field needs a line here and one in decode: left out here it is lost on saving, left out
// there it comes back as its default. Reading it as a required key also shuts out records written
// before it existed.
Json Adjustments::encode() const {
    return Json{
        {"brightness", jsonFloat(brightness)},
        {"contrast", jsonFloat(contrast)},
        {"saturation", jsonFloat(saturation)},
        {"exposure", jsonFloat(exposure)},
        {"highlights", jsonFloat(highlights)},
        {"shadows", jsonFloat(shadows)},
        {"temperature", jsonFloat(temperature)},
        {"tint", jsonFloat(tint)},
        {"sharpness", jsonFloat(sharpness)},
        {"blurRadius", jsonFloat(blurRadius)},
        {"blurType", enumJson(blurType)},
        {"blurAngle", jsonFloat(blurAngle)},
        {"hue", jsonFloat(hue)},
        {"vibrance", jsonFloat(vibrance)},
        {"blacks", jsonFloat(blacks)},
        {"whites", jsonFloat(whites)},
        {"noiseReduction", jsonFloat(noiseReduction)},
        {"noiseReductionSharpness", jsonFloat(noiseReductionSharpness)},
        {"toneCurves", toneCurves.encode()},
        {"hslGrading", hslGrading.encode()},
    };
}

} // namespace corvane
