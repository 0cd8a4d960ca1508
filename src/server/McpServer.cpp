#include "server/McpServer.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "model/CorvaneError.hpp"

#include <cmath>
#include <istream>
#include <ostream>
#include <streambuf>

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
        auto message = parseObject(sanitizeUtf8(line));
        if (!message) continue;
        if (auto reply = handleMessage(*message)) writeReply(*reply);
    }
}

std::optional<OrderedJson> McpServer::handleMessage(const Json& message) {
    std::string method;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
    const Json* id = nullptr;
    if (auto it = message.find("id"); it != message.end()) id = &*it;
    bool notification = !id || id->is_null();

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
        result = McpToolRegistry::toolResult(tools_.callTool(name->get<std::string>(), arguments));
    } catch (...) {
        tools_.countError();
        result = McpToolRegistry::errorResult(failureText(std::current_exception()));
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
        return e.description();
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
        fallback["result"] = OrderedJson(McpToolRegistry::errorResult(
            std::string("The reply could not be encoded as JSON: ") + e.what()));
        try {
            return encode(fallback);
        } catch (const std::exception&) {
            fallback["id"] = nullptr;
            return encode(fallback);
        }
    }
}

void McpServer::writeReply(const OrderedJson& reply) {
    std::string line = replyLine(reply);
    line.push_back('\n');
    output_.write(line.data(), static_cast<std::streamsize>(line.size()));
    output_.flush();
}

} // namespace corvane
