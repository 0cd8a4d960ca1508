#pragma once
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// The built server as a child process with its standard streams on pipes.
// Every read has a timeout, so a server that stops answering fails the test
// instead of hanging it.
class ServerProcess {
public:
    // `environment` entries replace or add to this process's environment.
    ServerProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void send(const std::string& line);
    // The next line of standard output or error, without its line break.
    // Text recognition under a sanitizer beside a whole parallel test run can
    // take minutes; a server that has really stopped answering is still caught.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(240));
    std::optional<std::string> readErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(240));
    // Sends a request and parses its one reply line.
    nlohmann::json request(const nlohmann::json& message);
    nlohmann::json callTool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());

    void closeInput();
    void signal(int number);
    // The raw wait status.
    int wait();
    pid_t pid() const { return pid_; }

private:
    std::optional<std::string> readFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, error_ = -1;
    std::string outputBuffer_, errorBuffer_;
    bool waited_ = false;
    int status_ = 0;
    int nextId_ = 1;
};

} // namespace corvane::test
