/*
 * Finds the program's own path through the /proc link, and a named resources folder by testing
 * each ancestor directory, nearest first.
 */
#include "base/ResourceFolders.hpp"

namespace corvane {

namespace fs = std::filesystem;

fs::path currentExecutable(const fs::path& fallback) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    return fallback;
}

fs::path resourcesFolderNear(const fs::path& executable, const std::string& name) {
    std::error_code ec;
    for (fs::path dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        fs::path candidate = dir / "resources" / name;
        if (fs::is_directory(candidate, ec)) return candidate;
        // The parent of "/" is "/" again, so without this stop the loop would not end.
        if (dir == dir.root_path()) break;
    }
    return {};
}

} // namespace corvane
