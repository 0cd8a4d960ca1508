#pragma once
#include <stdexcept>
#include <string>

namespace corvane {

// The tool layer's error: one message written for the agent, naming the fix
// where there is one. The server answers a call that throws it with exactly
// this text.
class McpToolError : public std::exception {
public:
    explicit McpToolError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace corvane
