#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The directory after the first `option` in `arguments` (argument 0 included),
// taken as it stands even when it begins with "--", a leading "~" or "~user"
// expanded, relative to the current directory. Nothing when the option is
// missing or last. "--option=dir" is not recognised.
std::optional<std::filesystem::path> parseOption(std::string_view option, const std::vector<std::string>& arguments);

// The whole life of the process: builds the workspace store, the registry and
// the server, answers standard input until it ends, and returns the exit status.
int runServer(int argc, char** argv);

} // namespace corvane
