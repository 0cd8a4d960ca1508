#pragma once
// One template slide (a filled template or a generated document) drawn over
// its canvas colour and written to a file. Every tool that renders template
// slides goes through here, so batches, previews and carousels cannot drift.
#include "codecs/PngEncoder.hpp"
#include "imagecore/Image.hpp"
#include "model/Canvas.hpp"
#include "model/Layer.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class DesignEngine;
class ImageEngine;
class RenderContext;

// Refuses (McpToolError) a slide of `templateId` whose canvas is over 16384 px
// a side or 100 MP (naming the template and the limit), or whose working set
// (canvas plus the decoded `images`) is over the render budget (the budget's
// own message), before anything is allocated.
void checkSlideBudget(const std::string& templateId, const CanvasSpec& canvas,
                      const std::map<std::string, Image>& images);

// The layers composited over the canvas colour and cropped to the canvas;
// absent when the result is empty or unbounded.
std::optional<Image> compositeSlide(const std::vector<Layer>& layers, const CanvasSpec& canvas,
                                    const std::map<std::string, Image>& images, const DesignEngine& designEngine,
                                    ImageEngine& imageEngine);

// PNG without properties (compressed for `png`'s kind of picture), or JPEG at
// `jpegCompression` (0...1; libjpeg quality = round(100 x factor)).
struct SlideEncoding {
    bool jpeg = false;
    double jpegCompression = 0.9;
    PngProfile png = PngProfile::standard;
};

// The encoded slide; absent when the picture cannot be rendered or encoded.
std::optional<std::string> encodeSlide(const Image& slide, const RenderContext& context,
                                       const SlideEncoding& encoding = {});

} // namespace corvane
