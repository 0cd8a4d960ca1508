#pragma once
#include "base/Record.hpp"
#include "imagecore/Image.hpp"
#include "model/Layer.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "server/ArgumentNormalizer.hpp"
#include "sensitive/RedactionPainter.hpp"
#include "sensitive/SensitiveContentDetector.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DesignEngine;
class ImageEngine;
struct ExportVariant;  // render/ExportVariant.hpp
struct LayerCommon;  // server/ArgumentReaders.hpp
struct Template;         // templates/Template.hpp
struct TemplatePalette;  // templates/TemplatePalette.hpp
struct BuiltTemplateFill;  // server/TemplateFillArguments.hpp
struct TemplateFill;       // templates/TemplateInstantiator.hpp
enum class SlotImageFit;   // templates/TemplateInstantiator.hpp
enum class SlotTextFit;    // templates/TemplateInstantiator.hpp
struct BrandKit;              // brand/BrandKit.hpp
struct BrandKitApplyOptions;  // brand/BrandKit.hpp
struct LibraryAsset;          // brand/LibraryAsset.hpp
struct DesignComponent;       // design/DesignComponent.hpp
struct RenderEngines;
struct SafeArea;  // render/SafeArea.hpp
struct DocumentPictures;  // server/DocumentRender.hpp
struct ImageInputCache;   // server/ArgumentReaders.hpp

// The one object behind every tool: it owns the workspace store and the shared
// state of the tool layer, and dispatches a tools/call to its handler. The
// handlers are its methods, one per tool (`add_text_layer` →
// `handleAddTextLayer`), each taking the normalised arguments object and
// returning the content list or throwing (McpToolError for failures the agent
// can act on). Handlers live in src/tools/*.cpp, one file per tool family.
class McpToolRegistry {
public:
    // `catalogue` must outlive the registry; the binary passes toolCatalog().
    // Without a detector the registry makes the program's own (its engines
    // load on first use); tests pass a scripted one.
    McpToolRegistry(McpDocumentStore store, const std::vector<ToolDefinition>& catalogue,
                    std::shared_ptr<SensitiveDetecting> sensitiveDetector = nullptr);
    McpToolRegistry(const McpToolRegistry&) = delete;
    McpToolRegistry& operator=(const McpToolRegistry&) = delete;

    // Normalises the argument names, checks the values against the tool's
    // schema (ArgumentChecker), then runs the tool's handler with the checked
    // arguments. Throws McpToolError "unknown tool: <name>" for a name outside
    // the catalogue and whatever the normaliser, the check or the handler throws.
    ContentList callTool(const std::string& name, const Json& arguments);

    // The catalogue as `tools/list` sends it, in catalogue order.
    nlohmann::ordered_json toolDefinitions() const;
    const std::vector<ToolDefinition>& catalogue() const { return catalogue_; }

    const McpDocumentStore& store() const { return store_; }
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

    // Counted by the server: every tools/call that reached the dispatcher, and
    // every one of those that threw.
    std::int64_t requestCount() const { return requestCount_; }
    std::int64_t errorCount() const { return errorCount_; }
    void countRequest() { ++requestCount_; }
    void countError() { ++errorCount_; }

    // Result builders.
    static Json textItem(std::string text);
    static Json imageItem(std::string_view pngBytes);
    static ContentList textContent(std::string text);
    // The `result` of a tools/call reply.
    static Json toolResult(const ContentList& content);
    static Json errorResult(std::string message);

