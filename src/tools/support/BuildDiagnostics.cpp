/*
 * Answers four questions about the running program: which commit it was built from, whether it is
 * the deployed build, what its last crash was and what renders. The commit and its dirty mark come
 * from compile-time macros, and buildCommit turns them into text with the help of commitIsDirty.
 * The deploy check hashes the executable and compares the digits with the name the link points at;
 * buildStatusText then words the resulting state. A file, link or folder that cannot be read shows
 * up as an empty optional, the notVersioned state or the "no crash reports found" line.
 */
#include "tools/support/BuildDiagnostics.hpp"

#include "BuildIdentity.h"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <thread>

namespace corvane {

namespace {

// These two names are spelled out again inside the embeddedBuildInfo literal, so a change here has
// to be made there too, or the map and the text in the executable will disagree.
constexpr const char* commitKey = "CXGitCommitSHA";
constexpr const char* dirtyKey = "CXGitCommitDirty";

// The identity also sits as plain text in its own section of the executable,
// so `readelf -p .corvane_build corvane-mcp` tells which build a file is
// without running it.
[[gnu::used, gnu::section(".corvane_build")]] const char embeddedBuildInfo[] =
    "CXGitCommitSHA=" CORVANE_GIT_COMMIT_SHA "\nCXGitCommitDirty=" CORVANE_GIT_COMMIT_DIRTY "\n";

// A report larger than this is not one of ours.
constexpr std::uintmax_t maxReportBytes = 16 * 1024 * 1024;

// Reads a text two levels deep and gives "?" when either level is missing or has another type, so
// a report with an unexpected shape still yields a complete summary.
std::string textMember(const Json& object, const char* outer, const char* inner) {
    auto o = object.find(outer);
    if (o == object.end() || !o->is_object()) return "?";
    auto i = o->find(inner);
    if (i == o->end() || !i->is_string()) return "?";
    return i->get<std::string>();
}

} // namespace

const BuildInfo& buildInfo() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const BuildInfo info = {
        {commitKey, CORVANE_GIT_COMMIT_SHA},
        {dirtyKey, CORVANE_GIT_COMMIT_DIRTY},
    };
    return info;
}

// Three answers rather than two: a value other than "true" or "false" stays unknown instead of
// passing for a committed tree.
std::optional<bool> commitIsDirty(const BuildInfo* info) {
    if (!info || info->empty()) return std::nullopt;
    auto it = info->find(dirtyKey);
    if (it == info->end()) return std::nullopt;
    if (it->second == "true") return true;
    if (it->second == "false") return false;
    return std::nullopt;
}

std::string buildCommit(const BuildInfo* info) {
    // A null map, a missing key, an empty value and the literal value "unknown" all end in the
    // same reply.
    std::string commit = "unknown";
    if (info) {
        auto it = info->find(commitKey);
        if (it != info->end() && !it->second.empty()) commit = it->second;
    }
    if (commit == "unknown") return "unknown (no git at build time)";
    std::string text = graphemePrefix(commit, 7);
    // The optional is compared with true, so both false and an unknown state leave the mark off.
    if (commitIsDirty(info) == true) text += " (dirty)";
    return text;
}

