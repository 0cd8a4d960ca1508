// Start-up as a client sees it: spawn the server, wait for its ready line,
// send tools/list and read the whole catalogue back.
#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Reads from fd until a line break has arrived; returns what was read.
std::string readLine(int fd) {
    // End of file and a read error both end the loop below, so the caller gets whatever came
    // before with no sign that the line was cut short.
    std::string line;
    char c = 0;
    // Taking one byte per read leaves whatever follows the line break in the pipe.
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// Joins chunks until one ends in a line break, which relies on the server sending nothing after
// its single reply. That line break stays in the string and counts towards its size.
std::string readReply(int fd) {
    std::string reply;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Returning here on zero or less also keeps reply.back() below from being called on an
        // empty string.
        if (n <= 0) return reply;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.back() == '\n') return reply;
    }
}

void BM_StartReadyToolsList(benchmark::State& state) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("corvane-bench-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    // Declared outside the loop because argv points into this string at every spawn.
    const std::string workspace = (home / "workspace").string();
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n";
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        int in[2], out[2], err[2];
        // With O_CLOEXEC the server keeps only the copies made by dup2 on 0, 1 and 2. Otherwise it
        // would inherit the write end of its own input and never see that input end.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv{const_cast<char*>(CORVANE_SERVER_BINARY), const_cast<char*>("--workspace"),
                                const_cast<char*>(workspace.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
        // The parent drops its copies of the server's ends, so its reads see end of file if the
        // server exits early.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        benchmark::DoNotOptimize(readLine(err[0]));  // the ready line
        if (::write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) throw std::runtime_error("write");
        replyBytes = readReply(out[0]).size();
        // Shutdown is left out of the time: closing the input tells the server to stop, and
        // waitpid holds the next iteration back until it is gone.
        state.PauseTiming();
        ::close(in[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out[0]);
        ::close(err[0]);
        state.ResumeTiming();
    }
    state.counters["replyKB"] = static_cast<double>(replyBytes) / 1024.0;
    std::filesystem::remove_all(home);
}
// Real time is used because the server's work happens in another process, whose CPU time is not
// counted here.
BENCHMARK(BM_StartReadyToolsList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

CORVANE_BENCHMARK_MAIN()
