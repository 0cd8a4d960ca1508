/*
 * Finds a model's folder by name, letting a user's copy take precedence over the bundled one.
 */
#include "imaging/ModelFolders.hpp"

#include "base/ResourceFolders.hpp"
#include "base/UserFolders.hpp"

namespace corvane {

namespace fs = std::filesystem;

std::optional<fs::path> modelFolder(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    // With an error code, is_directory reports a failure as false instead of throwing, so an
    // unreadable user folder falls through to the resources.
    std::error_code ec;
    const fs::path user = corvaneLibraryFolder() / "Models" / name;
    if (fs::is_directory(user, ec)) return user;
    const fs::path resources = resourcesFolderNear(currentExecutable(), "models");
    if (!resources.empty() && fs::is_directory(resources / name, ec)) return resources / name;
    return std::nullopt;
}

} // namespace corvane
