/*
 * Replaces files and whole folders in one visible step, and reads files back. Both writers build
 * the new content under a hidden temporary name beside the target, flush it to disk, switch it in
 * with one rename call and then flush the parent folder. Content must be flushed before the
 * switch, or a crash could leave the final name on incomplete data. Failures reach the caller as
 * exceptions, after the temporary copy has been cleaned up.
 */
#include "base/AtomicFile.hpp"

#include "base/WriteFully.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Reads errno as it stands, so callers that clean up first save it and put it back: close, unlink
// and remove_all can overwrite it.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Uses the low 48 bits of one random number, four bits per digit, lowest first. Each thread has
// its own generator, so no lock is needed.
std::string randomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    auto v = rng();
    for (int i = 0; i < 12; ++i) s.push_back(hex[(v >> (i * 4)) & 15]);
    return s;
}

// Best effort: a path that can't be opened is skipped and the result of fsync is not reported.
void fsyncPath(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Folders are flushed as well as files, because flushing a file doesn't guarantee that its
// directory entry is on disk. The iterator doesn't yield `dir` itself, so it is flushed at the
// end.
void fsyncTree(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) fsyncPath(it->path(), O_RDONLY);
        else if (it->is_directory(ec)) fsyncPath(it->path(), O_RDONLY | O_DIRECTORY);
    }
    fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

// ".<name>.tmp-<random>" beside the target.
fs::path stagingPath(const fs::path& dir, const fs::path& target) {
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-";
    name += randomSuffix();
    return dir / name;
}

// A bare name such as "a.json" has an empty parent, which open would reject; "." stands for the
// current folder.
fs::path parentOf(const fs::path& p) {
    fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
    fs::path dir = parentOf(path);
    fs::path tmp = stagingPath(dir, path);
    // O_EXCL makes an existing file of that name an error rather than overwriting it. The final
    // file takes its mode from here and the umask, not from the file it replaces.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno("cannot create " + tmp.string());
    if (!writeFully(fd, bytes.data(), bytes.size())) {
        const int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        throwErrno("cannot write " + path.string());
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        throwErrno("cannot flush " + path.string());
    }
    // Staging in the target's own folder keeps both names on one file system, which rename
    // requires.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        throwErrno("cannot replace " + path.string());
    }
    // Makes the rename itself survive a crash. The new file is already in place by now, so a
    // failure here is not reported.
    fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

void replaceDirectoryAtomically(const fs::path& target, const std::function<void(const fs::path&)>& fill) {
    fs::path dir = parentOf(target);
    fs::path staging = stagingPath(dir, target);
    fs::create_directory(staging);
    try {
        fill(staging);
        fsyncTree(staging);
    } catch (...) {
        std::error_code ec;
        // The error_code form doesn't throw on a failed removal, so the caller gets the original
        // exception.
        fs::remove_all(staging, ec);
        throw;
    }
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link at `target` counts as existing even if it
    // points nowhere, and the link itself is swapped out.
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists) {
        // A plain rename can't replace a folder that has contents. The exchange swaps both names
        // in one step, so `target` is never missing in between.
        if (::syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            int saved = errno;
            std::error_code ec;
            fs::remove_all(staging, ec);
            errno = saved;
            throwErrno("cannot replace " + target.string());
        }
        // `staging` now holds the previous copy.
        std::error_code ec;
        fs::remove_all(staging, ec);
    } else if (::rename(staging.c_str(), target.c_str()) != 0) {
        int saved = errno;
        std::error_code ec;
        fs::remove_all(staging, ec);
        errno = saved;
        throwErrno("cannot create " + target.string());
    }
    fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

std::string readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed stream open isn't required by the C++ standard to set errno, so zero falls back to
    // ENOENT.
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "cannot read " + path.string());
    std::ostringstream ss;
    // An empty file inserts nothing and sets the fail bit on `ss`, which doesn't throw by default;
    // the result is then an empty string.
    ss << in.rdbuf();
    return ss.str();
}

} // namespace corvane
