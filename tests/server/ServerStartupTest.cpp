/*
 * Checks how the server finds its folders at startup: the workspace from the argument list, a
 * leading tilde in a path, and the data and state folders from the environment. A TempHome in each
 * test supplies the home directory that the expected paths are built on.
 */
#include "TestSupport.hpp"
#include "server/ServerStartup.hpp"
#include "base/UserFolders.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(ParseOption, FindsTheWorkspaceDirectory) {
    test::TempHome home;
    // Relative values are expected to come back joined to the current directory.
    const fs::path cwd = fs::current_path();
    using Args = std::vector<std::string>;
    struct Case {
        Args arguments;
        std::optional<fs::path> expected;
    };
    // The first occurrence wins, and the argument after it is the value even if it starts with
    // dashes. A missing value, the form with "=" and another case all count as not given.
    const Case cases[] = {
        {{"corvane-mcp"}, std::nullopt},
        {{"corvane-mcp", "--workspace"}, std::nullopt},
        {{"corvane-mcp", "--workspace=/tmp/x"}, std::nullopt},
        {{"corvane-mcp", "--workspace", "/tmp/a", "--workspace", "/tmp/b"}, fs::path("/tmp/a")},
        {{"corvane-mcp", "--workspace", "--odd"}, cwd / "--odd"},
        {{"corvane-mcp", "--workspace", "rel/dir"}, cwd / "rel/dir"},
        {{"corvane-mcp", "--workspace", "~/work"}, home.path() / "work"},
        {{"corvane-mcp", "--workspace", "~"}, home.path()},
        {{"corvane-mcp", "--Workspace", "/tmp/a"}, std::nullopt},
        // Argument 0 takes part in the search, as the whole list does.
        {{"--workspace", "/tmp/zero"}, fs::path("/tmp/zero")},
    };
    for (const auto& c : cases) EXPECT_EQ(parseOption("--workspace", c.arguments), c.expected) << c.arguments.back();
}

TEST(ExpandTilde, ExpandsOwnAndNamedHomes) {
    test::TempHome home;
    EXPECT_EQ(expandTilde("~/a/b"), home.path().string() + "/a/b");
    // Only a tilde at the very start is expanded.
    EXPECT_EQ(expandTilde("a/~b"), "a/~b");
    // An unknown user leaves the path unchanged.
    EXPECT_EQ(expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
    // Looked up at run time because root's home differs between systems.
    struct passwd* root = ::getpwnam("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(expandTilde("~root/docs"), std::string(root->pw_dir) + "/docs");
}

TEST(UserFolders, FollowTheXdgVariables) {
    test::TempHome home;
    EXPECT_EQ(corvaneLibraryFolder(), home.path() / ".local/share/Corvane");
    EXPECT_EQ(crashReportsFolder(), home.path() / ".local/state/Corvane/CrashReports");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // The XDG specification demands absolute paths, so a relative value is ignored in favour of
    // the default.
    EXPECT_EQ(dataHomeFolder(), home.path() / ".local/share");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(stateHomeFolder(), home.path() / ".local/state");
}

} // namespace
} // namespace corvane
