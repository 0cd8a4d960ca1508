#include "base/WriteFully.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace corvane {
namespace {

// A pipe takes 64 KiB at a time: a larger write comes back short and must
// go on until every byte is through, in order.
TEST(WriteFully, WritesEveryByteThroughShortWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(writeFully(fds[1], bytes.data(), bytes.size()));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, bytes);
}

TEST(WriteFully, ReportsAFailedWriteWithItsErrno) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(writeFully(full, "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
    errno = 0;
    EXPECT_FALSE(writeFully(-1, "x", 1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(writeFully(-1, "", 0));  // nothing to write is no failure
}

} // namespace
} // namespace corvane