    // Shared argument readers (ArgumentReaders.cpp).
    static std::string requireString(const Json& arguments, const std::string& key);
    static std::optional<double> numberArgument(const Json& value);
    static std::optional<double> numberArgument(const Json& object, const std::string& key);
    static std::optional<ColorValue> parseColor(const std::optional<std::string>& text);
    // A size given as a JSON integer, a float (cut toward zero; beyond the
    // 64-bit range it saturates, so bounds refuse it instead of it wrapping)
    // or a text of an optional sign and digits only. Nothing for anything
    // else; zero and negative values are the caller's to refuse.
    static std::optional<std::int64_t> positiveSizeArgument(const Json* value);
    static LayerCommon parseLayerCommon(const Json& arguments);
    static LayerTransform parseFrame(const Json& arguments);
    static LayerTransform patchFrame(const Json& frame, const LayerTransform& transform);
    static std::optional<Image> imageFromAssetData(const ProjectBundleIO::Contents& contents, const std::string& assetId);
    // `palette` (a non-empty text) looked up among the built-in and the saved
    // palettes; absent without one. Throws McpToolError "Unknown palette
    // \"<palette>\". Use list_palettes." when nothing matches.
    static std::optional<TemplatePalette> lookupPalette(const Json& arguments);
    // The template repainted with the `palette` argument, or unchanged without
    // one. Throws McpToolError "Template <id> is not palette-swappable (see
    // list_templates)." for a template without role table or layer roles.
    static Template applyPaletteArgument(const Template& templ, const Json& arguments);
    // The first built-in template (catalogue order), then saved user template
    // (store order), whose id equals `id` exactly. Throws McpToolError
    // "Unknown template_id. Use list_templates." when none does
    // (TemplateTools.cpp).
    static Template lookupTemplate(const std::string& id);
    // The pictures a saved user template's layers show, decoded upright under
    // their asset ids; none for a built-in template. Payloads that do not
    // decode are left out (TemplateFillTools.cpp).
    static std::map<std::string, Image> templateAssetImages(const Template& templ);
    // A new document's contents from `templ` filled with `fill`: slot pictures
    // stored as the agent's files held them (`imageBytes`, by slot name), and
    // the pictures saved with a user template carried along (TemplateFillTools.cpp).
    static ProjectBundleIO::Contents templateBundleContents(const Template& templ, const TemplateFill& fill,
                                                           const std::map<std::string, std::string>& imageBytes);

    // The template fill road (TemplateFillArguments.cpp). A raw argument is
    // passed as a pointer to its JSON value, null when the key is absent.
    // The string entries of the object under `key`; empty for anything else.
    static std::map<std::string, std::string> stringDictionaryArgument(const Json& arguments, const std::string& key);
    // `image_fit`: one word for every key of `slotKeys`, or an object of
    // key to word. Throws McpToolError for a word other than "fill"/"fit".
    static std::map<std::string, SlotImageFit> parseImageFit(const Json* value, const std::vector<std::string>& slotKeys);
    // `text_fit`: absent is shrink. Throws McpToolError for anything but "shrink"/"strict".
    static SlotTextFit parseTextFit(const Json* value);
    // The validated fill of `templ` (as it will be instantiated, after any
    // palette), the image bytes as read and the warnings. Throws McpToolError
    // with the agent's message for bad fit, focus or values, and the image
    // loader's errors. With `images`, pictures already read in the call are
    // taken from it and new ones kept there.
    static BuiltTemplateFill buildTemplateFill(const std::map<std::string, std::string>& texts,
                                               const std::map<std::string, std::string>& imagePaths,
                                               const Template& templ, const Json* imageFit, const Json* textFit,
                                               const Json* imageFocus, const Json* values,
                                               ImageInputCache* images = nullptr);

    // Brand kits (BrandKitTools.cpp). applyBrandKit paints the document's
    // background, recolours and re-fonts its text and adds the kit's logo,
    // changing `contents` in place; it returns its notes and never fails.
    static std::vector<std::string> applyBrandKit(ProjectBundleIO::Contents& contents, const BrandKit& kit,
                                                  const BrandKitApplyOptions& options);
    static std::string brandKitRow(const BrandKit& kit);
    // One list_components line: "<id> — <name> [<W>x<H>, text: <slots>] <summary>"
    // ("no text" for a component without text slots) (DesignCatalogTools.cpp).
    static std::string componentRow(const DesignComponent& component);
    // `logo_height` as a number of pixels above 0; absent when not a number.
    // Throws McpToolError "logo_height must be greater than 0 (px)".
    static std::optional<double> logoHeightArgument(const Json& arguments);
    // A flag: a JSON boolean, absent or null (the default true), or the text
    // "true"/"false" in any case. Throws McpToolError "<key> must be true or false".
    static bool brandFlagArgument(const Json& arguments, const std::string& key);
    // save_brand_kit from explicit colours or a palette; returns the reply text.
    static std::string saveBrandKitFromArguments(const Json& arguments);
    // The one-line description of an asset library item (AssetLibraryTools.cpp).
    static std::string libraryAssetRow(const LibraryAsset& asset);

