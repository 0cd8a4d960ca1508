/*
 * Reads and writes the per-band HSL shifts and supplies each band's centre hue. The stored form is
 * a flat array of alternating names and adjustments; decode walks it in steps of two into an
 * ordered map, and encode flattens that map, so bands are written in enum order whatever order
 * they were read in.
 */
#include "model/HSLGrading.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

float hslChannelCentreHue(HSLChannel channel) {
    // Centres lie 30 degrees apart from red to yellow, 60 from yellow to aqua and 45 from there
    // round to red, so the cube's 45-degree windows overlap unevenly.
    switch (channel) {
    case HSLChannel::red: return 0;
    case HSLChannel::orange: return 30;
    case HSLChannel::yellow: return 60;
    case HSLChannel::green: return 120;
    case HSLChannel::aqua: return 180;
    case HSLChannel::blue: return 225;
    case HSLChannel::purple: return 270;
    case HSLChannel::magenta: return 315;
    }
    return 0;
}

HSLChannelAdjustment HSLChannelAdjustment::decode(const RecordReader& r) {
    r.expectObject();
    return HSLChannelAdjustment{r.float32("hue"), r.float32("saturation"), r.float32("luminance")};
}

Json HSLChannelAdjustment::encode() const {
    return Json{{"hue", jsonFloat(hue)}, {"saturation", jsonFloat(saturation)}, {"luminance", jsonFloat(luminance)}};
}

HSLGrading HSLGrading::decode(const RecordReader& r) {
    r.expectObject();
    auto flat = r.array("channels");
    // Checked before the loop, which reads flat[i + 1] without a test of its own.
    if (flat.size() % 2 != 0) r.at("channels").fail("expected band names and adjustments in pairs, found an odd count");
    HSLGrading g;
    for (std::size_t i = 0; i < flat.size(); i += 2) {
        auto name = flat[i].asString();
        auto channel = enumFromName<HSLChannel>(name);
        if (!channel) flat[i].fail("unknown value \"" + name + "\"");
        // A later pair for the same band replaces the earlier one.
        g.channels[*channel] = HSLChannelAdjustment::decode(flat[i + 1]);
    }
    return g;
}

Json HSLGrading::encode() const {
    Json flat = Json::array();
    for (const auto& [channel, adjustment] : channels) {
        flat.push_back(enumJson(channel));
        flat.push_back(adjustment.encode());
    }
    return Json{{"channels", std::move(flat)}};
}

bool HSLGrading::isNeutral() const {
    // An entry with all zeros counts as no entry, although operator== still tells the two apart.
    for (const auto& [channel, a] : channels)
        if (a.hue != 0 || a.saturation != 0 || a.luminance != 0) return false;
    return true;
}

} // namespace corvane
