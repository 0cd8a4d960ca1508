#include "base/BoundedFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int code, const std::string& reason) {
    throw FileReadError(code, "The file \"" + path.string() + "\" couldn't be read: " + reason);
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::string readBoundedFile(const std::filesystem::path& path, std::uint64_t maxBytes, LinkPolicy links) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
    Descriptor file{::open(path.c_str(), flags)};
    if (file.fd < 0) {
        const int code = errno;
        if (code == ELOOP && links == LinkPolicy::refuse) fail(path, code, "it is a symbolic link");
        fail(path, code, std::strerror(code));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) fail(path, errno, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path, EISDIR, "it is a folder");
    if (!S_ISREG(st.st_mode)) fail(path, EINVAL, "it is not a regular file (a device, pipe or socket)");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes)
        fail(path, EFBIG, "it is " + megabytes(size) + ", more than the " + megabytes(maxBytes) + " allowed");
    std::string bytes;
    // One byte past the size fstat gave: a plain file is read in one go and
    // the read of that byte meets its end without a reallocation.
    bytes.resize(static_cast<std::size_t>(size + 1));
    std::size_t have = 0;
    for (;;) {
        // One byte of room past the expected end tells whether the file grew.
        if (have == bytes.size()) {
            // Room past the size fstat gave tells whether the file grew meanwhile.
            if (bytes.size() > maxBytes) fail(path, EFBIG, "it is more than the " + megabytes(maxBytes) + " allowed");
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() + 65536, maxBytes + 1)));
        }
        ssize_t n = ::read(file.fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, errno, std::strerror(errno));
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

} // namespace corvane
