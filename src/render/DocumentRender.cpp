/*
 * Turns a loaded document into images and stores rendered images back into it as PNG payloads.
 * Both render paths start with decodeShownAssets, which checks the working-set budget and decodes
 * the shown assets in parallel, and then hand the result to the layer compositor. One path
 * flattens everything into a single canvas image. The other keeps the background and the layers
 * apart, so that averageColorBelow can restack part of them and sample the colour there. Layer
 * frames are y-down while composed images are y-up, so sampling has to flip the vertical axis.
 */
#include "render/DocumentRender.hpp"

#include "base/Numeric.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/DecodedAssetCache.hpp"

#include <limits>
#include <map>
#include <span>

namespace corvane {

namespace {

// The span borrows the string's buffer without copying, so the string must outlive it and stay
// unchanged meanwhile.
std::span<const std::uint8_t> byteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

namespace {

// The budget check and the decoding of the assets visible layers show.
AssetImages decodeShownAssets(const ProjectBundleIO::Contents& contents, DecodedAssetCache* cache) {
    // Sizes come from the headers, so the budget holds before a pixel is decoded.
    struct Source {
        // Both pointers refer to the key and value of an entry in contents.assetPayloads, which
        // stays const and alive for the whole call.
        const std::string* id;
        const std::string* bytes;
        ImageInfo info;
        // Null until a worker fills it. It stays null for an asset that is not shown or does not
        // decode, and the last loop skips those.
        std::shared_ptr<const Bitmap> pixels;
    };
    std::vector<Source> sources;
    std::vector<std::pair<double, double>> sizes;
    std::map<std::string, std::pair<double, double>> assetSizes;
    for (const auto& [id, bytes] : contents.assetPayloads) {
        std::optional<ImageInfo> info = probeImage(byteSpan(bytes));
        // An unreadable or oversized payload is dropped here instead of failing the render. It
        // then counts neither towards the budget nor in assetSizes.
        if (!info || !withinDecodeBudget(info->width, info->height)) continue;
        sources.push_back({&id, &bytes, *info, nullptr});
        sizes.emplace_back(info->uprightWidth(), info->uprightHeight());
        assetSizes.emplace(id, sizes.back());
    }
    const CanvasSpec& canvas = contents.project.canvas;
    // The budget counts the payloads that passed the probe, shown or not, because sizes is filled
    // before the visible layers are looked at.
    if (std::optional<std::string> refusal =
            renderBudgetError(renderWorkingSet(sizes, canvas.width, canvas.height), sources.size()))
        throw McpToolError(*refusal);

    // Only shown assets are decoded, each at the size it is shown at (a JPEG
    // decodes faster at a fraction of its size).
    const std::map<std::string, double> shown = assetDisplayScales(contents.project.layers, assetSizes);
    // Each task writes only to its own element of sources and reads the shared maps, so no lock is
    // taken here. The vector must not grow from this point on. The cache is called from several
    // tasks at once and has to allow that.
    ThreadPool::shared().parallelFor(sources.size(), [&](std::size_t i) {
        Source& source = sources[i];
        auto shownAt = shown.find(*source.id);
        if (shownAt == shown.end()) return;
        const std::span<const std::uint8_t> bytes = byteSpan(*source.bytes);
        const ImageCodec* codec = codecFor(bytes);
        // The cap at 1 means an asset shown at twice its size is decoded at full size, not
        // enlarged. The codec answers with the scale it will really use, and that scale is also
        // the cache key, so two display scales that reduce to the same one share an entry.
        const double scale = codec ? codec->reducedScale(std::min(1.0, shownAt->second)) : 1;
        DecodedAssetCache::Digest digest{};
        if (cache) {
            digest = DecodedAssetCache::digestOf(bytes);
            // A hit shares the cached bitmap and ends the task. A miss leaves pixels null for the
            // decode below.
            if ((source.pixels = cache->find(digest, scale))) return;
        }
        std::optional<DecodedImage> decoded = tryDecodeImage(bytes, scale);
        // A failed decode is not put in the cache, so the next render tries it again.
        if (!decoded) return;
        source.pixels = std::make_shared<const Bitmap>(std::move(decoded->pixels));
        if (cache) cache->insert(digest, scale, source.pixels);
    });
    AssetImages assets;
    for (Source& s : sources) {
        if (!s.pixels) continue;
        // The decoded size relative to the upright size, taken per axis because rounding can
        // differ between them: 1001 px decoded to 251 gives 0.2507, while 1000 px decoded to 250
        // gives 0.25.
        const double sx = static_cast<double>(s.pixels->width) / s.info.uprightWidth();
        const double sy = static_cast<double>(s.pixels->height) / s.info.uprightHeight();
        assets.emplace(*s.id, AssetImage(imageFromBitmap(s.pixels, AlphaMode::straight), sx, sy));
    }
    return assets;
}

} // namespace

Image renderDocument(const ProjectBundleIO::Contents& contents, const DesignEngine& designEngine,
                     ImageEngine& imageEngine, DecodedAssetCache* cache) {
    const CanvasSpec& canvas = contents.project.canvas;
    const AssetImages assets = decodeShownAssets(contents, cache);

    const Rect canvasRect = Rect::fromXYWH(0, 0, static_cast<double>(canvas.width), static_cast<double>(canvas.height));
    Image background = crop(constantColor(canvas.backgroundColor), canvasRect);
    Image composite = compositeLayers(contents.project.layers, background, assets, designEngine, imageEngine,
                                      static_cast<double>(canvas.width), static_cast<double>(canvas.height));
    // Layers can reach past the canvas edge, so the composite is cropped again even though the
    // background already was.
    Image result = crop(composite, canvasRect);
    if (result.isEmpty() || result.isInfinite()) throw McpToolError("compositing failed");
    return result;
}

DocumentPictures documentPictures(const ProjectBundleIO::Contents& contents, const DesignEngine& designEngine,
                                  ImageEngine& imageEngine, DecodedAssetCache* cache) {
    const CanvasSpec& canvas = contents.project.canvas;
    // This is the same step renderDocument takes, so a document over the budget is refused here
    // with the same error.
    const AssetImages assets = decodeShownAssets(contents, cache);
    const Rect canvasRect = Rect::fromXYWH(0, 0, static_cast<double>(canvas.width), static_cast<double>(canvas.height));
    DocumentPictures pictures;
    pictures.background = crop(constantColor(canvas.backgroundColor), canvasRect);
    // The layers stay separate and are not cropped by this function, so whoever stacks them has to
    // crop to the canvas, as averageColorBelow does.
    pictures.layers = placeLayers(contents.project.layers, assets, designEngine, imageEngine,
                                  static_cast<double>(canvas.width), static_cast<double>(canvas.height));
    return pictures;
}

// Payloads are held as strings, so the encoder's byte vector is copied into one.
std::optional<std::string> pngBytes(const Image& image) {
    std::optional<std::vector<std::uint8_t>> bytes = corvane::pngData(image);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void storeLayerPNG(ProjectBundleIO::Contents& contents, const std::string& assetId, const Image& image) {
    // Encoding comes before any change to contents, so a failure leaves both the payload and its
    // record as they were.
    std::optional<std::string> png = pngBytes(image);
    if (!png) throw McpToolError("PNG encode failed");
    // The size of the pixels written, which are whole pixels of the extent.
    const PixelRect pixels = RenderContext::integralExtent(image);
    const AssetSize size{static_cast<double>(pixels.width), static_cast<double>(pixels.height)};
    // Read before the move below, after which the string's size can no longer be relied on.
    const std::int64_t fileSize = static_cast<std::int64_t>(png->size());
    contents.assetPayloads[assetId] = std::move(*png);
    // An existing record keeps its file names; its size and file size are updated to match the new
    // payload.
    for (AssetReference& asset : contents.project.assets) {
        if (asset.id != assetId) continue;
        asset.size = size;
        asset.fileSize = fileSize;
        return;
    }
    // A payload without a record is not written with the bundle, so the
    // record is made here rather than the pixels being lost on save.
    AssetReference asset;
    asset.id = assetId;
    asset.filename = assetId + ".png";
    asset.originalName = assetId + ".png";
    asset.size = size;
    asset.fileSize = fileSize;
    contents.project.assets.push_back(std::move(asset));
}

std::optional<ColorValue> averageColorUnder(const Image& composite, const LayerTransform& frame, double canvasHeight) {
    // A frame may have a negative width or height. With x = 100 and width = -40 the span becomes
    // 60 to 100.
    const double minX = std::min(frame.x, frame.x + frame.width), maxX = std::max(frame.x, frame.x + frame.width);
    const double minY = std::min(frame.y, frame.y + frame.height), maxY = std::max(frame.y, frame.y + frame.height);
    // Flips the frame to y-up: on a canvas 600 high, a frame from y = 50 to y = 150 starts at 600
    // - 150 = 450. The part outside the composite is cut off, so it does not count in the mean.
    const Rect sample = Rect::fromXYWH(minX, canvasHeight - maxY, maxX - minX, maxY - minY).intersected(composite.extent());
    if (sample.isEmpty() || sample.width() < 1 || sample.height() < 1) return std::nullopt;
    const Bitmap pixel = RenderContext().render(areaAverage(composite, sample), PixelRect{0, 0, 1, 1});
    // Guards the read of pixel (0, 0) below against a render that returned nothing.
    if (pixel.width != 1 || pixel.height != 1) return std::nullopt;
    const std::uint8_t* p = pixel.at(0, 0);
    return ColorValue{static_cast<float>(p[0]) / 255.0f, static_cast<float>(p[1]) / 255.0f,
                      static_cast<float>(p[2]) / 255.0f, 1};
}

std::optional<ColorValue> averageColorBelow(const DocumentPictures& pictures, std::size_t index,
                                            const LayerTransform& frame, const CanvasSpec& canvas) {
    std::vector<StackedLayer> below;
    // Compares the layer's own index, not its position in the vector, because layers that draw
    // nothing are absent from it. With index 0 nothing is collected and the background alone is
    // sampled.
    for (const PlacedLayer& picture : pictures.layers)
        if (picture.index < index) below.push_back(picture.stacked);
    const double width = static_cast<double>(canvas.width), height = static_cast<double>(canvas.height);
    const Image composite = crop(stackLayers(pictures.background, below), Rect::fromXYWH(0, 0, width, height));
    return averageColorUnder(composite, frame, height);
}

} // namespace corvane
