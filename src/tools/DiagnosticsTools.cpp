#include "server/BuildDiagnostics.hpp"
#include "server/McpToolRegistry.hpp"
#include "base/UserFolders.hpp"

#include <chrono>

namespace corvane {

ContentList McpToolRegistry::handleDiagnostics(const Json&) {
    auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startedAt_);
    std::string text = "corvane-mcp 1.0.0 \u2014 ok";
    text += "\ncommit: " + buildCommit(&buildInfo());
    text += "\ndeploy: " + buildStatusText(deployedBuildCheck());
    text += "\nuptime: " + std::to_string(uptime.count()) + "s \u00b7 requests: " + std::to_string(requestCount_) +
            " \u00b7 errors: " + std::to_string(errorCount_);
    text += "\ngpu: " + rendererDescription();
    text += "\nworkspace: " + store_.workspace().string();
    for (const auto& line : crashReportLines(crashReportsFolder())) text += "\n" + line;
    return textContent(std::move(text));
}

} // namespace corvane
