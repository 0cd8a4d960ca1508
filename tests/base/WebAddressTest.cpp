#include "base/WebAddress.hpp"

#include <gtest/gtest.h>

#include <string_view>

using namespace corvane;

TEST(WebAddressTest, SchemesWwwAndBareNamesWithKnownEndings) {
    struct Case {
        std::string_view text;
        bool mentions;
    } cases[] = {
        {"Book your table at https://bistro.example/menu", true},
        {"HTTP://EXAMPLE", true},
        {"Find us on WWW.Example", true},
        {"Shop.Example.COM", true},
        {"acme.co.uk", true},    // "co" before a dot is an ending
        {"corvane.info", true},  // the endings the lint knew and slot naming did not
        {"deals.xyz", true},
        {"sklep.pl, open daily", true},
        {"Try it free at corvane.app.", true},
        {"my-shop.dev", true},
        {"", false},
        {"Download the report.pdf today", false},
        {"Version 1.2 is out", false},
        {"e.g. a dot between words", false},
        {"the .com years", false},            // nothing before the dot
        {"our community.commons", false},     // "com" runs on into a word
        {"Summer sale: 30% off everything", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mentionsWebAddress(c.text), c.mentions) << c.text;
}
