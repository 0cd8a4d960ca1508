#include "server/McpServer.hpp"
#include "server/OutOfMemory.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "model/CorvaneError.hpp"

#include <nlohmann/json.hpp>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <streambuf>
#include <utility>

namespace corvane {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Deeper requests are not plausible and would only risk the stack of the
// recursive writer when an id is echoed.
constexpr int maxNestingDepth = 512;

enum class LineRead { line, tooLong, end };

// One line without its line feed (and a carriage return before it). A line
// longer than the limit is consumed without being kept.
LineRead readLine(std::istream& input, std::string& line) {
    line.clear();
    std::streambuf* buffer = input.rdbuf();
    bool any = false;
    bool tooLong = false;
    for (;;) {
        int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (!any) return LineRead::end;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (tooLong) continue;
        if (line.size() >= McpServer::maxLineBytes) {
            tooLong = true;
            std::string().swap(line);
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    if (tooLong) return LineRead::tooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::line;
}

std::optional<Json> parseObject(const std::string& line) {
    bool tooDeep = false;
    Json::parser_callback_t depthGuard = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > maxNestingDepth) tooDeep = true;
        return !tooDeep;
    };
    Json parsed = Json::parse(line, depthGuard, /*allow_exceptions=*/false);
    if (tooDeep || parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of a "\uXXXX" escape at `at`, or -1.
int escapedUnit(const std::string& text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    for (std::size_t k = at + 2; k < at + 6; ++k)
        if (!isHex(text[k])) return -1;
    return static_cast<int>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
}

} // namespace

// A lexical pass over a request line before the JSON parser sees it: it mends
// what the parser would refuse although the line is a request, so the client
// still gets an answer for its id. A lone surrogate escape becomes U+FFFD, as
// invalid UTF-8 does; a number beyond the range of a double becomes null and is
// reported. The id's own text is kept, so a number id comes back exactly as sent.
McpServer::ScannedLine McpServer::scanRequestLine(const std::string& line) {
    ScannedLine scanned;
    std::string& out = scanned.text;
    out.reserve(line.size());
    int depth = 0;
    bool idKey = false;     // the last member name at depth 1 was "id"
    bool idValue = false;   // the next value is the id's
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == '"') {
            std::size_t j = i + 1;
            std::string raw;
            while (j < n && line[j] != '"') {
                if (line[j] != '\\' || j + 1 >= n) {
                    raw.push_back(line[j++]);
                    continue;
                }
                const int unit = escapedUnit(line, j);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const int low = escapedUnit(line, j + 6);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        raw.append(line, j, 12);
                        j += 12;
                    } else {
                        raw += "\\ufffd";
                        j += 6;
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    raw += "\\ufffd";
                    j += 6;
                } else {
                    raw.append(line, j, 2);
                    j += 2;
                }
            }
            out += '"';
            out += raw;
            if (j < n) out += '"';
            i = j < n ? j + 1 : n;
            std::size_t next = i;
            while (next < n && (line[next] == ' ' || line[next] == '\t' || line[next] == '\r' || line[next] == '\n'))
                ++next;
            const bool isKey = next < n && line[next] == ':';
            if (isKey && depth == 1) idKey = raw == "id";
            if (!isKey) idValue = false;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i;
            while (j < n && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '-' || line[j] == '+' ||
                             line[j] == '.' || line[j] == 'e' || line[j] == 'E'))
                ++j;
            const std::string token = line.substr(i, j - i);
            if (std::isinf(std::strtod(token.c_str(), nullptr))) {
                scanned.numberOutOfRange = true;
                out += "null";
            } else {
                out += token;
                if (idValue) scanned.rawId = token;
            }
            idValue = false;
            i = j;
            continue;
        }
        if (c == ':') idValue = depth == 1 && idKey;
        else if (c == '{' || c == '[') {
            ++depth;
            idValue = false;
        } else if (c == '}' || c == ']') {
            --depth;
            idValue = false;
        } else if (c == ',') {
            idKey = false;
            idValue = false;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            idValue = false;
        }
        out += c;
        ++i;
    }
    return scanned;
}

