/*
 * Takes a template slide from layers to file bytes in three steps: a size check, compositing over
 * the canvas colour, and encoding as PNG or JPEG. None of the three functions calls another, so
 * the caller has to run the check before compositing for its limits to count. The check reports
 * refusal by throwing, with a message; the other two report failure by returning no value. Nothing
 * is kept between calls.
 */
#include "templates/TemplateSlideRenderer.hpp"

#include "base/McpToolError.hpp"
#include "codecs/ColorProfiles.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/SizeLimits.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/RenderBudget.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace corvane {

void checkSlideBudget(const std::string& templateId, const CanvasSpec& canvas,
                      const std::map<std::string, Image>& images) {
    // Template canvases come from user files and imports, so they are held
    // to the document limits before a pixel of them exists.
    // A side below 1 is left to compositing, which has nothing to draw.
    const bool tooLarge = canvas.width > maxCanvasSide || canvas.height > maxCanvasSide ||
                          (canvas.width > 0 && canvas.height > 0 && canvas.width * canvas.height > maxCanvasPixels);
    // Both sides are tested before the product, so width times height is worked out only for sides
    // already within the limit. A 12000x9000 canvas passes the side test but is refused at 108 MP.
    if (tooLarge)
        throw McpToolError("Template " + templateId + " has a " + std::to_string(canvas.width) + "x" +
                           std::to_string(canvas.height) + " canvas \u2014 over the limit of " +
                           std::to_string(maxCanvasSide) + " px a side and " +
                           std::to_string(maxCanvasPixels / 1'000'000) + " MP");
    std::vector<std::pair<double, double>> sizes;
    sizes.reserve(images.size());
    for (const auto& [id, picture] : images) {
        const Rect extent = picture.extent();
        // An unbounded picture has no finite size to add up, so it is left out of both the working
        // set and the picture count passed below.
        if (picture.isInfinite()) continue;
        sizes.emplace_back(extent.width(), extent.height());
    }
    if (std::optional<std::string> refusal =
            renderBudgetError(renderWorkingSet(sizes, canvas.width, canvas.height), sizes.size()))
        throw McpToolError(*refusal);
}

std::optional<Image> compositeSlide(const std::vector<Layer>& layers, const CanvasSpec& canvas,
                                    const std::map<std::string, Image>& images, const DesignEngine& designEngine,
                                    ImageEngine& imageEngine) {
    AssetImages assets;
    for (const auto& [id, picture] : images) assets.emplace(id, AssetImage(picture));
    const double width = static_cast<double>(canvas.width);
    const double height = static_cast<double>(canvas.height);
    const Rect canvasRect = Rect::fromXYWH(0, 0, width, height);
    // The colour fill has no edges of its own; the crop gives it the canvas bounds.
    const Image background = crop(constantColor(canvas.backgroundColor), canvasRect);
    // Cropped again because layers may reach past the canvas edges.
    Image composite =
        crop(compositeLayers(layers, background, assets, designEngine, imageEngine, width, height), canvasRect);
    if (composite.isEmpty() || composite.isInfinite()) return std::nullopt;
    return composite;
}

std::optional<std::string> encodeSlide(const Image& slide, const RenderContext& context,
                                       const SlideEncoding& encoding) {
    if (!encoding.jpeg) {
        std::optional<std::vector<std::uint8_t>> png = pngData(slide, context, encoding.png);
        if (!png) return std::nullopt;
        return std::string(png->begin(), png->end());
    }
    const PixelRect area = RenderContext::integralExtent(slide);
    // Tested before rendering, so no bitmap is requested for an empty or oversized area.
    if (area.isEmpty() || !withinRenderLimits(area.width, area.height)) return std::nullopt;
    try {
        const Bitmap bitmap = context.render(slide, area, AlphaMode::premultiplied);
        const RasterImage raster(bitmap, ColorProfileType::sRGB, false);
        // The factor is clamped first, then the rounded result: 0.9 gives 90, 1.7 gives 100, and 0
        // is raised to 1, the lowest quality passed on.
        const int quality =
            std::clamp(static_cast<int>(std::lround(100.0 * std::clamp(encoding.jpegCompression, 0.0, 1.0))), 1, 100);
        return encodeJpeg(raster.view(), {quality, false});
    } catch (const std::bad_alloc&) {
        // std::bad_alloc does not derive from std::runtime_error, so it needs its own handler;
        // exceptions of other kinds still reach the caller.
        return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace corvane
