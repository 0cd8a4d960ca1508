/*
 * Feeds newline-separated JSON-RPC text through an McpServer over string streams and checks the
 * replies, the bytes written and the log. In the fixture, call() builds a tools/call request,
 * one() sends a single request and expects a single reply, and serve() does the running and
 * parsing for both. Each run gets a new server, but the registry belongs to the fixture, so its
 * request and error counts add up within a test, while log and rawOutput describe the latest run.
 * The tests at the end need no running server and call functions of the server and registry
 * directly.
 */
#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "model/CorvaneError.hpp"
#include "model/McpDocumentStore.hpp"
#include "server/McpServer.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace corvane {
namespace {

// GoogleTest builds a new fixture object for each test, so the counts asserted below start from
// zero whatever the order of the tests.
class McpServerTest : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir workspace;
    // Must stay below workspace: members are initialised in declaration order, and this
    // initialiser reads workspace.path().
    McpToolRegistry registry{McpDocumentStore(workspace.path()), toolCatalog()};

    // Runs the server over `input`; returns the reply lines.
    std::vector<Json> serve(const std::string& input) {
        std::istringstream in(input);
        std::ostringstream out;
        // The stream is a member and would otherwise keep the text of earlier runs in the same
        // test.
        log.str("");
        // Blocks until the input is used up; the temporary server is gone afterwards, while the
        // counts stay in the registry.
        McpServer(registry, in, out, log).run();
        std::vector<Json> replies;
        std::istringstream lines(out.str());
        // Json::parse throws on an empty or broken line, so a stray line in the output fails the
        // test instead of being skipped.
        for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
        // Kept because parsing loses details some tests are about, such as the spelling of a
        // number.
        rawOutput = out.str();
        return replies;
    }
    // EXPECT is used since the ASSERT macros return void and do not compile here. With no reply
    // the result is a null Json, because front() on an empty vector is undefined.
    Json one(const Json& request) {
        auto replies = serve(request.dump() + "\n");
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Json() : replies.front();
    }
    // The arguments are passed on as given and need not be an object; the diagnostics test sends a
    // string.
    Json call(const std::string& tool, const Json& arguments) {
        return one(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}});
    }
    // Only for replies that hold a result: operator[] on a const Json requires the key to exist.
    // Calls refused with a protocol error have "error" instead.
    static std::string firstText(const Json& reply) { return reply["result"]["content"][0]["text"]; }

    std::ostringstream log;
    std::string rawOutput;
};

TEST_F(McpServerTest, WritesReadyLineAndIgnoresLinesThatAreNoRequest) {
    // The array holds a well-formed ping with an id and still gets no reply, so batches are not
    // unpacked. A bare string and a number are valid JSON but no request either.
    auto replies = serve("\n   \nnot json\n[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]\n\"text\"\n42\n{broken\n");
    EXPECT_TRUE(replies.empty());
    // Compared as a whole, so the ignored lines must not add anything to the log.
    EXPECT_EQ(log.str(), "corvane-mcp 1.0.0 ready (workspace: " + workspace.path().string() + ")\n");
}

TEST_F(McpServerTest, AnswersInitialize) {
    // Id 0 is an id like any other, and the unknown parameter x does not disturb the handshake.
    Json reply = one(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"x", 1}}}});
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    EXPECT_EQ(reply["id"], 0);
    const Json& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    EXPECT_EQ(result["capabilities"], (Json{{"tools", Json::object()}}));
    EXPECT_EQ(result["serverInfo"], (Json{{"name", "corvane"}, {"version", "1.0.0"}}));
    std::string instructions = result["instructions"];
    EXPECT_TRUE(instructions.starts_with("Corvane document tools. Documents are .corvane bundles inside the workspace "
                                         "directory; pass paths relative to the workspace. Use render_preview after "
                                         "edits to SEE the canvas.\nWorkspace: " +
                                         workspace.path().string() + ". Every write"));
    EXPECT_NE(instructions.find("(e.g. `claude mcp add corvane -- corvane-mcp --workspace \"$PWD\"`); source images"),
              std::string::npos);
    EXPECT_TRUE(instructions.ends_with("save_brand_kit tokens_path."));
    // Four line breaks make five lines; as the text ends with a full stop, none of them is a
    // trailing break.
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 4);
}

