// A long run of generated hostile tools/call requests against one server
// process: every tool, arguments drawn from its schema with values no agent
// should send. No request may go unanswered, the process must not die, and
// no sanitizer may speak. CORVANE_SOAK_REQUESTS sets the length (scripts/test
// --soak runs 100,000); CORVANE_SOAK_SEED replays one run.
#include "ServerFixture.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;

// Resident memory of a process in kB, from /proc.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::int64_t environmentNumber(const char* name, std::int64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoll(value, nullptr, 10) : fallback;
}

class HostileArguments {
public:
    explicit HostileArguments(std::uint64_t seed) : random_(seed) {}

    json forSchema(const json& schema, int depth = 0) {
        const std::string type = schema.value("type", "");
        if (chance(0.15)) return hostile(depth);
        if (type == "string") return plausibleString();
        if (type == "integer") return chance(0.5) ? json(pick<int>({0, 1, 2, 3, 8, 64, 100})) : hostileNumber();
        if (type == "number") return chance(0.5) ? json(uniform(0, 200)) : hostileNumber();
        if (type == "boolean") return chance(0.5);
        if (type == "array") {
            json out = json::array();
            const int n = static_cast<int>(random_() % 4);
            for (int i = 0; i < n; ++i) out.push_back(forSchema(schema.value("items", json::object()), depth + 1));
            return out;
        }
        if (type == "object" || schema.contains("properties")) return forObject(schema, depth + 1);
        return hostile(depth);
    }

    json forObject(const json& schema, int depth) {
        json out = json::object();
        if (depth > 6) return out;
        const json properties = schema.value("properties", json::object());
        for (const auto& [key, property] : properties.items())
            if (chance(0.6)) {
                // Most calls name a document that exists, so they get past the
                // first check and into the tools' own reading of the rest.
                if ((key == "document" || key == "source") && chance(0.8)) out[key] = pick<std::string>({"soak-a", "soak-b", "soak-c"});
                else out[key] = forSchema(property, depth);
            }
        if (chance(0.05)) out[plausibleString()] = hostile(depth);
        return out;
    }

    json hostile(int depth) {
        switch (random_() % 9) {
        case 0: return hostileNumber();
        case 1: return pick<std::string>({"NaN", "-Infinity", "Infinity", "1e999", "-0", "0x7fffffff"});
        case 2: return pick<std::string>({"../../../../etc/passwd", "/dev/zero", "/dev/stdin", "/proc/self/fd/0",
                                          "~/../..", "soak-a/../../x", "..", "/"});
        case 3: return std::string("bad\0name", 8);
        case 4: {
            // Long strings, now and then of megabytes: at most 4 MB, so that the
            // request line stays below the 10 MB a line may have even when
            // every character is escaped.
            const std::size_t size = chance(0.02) ? (std::size_t{1} << 20) * (1 + random_() % 4) : 1 + random_() % 5000;
            return std::string(size, pick<char>({'x', ' ', '\n', '#'}));
        }
        case 5: {
            json nested = 1;
            const int levels = static_cast<int>(random_() % 300);
            for (int i = 0; i < levels; ++i) nested = json::array({nested});
            return nested;
        }
        case 6: return nullptr;
        case 7: return depth < 3 ? json{{"width", hostileNumber()}, {"height", hostileNumber()}, {"x", hostileNumber()}} : json(1);
        default: return json::array({hostileNumber(), plausibleString()});
        }
    }

    json hostileNumber() {
        return pick<double>({1e308, -1e308, 1e29, -1, -1e9, 9.3e18, 1.8446744073709552e19, 5e-324, 0.5, 1e6, 4e9});
    }

