#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The build identity baked in at configure time, under the keys clients and
// deploy scripts know: "CXGitCommitSHA" and "CXGitCommitDirty".
using BuildInfo = std::map<std::string, std::string>;
const BuildInfo& buildInfo();

// "unknown (no git at build time)", or the first 7 characters of the commit
// followed by " (dirty)" when the tree had uncommitted changes.
std::string buildCommit(const BuildInfo* info);
// True for "true", false for "false", nothing for anything else or no value.
std::optional<bool> commitIsDirty(const BuildInfo* info);

// First 12 lower-case hex digits of the SHA-256 of a file, read in chunks;
// nothing when it cannot be read.
std::optional<std::string> executableHash(const std::filesystem::path& file);

// Whether the running build is the one `bin/current` points at.
struct DeployCheck {
    enum class State { notVersioned, current, newerDeployed };
    State state = State::notVersioned;
    std::string runningHash;
    std::string targetName;
};
DeployCheck deployedBuildCheck(const std::filesystem::path& executable, const std::filesystem::path& currentLink);
// The running executable against <library folder>/bin/current.
DeployCheck deployedBuildCheck();
std::string buildStatusText(const DeployCheck& check);

// The summary of the newest "corvane-mcp*" report in `folder`, one line per
// element, or the single line "no crash reports found".
std::vector<std::string> crashReportLines(const std::filesystem::path& folder);

// What renders on this machine, for the "gpu:" line: there is no GPU device.
std::string rendererDescription();

} // namespace corvane
