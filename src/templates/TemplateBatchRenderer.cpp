/*
 * Renders a template once per fill in two passes. The first pass instantiates each fill, lays its
 * pictures over the template's own and checks the budget; the second composites, encodes, names,
 * writes and releases one slide at a time. Fills, instances and the optional names are matched by
 * index. The set of names written so far ties the slides of the second pass together, since a
 * later slide's file name depends on the earlier ones.
 */
#include "templates/TemplateBatchRenderer.hpp"

#include "base/AtomicFile.hpp"
#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "templates/TemplateSlideRenderer.hpp"

#include <utility>

namespace corvane::TemplateInstantiator {

namespace {

// The text after the last "." of the last path component; empty when none.
std::string_view pathExtension(std::string_view name) {
    // Cutting at the slash first keeps a dot in a folder name out of the result: "v1.2/cover" has
    // no extension.
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : last.substr(dot + 1);
}

// The file name of fill `index` before the batch's own duplicates are
// resolved. A name that would leave nothing to write to (nothing after its
// last "/") or that a NUL would cut short falls back to the default name.
std::string baseFileName(const Template& templ, const std::optional<std::vector<std::string>>& names,
                         std::size_t index) {
    const auto lastComponent = [](const std::string& name) {
        const std::size_t slash = name.rfind('/');
        return slash == std::string::npos ? name : name.substr(slash + 1);
    };
    // The names list may be shorter than the batch; fills past its end take the default name.
    if (names && index < names->size()) {
        const std::string& given = (*names)[index];
        std::string name = lastComponent(given);
        // The NUL test covers the whole given string, so a NUL in the folder part also leads to
        // the default name.
        if (!name.empty() && given.find('\0') == std::string::npos) return pngFileName(name, "png");
    }
    // The template id may hold a "/" itself, so the default is cut the same way: id "pack/intro"
    // at index 0 gives "intro_1.png". The number suffix keeps the result from being empty.
    return pngFileName(lastComponent(templ.id + "_" + std::to_string(index + 1)), "png");
}

// `fileName`, or when this batch already wrote it, the first of
// "<stem>_2.<ext>", "<stem>_3.<ext>", ... it has not.
std::string unusedFileName(const std::string& fileName, const std::set<std::string>& written) {
    if (!written.contains(fileName)) return fileName;
    // A dot is sure to be found because the names come from pngFileName; without one, the second
    // substr would throw.
    const std::size_t dot = fileName.rfind('.');
    const std::string stem = fileName.substr(0, dot);
    const std::string extension = fileName.substr(dot);
    // Candidates are checked against the set too: with "a.png" and "a_2.png" written, another
    // "a.png" becomes "a_3.png".
    for (std::size_t n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + extension;
        if (!written.contains(candidate)) return candidate;
    }
}

} // namespace

const std::set<std::string, std::less<>>& knownImageExtensions() {
    static const std::set<std::string, std::less<>> extensions{"png", "jpg", "jpeg", "webp", "gif", "tiff", "bmp"};
    return extensions;
}

std::string pngFileName(std::string_view name, std::string_view extension) {
    const std::string wanted = lowercased(extension);
    const std::string_view own = pathExtension(name);
    const std::string ownLower = lowercased(own);
    if (ownLower == wanted) return std::string(name);
    std::string_view base = name;
    // The extra 1 removes the dot. "photo.jpeg" becomes "photo.png", while the "2" of "v1.2" is no
    // image extension and the result is "v1.2.png".
    if (!own.empty() && knownImageExtensions().contains(ownLower)) base = name.substr(0, name.size() - own.size() - 1);
    return std::string(base) + "." + wanted;
}

std::vector<std::filesystem::path> renderBatch(const Template& templ, std::vector<TemplateFill> fills,
                                               const std::filesystem::path& outputFolder,
                                               const std::optional<std::vector<std::string>>& names,
                                               const std::map<std::string, Image>& assetImages,
                                               const std::function<void()>& onWritten) {
    std::filesystem::create_directories(outputFolder);

    // Every fill is instantiated and measured first, so a fill over the
    // budget stops the batch before any file is written.
    std::vector<Instantiation> instances;
    instances.reserve(fills.size());
    for (const TemplateFill& fill : fills) {
        Instantiation instance = instantiate(templ, fill);
        std::map<std::string, Image> pictures = assetImages;
        // insert_or_assign lets the fill's picture replace the template's under a shared id; a
        // plain insert would keep the template's.
        for (auto& [id, picture] : instance.images) pictures.insert_or_assign(id, std::move(picture));
        instance.images = std::move(pictures);
        // Runs on the merged map, so the check sees the template's pictures together with the
        // fill's.
        checkSlideBudget(templ.id, instance.project.canvas, instance.images);
        instances.push_back(std::move(instance));
    }

    const DesignEngine designEngine;
    ImageEngine imageEngine;
    const RenderContext context;
    std::vector<std::filesystem::path> written;
    std::set<std::string> writtenNames;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const Project& project = instances[i].project;
        const std::optional<Image> composite =
            compositeSlide(project.layers, project.canvas, instances[i].images, designEngine, imageEngine);
        // The number in both error messages counts from 0, unlike the default file name: fill #0
        // is written as "<id>_1.png".
        if (!composite) throw InstantiationError("Compositing failed for fill #" + std::to_string(i));
        std::optional<std::string> png = encodeSlide(*composite, context);
        if (!png) throw InstantiationError("PNG encoding failed for fill #" + std::to_string(i));

        const std::string fileName = unusedFileName(baseFileName(templ, names, i), writtenNames);
        const std::filesystem::path file = outputFolder / fileName;
        writeFileAtomically(file, *png);
        writtenNames.insert(fileName);
        written.push_back(file);
        // `project` refers into this instance, so the reset has to stay after its last use.
        // `fills` is a by-value parameter, so clearing its element leaves the caller's vector
        // alone.
        instances[i] = Instantiation{};
        fills[i] = TemplateFill{};
        // The default argument is an empty function, and calling an empty std::function throws.
        if (onWritten) onWritten();
    }
    return written;
}

} // namespace corvane::TemplateInstantiator