    std::string plausibleString() {
        return pick<std::string>({"soak-a", "soak-b", "soak-c", "missing", "#FF0000", "#00000080", "red", "png",
                                  "jpeg", "webp", "pdf", "out/x.png", "Hello world", "center", "multiply",
                                  "rectangle", "ellipse", "star", "text", ""});
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    template <class T>
    T pick(std::initializer_list<T> values) {
        return *(values.begin() + static_cast<std::ptrdiff_t>(random_() % values.size()));
    }
    std::mt19937_64& random() { return random_; }

private:
    std::mt19937_64 random_;
};

class SoakE2E : public test::ServerFixture {
protected:
    // The server is started by the test, with no programs on its PATH.
    void SetUp() override { fs::create_directories(workspace); }
};

TEST_F(SoakE2E, HostileRequestsAgainstOneServerAreAllAnswered) {
    const std::int64_t requests = environmentNumber("CORVANE_SOAK_REQUESTS", 5000);
    const auto seed = static_cast<std::uint64_t>(environmentNumber("CORVANE_SOAK_SEED", std::random_device{}()));
    std::printf("soak: %lld requests, seed %llu\n", static_cast<long long>(requests),
                static_cast<unsigned long long>(seed));

    // No desktop opener or other helper program can be started from here.
    startServer(CORVANE_SERVER_BINARY, {{"PATH", (home / "no-programs").string()}});
    ServerProcess& server = *this->server;
    std::vector<std::string> errorLines;
    auto drainErrors = [&] {
        while (auto line = server.readErrorLine(std::chrono::milliseconds(0))) {
            if (line->find("Sanitizer") != std::string::npos || line->find("runtime error") != std::string::npos)
                errorLines.push_back(*line);
        }
    };

    const json tools = server.request({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/list"}})["result"]["tools"];
    ASSERT_GT(tools.size(), 0u);
    for (const char* name : {"soak-a", "soak-b", "soak-c"}) {
        server.callTool("create_document", {{"document", name}, {"width", 160}, {"height", 120}});
        server.callTool("add_shape_layer", {{"document", name}, {"shape", "rectangle"},
                                            {"frame", {{"width", 50}, {"height", 40}}}, {"fill", "#FF8800"}});
        server.callTool("add_text_layer", {{"document", name}, {"text", "Soak"}, {"frame", {{"width", 80}, {"height", 30}}}});
    }

    HostileArguments generate(seed);
    long afterWarmUp = -1;
    for (std::int64_t i = 1; i <= requests; ++i) {
        const json& tool = tools[generate.random()() % tools.size()];
        const json arguments = generate.forObject(tool.value("inputSchema", json::object()), 0);
        const json message = {{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                              {"params", {{"name", tool["name"]}, {"arguments", arguments}}}};
        const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
        server.send(line);
        std::optional<std::string> reply;
        // Replies come in order; progress lines on stderr are drained meanwhile
        // so the server never blocks on a full pipe.
        for (int waited = 0; waited < 30 && !reply; ++waited) {
            reply = server.readLine(std::chrono::seconds(1));
            drainErrors();
        }
        ASSERT_TRUE(reply) << "request " << i << " (" << tool["name"] << ") unanswered after 30 s (seed " << seed
                           << "): " << line.substr(0, 2000);
        const json parsed = json::parse(*reply, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "request " << i << ": reply is not JSON";
        ASSERT_EQ(parsed.value("id", json()), json(i)) << "request " << i << " (seed " << seed << ")";
        ASSERT_TRUE(errorLines.empty()) << errorLines.front() << "\nafter request " << i << ": " << line.substr(0, 2000);
        if (i == std::min<std::int64_t>(1000, requests)) {
            afterWarmUp = residentKilobytes(server.pid());
            std::printf("soak: resident memory after %lld requests: %ld kB\n", static_cast<long long>(i), afterWarmUp);
        }
    }
    const long atEnd = residentKilobytes(server.pid());
    std::printf("soak: resident memory after %lld requests: %ld kB (%.2fx)\n", static_cast<long long>(requests), atEnd,
                afterWarmUp > 0 ? static_cast<double>(atEnd) / static_cast<double>(afterWarmUp) : 0.0);
    server.closeInput();
    // What the server says on its way out (a leak report among it) is kept whole.
    std::string farewell;
    while (auto line = server.readErrorLine(std::chrono::seconds(30))) farewell += *line + "\n";
    const int status = server.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status << "\n" << farewell;
}

} // namespace
} // namespace corvane
