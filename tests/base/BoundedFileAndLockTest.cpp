/*
 * Checks that bounded reads accept small regular files and refuse other paths with a message
 * naming the path and the reason, and that file locks exclude, share, time out and move as
 * expected. Each test works in its own temporary folder, and lock conflicts are made between
 * objects in one process, with short timeouts so that a refusal comes quickly.
 */
#include "base/BoundedFile.hpp"
#include "base/FileLock.hpp"
#include "base/McpToolError.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Turns the outcome into text that can be matched. A read that succeeds gives "(read)", which
// fails the caller's substring checks; an exception of another type passes through and fails the
// test.
std::string readFailure(const std::function<void()>& read) {
    try {
        read();
    } catch (const FileReadError& e) {
        return e.what();
    }
    return "(read)";
}

TEST(ReadBoundedFile, ReadsRegularFilesWithinTheirCap) {
    test::TempDir dir;
    test::writeFile(dir / "small", "abc");
    test::writeFile(dir / "empty", "");
    // The cap is inclusive: three bytes pass a cap of 3, and an empty file passes a cap of 0.
    EXPECT_EQ(readBoundedFile(dir / "small", 3), "abc");
    EXPECT_EQ(readBoundedFile(dir / "empty", 0), "");
    fs::create_symlink(dir / "small", dir / "link");
    EXPECT_EQ(readBoundedFile(dir / "link", 3), "abc");
}

// Each of these once hung the server, filled its memory or read its own
// request stream; all must be refused at once, naming the path.
TEST(ReadBoundedFile, RefusesWhatIsNotABoundedRegularFile) {
    test::TempDir dir;
    test::writeFile(dir / "big", std::string(5000, 'x'));
    test::writeFile(dir / "target", "outside");
    fs::create_symlink(dir / "target", dir / "link");
    // Nothing ever opens the other end, so a plain blocking open for reading would hang here. The
    // assertion stops the test if the pipe was not made, as its case would then meet an absent
    // file.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        LinkPolicy links;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "big", LinkPolicy::follow, "more than the"},
        {dir / "fifo", LinkPolicy::follow, "not a regular file"},
        {"/dev/zero", LinkPolicy::follow, "not a regular file"},
        {"/dev/urandom", LinkPolicy::follow, "not a regular file"},
        {dir.path(), LinkPolicy::follow, "it is a folder"},
        {dir / "absent", LinkPolicy::follow, "No such file"},
        {dir / "link", LinkPolicy::refuse, "symbolic link"},
    };
    for (const Case& c : cases) {
        // The cap of 4096 is below the 5000 bytes of "big", so that case fails on size while the
        // others fail on what the path is.
        const std::string message = readFailure([&] { readBoundedFile(c.path, 4096, c.links); });
        EXPECT_THAT(message, HasSubstr("\"" + c.path.string() + "\" couldn't be read")) << c.path;
        EXPECT_THAT(message, HasSubstr(c.reason)) << c.path;
    }
}

TEST(FileLock, SerialisesWritersAndTimesOutWithTheAgentsMessage) {
    test::TempDir dir;
    const fs::path lockFile = FileLock::lockFileForBundle(dir / "poster.corvane");
    EXPECT_EQ(lockFile, dir / ".poster.corvane.lock");
    {
        FileLock held(lockFile, "poster");
        try {
            // The first lock is still held in this scope, so the constructor has to give up after
            // 50 ms and throw.
            FileLock second(lockFile, "poster", FileLock::Mode::exclusive, std::chrono::milliseconds(50));
            ADD_FAILURE() << "a second exclusive lock was granted";
        } catch (const McpToolError& e) {
            EXPECT_EQ(e.message(), "poster is being changed by another corvane-mcp process; try again");
        }
        // A reader is shut out too while an exclusive lock is held.
        EXPECT_THROW(FileLock(lockFile, "poster", FileLock::Mode::shared, std::chrono::milliseconds(20)),
                     McpToolError);
        FileLock moved = std::move(held);  // still held by the moved-to object
        EXPECT_THROW(FileLock(lockFile, "poster", FileLock::Mode::exclusive, std::chrono::milliseconds(20)),
                     McpToolError);
    }
    // Released with its holder; readers share.
    FileLock reader(lockFile, "poster", FileLock::Mode::shared, std::chrono::milliseconds(50));
    FileLock otherReader(lockFile, "poster", FileLock::Mode::shared, std::chrono::milliseconds(50));
    // Two readers hold the lock at this point, and a writer must be refused while they do.
    EXPECT_THROW(FileLock(lockFile, "poster", FileLock::Mode::exclusive, std::chrono::milliseconds(20)), McpToolError);
    EXPECT_EQ(FileLock::lockFileForStore(dir / "palettes"), dir / "palettes" / ".lock");
    // The test never makes "palettes" itself, so asking for the store's lock path must have
    // created the folder.
    EXPECT_TRUE(fs::is_directory(dir / "palettes"));
}

} // namespace
} // namespace corvane
