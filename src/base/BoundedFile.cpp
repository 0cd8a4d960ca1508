#include "base/BoundedFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

BoundedFileRead readRegularFileBounded(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    BoundedFileRead out;
    // Non-blocking, so opening a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        out.error = std::strerror(errno);
        ::close(fd);
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        out.status = BoundedFileRead::Status::notRegularFile;
        return out;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        out.status = BoundedFileRead::Status::tooLarge;
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // A file that grows while it is read is cut at its size when opened.
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = std::strerror(errno);
            ::close(fd);
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.bytes.resize(got);
    ::close(fd);
    out.status = BoundedFileRead::Status::ok;
    return out;
}

} // namespace corvane
