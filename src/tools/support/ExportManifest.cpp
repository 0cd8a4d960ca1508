#include "tools/support/ExportManifest.hpp"

#include "base/AtomicFile.hpp"
#include "base/Record.hpp"

#include <nlohmann/json.hpp>
#include <ctime>

namespace corvane {

std::string iso8601UtcTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

Json writeExportManifest(Json manifest, const std::filesystem::path& destination) {
    manifest["created"] = iso8601UtcTimestamp(std::chrono::system_clock::now());
    writeFileAtomically(destination, storedJsonText(manifest));
    return manifest;
}

} // namespace corvane
