// The shared argument reader: absent, null and other kinds read as nothing,
// never as a value, and whole numbers saturate instead of wrapping.
#include "base/McpToolError.hpp"
#include "tools/support/ToolArguments.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Holds one sample of each kind the readers must tell apart. Two are beyond the 64-bit signed
// range, huge as a floating number and big as an unsigned integer equal to 2^64 - 1, which would
// become -1 if it wrapped.
const Json kArguments = Json::parse(R"({
    "name": "Launch", "empty": "", "nothing": null, "size": 12, "ratio": 0.5, "whole": 3.0,
    "huge": 1e30, "big": 18446744073709551615, "on": true, "words": ["a", "b"], "mixed": ["a", 1],
    "frame": {"x": 1}
})");

TEST(ToolArguments, ReadsEachKindAndNothingOfAnother) {
    const ToolArguments args(kArguments);
    EXPECT_EQ(args.text("name"), "Launch");
    EXPECT_EQ(args.text("empty"), "");
    EXPECT_EQ(args.nonEmptyText("empty"), std::nullopt);
    EXPECT_EQ(args.text("size"), std::nullopt);
    EXPECT_EQ(args.number("ratio"), 0.5);
    EXPECT_EQ(args.number("name"), std::nullopt);
    // The second argument is the fallback for a missing key.
    EXPECT_EQ(args.number("missing", 7), 7);
    EXPECT_EQ(args.integer("size"), 12);
    // A floating number counts as an integer when it has no fraction, so 3.0 gives 3, but 0.5
    // gives nothing instead of being cut to 0.
    EXPECT_EQ(args.integer("whole"), 3);
    EXPECT_EQ(args.integer("ratio"), std::nullopt);
    EXPECT_EQ(args.integer("huge"), INT64_MAX);
    EXPECT_EQ(args.integer("big"), INT64_MAX);
    EXPECT_TRUE(args.flag("on", false));
    // A string is not a flag, so the fallback is returned.
    EXPECT_TRUE(args.flag("name", true));
    EXPECT_EQ(args.textList("words"), (std::vector<std::string>{"a", "b"}));
    // One element of another kind rejects the whole list; the good elements are not returned
    // alone.
    EXPECT_EQ(args.textList("mixed"), std::nullopt);
    EXPECT_NE(args.object("frame"), nullptr);
    EXPECT_EQ(args.object("words"), nullptr);
    EXPECT_NE(args.array("words"), nullptr);
    // An explicit null counts as present but not as had, which lets a caller tell it from a key
    // that was never sent.
    EXPECT_FALSE(args.has("nothing"));
    EXPECT_TRUE(args.present("nothing"));
    EXPECT_TRUE(args.present("empty"));
    EXPECT_FALSE(args.present("missing"));
    EXPECT_EQ(args.text("nothing"), std::nullopt);
}

TEST(ToolArguments, WrittenKeepsANullThatFindDrops) {
    const ToolArguments args(kArguments);
    ASSERT_NE(args.written("nothing"), nullptr);
    EXPECT_TRUE(args.written("nothing")->is_null());
    EXPECT_EQ(args.find("nothing"), nullptr);
    EXPECT_EQ(args.written("missing"), nullptr);
    // Compares addresses: for a value that is not null both calls return the same element.
    EXPECT_EQ(args.written("size"), args.find("size"));
    const Json notAnObject = Json::array({1, 2});
    EXPECT_EQ(ToolArguments(notAnObject).written("0"), nullptr);
}

TEST(ToolArguments, RequiredTextNamesTheArgument) {
    const ToolArguments args(kArguments);
    EXPECT_EQ(args.requiredText("name"), "Launch");
    // Empty, null, missing and wrongly typed values give the same message, which starts with the
    // key.
    for (const char* key : {"empty", "nothing", "missing", "size"}) {
        try {
            args.requiredText(key);
            ADD_FAILURE() << key;
        } catch (const McpToolError& error) {
            EXPECT_EQ(std::string(error.what()), std::string(key) + " is required");
        }
    }
}

TEST(ToolArguments, AnythingButAnObjectReadsAsEmpty) {
    const Json notAnObject = Json::array({1, 2});
    const ToolArguments args(notAnObject);
    // The array does have an element at index 0, but a key is not taken as an index.
    EXPECT_FALSE(args.has("0"));
    EXPECT_FALSE(args.present("0"));
    EXPECT_EQ(args.text("name"), std::nullopt);
}

} // namespace
} // namespace corvane
