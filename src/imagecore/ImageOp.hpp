#pragma once
#include "imagecore/Geometry.hpp"
#include "imagecore/OpParameters.hpp"
#include "imagecore/Tile.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Image;
class InputPixels;

// What an op declares about itself: its name (the compositing or filter name
// the rest of the system speaks of, e.g. "CIGaussianBlur"), a one-line
// description and its parameters in order. Tests and graph dumps read these.
struct ParamInfo {
    std::string name;  // e.g. "inputRadius"
    std::string type;  // "number", "vector", "rect", "integer", "data", "enum"
    std::string doc;
};

struct OpInfo {
    std::string name;
    std::string description;
    std::vector<ParamInfo> parameters;
    std::vector<std::string> inputs;  // names of the image inputs, e.g. {"inputImage", "inputBackgroundImage"}
};

// One node of an image recipe. Building (the constructor of a subclass)
// validates the parameters and fixes the extent; pixels are computed only
// when a RenderContext asks for a region. Nodes are immutable and shared.
class ImageOp {
public:
    ImageOp(const OpInfo& info, std::vector<Image> inputs, const OpParameters& parameters);
    virtual ~ImageOp();
    ImageOp(const ImageOp&) = delete;
    ImageOp& operator=(const ImageOp&) = delete;

    const OpInfo& info() const { return *info_; }
    const std::string& name() const { return info_->name; }
    const std::vector<Image>& inputs() const { return inputs_; }
    const Image& input(std::size_t index) const;
    // Parameter values in declared order, keyed by the declared names (read
    // them with <nlohmann/json.hpp>).
    const nlohmann::ordered_json& parameters() const { return *parameters_; }
    // One parameter; a null value when the op has no such parameter.
    const nlohmann::ordered_json& parameter(std::string_view name) const;
    // Outside this rectangle every pixel is transparent.
    const Rect& extent() const { return extent_; }

    // The pixels of input `index` needed to compute `out`. Default: `out` itself.
    virtual PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const;
    // Computes the pixels of `dst.rect` (transparent-filled on entry, inside the
    // extent). Input pixels come from `in`. Must be safe to call from several
    // threads at once on different tiles.
    virtual void compute(InputPixels& in, Tile& dst) const = 0;
    // Whether compute writes every pixel of dst, so that dst need not be
    // cleared before (its pixels are then undefined on entry).
    virtual bool fillsEveryPixel() const { return false; }

protected:
    void setExtent(const Rect& extent) { extent_ = extent; }

private:
    const OpInfo* info_;
    std::vector<Image> inputs_;
    std::shared_ptr<const nlohmann::ordered_json> parameters_;
    Rect extent_;
};

// The inputs of one compute call. `tile(i)` evaluates input i over the op's
// regionOfInterest (once per call); `fetch` evaluates any region, for ops such
// as reductions that walk their input in stripes.
class InputPixels {
public:
    virtual ~InputPixels() = default;
    virtual const Tile& tile(std::size_t index) = 0;
    virtual Tile fetch(std::size_t index, const PixelRect& region) = 0;
};

} // namespace corvane
