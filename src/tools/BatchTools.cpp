// batch_process: one image operation over every image file of a folder,
// written into a folder of the workspace.
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"
#include "batch/BatchOperations.hpp"
#include "batch/BatchProcessor.hpp"
#include "model/SizeLimits.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Lower case and without the dot, the form lowerExtension returns.
const std::set<std::string> kImageExtensions = {"png", "jpg", "jpeg", "heic", "tiff", "tif", "webp", "bmp", "gif"};

// "Photo.JPG" gives "jpg", and a name without an extension gives an empty text, which matches no
// entry of the set. The lambda takes unsigned char because std::tolower is undefined for negative
// char values.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string e = path.extension().string();
    if (!e.empty()) e.erase(0, 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// The one look that "beautify" applies; the tool has no arguments to change it. Colour components
// are 8-bit values divided by 255, and the two stops sit at the ends of the gradient, 0 and 1.
BeautifyStyle batchBeautifyStyle() {
    BeautifyStyle style;
    style.backgroundGradient.type = GradientType::linear;
    style.backgroundGradient.angle = 135;
    style.backgroundGradient.stops = {GradientStop{ColorValue{5 / 255.0f, 117 / 255.0f, 230 / 255.0f, 1}, 0},
                                      GradientStop{ColorValue{2 / 255.0f, 27 / 255.0f, 121 / 255.0f, 1}, 1}};
    style.padding = 0.15;
    style.cornerRadius = 12;
    style.shadowRadius = 20;
    style.shadowOpacity = 0.3f;
    style.shadowOffset = {0, 8};
    style.meshSeed = 1;
    return style;
}

// Turns the tool arguments into the parameters of one operation, checking just those that the
// operation uses. Any missing or refused value throws, so the caller gets either a complete
// operation or an error before an image is touched.
BatchOperation readOperation(const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string operation = requireString(arguments, "operation");
    if (operation == "resize") {
        // Both sides are needed even when keep_aspect is on, which is its default.
        auto width = args.integer("width"), height = args.integer("height");
        if (!width || !height) throw McpToolError("resize needs width and height");
        if (!withinCanvasLimits(*width, *height))
            throw McpToolError("resize width/height must be 1...16384 and at most 100 MP");
        return BatchResizeParams{*width, *height, args.flag("keep_aspect", true), BatchInterpolation::lanczos};
    }
    if (operation == "convert") {
        // Stays empty both for a missing format and for a name that enumFromName does not know, so
        // one message covers the two cases.
        std::optional<ExportFormat> format;
        if (const std::optional<std::string> name = args.text("format")) format = enumFromName<ExportFormat>(*name);
        if (!format) throw McpToolError("convert needs format (png/jpeg/webp/heic/tiff/…)");
        // Quality is pulled into range instead of refused: 150 becomes 100, 0 becomes 1, and a
        // missing value becomes 90. The handler tells the caller about the change at the end of
        // its reply.
        std::int64_t quality = std::clamp<std::int64_t>(args.integer("quality").value_or(90), 1, 100);
        return BatchConvertParams{*format, quality, false};
    }
    if (operation == "dpi") {
        auto dpi = args.integer("dpi");
        if (!dpi) throw McpToolError("dpi operation needs dpi");
        if (*dpi < 1 || *dpi > 65535) throw McpToolError("dpi must be 1...65535");
        return BatchDPIParams{*dpi};
    }
    if (operation == "beautify") return BatchBeautifyParams{batchBeautifyStyle()};
    throw McpToolError("operation must be resize/convert/dpi/beautify");
}

} // namespace

