#include "model/ProjectBundleIO.hpp"

#include "base/AtomicFile.hpp"
#include "base/PathComponent.hpp"
#include "base/BoundedFile.hpp"
#include "base/McpToolError.hpp"
#include "base/Record.hpp"
#include "base/WriteFully.hpp"
#include "model/CorvaneError.hpp"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

namespace corvane::ProjectBundleIO {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "manifest.json";
constexpr const char* kAssets = "assets";
constexpr const char* kThumbnails = "thumbnails";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Files inside the staging folder need no atomic rename of their own: the whole
// folder is swapped in at the end.
void writeNewFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    if (!writeFully(fd, bytes.data(), bytes.size())) {
        const int saved = errno;
        ::close(fd);
        throw std::system_error(saved, std::generic_category(), "cannot write " + path.string());
    }
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
}

// The entry's own kind: a link inside a bundle is never followed, so a bundle
// cannot smuggle in the contents of a file elsewhere on the disk.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Numeric value of arbitrarily long runs: drop leading zeros, then
            // a longer run is larger, equal lengths compare digit by digit.
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

BundleFiles makeBundleFiles(const Contents& contents) {
    BundleFiles files;
    files.manifest = storedJsonText(contents.project.encode());
    const auto referenced = Project::referencedAssetIds(contents.project.layers);
    std::set<std::string> stored;
    for (std::size_t i = 0; i < contents.project.assets.size(); ++i) {
        const std::string& id = contents.project.assets[i].id;
        if (!referenced.count(id) || stored.count(id)) continue;
        auto payload = contents.assetPayloads.find(id);
        if (payload == contents.assetPayloads.end()) continue;
        if (!isSinglePathComponent(id))
            throw RecordError("assets[" + std::to_string(i) + "].id",
                              "an asset id must be a single file name (no \"/\", NUL, \".\" or \"..\")");
        stored.insert(id);
        files.assets.emplace_back(id + ".png", payload->second);
    }
    return files;
}

void write(const Contents& contents, const fs::path& bundle) {
    // Everything that can fail without the disk fails here, before the disk is touched.
    const BundleFiles files = makeBundleFiles(contents);
    // A name "a/b" is the bundle b.corvane in the folder a: make the folder when it is new.
    if (bundle.has_parent_path()) fs::create_directories(bundle.parent_path());
    replaceDirectoryAtomically(bundle, [&](const fs::path& staging) {
        writeNewFile(staging / kManifest, files.manifest);
        fs::create_directory(staging / kAssets);
        for (const auto& [name, bytes] : files.assets) writeNewFile(staging / kAssets / name, bytes);
        fs::create_directory(staging / kThumbnails);
    });
}

Project readManifest(const fs::path& bundle) {
    // The bundle folder itself is not followed either: a link in the workspace
    // would otherwise show a folder from anywhere on the disk.
    std::error_code ec;
    if (fs::symlink_status(bundle, ec).type() != fs::file_type::directory || !isRegularFile(bundle / kManifest))
        throw CorvaneError::documentCorrupted("Missing manifest.json");
    const std::string text = readBoundedFile(bundle / kManifest, FileSizeCap::manifest, LinkPolicy::refuse);

    Json manifest = Json::parse(text, nullptr, false);
    if (manifest.is_discarded()) throw RecordError("", "the manifest is not valid JSON");

    // The version is checked before the full decoding, so a newer document is
    // reported as such rather than as whatever field it changed. A manifest
    // without a text "version" skips the check and fails the decoding instead.
    if (manifest.is_object()) {
        auto version = manifest.find("version");
        if (version != manifest.end() && version->is_string()) {
            const auto& found = version->get_ref<const std::string&>();
            if (compareVersions(found, supportedVersion) > 0)
                throw CorvaneError::versionMismatch(found, std::string(supportedVersion));
        }
    }

    Project project = Project::decode(RecordReader(manifest));
    // A canvas no tool could have made is refused before anything renders it.
    if (auto problem = canvasSizeProblem(project.canvas.width, project.canvas.height))
        throw McpToolError(*problem);
    return project;
}

Contents read(const fs::path& bundle) {
    Contents contents;
    contents.project = readManifest(bundle);
    std::error_code ec;

    const fs::path assets = bundle / kAssets;
    if (fs::symlink_status(assets, ec).type() == fs::file_type::directory) {
        for (fs::directory_iterator it(assets, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (!isRegularFile(it->path())) continue;
            contents.assetPayloads[it->path().stem().string()] =
                readBoundedFile(it->path(), FileSizeCap::asset, LinkPolicy::refuse);
        }
        if (ec) throw std::system_error(ec, "cannot list " + assets.string());
    }
    return contents;
}

} // namespace corvane::ProjectBundleIO
