/*
 * Works out per-user folders from the environment. The XDG folders take an absolute path from
 * their variable and otherwise build on homeFolder, which tries $HOME, then the password database,
 * then "/". Nothing is cached, so a changed environment shows in the next call, and no folder is
 * created here.
 */
#include "base/UserFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvane {

namespace {

std::optional<std::string> passwordHome(const char* user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, so a fixed buffer size stands in.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = user ? ::getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found)
                  : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A user that does not exist gives rc 0 with `found` null, so both are tested.
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    // pw_dir points into `buffer`, so the text is copied before the buffer goes.
    return std::string(found->pw_dir);
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    return homeFolder() / fallback;
}

} // namespace

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (auto entry = passwordHome(nullptr)) return *entry;
    return "/";
}

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    auto slash = path.find('/');
    // "~ann/x" gives user "ann" and rest "/x"; a bare "~" leaves both empty.
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = homeFolder().string();
    } else if (auto entry = passwordHome(user.c_str())) {
        home = *entry;
    } else {
        return path;
    }
    // "~/x" under a home of "/" must not become "//x".
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/" && !rest.empty()) return rest;
    return home + rest;
}

std::filesystem::path dataHomeFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path stateHomeFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path cacheHomeFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path corvaneLibraryFolder() { return dataHomeFolder() / "Corvane"; }

std::filesystem::path crashReportsFolder() { return stateHomeFolder() / "Corvane" / "CrashReports"; }

} // namespace corvane
