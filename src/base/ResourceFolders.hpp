#pragma once
#include <filesystem>
#include <string>

namespace corvane {

// The running executable (/proc/self/exe), else `fallback` (argv[0]).
std::filesystem::path currentExecutable(const std::filesystem::path& fallback = {});

// The folder resources/<name> of the source tree, found by walking up from
// the executable (build folders live inside the tree); empty when there is none.
std::filesystem::path resourcesFolderNear(const std::filesystem::path& executable, const std::string& name);

} // namespace corvane