TEST_F(McpServerTest, EchoesIdsAndAnswersPingAlsoWithANullId) {
    // The null is a member that is present, which makes the message a request; only a missing id
    // makes it a notification.
    const Json ids[] = {1, "abc", Json{{"k", Json::array({1, 2})}}, nullptr};
    for (const auto& id : ids) {
        Json reply = one(Json{{"jsonrpc", "2.0"}, {"method", "ping"}, {"id", id}});
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"], Json::object());
        // contains() leaves the reply alone, whereas reply["error"] on a non-const Json would
        // insert the member.
        EXPECT_FALSE(reply.contains("error"));
    }
}

// A message without an id is a notification: acted on, never answered, for
// every method. Tools called so still run (and count).
TEST_F(McpServerTest, NotificationsGetNoReply) {
    // With an id, the tools/call without params would be answered with an error; as a notification
    // even that stays silent.
    for (const char* method : {"initialize", "ping", "tools/list", "tools/call", "notifications/initialized"})
        EXPECT_TRUE(serve(Json{{"jsonrpc", "2.0"}, {"method", method}}.dump() + "\n").empty()) << method;
    EXPECT_TRUE(serve("{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"name\":\"list_documents\"}}\n")
                    .empty());
    // The count is 1 and not 2: the nameless tools/call in the loop was turned away before it
    // reached the registry.
    EXPECT_EQ(registry.requestCount(), 1);
}

// Lines the JSON parser refuses although they are requests: each is answered
// for its id, and a number id comes back in the text it was sent in.
TEST_F(McpServerTest, AnswersRequestsTheParserWouldRefuseAndEchoesIdsExactly) {
    const std::string ping = "\"method\":\"ping\"}\n";
    struct Case {
        std::string line;
        // Only the start of the output is compared, which also fixes the member order: jsonrpc,
        // id, then result or error.
        std::string replyStart;
    };
    const Case cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":18446744073709551616," + ping, "{\"jsonrpc\":\"2.0\",\"id\":18446744073709551616,"},
        {"{\"jsonrpc\":\"2.0\",\"id\" : -0.50e1 ," + ping, "{\"jsonrpc\":\"2.0\",\"id\":-0.50e1,"},
        {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"get_document\","
         "\"arguments\":{\"document\":\"a\",\"x\":1e400}}}\n",
         "{\"jsonrpc\":\"2.0\",\"id\":7,\"error\":{\"code\":-32602,\"message\":\"a number in the request is beyond"},
        {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"tools/call\",\"params\":{\"name\":\"\\ud800x\"}}\n",
         "{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"result\":{\"content\":[{\"text\":\"unknown tool: \xEF\xBF\xBDx\""},
        // A member named "id" deeper down is not the request's id.
        {"{\"jsonrpc\":\"2.0\",\"params\":{\"id\":3},\"id\":4," + ping, "{\"jsonrpc\":\"2.0\",\"id\":4,"},
    };
    for (const Case& c : cases) {
        serve(c.line);
        // If the output is too short, substr returns what there is and the comparison fails
        // without throwing.
        EXPECT_EQ(rawOutput.substr(0, c.replyStart.size()), c.replyStart) << c.line;
    }
    // A pair of surrogates is a character and passes unchanged.
    EXPECT_EQ(McpServer::scanRequestLine("[\"\\ud83d\\ude00\\udc00\"]").text, "[\"\\ud83d\\ude00\\ufffd\"]");
}

TEST_F(McpServerTest, UnknownMethods) {
    Json reply = one(Json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "resources/list"}});
    EXPECT_EQ(reply["error"], (Json{{"code", -32601}, {"message", "method not found: resources/list"}}));
    // A method that is not a string counts as an unknown method with an empty name. This request
    // also lacks "jsonrpc" and is answered all the same.
    EXPECT_EQ(one(Json{{"id", 6}, {"method", 3}})["error"]["message"], "method not found: ");
    // Notifications of unknown methods get no reply.
    EXPECT_TRUE(serve("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n").empty());
}

