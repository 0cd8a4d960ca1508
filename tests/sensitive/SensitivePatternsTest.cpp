#include "base/Enum.hpp"
#include "sensitive/SensitivePatterns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using SensitivePatterns::scan;

struct Hit {
    SensitiveKind kind;
    std::string text;
    bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Hit& h) { return out << enumName(h.kind) << " '" << h.text << "'"; }

std::vector<Hit> hits(const std::string& text) {
    std::vector<Hit> out;
    for (const auto& m : scan(text)) out.push_back({m.kind, SensitivePatterns::characterSlice(text, m.range)});
    return out;
}

struct ScanCase {
    std::string text;
    std::vector<Hit> expected;
};

TEST(SensitivePatterns, ScanFindsValidatedNonOverlappingMatches) {
    using K = SensitiveKind;
    const std::vector<ScanCase> cases = {
        {"", {}},
        {"4242 4242 4242 4242", {{K::creditCard, "4242 4242 4242 4242"}}},
        {"4242 4242 4242 4241", {}},
        // A card that fails Luhn, but exactly the same span reads as a phone number.
        {"3782 8224 6310 006", {{K::phone, "3782 8224 6310 006"}}},
        {"GB82 WEST 1234 5698 7654 32", {{K::iban, "GB82 WEST 1234 5698 7654 32"}}},
        {"GB83 WEST 1234 5698 7654 32", {}},
        {"2024-05-17", {}},
        {"call 555 1234 5678", {{K::phone, "555 1234 5678"}}},
        {"server 192.168.10.24 up", {{K::ipAddress, "192.168.10.24"}}},
        {"10.300.0.1", {}},
        {"1.2.3.4.5", {}},
        {"mail jane.doe@example.com now", {{K::email, "jane.doe@example.com"}}},
        {"https://api.example.com/users/home/x?token=abc123&x=1",
         {{K::urlWithToken, "https://api.example.com/users/home/x?token=abc123"}}},
        {"see https://x.io/home/alice/f?sig=zz9 ok", {{K::urlWithToken, "https://x.io/home/alice/f?sig=zz9"}}},
        {"cd /home/alice/projects/q3-plan.txt now", {{K::homePath, "/home/alice/projects/q3-plan.txt"}}},
        {"open /Users/bob", {{K::homePath, "/Users/bob"}}},
        {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", {{K::apiKey, "sk_live_4eC39HqLyjWDarjtT1zdp7dc"}}},
        {"token ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789 end", {{K::apiKey, "ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789"}}},
        {"AKIAIOSFODNN7EXAMPLE", {{K::apiKey, "AKIAIOSFODNN7EXAMPLE"}}},
        // The guards: a letter touching the key keeps it from matching.
        {"xAKIAIOSFODNN7EXAMPLE", {}},
        {"xoxb-123456789012-abcdefghij", {{K::apiKey, "xoxb-123456789012-abcdefghij"}}},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N",
         {{K::apiKey, "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N"}}},
        {"Zq3Xk9Lm2Vb7Nc4Rt8Wy1Pd6Hf5Gs0Ja", {{K::apiKey, "Zq3Xk9Lm2Vb7Nc4Rt8Wy1Pd6Hf5Gs0Ja"}}},
        // No lower-case letter; and a camel-case identifier of English words.
        {"ABCDEFGH12345678ABCDEFGH12345678", {}},
        {"configurationManagerFactory2024X", {}},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(hits(c.text), c.expected) << "text: " << c.text;
}

TEST(SensitivePatterns, PhoneNumbersInTheirCommonFormsButNotDatesTimesVersionsOrPrices) {
    using K = SensitiveKind;
    const std::vector<ScanCase> cases = {
        {"Call (415) 555-0134 today", {{K::phone, "(415) 555-0134"}}},
        {"+1 (415) 555.0134", {{K::phone, "+1 (415) 555.0134"}}},
        {"Tel: 415-555-0134.", {{K::phone, "415-555-0134"}}},
        {"+44 20 7946 0958", {{K::phone, "+44 20 7946 0958"}}},
        {"+44 (0)20 7946 0958", {{K::phone, "+44 (0)20 7946 0958"}}},
        {"+33 1 23 45 67 89", {{K::phone, "+33 1 23 45 67 89"}}},
        {"+49 30 1234567", {{K::phone, "+49 30 1234567"}}},
        {"+91 98765 43210", {{K::phone, "+91 98765 43210"}}},
        // Look-alikes.
        {"Updated 2024-04-23 14:22", {}},
        {"2024-04-23 14:22:05 UTC", {}},
        {"on 23-04-2024 14:22", {}},
        {"2024-12-31 2359 1234", {}},
        {"version 10.15.7-2231-4456", {}},
        {"build v2.14.1-2024 0101", {}},
        {"Total $1 299 999 000", {}},
        {"1 299 999 000 EUR", {}},
        {"€ 12 345 678 901", {}},
        {"12 345 678,90 left", {}},
        {"ISBN 978-3-16-148410-0", {}},
        {"at 10:30 415 555 0134", {{K::phone, "415 555 0134"}}},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(hits(c.text), c.expected) << "text: " << c.text;
}

TEST(SensitivePatterns, ValuesRecognitionSplitIntoWordsAreJoined) {
    using K = SensitiveKind;
    auto joinedHits = [](const std::string& text) {
        std::vector<Hit> out;
        for (const auto& m : SensitivePatterns::scanJoiningSplitWords(text))
            out.push_back({m.kind, SensitivePatterns::characterSlice(text, m.range)});
        return out;
    };
    const std::vector<ScanCase> cases = {
        {"token ghp_aBcDeFgHiJkL mNoPqRsTuVwXyZ0123456789 end",
         {{K::apiKey, "ghp_aBcDeFgHiJkL mNoPqRsTuVwXyZ0123456789"}}},
        {"Secret: sk live A5vSQXEZY3lEX7bwR2DRGD1q", {{K::apiKey, "sk live A5vSQXEZY3lEX7bwR2DRGD1q"}}},
        {"Key AKIA IOSFODNN7EXAMPLE", {{K::apiKey, "AKIA IOSFODNN7EXAMPLE"}}},
        {"mail jane.doe @example.com, thanks", {{K::email, "jane.doe @example.com"}}},
        {"host 192.168. 10.24 ok", {{K::ipAddress, "192.168. 10.24"}}},
        // Blanks inside values that have them, and plain prose, stay as read.
        {"card 4242 4242 4242 4242", {{K::creditCard, "4242 4242 4242 4242"}}},
        {"Notes for the Tuesday meeting about Q3 revenue 2024 plans", {}},
        {"Order 12345 shipped to Alice Johnson today", {}},
        {"Link: https://api.example. com/v1/files?token=eIPgQRf c6XnxUptd59",
         {{K::urlWithToken, "https://api.example. com/v1/files?token=eIPgQRf c6XnxUptd59"}}},
        {"IBAN: DEO8 8331 7289 3022 8599 01", {{K::iban, "DEO8 8331 7289 3022 8599 01"}}},
        {"Card 4111 1111 1111 111l", {{K::creditCard, "4111 1111 1111 111l"}}},
        {"Room B12 on floor O", {}},
        // Two blanks are a real gap.
        {"AKIA  IOSFODNN7EXAMPLE", {}},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(joinedHits(c.text), c.expected) << "text: " << c.text;
}

TEST(SensitivePatterns, RangesCountUserPerceivedCharacters) {
    // "é" written as e + combining accent is one character.
    const std::string text = "Re\xCC\x81sume\xCC\x81: ops@corvane.dev";
    auto matches = scan(text);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].range, (SensitivePatterns::CharacterRange{8, 23}));
}

TEST(SensitivePatterns, MaskedPreviewShowsTheTailOfLongValuesOnly) {
    const std::string bullets = "\u2022\u2022\u2022\u2022";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", bullets},
        {"   ", bullets},
        {"  abcd  ", bullets},
        {"abcdef", bullets},
        {"abcdefghijk", bullets},  // 11 characters: too short to show any
        {"  abcdefghijkl \n", bullets + "ijkl"},
        {"jane.doe@example.com", bullets + ".com"},
        {"\xD0\x90\xD0\x91\xD0\x92\xD0\x93\xD0\x94\xD0\x95\xD0\x96\xD0\x97\xD0\x98\xD0\x99\xD0\x9A\xD0\x9B",
         bullets + "\xD0\x98\xD0\x99\xD0\x9A\xD0\x9B"},
    };
    for (const auto& [value, masked] : cases) EXPECT_EQ(SensitivePatterns::maskedPreview(value), masked) << value;
}

TEST(SensitivePatterns, ValidatorMeasures) {
    EXPECT_EQ(SensitivePatterns::longestLowercaseRun("configurationManagerFactory2024X"), 13u);
    EXPECT_DOUBLE_EQ(SensitivePatterns::shannonEntropy("abcdabcd"), 2.0);
    EXPECT_EQ(SensitivePatterns::shannonEntropy(""), 0);
    EXPECT_DOUBLE_EQ(SensitivePatterns::shannonEntropy("abab"), 1.0);
}

TEST(SensitiveKind, ConstructionFromTextIsExact) {
    EXPECT_EQ(enumFromName<SensitiveKind>("creditCard"), SensitiveKind::creditCard);
    EXPECT_EQ(enumFromName<SensitiveKind>("CreditCard"), std::nullopt);
    EXPECT_EQ(enumFromName<SensitiveKind>("credit_card"), std::nullopt);
}

} // namespace
} // namespace corvane
