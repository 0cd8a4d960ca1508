/*
 * Reads a regular file, whole or only its head, into a string through one shared routine. The
 * checks run on the opened descriptor, not on the path, so they hold for the very file that is
 * read.
 */
#include "batch/BatchFileReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane {

namespace {

std::string readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, bool head) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open the file: " + std::string(std::strerror(errno)));
    // Closes the descriptor on the throwing paths too.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read the file: " + std::string(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file");
    // Only whole-file reads refuse a larger file; a head read is cut to maxBytes by the min below.
    if (!head && static_cast<std::uint64_t>(st.st_size) > maxBytes) throw std::runtime_error("file too large");
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), maxBytes)));
    std::size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on from `done`.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read the file: " + std::string(std::strerror(errno)));
        if (n == 0) break;  // shrank while reading
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes left at the end when the file shrank.
    bytes.resize(done);
    return bytes;
}

} // namespace

std::string readBatchFile(const std::filesystem::path& path, std::uint64_t maxBytes) { return readRegularFile(path, maxBytes, false); }

std::string readBatchFileHead(const std::filesystem::path& path, std::uint64_t maxBytes) { return readRegularFile(path, maxBytes, true); }

} // namespace corvane