std::optional<std::string> executableHash(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<char, 1 << 16> chunk{};
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // many bytes arrived. They must therefore be hashed before the loop tests the stream again: a
    // file of 150000 bytes is taken as 65536, 65536 and 18928.
    while (in) {
        in.read(chunk.data(), chunk.size());
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file also ends the loop, so only the bad state separates a read
    // error from a normal finish; without this test a partial file would get a hash.
    if (in.bad()) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high half first: 0xAF becomes "af".
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text.substr(0, 12);
}

DeployCheck deployedBuildCheck(const std::filesystem::path& executable, const std::filesystem::path& currentLink) {
    // Starts as notVersioned, and every early return below hands back that state with both names
    // empty.
    DeployCheck check;
    auto running = executableHash(executable);
    if (!running) return check;
    std::error_code ec;
    // Reads only the link's own text; the target is neither followed nor required to exist. What
    // counts is its last component, which has to equal the 12 digits executableHash gives for the
    // build to be current.
    std::filesystem::path target = std::filesystem::read_symlink(currentLink, ec);
    if (ec) return check;
    std::string destination = target.string();
    // "builds/abc/" names the folder abc, as the last component of a folder path does.
    while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    std::string name = destination == "/" ? std::string() : std::filesystem::path(destination).filename().string();
    if (name.empty()) return check;
    check.runningHash = *running;
    check.targetName = name;
    // Any name other than the running hash counts as newerDeployed.
    check.state = name == *running ? DeployCheck::State::current : DeployCheck::State::newerDeployed;
    return check;
}

DeployCheck deployedBuildCheck() {
    // /proc/self/exe is the file this process was started from even when a
    // rebuild has replaced the path since.
    return deployedBuildCheck("/proc/self/exe", corvaneLibraryFolder() / "bin" / "current");
}

std::string buildStatusText(const DeployCheck& check) {
    switch (check.state) {
    case DeployCheck::State::current: return "running the current deployed build (bin/current)";
    case DeployCheck::State::newerDeployed:
        return "running build " + check.runningHash + ", but bin/current points at build " + check.targetName +
               " \u2014 a newer build has been deployed; restart this session to pick it up";
    case DeployCheck::State::notVersioned: break;
    }
    return "not running from a versioned deploy (bin/current not found) \u2014 version-pinning check skipped";
}

std::vector<std::string> crashReportLines(const std::filesystem::path& folder) {
    const std::vector<std::string> none = {"no crash reports found"};
    struct Report {
        std::filesystem::path path;
        struct timespec modified;
    };
    std::vector<Report> reports;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop simply ends
    // with what it has gathered.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with("corvane-mcp")) continue;
        struct stat info {};
        // An entry whose stat fails keeps time zero, so it still counts in the total but loses to
        // any report with a later time.
        struct timespec modified = {0, 0};
        if (::stat(it->path().c_str(), &info) == 0) modified = info.st_mtim;
        reports.push_back({it->path(), modified});
    }
    if (reports.empty()) return none;
    // Whole seconds decide first, and nanoseconds only between equal seconds. If this newest
    // report proves unusable below, no older one is tried in its place.
    auto newest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    std::error_code sizeError;
    // The size is checked before the file is read into memory.
    auto size = std::filesystem::file_size(newest->path, sizeError);
    if (sizeError || size > maxReportBytes) return none;
    std::ifstream in(newest->path, std::ios::binary);
    if (!in) return none;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || sanitizeUtf8(text) != text) return none;
    // The first line is skipped and everything after it is parsed as one JSON object; a report
    // without a line break is turned down.
    auto lineBreak = text.find('\n');
    if (lineBreak == std::string::npos) return none;
    Json report = Json::parse(text.substr(lineBreak + 1), nullptr, /*allow_exceptions=*/false);
    if (report.is_discarded() || !report.is_object()) return none;

    std::vector<std::string> lines;
    lines.push_back("last crash: " + newest->path.filename().string());
    lines.push_back("  signal: " + textMember(report, "exception", "signal"));
    std::string ns = textMember(report, "termination", "namespace");
    lines.push_back("  termination: " + ns + " (" + textMember(report, "termination", "indicator") + ")");
    if (ns == "CODESIGNING")
        lines.push_back("  cause: the binary was REBUILT under a live session \u2014 restart the agent session; dev "
                        "registrations should point at ~/.local/share/Corvane/bin/current (versioned deploys, see "
                        "scripts/deploy-mcp)");
    lines.push_back("  total corvane-mcp reports: " + std::to_string(reports.size()));
    return lines;
}

std::string rendererDescription() {
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is
    // reported.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return "none \u2014 CPU renderer (" + std::to_string(cores) + " threads)";
}

} // namespace corvane