    // Layer tree (LayerTree.cpp). Ids are compared exactly: callers upper-case them.
    static std::optional<Layer> findLayer(const LayerList& layers, const std::string& id);
    static LayerList replacingLayer(const LayerList& layers, const std::string& id,
                                    const std::function<Layer(const Layer&)>& replacement);
    static LayerList replacingLayerWithFramedImage(const LayerList& layers, const std::string& id, const Image& framed,
                                                   bool& found);
    static LayerList replacingLayerTransform(const LayerList& layers, const std::string& id,
                                             const LayerTransform& transform);

    // Pixels of documents (DocumentRender.cpp).
    static std::optional<std::string> pngData(const Image& image);
    static void storeLayerPNG(ProjectBundleIO::Contents& contents, const std::string& assetId, const Image& image);
    Image renderComposite(const ProjectBundleIO::Contents& contents);
    // The background and each drawn top-level layer's picture, decoded photos
    // from the registry's cache.
    DocumentPictures renderPictures(const ProjectBundleIO::Contents& contents);
    const DesignEngine& designEngine();
    ImageEngine& imageEngine();

    // Text fit and export sidecars (TextFitReport.cpp, ExportManifest.cpp).
    static std::string applyTextFit(TextContent& content, LayerTransform& transform, const std::string& fit);
    static std::vector<std::string> overflowingTextLayerNames(const LayerList& layers);
    static std::optional<std::string> overflowWarning(const LayerList& layers);
    static Json writeExportManifest(Json manifest, const std::filesystem::path& destination);
    // Every text layer's text in stacking order, groups where they stand,
    // hidden layers included (LayerTree.cpp).
    static void collectLayerTexts(const LayerList& layers, std::vector<std::string>& texts);

    // Design review (ReviewTools.cpp). A lint run and the score's statistics
    // live for one call and pass by reference through the tree walk.
    struct LintRun;
    struct ScoreStats;
    void lintLayers(const LayerList& layers, const std::string& prefix, LintRun& run,
                    const ProjectBundleIO::Contents& contents, const Rect& canvas, const SafeArea& safe);
    static void addLintIssue(LintRun& run, const std::string& category, std::string text);
    // The mean colour of what is drawn below `layer` inside `frame`; nothing
    // when it cannot be rendered (the render budget included).
    std::optional<ColorValue> sampleBackgroundColor(const Layer& layer, const ProjectBundleIO::Contents& contents,
                                                    const LayerTransform& frame);
    // The tree drawn before layer `id`, and whether it was found.
    static std::pair<LayerList, bool> layersBelow(const LayerList& layers, const std::string& id);
    static ColorValue heuristicBackgroundColor(const Layer& layer, const LayerList& siblings,
                                               const ProjectBundleIO::Contents& contents, const LayerTransform& frame);
    void scoreLayers(const LayerList& layers, ScoreStats& stats, const ProjectBundleIO::Contents& contents,
                     const SafeArea& safe);
    // The colours of a mesh background from `colors`, else the palette, else
    // the brand kit, else the defaults (MeshBackgroundTools.cpp).
    static std::vector<ColorValue> meshColors(const std::optional<std::vector<std::string>>& colors,
                                              const std::optional<std::string>& palette,
                                              const std::optional<std::string>& brandKit);

    // One item of export_platform_pack's `variants` at zero-based `position`;
    // `seenSuffixes` holds the suffixes of the items before it and gains this
    // one (PlatformPackTools.cpp).
    static ExportVariant parseCustomVariant(std::size_t position, const Json& item,
                                            std::set<std::string>& seenSuffixes);

