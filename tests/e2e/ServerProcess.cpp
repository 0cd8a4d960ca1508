/*
 * Starts the server as a child process and exchanges newline-delimited JSON-RPC messages with it
 * over pipes. The constructor connects the child's stdin, stdout and stderr; `send` writes a line,
 * and `readLine` and `readErrorLine` take lines from the two outputs through `readFrom`, each with
 * its own buffer. `request` pairs one line sent with the next line read, and `callTool` wraps a
 * tool call around it. The object owns the child and its pipe ends: the destructor closes them and
 * kills a child that has not been waited for.
 */
#include "ServerProcess.hpp"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace corvane::test {

ServerProcess::ServerProcess(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment) {
    // A server that dies must fail the test, not kill it on the next write.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own stdin, it would not see end of input after `closeInput`. The copies
    // made by dup2 onto 0, 1 and 2 do stay open.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    // The map holds one value per name, so entries given by the caller replace inherited ones
    // instead of appearing twice.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Splits at the first "=", so a value may contain more of them: "A=b=c" gives "A" and
        // "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : environment) merged[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : merged) envStrings.push_back(key + "=" + value);
    // These hold pointers into `envStrings` and `args`, which must be complete by now and stay
    // untouched until the spawn, since growing a vector can move its strings.
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A crash test must not leave a core file behind.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_CORE, &saved);
    // Only the soft limit drops to 0. The hard limit is kept, so the parent can restore its own
    // value after the child has inherited this one.
    struct rlimit noCore = {0, saved.rlim_max};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // argv[0] must be a path, as posix_spawn does not search PATH. It returns the error number
    // instead of setting errno.
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::setrlimit(RLIMIT_CORE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
}

// The child gets no time to finish after its input closes. A test that wants to see an orderly
// exit calls `closeInput` and `wait` itself first. Waiting after the kill reaps the child, so no
// zombie stays behind.
ServerProcess::~ServerProcess() {
    closeInput();
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (output_ >= 0) ::close(output_);
    if (error_ >= 0) ::close(error_);
}

void ServerProcess::send(const std::string& line) {
    std::string bytes = line + "\n";
    std::size_t done = 0;
    // A pipe may accept only part of the bytes, so the loop continues from `done`. With SIGPIPE
    // ignored, a dead server shows up as a failed write and becomes an exception, as does sending
    // after `closeInput`.
    while (done < bytes.size()) {
        ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write to server failed");
        done += static_cast<std::size_t>(n);
    }
}

// Returns one line without its newline. Bytes read beyond it stay in `buffer` for the next call:
// after "a\nb\nc" arrives, "a" and then "b" are returned, while "c" waits for its newline.
// Timeout, end of file and read errors all give nullopt.
std::optional<std::string> ServerProcess::readFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto lineBreak = buffer.find('\n');
        if (lineBreak != std::string::npos) {
            std::string line = buffer.substr(0, lineBreak);
            buffer.erase(0, lineBreak + 1);
            return line;
        }
        // Measured against a fixed deadline, so interrupted calls and partial lines do not extend
        // the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ServerProcess::readLine(std::chrono::milliseconds timeout) {
    return readFrom(output_, outputBuffer_, timeout);
}

std::optional<std::string> ServerProcess::readErrorLine(std::chrono::milliseconds timeout) {
    return readFrom(error_, errorBuffer_, timeout);
}

// Takes the next line as the reply without comparing ids, so earlier output lines must have been
// read before.
nlohmann::json ServerProcess::request(const nlohmann::json& message) {
    send(message.dump());
    auto line = readLine();
    if (!line) throw std::runtime_error("no reply to " + message.dump());
    return nlohmann::json::parse(*line);
}

nlohmann::json ServerProcess::callTool(const std::string& name, const nlohmann::json& arguments) {
    nlohmann::json reply = request({{"jsonrpc", "2.0"},
                                    {"id", nextId_++},
                                    {"method", "tools/call"},
                                    {"params", {{"name", name}, {"arguments", arguments}}}});
    // With CORVANE_E2E_CALL_LOG set, every call and whether it was accepted is
    // appended to that file, so the argument forms the tests use can be
    // checked against the advertised schemas by a JSON-schema validator.
    if (const char* log = std::getenv("CORVANE_E2E_CALL_LOG"); log && *log) {
        // Both a protocol error without a result and a result flagged `isError` count as not
        // accepted.
        const bool refused = !reply.contains("result") || reply["result"].value("isError", false);
        std::ofstream out(log, std::ios::app);
        out << nlohmann::json{{"name", name}, {"arguments", arguments}, {"accepted", !refused}}.dump() << "\n";
    }
    return reply;
}

void ServerProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    // The -1 makes a second call harmless, including the one from the destructor.
    input_ = -1;
}

void ServerProcess::signal(int number) { ::kill(pid_, number); }

// Blocks without a time limit and returns the raw waitpid status, to be taken apart with WIFEXITED
// and the like. The status is kept because a child can be reaped only once.
int ServerProcess::wait() {
    if (waited_) return status_;
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status_;
}

} // namespace corvane::test
