#pragma once
// The JSON sidecar written beside exports.
#include "base/Record.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace corvane {

// An ISO 8601 internet date-time in UTC with whole seconds: 2026-03-01T14:05:09Z.
std::string iso8601UtcTimestamp(std::chrono::system_clock::time_point time);

// `manifest` with "created" set to now, written atomically to `destination`
// as stored JSON; returns what was written.
Json writeExportManifest(Json manifest, const std::filesystem::path& destination);

} // namespace corvane
