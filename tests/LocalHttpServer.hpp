#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests that fetch
// pages: answers scripted routes and records every connection and request.
// No test reaches the internet.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::test {

class LocalHttpServer {
public:
    enum class BodyMode {
        withLength,         // Content-Length and the body
        withoutLength,      // the body, then the connection closes
        chunkedEndless,     // chunks of filler for ever
        drip,               // headers, then one byte per interval for ever
        closeWithoutAnswer  // reads the request and closes
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // When set, the body is this many bytes of "a" instead of `body`.
        std::size_t fillerBytes = 0;
        BodyMode mode = BodyMode::withLength;
        std::chrono::milliseconds dripInterval{20};
    };
    struct Request {
        std::string target;
        std::string host;
        std::map<std::string, std::string> headers;  // names lower-cased
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // Answers requests for `target` (path and query); others get 404.
    void route(const std::string& target, Response response);
    std::vector<Request> requests() const;
    int connections() const { return connections_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace corvane::test