namespace {

bool allFinite(const OrderedJson& value) {
    switch (value.type()) {
    case OrderedJson::value_t::number_float: return std::isfinite(value.get<double>());
    case OrderedJson::value_t::array:
    case OrderedJson::value_t::object:
        for (const auto& element : value)
            if (!allFinite(element)) return false;
        return true;
    default: return true;
    }
}

// Compact, invalid UTF-8 replaced, member order kept (the catalogue's order is
// what clients show). Throws when a number is not finite.
std::string encode(const OrderedJson& value) {
    if (!allFinite(value)) throw std::domain_error("a number in the reply is not finite");
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

const char* const instructionsLead =
    "Corvane document tools. Documents are .corvane bundles inside the workspace directory; pass paths relative to "
    "the workspace. Use render_preview after edits to SEE the canvas.";

const char* const instructionsTail =
    ". Every write (documents, exports, videos) lands inside it. To write straight into a project folder, register "
    "the server with --workspace <project dir> (e.g. `claude mcp add corvane -- corvane-mcp --workspace \"$PWD\"`); "
    "source images can be read from anywhere."
    "\nSeveral slides with one layout: build slide 1, mark varying copy with add_text_layer slot: true, "
    "save_as_template, then render_carousel / render_template_batch for the rest \u2014 or duplicate_document with "
    "texts for a quick sibling. Never rebuild a layout per slide."
    "\nMotion: export_animated_post animates each document's LAYERS in (slide/fade/pop, staggered); "
    "render_video_template adds per-layer effects per scene. export_slideshow only crossfades flat images."
    "\nLabels/tags: add_component chip | chip_soft | chip_outline sizes the pill to its text. Depth: shadow on "
    "add_shape_layer / set_layer_props. Brand colors from a site's CSS/JSON tokens: save_brand_kit tokens_path.";

} // namespace

Json toolResult(const ContentList& content) { return Json{{"content", content}, {"isError", false}}; }

Json errorResult(std::string message) {
    return Json{{"content", Json::array({textItem(std::move(message))})}, {"isError", true}};
}

McpServer::McpServer(McpToolRegistry& tools, std::istream& input, std::ostream& output, std::ostream& log)
    : tools_(tools), input_(input), output_(output), log_(log) {}

void McpServer::run() {
    // One write, so the line cannot interleave with anything else on stderr.
    std::string ready = std::string(executableName) + ' ' + version + " ready (workspace: " +
                        tools_.store().workspace().string() + ")\n";
    log_.write(ready.data(), static_cast<std::streamsize>(ready.size()));
    log_.flush();
    std::string line;
    for (;;) {
        LineRead read = readLine(input_, line);
        if (read == LineRead::end) return;
        if (read == LineRead::tooLong || line.empty()) continue;
        // Broken UTF-8 is repaired rather than refused, so such a request is
        // still answered.
        const ScannedLine scanned = scanRequestLine(sanitizeUtf8(line));
        auto message = parseObject(scanned.text);
        if (!message) continue;
        std::optional<OrderedJson> reply;
        if (scanned.numberOutOfRange) {
            const Json* id = message->contains("id") ? &(*message)["id"] : nullptr;
            if (id) reply = errorEnvelope(-32602, "a number in the request is beyond the range of a 64-bit float", id);
        } else {
            reply = handleMessage(*message);
        }
        if (!reply) continue;
        // A number id is echoed in the very text it was sent in (2^64 stays
        // 18446744073709551616, not a rounded float).
        if (scanned.rawId && (*reply)["id"].is_number()) writeReply(std::move(*reply), *scanned.rawId);
        else writeReply(*reply);
    }
}

std::optional<OrderedJson> McpServer::handleMessage(const Json& message) {
    std::string method;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
    const Json* id = nullptr;
    if (auto it = message.find("id"); it != message.end()) id = &*it;
    bool notification = !id || id->is_null();
    // A message without an id is a notification in JSON-RPC: it is acted on
    // but never answered (a reply would reach a client that waits for none).
    // A request whose id is null is answered with that null id.
    if (!id) {
        if (method == "tools/call") callTool(message, id);
        return std::nullopt;
    }

    if (method == "initialize") return successEnvelope(initializeResult(), id);
    if (method == "ping") return successEnvelope(OrderedJson::object(), id);
    if (method == "tools/list") return successEnvelope(OrderedJson{{"tools", tools_.toolDefinitions()}}, id);
    if (method == "tools/call") return callTool(message, id);
    if (notification) return std::nullopt;
    return errorEnvelope(-32601, "method not found: " + method, id);
}

OrderedJson McpServer::initializeResult() const {
    OrderedJson result = OrderedJson::object();
    result["protocolVersion"] = protocolVersion;
    result["capabilities"] = OrderedJson{{"tools", OrderedJson::object()}};
    result["serverInfo"] = OrderedJson{{"name", serverName}, {"version", version}};
    result["instructions"] = std::string(instructionsLead) + "\nWorkspace: " + tools_.store().workspace().string() +
                             instructionsTail;
    return result;
}

OrderedJson McpServer::callTool(const Json& message, const Json* id) {
    auto params = message.find("params");
    if (params == message.end() || !params->is_object())
        return errorEnvelope(-32602, "tools/call requires params.name", id);
    auto name = params->find("name");
    if (name == params->end() || !name->is_string()) return errorEnvelope(-32602, "tools/call requires params.name", id);
    Json arguments = Json::object();
    if (auto it = params->find("arguments"); it != params->end() && it->is_object()) arguments = *it;

    tools_.countRequest();
    Json result;
    try {
        result = toolResult(tools_.callTool(name->get<std::string>(), arguments));
    } catch (...) {
        tools_.countError();
        const std::exception_ptr error = std::current_exception();
        std::optional<std::string> shortOfMemory = outOfMemoryText(name->get<std::string>(), error);
        result = errorResult(shortOfMemory ? *shortOfMemory : failureText(error));
    }
    return successEnvelope(OrderedJson(result), id);
}

OrderedJson McpServer::successEnvelope(OrderedJson result, const Json* id) {
    OrderedJson envelope = OrderedJson::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id ? OrderedJson(*id) : OrderedJson();
    envelope["result"] = std::move(result);
    return envelope;
}

OrderedJson McpServer::errorEnvelope(int code, const std::string& message, const Json* id) {
    OrderedJson envelope = OrderedJson::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id ? OrderedJson(*id) : OrderedJson();
    envelope["error"] = OrderedJson{{"code", code}, {"message", message}};
    return envelope;
}

std::string McpServer::failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const McpToolError& e) {
        return e.message();
    } catch (const CorvaneError& e) {
        // The user-facing text, with the cause when there is one: the case
        // notation is for logs, not for the agent.
        const std::string& cause = e.underlying().description;
        return cause.empty() ? e.message() : e.message() + ": " + cause;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string McpServer::replyLine(const OrderedJson& reply) {
    try {
        return encode(reply);
    } catch (const std::exception& e) {
        OrderedJson id = reply.contains("id") ? reply["id"] : OrderedJson();
        OrderedJson fallback = OrderedJson::object();
        fallback["jsonrpc"] = "2.0";
        fallback["id"] = id;
        fallback["result"] = OrderedJson(errorResult(
            std::string("The reply could not be encoded as JSON: ") + e.what()));
        try {
            return encode(fallback);
        } catch (const std::exception&) {
            fallback["id"] = nullptr;
            return encode(fallback);
        }
    }
}

void McpServer::writeReply(OrderedJson reply, const std::string& rawId) {
    OrderedJson id = std::exchange(reply["id"], nullptr);
    std::string line = replyLine(reply);
    // The envelope always starts with these members, in this order.
    const std::string prefix = "{\"jsonrpc\":\"2.0\",\"id\":null";
    if (line.rfind(prefix, 0) == 0) {
        line.replace(0, prefix.size(), "{\"jsonrpc\":\"2.0\",\"id\":" + rawId);
    } else {
        reply["id"] = std::move(id);
        line = replyLine(reply);
    }
    line.push_back('\n');
    output_.write(line.data(), static_cast<std::streamsize>(line.size()));
    output_.flush();
}

void McpServer::writeReply(const OrderedJson& reply) {
    std::string line = replyLine(reply);
    line.push_back('\n');
    output_.write(line.data(), static_cast<std::streamsize>(line.size()));
    output_.flush();
}

} // namespace corvane
