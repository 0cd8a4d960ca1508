#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"

#include <array>
#include <map>
#include <string_view>
#include <utility>

namespace corvane {

// The eight hue bands, in the order the colour cube visits them.
enum class HSLChannel { red, orange, yellow, green, aqua, blue, purple, magenta };

template <>
struct EnumTable<HSLChannel> {
    static constexpr std::array<std::pair<HSLChannel, std::string_view>, 8> entries{{
        {HSLChannel::red, "red"},
        {HSLChannel::orange, "orange"},
        {HSLChannel::yellow, "yellow"},
        {HSLChannel::green, "green"},
        {HSLChannel::aqua, "aqua"},
        {HSLChannel::blue, "blue"},
        {HSLChannel::purple, "purple"},
        {HSLChannel::magenta, "magenta"},
    }};
};

// Centre hue of a band in degrees (red 0, orange 30, yellow 60, green 120,
// aqua 180, blue 225, purple 270, magenta 315).
float hslChannelCentreHue(HSLChannel channel);

struct HSLChannelAdjustment {
    float hue = 0;         // degrees
    float saturation = 0;  // added to HSL saturation (0...1 scale)
    float luminance = 0;   // added to HSL lightness (0...1 scale)

    static HSLChannelAdjustment decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const HSLChannelAdjustment&) const = default;
};

// Per-band shifts; a band without an entry has none. Stored as
// {"channels": [name, adjustment, name, adjustment, ...]}.
struct HSLGrading {
    std::map<HSLChannel, HSLChannelAdjustment> channels;

    static HSLGrading decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const HSLGrading&) const = default;

    // Empty, or every entry all zero: the grading changes nothing.
    bool isNeutral() const;
};

} // namespace corvane
