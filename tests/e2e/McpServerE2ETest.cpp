/*
 * Drives the built server as a child process, sending JSON-RPC messages one a line and checking
 * the replies, the exit status and the reports. The fixture's own start is switched off, so a test
 * calls launch() first, which also fills readyLine with the line the server announces itself by.
 * Replies come back in the order of the requests, which the tests use to show that a message got
 * no answer. Servers launched within one test share its home folder, and that is how a crash of
 * one reaches the diagnostics of the next.
 */
#include "ServerFixture.hpp"
#include "tools/support/BuildDiagnostics.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ServerE2E : public test::ServerFixture {
protected:
    // Each test starts its server itself, some with other arguments.
    void SetUp() override {}
};

// The order of the messages matters here: a reply to a line that should be ignored would be read
// in place of the next one expected.
TEST_F(ServerE2E, AnnouncesAndAnswersInOrderThenExitsCleanly) {
    auto server = launch();
    EXPECT_EQ(readyLine, "corvane-mcp 1.0.0 ready (workspace: " + fs::canonical(workspace).string() + ")");
    EXPECT_TRUE(fs::is_directory(workspace));

    // Lines that are no request get no reply: the first reply is the ping's.
    server->send("");
    server->send("garbage");
    // A batch is ignored as a whole, although the ping inside it is valid; an answer would carry
    // id 1 and fail the check for id 7.
    server->send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
    json ping = server->request({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}});
    EXPECT_EQ(ping, (json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", json::object()}}));

    // The request names no protocol version, so the one in the reply is the server's own choice.
    json init = server->request({{"jsonrpc", "2.0"}, {"id", "i"}, {"method", "initialize"}, {"params", json::object()}});
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(init["result"]["serverInfo"]["name"], "corvane");

    json unknown = server->request({{"jsonrpc", "2.0"}, {"id", 8}, {"method", "prompts/list"}});
    // In JSON-RPC -32601 means an unknown method and -32602 invalid parameters, so a tools/call
    // without a name is a known method called wrongly.
    EXPECT_EQ(unknown["error"], (json{{"code", -32601}, {"message", "method not found: prompts/list"}}));
    json noName = server->request({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", json::object()}});
    EXPECT_EQ(noName["error"], (json{{"code", -32602}, {"message", "tools/call requires params.name"}}));

    // The last line has no line break; it is still answered before the exit.
    server->send(R"({"jsonrpc":"2.0","id":10,"method":"ping"})");
    // request() returns the next reply in line, which belongs to the ping sent just before; the
    // reply to id 11 is then read by hand.
    json last = server->request({{"jsonrpc", "2.0"}, {"id", 11}, {"method", "ping"}});
    EXPECT_EQ(last["id"], 10);
    // If the output has ended, "null" stands in for the line, and the check fails on a null id
    // instead of throwing.
    EXPECT_EQ(json::parse(server->readLine().value_or("null"))["id"], 11);
    // End of input is the server's signal to leave. The status is a raw wait status, so the exit
    // code counts only once WIFEXITED holds.
    server->closeInput();
    int status = server->wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ServerE2E, ListsTheWholeCatalogue) {
    auto server = launch();
    json reply = server->request({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
    const json& tools = reply["result"]["tools"];
    // The fixed number catches a tool dropped from the catalogue itself, which a comparison with
    // toolCatalog() alone would miss. Adding a tool means changing it here.
    ASSERT_EQ(tools.size(), 90u);
    // This must stop the test on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(tools.size(), toolCatalog().size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i]["name"], toolCatalog()[i].name);
        EXPECT_EQ(tools[i]["inputSchema"], json(toolCatalog()[i].inputSchema)) << toolCatalog()[i].name;
    }
}

// Names are checked before the handler runs: a near miss is refused with a suggestion, a known
// alias is let through.
TEST_F(ServerE2E, ArgumentNamesAreNormalisedOrRefused) {
    auto server = launch();
    json refused = server->callTool("add_text_layer", {{"document", "a"}, {"txt", "hi"}});
    EXPECT_EQ(refused["result"]["isError"], true);
    EXPECT_TRUE(textOf(refused).starts_with("unknown parameter \"txt\" for add_text_layer \u2014 did you mean \"text\"?\n"
                                          "Accepted: "))
        << textOf(refused);

    // An alias passes: the handler answers, not the normaliser.
    json aliased = server->callTool("diagnostics", json::object());
    EXPECT_EQ(aliased["result"]["isError"], false);
    // No document "a" exists, so the call need not succeed; what counts is that doc and layerId
    // are not reported as unknown.
    json aliasReply = server->callTool("reorder_layer", {{"doc", "a"}, {"layerId", "b"}, {"operation", "up"}});
    EXPECT_EQ(textOf(aliasReply).find("unknown parameter"), std::string::npos) << textOf(aliasReply);

    // Names inside nested objects are checked as well, and the message gives the path down to the
    // list index.
    json nested = server->callTool("render_carousel", {{"slides", json::array({json{{"imagePaths", json::object()}}})}});
    EXPECT_TRUE(textOf(nested).starts_with("unknown parameter \"imagePaths\" for render_carousel's slides[0]"))
        << textOf(nested);

    // Tool names are matched by exact case.
    json unknownTool = server->callTool("List_documents");
    EXPECT_EQ(textOf(unknownTool), "unknown tool: List_documents");
}

// The counters include the call that asks for them, so the first report already says one request.
TEST_F(ServerE2E, DiagnosticsReportsBuildDeployAndCounters) {
    auto server = launch();
    json first = server->callTool("diagnostics");
    std::string report = textOf(first);
    EXPECT_TRUE(report.starts_with("corvane-mcp 1.0.0 \u2014 ok\ncommit: ")) << report;
    EXPECT_NE(report.find("\ndeploy: not running from a versioned deploy (bin/current not found)"), std::string::npos);
    EXPECT_NE(report.find("\nuptime: 0s \u00b7 requests: 1 \u00b7 errors: 0\ngpu: none"), std::string::npos) << report;
    EXPECT_NE(report.find("\nworkspace: " + fs::canonical(workspace).string() + "\n"), std::string::npos);
    EXPECT_TRUE(report.ends_with("\nno crash reports found")) << report;

    // bin/current naming the running build's hash.
    auto hash = executableHash(CORVANE_SERVER_BINARY);
    ASSERT_TRUE(hash);
    fs::path bin = home / ".local/share/Corvane/bin";
    fs::create_directories(bin);
    // Nothing is created at builds/, so the link dangles: the running build has to be recognised
    // by the name in the link.
    fs::create_symlink("builds/" + *hash, bin / "current");
    EXPECT_NE(textOf(server->callTool("diagnostics")).find("\ndeploy: running the current deployed build (bin/current)\n"),
              std::string::npos);
    // create_symlink fails on an existing name, so the old link goes first.
    fs::remove(bin / "current");
    fs::create_symlink("builds/feedfacecafe", bin / "current");
    std::string newer = textOf(server->callTool("diagnostics"));
    EXPECT_NE(newer.find("but bin/current points at build feedfacecafe \u2014 a newer build has been deployed"),
              std::string::npos)
        << newer;
    // This is the third call to the same server, and a deploy mismatch does not count as an error.
    EXPECT_NE(newer.find("requests: 3 \u00b7 errors: 0"), std::string::npos) << newer;
}

TEST_F(ServerE2E, NextStartReportsTheLastCrash) {
    {
        auto server = launch();
        // The answered ping shows that the server is past its start before the signal reaches it.
        ASSERT_EQ(server->request({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}})["id"], 1);
        server->signal(SIGSEGV);
        int status = server->wait();
        // The server must still die of the signal; writing a report and then exiting normally
        // would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    }
    auto server = launch();
    std::string report = textOf(server->callTool("diagnostics"));
    auto at = report.find("\nlast crash: corvane-mcp-");
    ASSERT_NE(at, std::string::npos) << report;
    // The search starts at the crash line found above, so the signal lines are those of that
    // report.
    EXPECT_NE(report.find(".crash\n  signal: SIGSEGV\n  termination: SIGNAL (Segmentation fault: 11)\n"
                          "  total corvane-mcp reports: 1",
                          at),
              std::string::npos)
        << report;
}

TEST_F(ServerE2E, WorkspaceOptionExpandsTildeAndDefaults) {
    {
        auto server = launch({"--workspace", "~/projects/site"});
        // readyLine belongs to the latest launch, so it is read before the next one replaces it.
        EXPECT_EQ(readyLine, "corvane-mcp 1.0.0 ready (workspace: " + (home.path() / "projects/site").string() + ")");
    }
    {
        // The joined form is not the option: the default folder is used.
        auto server = launch({"--workspace=/tmp/elsewhere"});
        EXPECT_EQ(readyLine, "corvane-mcp 1.0.0 ready (workspace: " +
                                 (home.path() / ".local/share/Corvane/AgentWorkspace").string() + ")");
    }
}

} // namespace
} // namespace corvane
