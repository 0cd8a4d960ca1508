#pragma once
// The JSON sidecar written beside exports; the registry's writeExportManifest
// is defined in ExportManifest.cpp.
#include <chrono>
#include <string>

namespace corvane {

// An ISO 8601 internet date-time in UTC with whole seconds: 2026-03-01T14:05:09Z.
std::string iso8601UtcTimestamp(std::chrono::system_clock::time_point time);

} // namespace corvane
