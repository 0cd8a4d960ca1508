#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// Where a model named `name` is installed: the user's folder
// <data home>/Corvane/Models/<name> first, then resources/<models>/<name>
// found from the executable. Nothing when neither exists. A name that is not
// one plain path component finds nothing.
std::optional<std::filesystem::path> modelFolder(const std::string& name);

} // namespace corvane
