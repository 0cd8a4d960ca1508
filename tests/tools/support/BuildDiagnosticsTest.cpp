#include "TestSupport.hpp"
#include "base/Record.hpp"
#include "tools/support/BuildDiagnostics.hpp"
#include "server/CrashReporter.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

TEST(BuildCommit, ReadsTheTwoIdentityKeys) {
    const std::string sha = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        std::optional<BuildInfo> info;
        const char* commit;
        std::optional<bool> dirty;
    };
    const Case cases[] = {
        {std::nullopt, "unknown (no git at build time)", std::nullopt},
        {BuildInfo{}, "unknown (no git at build time)", std::nullopt},
        {BuildInfo{{"CXGitCommitSHA", "unknown"}, {"CXGitCommitDirty", "true"}}, "unknown (no git at build time)", true},
        {BuildInfo{{"CXGitCommitSHA", ""}}, "unknown (no git at build time)", std::nullopt},
        {BuildInfo{{"CXGitCommitSHA", sha}, {"CXGitCommitDirty", "true"}}, "0123456 (dirty)", true},
        {BuildInfo{{"CXGitCommitSHA", sha}, {"CXGitCommitDirty", "false"}}, "0123456", false},
        {BuildInfo{{"CXGitCommitSHA", sha}, {"CXGitCommitDirty", "TRUE"}}, "0123456", std::nullopt},
        {BuildInfo{{"CXGitCommitSHA", "abc"}}, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        const BuildInfo* info = c.info ? &*c.info : nullptr;
        EXPECT_EQ(buildCommit(info), c.commit);
        EXPECT_EQ(commitIsDirty(info), c.dirty);
    }
    // The baked-in identity carries both keys.
    EXPECT_TRUE(buildInfo().count("CXGitCommitSHA"));
    EXPECT_TRUE(buildInfo().count("CXGitCommitDirty"));
}

TEST(DeployCheck, ComparesTheCurrentLinkWithTheRunningHash) {
    TempDir dir;
    writeFile(dir / "exe", "abc");
    // SHA-256("abc") = ba7816bf8f01cfea...
    ASSERT_EQ(executableHash(dir / "exe"), "ba7816bf8f01");
    EXPECT_EQ(executableHash(dir / "missing"), std::nullopt);

    auto check = [&](const std::string& target) {
        fs::remove(dir / "current");
        if (!target.empty()) fs::create_symlink(target, dir / "current");
        return deployedBuildCheck(dir / "exe", dir / "current");
    };
    EXPECT_EQ(check("").state, DeployCheck::State::notVersioned);
    EXPECT_EQ(check("builds/ba7816bf8f01").state, DeployCheck::State::current);
    EXPECT_EQ(check("/somewhere/ba7816bf8f01/").state, DeployCheck::State::current);
    DeployCheck newer = check("builds/0000aaaa1111");
    EXPECT_EQ(newer.state, DeployCheck::State::newerDeployed);
    EXPECT_EQ(buildStatusText(newer), "running build ba7816bf8f01, but bin/current points at build 0000aaaa1111 \u2014 "
                                      "a newer build has been deployed; restart this session to pick it up");
    // A plain folder named current is not a link.
    fs::remove(dir / "current");
    fs::create_directory(dir / "current");
    EXPECT_EQ(deployedBuildCheck(dir / "exe", dir / "current").state, DeployCheck::State::notVersioned);
    EXPECT_EQ(deployedBuildCheck(dir / "missing", dir / "current").state, DeployCheck::State::notVersioned);
    EXPECT_EQ(buildStatusText(DeployCheck{}),
              "not running from a versioned deploy (bin/current not found) \u2014 version-pinning check skipped");
}

