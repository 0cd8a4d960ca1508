#include "tools/support/ExportManifest.hpp"

#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>



namespace corvane {
namespace {

TEST(ExportManifest, TimestampIsUtcWithWholeSeconds) {
    using namespace std::chrono;
    const sys_seconds t = sys_days{year{2026} / 3 / 1} + hours{14} + minutes{5} + seconds{9};
    EXPECT_EQ(iso8601UtcTimestamp(t + milliseconds{999}), "2026-03-01T14:05:09Z");
}

TEST(ExportManifest, StampsCreatedAndWritesSortedJson) {
    test::TempDir dir;
    const auto path = dir / "poster.png.json";
    test::writeFile(path, "old");
    Json written = writeExportManifest(
        Json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}, {"created", "yesterday"}}, path);
    const std::string text = test::readFile(path);
    Json read = Json::parse(text);
    EXPECT_EQ(read, written);
    const std::string created = read["created"].get<std::string>();
    ASSERT_EQ(created.size(), 20u);  // YYYY-MM-DDTHH:MM:SSZ
    EXPECT_EQ(created.substr(10, 1), "T");
    EXPECT_EQ(created.back(), 'Z');
    EXPECT_NE(created, "yesterday");
    EXPECT_LT(text.find("\"alpha\""), text.find("\"created\""));
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_NE(text.find('\n'), std::string::npos);  // pretty-printed
    // A value JSON cannot hold fails the write and leaves the old file.
    test::writeFile(path, "old");
    EXPECT_ANY_THROW(writeExportManifest(Json{{"bad", std::nan("")}}, path));
    EXPECT_EQ(test::readFile(path), "old");
}

} // namespace
} // namespace corvane
