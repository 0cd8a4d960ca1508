/*
 * Keeps processes from changing one bundle or store at the same time, using flock on a separate
 * lock file. A caller gets the path from one of the two static functions and holds a FileLock on
 * it while using the data. The open descriptor is the lock, so moving hands it over and
 * destruction closes it.
 */
#include "base/FileLock.hpp"

#include "base/McpToolError.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace corvane {

FileLock::FileLock(const std::filesystem::path& lockFile, std::string what, Mode mode,
                   std::chrono::milliseconds timeout) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0)
        throw McpToolError("Cannot lock " + what + ": cannot open " + lockFile.string() + ": " + std::strerror(errno));
    const int operation = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polling keeps the wait bounded without a timer signal; a few
    // milliseconds between tries cost nothing next to a save.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd_, operation) == 0) return;
        const int code = errno;
        // A constructor that throws runs no destructor, so each failure path closes the descriptor
        // itself; errno is saved first because close may change it.
        if (code != EWOULDBLOCK && code != EINTR) {
            ::close(fd_);
            fd_ = -1;
            throw McpToolError("Cannot lock " + what + ": " + std::strerror(code));
        }
        // Checked after a try, so even a zero timeout makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            fd_ = -1;
            throw McpToolError(what + " is being changed by another corvane-mcp process; try again");
        }
        std::this_thread::sleep_for(pause);
        // The waits run 1, 2, 4, 8, 16 and then stay at 32 ms, since 16 is still below 20.
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    // Self-assignment would otherwise close the very lock it has to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::filesystem::path FileLock::lockFileForBundle(const std::filesystem::path& bundle) {
    std::filesystem::path name = bundle.filename();
    if (name.empty()) name = bundle.parent_path().filename();
    const std::filesystem::path parent = bundle.has_parent_path() ? bundle.parent_path() : ".";
    // Appended, not "." + name: GCC 12 warns falsely about that concatenation.
    std::string lockName = ".";
    lockName += name.string();
    lockName += ".lock";
    return parent / lockName;
}

std::filesystem::path FileLock::lockFileForStore(const std::filesystem::path& folder) {
    // Opening with O_CREAT makes no folders, so this must come first; an existing folder is left
    // alone.
    std::filesystem::create_directories(folder);
    return folder / ".lock";
}

} // namespace corvane
