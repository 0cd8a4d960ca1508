// The built-in catalogue's text measures kept between runs: a second server
// with the same cache folder lists and draws exactly what the first did, and
// a cache file that is stale, cut short or garbage is ignored and written
// afresh rather than trusted.
#include "ServerFixture.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TemplateMeasureCacheE2E : public test::ServerFixture {
protected:
    fs::path cacheFile = home / "cache/Corvane/text-measures.bin";

    // Each run starts its own servers.
    void SetUp() override { fs::create_directories(workspace); }

    // What one fresh server answers to the calls that show catalogue measures.
    std::string answersOfFreshServer() {
        startServer(CORVANE_SERVER_BINARY, {{"XDG_CACHE_HOME", (home / "cache").string()}});
        std::string answers;
        for (const auto& [tool, arguments] :
             std::vector<std::pair<std::string, json>>{{"list_templates", {{"limit", 400}}},
                                                       {"inspect_template", {{"template_id", "arch_showcase_landscape_light_rule"}}},
                                                       {"inspect_template", {{"template_id", "avatar_mono"}}},
                                                       {"preview_template", {{"template_id", "discord_banner"}}}}) {
            answers += okReply(tool, arguments).content.dump() + "\n";
        }
        server->closeInput();
        server->wait();
        return answers;
    }
};

TEST_F(TemplateMeasureCacheE2E, LaterRunsAnswerAsTheFirstAndBadFilesAreRewritten) {
    const std::string first = answersOfFreshServer();
    ASSERT_TRUE(fs::exists(cacheFile)) << "the first run keeps the catalogue's measures";
    const std::string kept = test::readFile(cacheFile);
    ASSERT_GT(kept.size(), 1000u);

    EXPECT_EQ(answersOfFreshServer(), first) << "measures read back from the cache";
    EXPECT_EQ(test::readFile(cacheFile), kept) << "a cache that served every measure is left alone";

    const std::string header = kept.substr(0, kept.find('\n', kept.find('\n') + 1) + 1);
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string staleFingerprint = kept;
    staleFingerprint[header.size() - 2] = staleFingerprint[header.size() - 2] == '0' ? '1' : '0';
    const std::vector<Damage> damages = {
        {"another program's or font set's fingerprint", staleFingerprint},
        {"cut short inside an entry", kept.substr(0, header.size() + 7)},
        {"garbage", std::string(5000, '\xff')},
        {"empty", ""},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        test::writeFile(cacheFile, damage.bytes);
        EXPECT_EQ(answersOfFreshServer(), first);
        EXPECT_EQ(test::readFile(cacheFile), kept) << "written afresh from the layouts of that run";
    }
}

} // namespace
} // namespace corvane
