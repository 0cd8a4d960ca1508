/*
 * Builds a plain-text health report for the running server, one fact per line. The handler ignores
 * its arguments: uptime, counters and the workspace path come from the ToolContext, while build,
 * GPU and crash facts come from helper functions. The catalogue function at the end ties the
 * handler to the tool name clients call.
 */
#include "tools/support/BuildDiagnostics.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "base/UserFolders.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <chrono>

namespace corvane {

static ContentList handleDiagnostics(ToolContext& context, const Json&) {
    // A steady clock is unaffected by changes to the system time, so the uptime cannot run
    // backwards. The cast drops part seconds: 59.9 becomes 59.
    auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - context.startedAt());
    std::string text = "corvane-mcp 1.0.0 \u2014 ok";
    text += "\ncommit: " + buildCommit(&buildInfo());
    text += "\ndeploy: " + buildStatusText(deployedBuildCheck());
    text += "\nuptime: " + std::to_string(uptime.count()) +
            "s \u00b7 requests: " + std::to_string(context.requestCount()) +
            " \u00b7 errors: " + std::to_string(context.errorCount());
    text += "\ngpu: " + rendererDescription();
    text += "\nworkspace: " + context.store().workspace().string();
    // Each line brings its own leading break, so an empty list adds nothing.
    for (const auto& line : crashReportLines(crashReportsFolder())) text += "\n" + line;
    return textContent(std::move(text));
}

namespace catalog {

std::vector<ToolDefinition> diagnosticsToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleDiagnostics,
        "diagnostics",
        "Server healthcheck / restart status: an ok line, the git commit this binary was built from (and whether the "
        "working tree was dirty at build time), whether a NEWER build has since been deployed to bin/current (restart "
        "the session to pick it up if so), uptime, requests+errors served this process, GPU, workspace, and the most "
        "recent corvane-mcp crash report (signal, termination cause) — call at the start of a session, and after a "
        "transport drop, to see what code you're actually talking to.",
        {}, {}));

    return tools;
}

} // namespace catalog

} // namespace corvane
