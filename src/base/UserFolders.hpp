#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path homeFolder();

// Expands a leading "~" (the user's home) or "~name" (that user's home). Text
// without a leading tilde, or naming an unknown user, comes back unchanged.
std::string expandTilde(const std::string& path);

// ${XDG_DATA_HOME:-~/.local/share}; a relative XDG value is ignored, as the
// base-directory rules say.
std::filesystem::path dataHomeFolder();
// ${XDG_STATE_HOME:-~/.local/state}.
std::filesystem::path stateHomeFolder();
// ${XDG_CACHE_HOME:-~/.cache}: what can be thrown away and worked out again.
std::filesystem::path cacheHomeFolder();

// The per-user library shared with the design application: <data home>/Corvane.
std::filesystem::path corvaneLibraryFolder();
// Where the server leaves a report when it dies of a fatal signal.
std::filesystem::path crashReportsFolder();

} // namespace corvane
