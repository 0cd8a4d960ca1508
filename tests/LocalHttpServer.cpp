/*
 * Runs one accepting thread and one worker thread per connection. A worker reads a single request
 * head, records it, copies the scripted response for its target and sends it, after which the
 * connection closes. Routes, recorded requests and the worker list share one mutex; the stop flag
 * and the connection count are atomic. Waits for sockets are cut into short polls, so the
 * destructor's stop flag is noticed soon.
 */
#include "LocalHttpServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// Sends all bytes unless the peer goes away or the server stops.
bool sendAll(int fd, std::string_view bytes, const std::atomic<bool>& stopping) {
    while (!bytes.empty()) {
        if (stopping.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        // A timeout or an interrupted wait goes round again, which rechecks the stop flag.
        if (poll(&p, 1, 100) <= 0) continue;
        // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end
        // the test process. A send may take part of the bytes; the rest goes on the next round.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A status not listed still gets a valid line, such as "503 Status".
std::string reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer() {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port stays 0 and the system picks a free one; getsockname() below reads back
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is listening and the port is known.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
    // The order matters: after the acceptor is joined no worker can be added and nothing polls the
    // listening socket, so it can be closed and the list taken.
    stopping_ = true;
    acceptor_.join();
    close(listenFd_);
    std::vector<std::thread> workers;
    {
        // The workers are joined outside the lock, because serve() needs the same mutex and would
        // otherwise wait for ever.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

// Can be called while the server runs; a second call for the same target replaces its answer for
// later requests.
void LocalHttpServer::route(const std::string& target, Response response) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(response);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Counted before anything is read, so a client that connects and sends nothing adds a
        // connection but no request.
        ++connections_;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] {
            // The worker owns the descriptor and closes it here, whichever way serve() returns.
            serve(fd);
            close(fd);
        });
    }
}

void LocalHttpServer::serve(int fd) {
    std::string head;
    // Stops at the blank line after the headers; a request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        if (stopping_.load()) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    const auto lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto s1 = first.find(' '), s2 = first.rfind(' ');
    // The target lies between the first and last space: in "GET /a?b=1 HTTP/1.1" those are at 3
    // and 10, giving the 6 characters "/a?b=1". With fewer than two spaces it stays empty.
    if (s1 != std::string::npos && s2 > s1) request.target = first.substr(s1 + 1, s2 - s1 - 1);
    for (std::size_t pos = lineEnd + 2; pos < head.size();) {
        const auto end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string line = head.substr(pos, end - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            // A value of nothing but spaces becomes empty, since the search then returns npos and
            // the whole string is erased.
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
        }
        pos = end + 2;
    }
    request.host = request.headers.count("host") ? request.headers["host"] : "";
    Response response;
    response.status = 404;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any answer is sent, so a client that has its response can already be
        // found in requests().
        requests_.push_back(request);
        const auto found = routes_.find(request.target);
        // Copied, so that a slow or endless answer is sent without holding the lock.
        if (found != routes_.end()) response = found->second;
    }
    if (response.mode == BodyMode::closeWithoutAnswer) return;
    const std::string body = response.fillerBytes ? std::string(response.fillerBytes, 'a') : response.body;
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonFor(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n";
    switch (response.mode) {
    case BodyMode::withLength:
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        sendAll(fd, out, stopping_) && sendAll(fd, body, stopping_);
        return;
    case BodyMode::withoutLength:
        out += "\r\n";
        sendAll(fd, out, stopping_) && sendAll(fd, body, stopping_);
        return;
    case BodyMode::chunkedEndless: {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        if (!sendAll(fd, out, stopping_)) return;
        // The size line is hexadecimal: 10000 is 65536 bytes, matching the filler. No zero-size
        // chunk follows, so the stream ends when the client leaves or the server stops.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        while (sendAll(fd, chunk, stopping_)) {
        }
        return;
    }
    case BodyMode::drip:
        out += "\r\n";
        if (!sendAll(fd, out, stopping_)) return;
        while (!stopping_.load() && sendAll(fd, "a", stopping_))
            std::this_thread::sleep_for(response.dripInterval);
        return;
    case BodyMode::closeWithoutAnswer: return;
    }
}

} // namespace corvane::test
