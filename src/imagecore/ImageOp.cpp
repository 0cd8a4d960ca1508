/*
 * Holds what all nodes share: the OpValue trees are converted once, at construction, into an
 * ordered JSON object that is only read afterwards. Subclasses add the extent and the pixel
 * arithmetic.
 */
#include "imagecore/ImageOp.hpp"

#include "imagecore/Image.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

nlohmann::ordered_json jsonOf(const OpValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::ordered_json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, OpValue::List>) {
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (const OpValue& item : v) list.push_back(jsonOf(item));
                return list;
            } else {
                return v;
            }
        },
        value.value());
}

} // namespace

// Only the address of info is kept, so it must outlive the node. A parameter name listed twice
// keeps its first position but takes the last value.
ImageOp::ImageOp(const OpInfo& info, std::vector<Image> inputs, const OpParameters& parameters)
    : info_(&info), inputs_(std::move(inputs)) {
    auto json = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    for (const OpParameter& parameter : parameters) (*json)[parameter.name] = jsonOf(parameter.value);
    parameters_ = std::move(json);
}

ImageOp::~ImageOp() = default;

const Image& ImageOp::input(std::size_t index) const { return inputs_.at(index); }

const nlohmann::ordered_json& ImageOp::parameter(std::string_view name) const {
    // Static, so the reference returned for an unknown name stays valid after the call.
    static const nlohmann::ordered_json none;
    auto it = parameters_->find(std::string(name));
    return it == parameters_->end() ? none : *it;
}

PixelRect ImageOp::regionOfInterest(std::size_t, const PixelRect& out) const { return out; }

} // namespace corvane
