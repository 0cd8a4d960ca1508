#pragma once
// One picture turned into a set of ready-sized social images: the picture
// centred on a gradient card with rounded corners and a soft shadow, one PNG
// per size. Stateless; the documents exist only in memory during a run.
#include "imagecore/Image.hpp"
#include "model/Canvas.hpp"
#include "model/Project.hpp"
#include "render/BeautifyStyle.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class DesignEngine;
class ImageEngine;

// One output size; `id` also begins the file name.
struct MarketingSetPreset {
    std::string id;
    std::string name;
    CanvasSpec spec;
    bool operator==(const MarketingSetPreset&) const = default;
};

namespace MarketingSetGenerator {

// A failure of the generator itself; what() is the message.
class GenerationError : public std::runtime_error {
public:
    explicit GenerationError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// The seven built-in sizes, in their fixed order (72 dpi, sRGB, opaque white).
const std::vector<MarketingSetPreset>& presets();

// The fixed card: a blue diagonal gradient, 15 % padding, rounded corners and
// a soft shadow.
BeautifyStyle cardStyle();

// The document of one size: a full-canvas "Background" gradient rectangle
// and a "Screenshot" image layer showing `assetId`, the picture fitted inside
// the canvas less the padding and centred.
Project makeProject(const Image& picture, const std::string& assetId, const CanvasSpec& spec,
                    const BeautifyStyle& style);

// Writes "<id>_<W>x<H>.png" for every preset into `outputFolder` (created
// when missing), in preset order, and returns the files written. Engines that
// are not given are made for the run. Throws GenerationError when a size
// cannot be composited or encoded, McpToolError for a picture over the render
// budget and the file system's errors; files written before a failure stay.
std::vector<std::filesystem::path> generate(const Image& picture, const std::vector<MarketingSetPreset>& presets,
                                            const BeautifyStyle& style, const std::filesystem::path& outputFolder,
                                            const DesignEngine* designEngine = nullptr,
                                            ImageEngine* imageEngine = nullptr);

} // namespace MarketingSetGenerator

} // namespace corvane
