/*
 * Turns one picture into a PNG for each requested size. For every preset, generate() has
 * makeProject() build a two-layer document in memory, checks it against the render budget,
 * composites it, encodes it and writes the file. One size is finished before the next begins, so
 * an error stops the run with the earlier files already on disk. The built-in sizes and the card
 * style are plain data that a caller passes in and may replace.
 */
#include "export/MarketingSetGenerator.hpp"

#include "base/AtomicFile.hpp"
#include "base/Uuid.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/ScreenshotBeautifier.hpp"
#include "templates/TemplateSlideRenderer.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace corvane::MarketingSetGenerator {

namespace {

MarketingSetPreset preset(std::string id, std::string name, std::int64_t width, std::int64_t height) {
    CanvasSpec spec;
    spec.width = width;
    spec.height = height;
    spec.dpi = 72;
    spec.colorProfile = ColorProfileType::sRGB;
    spec.backgroundColor = ColorValue{1, 1, 1, 1};
    return MarketingSetPreset{std::move(id), std::move(name), spec};
}

// Every call makes a fresh layer id, so two documents built from the same input are not equal
// layer for layer.
Layer plainLayer(std::string name, LayerContent content, const LayerTransform& frame) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.visible = true;
    layer.locked = false;
    layer.opacity = 1;
    layer.blendMode = BlendMode::normal;
    layer.transform = frame;
    layer.content = std::move(content);
    return layer;
}

// Channels are expected in 0 to 255 and are not clamped; 0x75 is 117 and becomes about 0.459.
ColorValue opaque(int r, int g, int b) {
    return ColorValue{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                      1};
}

} // namespace

const std::vector<MarketingSetPreset>& presets() {
    static const std::vector<MarketingSetPreset> table{
        preset("instagram-square", "Instagram Square", 1080, 1080),
        preset("instagram-story", "Instagram Story", 1080, 1920),
        preset("instagram-portrait", "Instagram Portrait", 1080, 1350),
        preset("facebook-feed", "Facebook Feed", 1200, 630),
        preset("twitter-post", "X Post", 1200, 675),
        preset("youtube-thumbnail", "YouTube Thumbnail", 1280, 720),
        preset("linkedin-post", "LinkedIn Post", 1200, 627),
    };
    return table;
}

BeautifyStyle cardStyle() {
    BeautifyStyle style;
    style.backgroundGradient.type = GradientType::linear;
    style.backgroundGradient.angle = 135;
    style.backgroundGradient.stops = {GradientStop{opaque(0x05, 0x75, 0xE6), 0},
                                      GradientStop{opaque(0x02, 0x1B, 0x79), 1}};
    // A fraction of the canvas kept free on each side, not pixels: makeProject() leaves 1 - 2 x
    // 0.15 = 0.7 of each dimension for the picture.
    style.padding = 0.15;
    style.cornerRadius = 12;
    style.shadowRadius = 20;
    style.shadowOpacity = 0.3f;
    style.shadowOffset = BeautifyOffset{0, 8};
    style.meshColors = std::nullopt;
    style.meshSeed = 1;
    return style;
}

Project makeProject(const Image& picture, const std::string& assetId, const CanvasSpec& spec,
                    const BeautifyStyle& style) {
    const double W = static_cast<double>(spec.width);
    const double H = static_cast<double>(spec.height);
    const Rect extent = picture.extent();
    const double w = extent.width();
    const double h = extent.height();

    Project project;
    project.version = "1.0";
    project.canvas = spec;

    ShapeContent background;
    background.shapeType = ShapeType::rectangle;
    // No flat colour is set, so the gradient is the background's only fill.
    background.fillColor = std::nullopt;
    background.fillGradient = style.backgroundGradient;
    background.strokeColor = ColorValue{0, 0, 0, 0};
    background.strokeWidth = 0;
    background.strokeStyle = StrokeStyle::solid;
    background.cornerRadius = 0;
    background.sides = 4;
    // Added first so that it lies beneath the screenshot; swapping the two layers would cover the
    // picture.
    project.layers.push_back(plainLayer("Background", background, LayerTransform{0, 0, W, H, 0, false, false}));

    // The padding must stay below 0.5, or nothing is left for the picture.
    const double keep = 1 - 2 * style.padding;
    // The smaller ratio makes both sides fit and keeps the proportions. A 1000 x 1000 picture on
    // 1200 x 630 has 0.441 by height and 0.84 by width, so it is shown at 441 x 441. Small
    // pictures are enlarged the same way. Neither picture side may be zero, as both are divisors.
    const double scale = std::min(keep * H / h, keep * W / w);
    const double shownWidth = w * scale;
    const double shownHeight = h * scale;
    ImageContent screenshot;
    screenshot.assetId = assetId;
    // Corners and shadow depend on the shown size as well as the picture's own width, so this has
    // to follow the scaling.
    const ScreenshotBeautifier::StyleMetrics metrics =
        ScreenshotBeautifier::styleMetrics(shownWidth, shownHeight, w, style);
    screenshot.cornerRadius = metrics.cornerRadius;
    screenshot.shadow = metrics.shadow;
    project.layers.push_back(plainLayer(
        "Screenshot", screenshot,
        LayerTransform{(W - shownWidth) / 2, (H - shownHeight) / 2, shownWidth, shownHeight, 0, false, false}));
    return project;
}

// Within this function `presets` is the argument, which hides the function that returns the
// built-in sizes.
std::vector<std::filesystem::path> generate(const Image& picture, const std::vector<MarketingSetPreset>& presets,
                                            const BeautifyStyle& style, const std::filesystem::path& outputFolder,
                                            const DesignEngine* designEngine, ImageEngine* imageEngine) {
    // A folder that already exists is no error here.
    std::filesystem::create_directories(outputFolder);

    // The fallback engines are declared outside their if blocks because the raw pointers refer to
    // them until the function returns.
    std::optional<DesignEngine> ownDesign;
    if (designEngine == nullptr) designEngine = &ownDesign.emplace();
    std::unique_ptr<ImageEngine> ownImage;
    if (imageEngine == nullptr) {
        ownImage = std::make_unique<ImageEngine>();
        imageEngine = ownImage.get();
    }

    // One asset id and one decoded picture serve every size.
    const std::string assetId = makeUuid();
    // The key must be the id given to makeProject(), since the screenshot layer names its picture
    // only by that id.
    const std::map<std::string, Image> images{{assetId, picture}};
    const RenderContext context;

    std::vector<std::filesystem::path> written;
    for (const MarketingSetPreset& preset : presets) {
        const Project project = makeProject(picture, assetId, preset.spec, style);
        // Comes before compositing so that an oversized job is refused before the rendering work
        // starts.
        checkSlideBudget(preset.id, project.canvas, images);
        const std::optional<Image> composite =
            compositeSlide(project.layers, project.canvas, images, *designEngine, *imageEngine);
        if (!composite) throw GenerationError("Compositing failed for " + preset.name);
        const std::optional<std::string> png = encodeSlide(*composite, context);
        if (!png) throw GenerationError("PNG encoding failed for " + preset.name);
        // Gives names such as instagram-square_1080x1080.png. Presets sharing both id and size
        // would get the same path, so ids should differ.
        const std::filesystem::path file = outputFolder / (preset.id + "_" + std::to_string(preset.spec.width) + "x" +
                                                           std::to_string(preset.spec.height) + ".png");
        writeFileAtomically(file, *png);
        // Recorded only after the write succeeded, so the returned list names finished files.
        written.push_back(file);
    }
    return written;
}

} // namespace corvane::MarketingSetGenerator