TEST_F(McpServerTest, ToolsCallWithoutName) {
    // In turn: no params at all, params without a name, a name that is not a string, and params
    // that are not an object.
    const Json paramsCases[] = {Json(), Json{{"arguments", Json::object()}}, Json{{"name", 3}}, Json("x")};
    for (const auto& params : paramsCases) {
        Json request = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}};
        // The null entry stands for leaving the member out, not for sending "params": null.
        if (!params.is_null()) request["params"] = params;
        EXPECT_EQ(one(request)["error"], (Json{{"code", -32602}, {"message", "tools/call requires params.name"}}));
    }
    // Also for a request with a null id.
    Json reply = one(Json{{"jsonrpc", "2.0"}, {"method", "tools/call"}, {"id", nullptr}});
    EXPECT_TRUE(reply["id"].is_null());
    EXPECT_EQ(reply["error"]["code"], -32602);
    // None of these calls reached the registry, so they count neither as requests nor as errors.
    EXPECT_EQ(registry.requestCount(), 0);
}

TEST_F(McpServerTest, ToolsListSendsTheCatalogueInOrder) {
    Json reply = one(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
    const Json& tools = reply["result"]["tools"];
    // ASSERT, because the loop below indexes the catalogue with positions taken from the reply.
    ASSERT_EQ(tools.size(), toolCatalog().size());
    for (std::size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tools[i]["name"], toolCatalog()[i].name);
    // Member order of the schemas survives the writer.
    EXPECT_NE(rawOutput.find("{\"name\":\"list_documents\",\"description\":"), std::string::npos);
}

TEST_F(McpServerTest, FailedCallsAreResultsWithIsErrorAndCounted) {
    // Tool names are case-sensitive: "diagnostics" exists, "Diagnostics" does not. The failure is
    // a result with isError, not a protocol error.
    Json unknown = call("Diagnostics", {{"anything", 1}});
    EXPECT_EQ(unknown["result"]["isError"], true);
    EXPECT_EQ(firstText(unknown), "unknown tool: Diagnostics");
    EXPECT_FALSE(unknown.contains("error"));

    // Parameter names are checked before the document is looked up: there is no document "a", yet
    // the text speaks of "indx". The accepted names are listed alphabetically.
    Json refused = call("reorder_layer", {{"document", "a"}, {"layer_id", "b"}, {"mode", "up"}, {"indx", 1}});
    EXPECT_EQ(firstText(refused),
              "unknown parameter \"indx\" for reorder_layer \u2014 did you mean \"index\"?\n"
              "Accepted: document, index, layer_id, mode, target_layer");
    // The unknown tool counts as a request too, unlike a call without a name.
    EXPECT_EQ(registry.requestCount(), 2);
    EXPECT_EQ(registry.errorCount(), 2);
}

TEST_F(McpServerTest, AliasAcceptedNestedAliasRefused) {
    // The alias passes the normaliser and reaches the handler, which looks for the document.
    Json aliased = call("reorder_layer", {{"doc", "a"}, {"layer_id", "b"}, {"action", "bring_to_front"}});
    EXPECT_TRUE(firstText(aliased).starts_with("No document at a. ")) << firstText(aliased);
    // Inside a slide even a difference in case is refused, and the message says which slide by its
    // zero-based index.
    Json nested = call("render_carousel", {{"template_id", "t"}, {"slides", Json::array({Json{{"Texts", 1}}})}});
    EXPECT_TRUE(firstText(nested).starts_with(
        "unknown parameter \"Texts\" for render_carousel's slides[0] \u2014 did you mean \"texts\"?"))
        << firstText(nested);
}

TEST_F(McpServerTest, DiagnosticsAnswersFirstCallWithCounts) {
    // A string in place of the arguments object does not make this tool fail.
    Json reply = call("diagnostics", Json("not an object"));
    EXPECT_EQ(reply["result"]["isError"], false);
    std::string text = firstText(reply);
    EXPECT_TRUE(text.starts_with("corvane-mcp 1.0.0 \u2014 ok\ncommit: ")) << text;
    // The running call is counted before the text is made, hence one request on a new registry.
    EXPECT_NE(text.find("\nuptime: 0s \u00b7 requests: 1 \u00b7 errors: 0\ngpu: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nworkspace: " + workspace.path().string() + "\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nno crash reports found")) << text;
}

TEST_F(McpServerTest, RepliesInOrderOneLineEach) {
    std::string input;
    // Each line ends in CR LF, so the CR left over after splitting at LF must not spoil the
    // request.
    for (int i = 0; i < 5; ++i) input += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\r\n";
    input += "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"ping\"}";  // no final line break
    auto replies = serve(input);
    ASSERT_EQ(replies.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(replies[i]["id"], i);
    EXPECT_EQ(replies[5]["id"], 99);
}

TEST_F(McpServerTest, DropsOverLongLinesAndKeepsReading) {
    // The padding alone is as long as the limit, so the whole line is surely over it.
    std::string huge = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"pad\":\"" +
                       std::string(McpServer::maxLineBytes, 'x') + "\"}\n";
    auto replies = serve(huge + "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
    ASSERT_EQ(replies.size(), 1u);
    // Id 1 gets no reply, not even an error, and the rest of its line is not taken for a new
    // request.
    EXPECT_EQ(replies[0]["id"], 2);
}

TEST_F(McpServerTest, RepairsInvalidUtf8InRequests) {
    // The byte FF occurs nowhere in valid UTF-8; the request is answered with U+FFFD in its place
    // instead of being dropped.
    auto replies = serve("{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], "a\xef\xbf\xbd");
}

TEST_F(McpServerTest, DropsAbsurdlyDeepRequests) {
    // A parser or writer that recurses once per level could exhaust the stack on 100000 nested
    // arrays. The request is dropped without a reply although it has an id.
    std::string deep = "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":" + std::string(100000, '[') +
                       std::string(100000, ']') + "}\n";
    EXPECT_TRUE(serve(deep).empty());
}

TEST(McpServerReply, UnencodableReplyBecomesAnErrorResult) {
    // nlohmann writes NaN as null without complaint, so the error result expected below depends on
    // replyLine noticing the value itself.
    nlohmann::ordered_json reply = McpServer::successEnvelope(
        nlohmann::ordered_json{{"content", {{{"type", "text"}, {"value", std::nan("")}}}}, {"isError", false}},
        nullptr);
    Json written = Json::parse(McpServer::replyLine(reply));
    // The id is kept when the result is replaced, so the client can still match the reply to its
    // request.
    EXPECT_TRUE(written["id"].is_null());
    EXPECT_EQ(written["result"]["isError"], true);
    EXPECT_TRUE(written["result"]["content"][0]["text"].get<std::string>().starts_with(
        "The reply could not be encoded as JSON"));

    // Invalid UTF-8 in a tool text is replaced, and the line stays one line.
    std::string line = McpServer::replyLine(McpServer::successEnvelope(
        nlohmann::ordered_json(toolResult(textContent("bad \xc3 text\nnext"))),
        nullptr));
    // A raw line break would split the reply in two for a client reading line by line; inside the
    // JSON string it is escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // C3 opens a two-byte sequence but a space follows, so only the C3 is replaced and the space
    // survives.
    EXPECT_EQ(Json::parse(line)["result"]["content"][0]["text"], "bad \xef\xbf\xbd text\nnext");
}

TEST(McpServerFailureText, ToolErrorsAndProgramErrorsByTheirMessage) {
    // Taken by value with its deduced type, because make_exception_ptr stores a copy of the static
    // type; a parameter of a base class would slice the error.
    auto text = [](auto error) { return McpServer::failureText(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(McpToolError("line one\nline two")), "line one\nline two");
    EXPECT_EQ(text(CorvaneError::documentCorrupted("Missing manifest.json")),
              "Project file is corrupted: Missing manifest.json");
    EXPECT_EQ(text(CorvaneError::modelLoadFailed("Upscaler", {"MLEngine", 404, "Model folder not found"})),
              "Failed to load ML model 'Upscaler': Model folder not found");
    EXPECT_EQ(text(std::runtime_error("disk full")), "disk full");
    // An int can be thrown but has no what(), so it needs the fallback text.
    EXPECT_EQ(McpServer::failureText(std::make_exception_ptr(42)), "unknown error");
}

TEST(McpToolRegistryNames, EveryCatalogueEntryHasAHandler) {
    for (const auto& entry : toolCatalog()) EXPECT_NE(entry.handler, nullptr) << entry.name;
    // The same number is fixed in the catalogue's golden test; adding a tool means changing both.
    EXPECT_EQ(toolCatalog().size(), 90u);
}

TEST(McpToolRegistryItems, ImageItemIsBase64Png) {
    // Eight bytes are two groups of three and a rest of two, which gives twelve base64 characters
    // with one "=" at the end.
    Json item = imageItem(std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(item, (Json{{"type", "image"}, {"data", "iVBORw0KGgo="}, {"mimeType", "image/png"}}));
}

} // namespace
} // namespace corvane