void writeReport(const fs::path& path, const std::string& body, int ageSeconds) {
    writeFile(path, "{\"app_name\":\"corvane-mcp\"}\n" + body);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

TEST(CrashReportLines, SummarisesTheNewestOwnReport) {
    TempDir dir;
    EXPECT_EQ(crashReportLines(dir / "absent"), std::vector<std::string>{"no crash reports found"});
    writeReport(dir / "other-tool.crash", "{}", 0);
    EXPECT_EQ(crashReportLines(dir.path()), std::vector<std::string>{"no crash reports found"});

    writeReport(dir / "corvane-mcp-old.crash",
                R"({"exception":{"signal":"SIGBUS"},"termination":{"namespace":"SIGNAL","indicator":"Bus error: 7"}})", 100);
    writeReport(dir / "corvane-mcp-new.crash", R"({"exception":{"signal":"SIGSEGV"},"termination":{"namespace":"SIGNAL"}})",
                10);
    EXPECT_EQ(crashReportLines(dir.path()), (std::vector<std::string>{
                                                "last crash: corvane-mcp-new.crash",
                                                "  signal: SIGSEGV",
                                                "  termination: SIGNAL (?)",
                                                "  total corvane-mcp reports: 2",
                                            }));

    writeReport(dir / "corvane-mcp-sign.crash", R"({"termination":{"namespace":"CODESIGNING","indicator":"Invalid Page"}})",
                1);
    auto lines = crashReportLines(dir.path());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "  signal: ?");
    EXPECT_EQ(lines[2], "  termination: CODESIGNING (Invalid Page)");
    EXPECT_TRUE(lines[3].starts_with("  cause: the binary was REBUILT under a live session")) << lines[3];
    EXPECT_EQ(lines[4], "  total corvane-mcp reports: 3");

    // A newest report that cannot be read ends the summary, even though others exist.
    writeFile(dir / "corvane-mcp-broken.crash", "only a header line, no JSON after it");
    EXPECT_EQ(crashReportLines(dir.path()), std::vector<std::string>{"no crash reports found"});
    writeFile(dir / "corvane-mcp-broken.crash", "header\n{\"exception\":{\"signal\":\"\xff\"}}");
    EXPECT_EQ(crashReportLines(dir.path()), std::vector<std::string>{"no crash reports found"});
}

TEST(CrashReporter, LeavesAReportAndDiesOfTheSignal) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (!installCrashReporter(dir / "reports")) ::_exit(3);
        ::raise(SIGFPE);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGFPE);

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(dir / "reports")) reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    std::string name = reports[0].filename().string();
    // corvane-mcp-YYYY-MM-DD-HHMMSS.crash
    EXPECT_EQ(name.size(), std::string("corvane-mcp-2025-01-31-235959.crash").size()) << name;
    EXPECT_TRUE(name.starts_with("corvane-mcp-20")) << name;

    std::string text = test::readFile(reports[0]);
    auto lineBreak = text.find('\n');
    ASSERT_NE(lineBreak, std::string::npos);
    Json header = Json::parse(text.substr(0, lineBreak));
    EXPECT_EQ(header["app_name"], "corvane-mcp");
    Json body = Json::parse(text.substr(lineBreak + 1));
    EXPECT_EQ(body["exception"]["signal"], "SIGFPE");
    EXPECT_EQ(body["termination"]["namespace"], "SIGNAL");
    EXPECT_EQ(body["termination"]["indicator"], "Floating point exception: 8");

    auto lines = crashReportLines(dir / "reports");
    EXPECT_EQ(lines[0], "last crash: " + name);
    EXPECT_EQ(lines[1], "  signal: SIGFPE");
}

void chainedHandler(int, siginfo_t*, void*) { ::_exit(42); }

// A fault goes on to the handler that was there before the reporter (in
// sanitizer builds the sanitizer's, whose report shows the stack).
TEST(CrashReporter, HandsAFaultOnToTheHandlerBeforeIt) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction earlier {};
        earlier.sa_sigaction = chainedHandler;
        earlier.sa_flags = SA_SIGINFO;
        ::sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGSEGV, &earlier, nullptr);
        if (!installCrashReporter(dir / "reports") || !installCrashReporter(dir / "reports")) ::_exit(3);
        volatile int* nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{8});
        *nowhere = 1;
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(crashReportLines(dir / "reports").at(1), "  signal: SIGSEGV");
}

} // namespace
} // namespace corvane