    // The road of the image-layer editing tools (ImageAdjustmentTools.cpp):
    // opens `document`, runs `edit` on every image layer whose id is the
    // upper-cased `layer_id`, saves and answers with the text `edit` returned.
    // Throws "No layer <id> in <document>" or "layer <id> is a <kind> layer,
    // not an image layer" (the id as sent); when `edit` throws, nothing is written.
    ContentList editImageAdjustments(const Json& arguments, const std::function<std::string(ImageContent&)>& edit);

    // Image-layer tool arguments and walkers (ImageLayerArguments.cpp).
    struct ImageLayerEntry {
        Layer layer;
        ImageContent content;
    };
    using FindingGroups = std::map<SensitiveKind, std::vector<SensitiveFinding>>;
    static bool hasArgument(const Json& arguments, const std::string& key);
    // `value` is the `regions` value, null when the key is missing.
    static std::vector<PixelBox> parseRegions(const Json* value);
    static std::set<SensitiveKind> parseSensitiveKinds(const Json& arguments);
    static RedactionStyle parseRedactionStyle(const Json& arguments);
    static std::string redactionStyleLabel(const RedactionStyle& style);
    static void forEachImageLayer(const LayerList& layers,
                                  const std::function<void(const Layer&, const ImageContent&)>& body);
    static void collectLayersSharingAsset(const Layer& layer, const ImageContent& content, const std::string& assetId,
                                          const std::string& leaveOutId, LayerList& into);
    static std::vector<ImageLayerEntry> imageLayersToScan(const LayerList& layers, const std::optional<std::string>& layerId);
    static std::string maskSensitiveText(std::string_view text);
    static std::string layerNameList(const LayerList& layers);
    static FindingGroups groupFindingsByKind(const std::vector<SensitiveFinding>& findings);
    static std::vector<std::string> kindCountSummary(const FindingGroups& groups);
    SensitiveDetecting& sensitiveDetector() { return *sensitiveDetector_; }

