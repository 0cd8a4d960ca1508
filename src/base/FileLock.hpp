#pragma once
#include <chrono>
#include <filesystem>
#include <string>

namespace corvane {

// An advisory lock shared by every corvane-mcp process on one machine: flock
// on a lock file that is created when missing and never removed (removing it
// would let two processes lock two different files of one name). The kernel
// drops the lock when the process ends, so a crash never leaves it held.
// Held from construction to destruction; movable, not copyable.
class FileLock {
public:
    enum class Mode { shared, exclusive };
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // Waits up to `timeout` for the lock. Throws McpToolError
    // "<what> is being changed by another corvane-mcp process; try again"
    // when it cannot be had in time, and McpToolError naming the lock file
    // when that cannot be created.
    FileLock(const std::filesystem::path& lockFile, std::string what, Mode mode = Mode::exclusive,
             std::chrono::milliseconds timeout = defaultTimeout);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock of a document bundle: ".<bundle name>.lock" beside the bundle,
    // so the lock outlives every swap of the bundle folder itself.
    static std::filesystem::path lockFileForBundle(const std::filesystem::path& bundle);

    // The lock of a store folder (a user library): ".lock" inside it. The
    // folder is created when missing.
    static std::filesystem::path lockFileForStore(const std::filesystem::path& folder);

private:
    int fd_ = -1;
};

} // namespace corvane
