#include "server/ServerStartup.hpp"

#include "model/McpDocumentStore.hpp"
#include "imagecore/OpRegistry.hpp"
#include "imagecore/RenderMemory.hpp"
#include "imaging/TextRecognizer.hpp"
#include "render/FontRegistry.hpp"
#include "render/ops/EnhanceOps.hpp"
#include "server/CrashReporter.hpp"
#include "server/McpServer.hpp"
#include "sensitive/SensitiveContentDetector.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "templates/builtin/CatalogueAssembly.hpp"
#include "base/UserFolders.hpp"

#include <iostream>

namespace corvane {

std::optional<std::filesystem::path> parseOption(std::string_view option, const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != option) continue;
        if (i + 1 >= arguments.size()) return std::nullopt;
        std::filesystem::path directory = expandTilde(arguments[i + 1]);
        std::error_code ec;
        if (directory.empty()) return std::filesystem::current_path(ec);
        std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
        return ec ? directory : absolute;
    }
    return std::nullopt;
}

int runServer(int argc, char** argv) {
    // First, so that a crash anywhere after this point leaves a report.
    installCrashReporter(crashReportsFolder());

    std::vector<std::string> arguments(argv, argv + argc);
    auto workspace = parseOption("--workspace", arguments);

    // The fonts shipped beside the executable (resources/fonts) must be known
    // before any text is measured.
    FontRegistry::registerBundledFonts(argc > 0 ? argv[0] : "");
    // The built-in catalogue's text measures outlive the process, so the
    // first template call of a later run does not lay out its text again.
    TemplateLibrary::keepMeasuresIn(cacheHomeFolder() / "Corvane" / "text-measures.bin");
    keepRenderMemoryInHeap();
    // Ops of the render layer join the core's list so graph dumps can name them.
    registerEnhanceOps(OpRegistry::shared());

    // An empty path lets the store use its default folder.
    McpDocumentStore store(workspace.value_or(std::filesystem::path()));
    McpToolRegistry registry(std::move(store), toolCatalog(), std::make_shared<SensitiveContentDetector>());

    std::ios::sync_with_stdio(false);
    McpServer server(registry, std::cin, std::cout, std::cerr);
    server.run();
    return 0;
}

} // namespace corvane
