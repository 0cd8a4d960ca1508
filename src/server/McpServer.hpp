#pragma once
#include "base/Record.hpp"
#include "server/McpToolRegistry.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>

namespace corvane {

// The `result` of a tools/call reply: the tool's content, or one text item
// with isError set.
Json toolResult(const ContentList& content);
Json errorResult(std::string message);

// The MCP front end: JSON-RPC 2.0, one JSON object per line in, one compact
// line per reply out. Answers initialize, ping and tools/list itself and hands
// tools/call to the registry. Requests are handled strictly one after another.
class McpServer {
public:
    static constexpr const char* executableName = "corvane-mcp";
    static constexpr const char* serverName = "corvane";
    static constexpr const char* version = "1.0.0";
    static constexpr const char* protocolVersion = "2025-06-18";
    // A longer line is dropped unread, like any other line that is not a request.
    static constexpr std::size_t maxLineBytes = 10 * 1024 * 1024;

    McpServer(McpToolRegistry& tools, std::istream& input, std::ostream& output, std::ostream& log);

    // Writes the ready line to the log, then answers lines until end of input.
    void run();

    // The reply to one message, or nothing: a message without an id is a
    // notification (acted on, never answered), and a null id of an unknown
    // method gets no reply either.
    std::optional<nlohmann::ordered_json> handleMessage(const Json& message);

    static nlohmann::ordered_json successEnvelope(nlohmann::ordered_json result, const Json* id);
    static nlohmann::ordered_json errorEnvelope(int code, const std::string& message, const Json* id);

    // The text a failed tool call is answered with: an McpToolError's message,
    // any other error's default description.
    static std::string failureText(std::exception_ptr error);

    // The reply as one line (without the line break). A reply that cannot be
    // encoded becomes a failed-call result for the same id, so the client is
    // never left waiting.
    static std::string replyLine(const nlohmann::ordered_json& reply);

    // A request line after the lexical pass of run(): lone surrogate escapes
    // replaced by U+FFFD, numbers beyond the double range replaced by null (and
    // flagged), the text of a number id at the top level kept.
    struct ScannedLine {
        std::string text;
        bool numberOutOfRange = false;
        std::optional<std::string> rawId;
    };
    static ScannedLine scanRequestLine(const std::string& line);

private:
    nlohmann::ordered_json initializeResult() const;
    nlohmann::ordered_json callTool(const Json& message, const Json* id);
    void writeReply(const nlohmann::ordered_json& reply);
    // Takes the reply to send it without copying it (the catalogue is large).
    void writeReply(nlohmann::ordered_json reply, const std::string& rawId);

    McpToolRegistry& tools_;
    std::istream& input_;
    std::ostream& output_;
    std::ostream& log_;
};

} // namespace corvane
