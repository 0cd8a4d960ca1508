/*
 * Holds what the tool handlers share for the life of the context and creates the costly part, the
 * rendering engines, only when first asked. The render methods and the engine accessors all go
 * through engines(), so they use the same engines, and both render methods fill and read the same
 * decoded-asset cache.
 */
#include "tools/support/ToolContext.hpp"

#include "render/DecodedAssetCache.hpp"
#include "render/DesignEngine.hpp"
#include "render/DocumentRender.hpp"
#include "render/ImageEngine.hpp"
#include "sensitive/SensitiveContentDetector.hpp"

namespace corvane {

// Defined here and only declared in the header, which keeps the render headers out of every file
// that includes the context.
struct ToolContext::RenderEngines {
    DesignEngine design;
    ImageEngine image;
    DecodedAssetCache decodedAssets;
};

ToolContext::ToolContext(McpDocumentStore store, std::shared_ptr<SensitiveDetecting> sensitiveDetector,
                         ProgressReporter::Sink progressSink)
    : store_(std::move(store)),
      sensitiveDetector_(sensitiveDetector ? std::move(sensitiveDetector) : std::make_shared<SensitiveContentDetector>()),
      progressSink_(std::move(progressSink)),
      startedAt_(std::chrono::steady_clock::now()) {}

// Defaulted here because destroying the unique_ptr needs the complete RenderEngines type, which
// the header lacks.
ToolContext::~ToolContext() = default;

ToolContext::RenderEngines& ToolContext::engines() {
    if (!engines_) engines_ = std::make_unique<RenderEngines>();
    return *engines_;
}

const DesignEngine& ToolContext::designEngine() { return engines().design; }

ImageEngine& ToolContext::imageEngine() { return engines().image; }

Image ToolContext::renderComposite(const ProjectBundleIO::Contents& contents) {
    RenderEngines& e = engines();
    return renderDocument(contents, e.design, e.image, &e.decodedAssets);
}

DocumentPictures ToolContext::renderPictures(const ProjectBundleIO::Contents& contents) {
    RenderEngines& e = engines();
    return documentPictures(contents, e.design, e.image, &e.decodedAssets);
}

ProgressReporter ToolContext::progress(std::string tool) const { return ProgressReporter(std::move(tool), progressSink_); }

ProgressReporter ToolContext::progress(std::string tool, std::int64_t steps) const {
    return ProgressReporter(std::move(tool), steps, progressSink_);
}

} // namespace corvane
