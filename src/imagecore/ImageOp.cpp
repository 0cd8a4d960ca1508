#include "imagecore/ImageOp.hpp"

#include "imagecore/Image.hpp"

namespace corvane {

ImageOp::ImageOp(const OpInfo& info, std::vector<Image> inputs, nlohmann::ordered_json parameters)
    : info_(&info), inputs_(std::move(inputs)), parameters_(std::move(parameters)) {
    if (!parameters_.is_object()) parameters_ = nlohmann::ordered_json::object();
}

ImageOp::~ImageOp() = default;

const Image& ImageOp::input(std::size_t index) const { return inputs_.at(index); }

const nlohmann::ordered_json& ImageOp::parameter(std::string_view name) const {
    static const nlohmann::ordered_json none;
    auto it = parameters_.find(std::string(name));
    return it == parameters_.end() ? none : *it;
}

PixelRect ImageOp::regionOfInterest(std::size_t, const PixelRect& out) const { return out; }

} // namespace corvane