    // Handlers, one per tool, in the dispatcher's order.
    ContentList handleSetAdjustments(const Json& arguments);
    ContentList handleListFilters(const Json& arguments);
    ContentList handleApplyFilter(const Json& arguments);
    ContentList handleCropLayer(const Json& arguments);
    ContentList handleSetCanvasSize(const Json& arguments);
    ContentList handleUpscaleLayer(const Json& arguments);
    ContentList handleRemoveBackground(const Json& arguments);
    ContentList handleDetectSensitiveData(const Json& arguments);
    ContentList handleRedactLayer(const Json& arguments);
    ContentList handleInpaintLayer(const Json& arguments);
    ContentList handleInpaintVideo(const Json& arguments);
    ContentList handleEnhanceVideo(const Json& arguments);
    ContentList handleAutoEnhance(const Json& arguments);
    ContentList handleSetHsl(const Json& arguments);
    ContentList handleSetToneCurve(const Json& arguments);
    ContentList handleListStickers(const Json& arguments);
    ContentList handleAddSticker(const Json& arguments);
    ContentList handleListFrames(const Json& arguments);
    ContentList handleApplyFrame(const Json& arguments);
    ContentList handleListMockups(const Json& arguments);
    ContentList handleApplyMockup(const Json& arguments);
    ContentList handleListBeautifyStyles(const Json& arguments);
    ContentList handleBeautifyLayer(const Json& arguments);
    ContentList handleListCollageTemplates(const Json& arguments);
    ContentList handleCreateCollage(const Json& arguments);
    ContentList handleSaveAsTemplate(const Json& arguments);
    ContentList handlePreviewTemplate(const Json& arguments);
    ContentList handleGenerateAsoPack(const Json& arguments);
    ContentList handleInspectTemplate(const Json& arguments);
    ContentList handleDiagnostics(const Json& arguments);
    ContentList handleRenderCarousel(const Json& arguments);
    ContentList handleSaveVideoTemplate(const Json& arguments);
    ContentList handleListVideoTemplates(const Json& arguments);
    ContentList handleRenderVideoTemplate(const Json& arguments);
    ContentList handleDeleteVideoTemplate(const Json& arguments);
    ContentList handleExportAnimatedPost(const Json& arguments);
    ContentList handleExportSlideshow(const Json& arguments);
    ContentList handleExportTemplates(const Json& arguments);
    ContentList handleImportTemplates(const Json& arguments);
    ContentList handleExportPlatformPack(const Json& arguments);
    ContentList handleSetLayerMask(const Json& arguments);
    ContentList handleClearLayerMask(const Json& arguments);
    ContentList handleAddDrawingLayer(const Json& arguments);
    ContentList handleCloneHeal(const Json& arguments);
    ContentList handleApplyPerspective(const Json& arguments);
    ContentList handleImportSvg(const Json& arguments);
    ContentList handleExportSvg(const Json& arguments);
    ContentList handleBatchProcess(const Json& arguments);
    ContentList handleListDocuments(const Json& arguments);
    ContentList handleDuplicateDocument(const Json& arguments);
    ContentList handleDuplicateLayer(const Json& arguments);
    ContentList handleListFonts(const Json& arguments);
    ContentList handleCreateDocument(const Json& arguments);
    ContentList handleListTemplates(const Json& arguments);
    ContentList handleDeleteTemplate(const Json& arguments);
    ContentList handleListPalettes(const Json& arguments);
    ContentList handleSavePalette(const Json& arguments);
    ContentList handleDeletePalette(const Json& arguments);
    ContentList handleListBrandKits(const Json& arguments);
    ContentList handleSaveBrandKit(const Json& arguments);
    ContentList handleApplyBrandKit(const Json& arguments);
    ContentList handleGenerateSocialAsset(const Json& arguments);
    ContentList handleListAssets(const Json& arguments);
    ContentList handleSaveAsset(const Json& arguments);
    ContentList handleAddAssetToDocument(const Json& arguments);
    ContentList handleCreateFromTemplate(const Json& arguments);
    ContentList handleFillTemplate(const Json& arguments);
    ContentList handleRenderTemplateBatch(const Json& arguments);
    ContentList handleRelayoutTemplate(const Json& arguments);
    ContentList handleArticleToFormats(const Json& arguments);
    ContentList handleGenerateMarketingSet(const Json& arguments);
    ContentList handleGetDocument(const Json& arguments);
    ContentList handleAddImageLayer(const Json& arguments);
    ContentList handleAddTextLayer(const Json& arguments);
    ContentList handleMeasureText(const Json& arguments);
    ContentList handleAddShapeLayer(const Json& arguments);
    ContentList handleSetLayerTransform(const Json& arguments);
    ContentList handleReorderLayer(const Json& arguments);
    ContentList handleAddPatternLayer(const Json& arguments);
    ContentList handleAddMeshBackground(const Json& arguments);
    ContentList handleListComponents(const Json& arguments);
    ContentList handleAddComponent(const Json& arguments);
    ContentList handleLintDesign(const Json& arguments);
    ContentList handleScoreDesign(const Json& arguments);
    ContentList handleRenderContactSheet(const Json& arguments);
    ContentList handleSetLayerProps(const Json& arguments);
    ContentList handleRemoveLayer(const Json& arguments);
    ContentList handleRenderPreview(const Json& arguments);
    ContentList handleExportImage(const Json& arguments);
    ContentList handleOpenInApp(const Json& arguments);

private:
    // import_svg's raster path (SvgTools.cpp): the file rendered into one image layer.
    ContentList importSvgRasterized(const Json& arguments, const std::string& path, ProjectBundleIO::Contents& contents,
                                    const std::filesystem::path& bundle);

    McpDocumentStore store_;
    const std::vector<ToolDefinition>& catalogue_;
    std::chrono::steady_clock::time_point startedAt_;
    std::int64_t requestCount_ = 0;
    std::int64_t errorCount_ = 0;
    ArgumentNormalizer normalizer_;
    // Catalogue entries by name, for dispatch.
    std::map<std::string, const ToolDefinition*, std::less<>> byName_;
    // The rendering engines, made on first use (DocumentRender.cpp).
    std::shared_ptr<RenderEngines> renderEngines_;
    // The one sensitive-content detector, for the life of the process.
    std::shared_ptr<SensitiveDetecting> sensitiveDetector_;
};

} // namespace corvane
