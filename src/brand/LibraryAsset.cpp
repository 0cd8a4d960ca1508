/*
 * Converts an asset between its JSON record and the struct, and derives its ratio text. decode and
 * encode share one set of keys, so a field added to one must be added to the other or it is lost
 * on rewriting.
 */
#include "brand/LibraryAsset.hpp"

#include <nlohmann/json.hpp>
#include <numeric>

namespace corvane {

LibraryAsset LibraryAsset::decode(const RecordReader& r) {
    r.expectObject();
    LibraryAsset a;
    a.id = r.string("id");
    a.name = r.string("name");
    for (const auto& tag : r.array("tags")) a.tags.push_back(tag.asString());
    a.width = r.integer("width");
    a.height = r.integer("height");
    a.kind = r.optString("kind");
    a.fileExtension = r.optString("fileExtension");
    a.durationSeconds = r.optNumber("durationSeconds");
    a.source = r.optString("source");
    a.license = r.optString("license");
    return a;
}

Json LibraryAsset::encode() const {
    Json out{{"id", id}, {"name", name}, {"tags", tags}, {"width", width}, {"height", height}};
    if (kind) out["kind"] = *kind;
    if (fileExtension) out["fileExtension"] = *fileExtension;
    if (durationSeconds) out["durationSeconds"] = jsonDouble(*durationSeconds);
    if (source) out["source"] = *source;
    if (license) out["license"] = *license;
    return out;
}

std::optional<std::string> LibraryAsset::aspectText() const {
    // Audio has size 0 by 0, whose gcd is 0, so this check also prevents a division by zero. For
    // 1920 by 1080 the divisor is 120, giving "16:9".
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::int64_t divisor = std::gcd(width, height);
    return std::to_string(width / divisor) + ":" + std::to_string(height / divisor);
}

} // namespace corvane
