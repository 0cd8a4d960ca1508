#pragma once
#include "base/ProgressReporter.hpp"
#include "imagecore/Image.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class DesignEngine;
class ImageEngine;
class SensitiveDetecting;
struct DocumentPictures;  // render/DocumentRender.hpp

// What a tool handler works with, for the life of the process: the workspace
// store, the rendering engines with their decoded-asset cache, the
// sensitive-content detector, progress reporting, and what the process has
// served so far. The registry owns the one context and hands it to every
// handler by reference; handlers reach nothing else.
class ToolContext {
public:
    // Without a detector the context makes the program's own (its engines load
    // on first use); tests pass a scripted one. Without a sink, progress goes
    // to stderr.
    explicit ToolContext(McpDocumentStore store, std::shared_ptr<SensitiveDetecting> sensitiveDetector = nullptr,
                         ProgressReporter::Sink progressSink = {});
    ~ToolContext();
    ToolContext(const ToolContext&) = delete;
    ToolContext& operator=(const ToolContext&) = delete;

    const McpDocumentStore& store() const { return store_; }

    // The document composited over its background and cropped to the canvas
    // (renderDocument), decoded photos kept in the context's cache.
    Image renderComposite(const ProjectBundleIO::Contents& contents);
    // The background and each drawn top-level layer's picture (documentPictures),
    // from the same cache.
    DocumentPictures renderPictures(const ProjectBundleIO::Contents& contents);
    // The engines, made on first use.
    const DesignEngine& designEngine();
    ImageEngine& imageEngine();

    SensitiveDetecting& sensitiveDetector() { return *sensitiveDetector_; }

    // A reporter of the long work of `tool` on the context's sink.
    ProgressReporter progress(std::string tool) const;
    ProgressReporter progress(std::string tool, std::int64_t steps) const;

    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    // Every tools/call that reached the dispatcher, and every one of those
    // that threw; the server counts them.
    std::int64_t requestCount() const { return requestCount_; }
    std::int64_t errorCount() const { return errorCount_; }
    void countRequest() { ++requestCount_; }
    void countError() { ++errorCount_; }

private:
    struct RenderEngines;
    RenderEngines& engines();

    McpDocumentStore store_;
    std::shared_ptr<SensitiveDetecting> sensitiveDetector_;
    ProgressReporter::Sink progressSink_;
    std::unique_ptr<RenderEngines> engines_;
    std::chrono::steady_clock::time_point startedAt_;
    std::int64_t requestCount_ = 0;
    std::int64_t errorCount_ = 0;
};

} // namespace corvane