// Lists the folder, sorts and counts its images, runs the operation over them and reports the
// outcome. A single image that fails does not fail the call: it is counted and named in the reply.
static ContentList handleBatchProcess(ToolContext& context, const Json& arguments) {
    const std::filesystem::path input = expandTilde(requireString(arguments, "input_dir"));
    const ToolArguments args(arguments);
    const std::string outputDir = args.text("output_dir").value_or("batch-out");
    // The store resolves file paths, so a placeholder file name is added and taken off again:
    // "batch-out/.keep" resolves to a file whose parent is the output folder.
    const std::filesystem::path output = context.store().resolveOutputFile(outputDir + "/.keep").parent_path();

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Reads the top level of the folder and does not descend into subfolders. The error_code form
    // lets a missing or unreadable folder become a tool error with the system's message.
    std::filesystem::directory_iterator entries(input, ec);
    if (ec) throw McpToolError(ec.message());
    for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(ec)) {
        if (ec) throw McpToolError(ec.message());
        if (kImageExtensions.count(lowerExtension(entries->path()))) files.push_back(entries->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop at once.
    // Without this check a listing broken off halfway would pass for a complete one.
    if (ec) throw McpToolError(ec.message());
    // By file name in code points, canonically equivalent spellings alike.
    std::vector<std::pair<std::string, std::filesystem::path>> named;
    for (const auto& f : files) named.emplace_back(canonicalForm(f.filename().string()), f);
    // Directory order is unspecified, so sorting gives the batch a repeatable order. Names with
    // equal keys keep the order in which they were listed.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const std::size_t n = named.size();
    if (n == 0) throw McpToolError("no images in " + input.string());
    if (n > BatchProcessor::kMaxItems) throw McpToolError("batch limit is 500 images, found " + std::to_string(n));
    // Read after the folder checks, so an empty or overfull folder is reported ahead of a bad
    // operation.
    const BatchOperation operation = readOperation(arguments);

    std::vector<BatchItem> items;
    for (const auto& [name, path] : named) items.push_back({makeUuid(), path, operation});
    BatchProcessor processor(std::move(items), {output, BatchNamingPattern::original(), true}, performBatchOperation,
                             batchSourcePixels);
    ProgressReporter progress = context.progress("batch_process");
    // Reading the stream until it yields nothing drives the progress reports; the results are
    // collected once it has ended.
    auto stream = processor.startBatch();
    while (auto value = stream->next()) progress.report(value->completed, static_cast<std::int64_t>(n));

    std::size_t succeeded = 0, replacing = 0;
    std::vector<std::string> failures;
    for (const BatchResult& r : processor.results()) {
        // Anything other than succeeded counts as a failure, whatever its kind.
        if (r.status.kind == BatchItemStatus::Kind::succeeded) {
            ++succeeded;
            continue;
        }
        failures.push_back(r.sourceURL.filename().string());
        // rfind with position 0 tests for a prefix. The error is recognised by its wording, so
        // this text must stay identical to the description it is compared with, or the advice
        // about output_dir no longer appears.
        if (r.status.error && r.status.error->underlying().description.rfind("Output file would replace a source image: ", 0) == 0)
            ++replacing;
    }
    std::string reply = "Processed " + std::to_string(succeeded) + "/" + std::to_string(n) + " images into " + output.string();
    if (!failures.empty()) {
        reply += "\nFailures: ";
        // Names at most five files; the full number of failures follows from the first line, as
        // 7/10 means three.
        for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 5); ++i) reply += (i ? ", " : "") + failures[i];
    }
    if (!processor.renamed().empty()) {
        reply += "\nNOTE: " + std::to_string(processor.renamed().size()) +
                 " output name(s) were already taken in this batch and got a number: ";
        for (std::size_t i = 0; i < std::min<std::size_t>(processor.renamed().size(), 5); ++i)
            reply += (i ? ", " : "") + processor.renamed()[i].sourceName + " → " + processor.renamed()[i].outputName;
        if (processor.renamed().size() > 5) reply += ", …";
    }
    if (replacing > 0)
        reply += "\nNOTE: " + std::to_string(replacing) +
                 " image(s) were not written because the output would replace a source file — choose an output_dir "
                 "outside input_dir.";
    // Quality is read from the arguments again because the operation holds the clamped value. No
    // note is possible for the default, since nothing was given.
    if (std::holds_alternative<BatchConvertParams>(operation))
        if (auto quality = args.integer("quality"))
            if (auto note = clampNote("quality", static_cast<double>(*quality), 1, 100)) reply += "\n" + *note;
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> batchToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // Only the folder and the operation are required by the schema. What each operation needs
    // beyond them, such as dpi or both sides for resize, is enforced in readOperation.
    tools.push_back(toolDefinition(handleBatchProcess,
        "batch_process", "Run one operation over every image in a folder (max 500). Output lands in the workspace.",
        {
            {"input_dir", stringProp("folder of images, readable anywhere")},
            {"output_dir", withDefault(stringProp("workspace-relative, default batch-out"), "batch-out")},
            {"operation", stringEnum({"resize", "convert", "dpi", "beautify"})},
            {"width", integerProp()},
            {"height", integerProp()},
            {"keep_aspect", booleanProp()},
            {"format", stringProp()},
            {"quality", integerProp()},
            {"dpi", integerProp()},
        },
        {"input_dir", "operation"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
