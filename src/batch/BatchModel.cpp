#include "batch/BatchModel.hpp"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// A file name's last extension as file managers show it: none for a name
// that only starts with a dot (".hidden") or ends with one ("name.").
std::pair<std::string, std::string> splitExtension(const std::filesystem::path& url) {
    std::string name = url.filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace

std::string batchOutputExtension(const BatchOperation& operation, const std::filesystem::path& sourceURL) {
    if (const auto* convert = std::get_if<BatchConvertParams>(&operation)) return std::string(enumName(convert->targetFormat));
    return splitExtension(sourceURL).second;
}

std::string batchSourceStem(const std::filesystem::path& sourceURL) { return splitExtension(sourceURL).first; }

std::string batchOutputFilename(const std::filesystem::path& sourceURL, const BatchNamingPattern& pattern,
                                const std::string& extension, std::int64_t sequence) {
    const std::string stem = batchSourceStem(sourceURL);
    std::string name;
    switch (pattern.kind) {
    case BatchNamingPattern::Kind::original: name = stem; break;
    case BatchNamingPattern::Kind::prefix: name = pattern.text + stem; break;
    case BatchNamingPattern::Kind::suffix: name = stem + pattern.text; break;
    case BatchNamingPattern::Kind::sequential: {
        // A file name holds at most 255 bytes, so wider padding only wastes memory.
        int width = static_cast<int>(std::clamp<std::int64_t>(pattern.padWidth, 0, 255));
        char digits[300];
        std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(sequence));
        name = pattern.text + "_" + digits;
        break;
    }
    }
    return name + "." + extension;
}

} // namespace corvane
