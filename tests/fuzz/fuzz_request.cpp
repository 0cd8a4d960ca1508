// One JSON-RPC line handed to the server over a workspace that already holds a
// few documents: any method, any tool, any arguments. Every reply must be one
// line of JSON.
#include "model/McpDocumentStore.hpp"
#include "server/McpServer.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// One server workspace in a temporary folder, kept for the whole process. The registry holds the
// state between calls, while each serve() call brings its own streams and server.
struct Session {
    fs::path home;
    std::unique_ptr<McpToolRegistry> registry;
    std::ostringstream log;

    Session() {
        std::string folder = (fs::temp_directory_path() / "corvane-fuzz-request-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; without a private folder there is nowhere to work,
        // so the process stops.
        if (!::mkdtemp(folder.data())) std::abort();
        home = folder;
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        // No desktop opener or other helper program may be started.
        ::setenv("PATH", "/nonexistent", 1);
        // Built after the environment is set, so that whatever looks up these variables from here
        // on finds the temporary paths.
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(home / "workspace"), toolCatalog());
        // Seeds document a (64x48) with a rectangle and a text layer, and document b (32x32) with
        // no layers, so that inputs naming them have something to act on. The replies are not
        // looked at.
        serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_document","arguments":{"document":"a","width":64,"height":48}}})"
              "\n"
              R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"add_shape_layer","arguments":{"document":"a","shape":"rectangle","frame":{"width":20,"height":10}}}})"
              "\n"
              R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_text_layer","arguments":{"document":"a","text":"Hi","frame":{"width":40,"height":20}}}})"
              "\n"
              R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"create_document","arguments":{"document":"b","width":32,"height":32}}})"
              "\n");
    }

    ~Session() {
        // The registry goes first, so its store is gone before the folder under it is deleted.
        registry.reset();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Runs a fresh server over the given lines on the shared registry and returns all it wrote to
    // its output.
    std::string serve(const std::string& lines) {
        std::istringstream in(lines);
        std::ostringstream out;
        McpServer(*registry, in, out, log).run();
        // The log outlives the call, so it is emptied here or it would grow with every input.
        log.str("");
        return out.str();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so changes made by one input stay for the next; a result may depend on the inputs
    // before it.
    static Session session;
    std::string line(reinterpret_cast<const char*>(data), size);
    for (char& c : line)
        if (c == '\n') c = ' ';  // one request per input
    const std::string replies = session.serve(line + "\n");
    std::istringstream lines(replies);
    // No output at all passes, as the loop then never runs. A blank line does not: empty text is
    // not JSON and traps.
    for (std::string reply; std::getline(lines, reply);)
        if (nlohmann::json::parse(reply, nullptr, false).is_discarded()) __builtin_trap();
    return 0;
}
