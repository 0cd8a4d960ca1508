#pragma once
// The built-in devices a screenshot can be shown in.
#include "base/Enum.hpp"
#include "model/ColorValue.hpp"
#include "vector/VectorPath.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Selects the drawing routine of a device.
enum class DeviceCategory { mac, iphone, android, ipad, browser, watch };

template <>
struct EnumTable<DeviceCategory> {
    static constexpr std::array<std::pair<DeviceCategory, std::string_view>, 6> entries{{
        {DeviceCategory::mac, "mac"},
        {DeviceCategory::iphone, "iphone"},
        {DeviceCategory::android, "android"},
        {DeviceCategory::ipad, "ipad"},
        {DeviceCategory::browser, "browser"},
        {DeviceCategory::watch, "watch"},
    }};
};

struct DeviceSize {
    double width = 0;
    double height = 0;
    bool operator==(const DeviceSize&) const = default;
};

// One device. Sizes are pixels of the mockup canvas; rectangles are measured
// from its top-left corner.
struct DeviceFrame {
    std::string id;
    std::string name;
    DeviceCategory category = DeviceCategory::mac;
    DeviceSize frameSize;
    PathRect screenInset;
    double screenCornerRadius = 0;
    ColorValue frameColor;
    double bezelWidth = 0;

    bool operator==(const DeviceFrame& other) const;

    // The eleven devices in listing order (mac, iphone, android, ipad, browser, watch).
    static const std::vector<DeviceFrame>& all();
};

} // namespace corvane
