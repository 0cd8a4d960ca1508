/*
 * Pins down which addresses, host names and URL texts the article guard refuses, and with which
 * error. The tests go from the inside out: address ranges first, then host names as a URL spells
 * them, then whole URL texts through validateURL, and last the addresses a resolver returns
 * through vetHost. The first two functions answer with a bool, while the last two throw
 * ArticleIngestError, whose kind, message and text are compared. Resolver answers are canned, so
 * the vetting test needs no name server.
 */
#include "brand/ArticleIngest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::ArticleIngest {
namespace {

TEST(ArticleUrlGuard, JudgesAddressesByRange) {
    struct Case {
        const char* address;
        bool refused;
    };
    const Case cases[] = {
        // IPv4 refused ranges, both ends
        {"0.0.0.0", true}, {"0.255.255.255", true},
        {"10.0.0.0", true}, {"10.255.255.255", true},
        {"100.64.0.0", true}, {"100.64.0.1", true}, {"100.127.255.255", true},
        {"127.0.0.1", true}, {"127.255.255.255", true},
        {"169.254.0.0", true}, {"169.254.169.254", true}, {"169.254.255.255", true},
        {"172.16.0.0", true}, {"172.16.0.1", true}, {"172.31.255.255", true},
        {"192.0.0.0", true}, {"192.0.0.255", true},
        {"192.0.2.0", true}, {"192.0.2.255", true},
        {"192.88.99.0", true}, {"192.88.99.255", true},
        {"192.168.0.0", true}, {"192.168.1.1", true}, {"192.168.255.255", true},
        {"198.18.0.0", true}, {"198.19.255.255", true},
        {"198.51.100.0", true}, {"198.51.100.255", true},
        {"203.0.113.0", true}, {"203.0.113.255", true},
        {"224.0.0.0", true}, {"239.255.255.255", true},
        {"240.0.0.0", true}, {"255.255.255.255", true},
        // the forms resolvers accept for a numeric IPv4 host
        {"127.1", true}, {"2130706433", true}, {"0x7f.0.0.1", true}, {"0177.0.0.1", true}, {"10.1", true},
        // public neighbours
        {"8.8.8.8", false}, {"11.0.0.1", false}, {"100.63.255.255", false}, {"100.128.0.1", false},
        {"126.255.255.255", false}, {"128.0.0.0", false}, {"169.253.255.255", false}, {"169.255.0.0", false},
        {"172.15.0.1", false}, {"172.15.255.255", false}, {"172.32.0.1", false}, {"192.0.1.255", false},
        {"192.0.3.0", false}, {"192.88.98.255", false}, {"192.169.0.1", false}, {"198.17.255.255", false},
        {"198.20.0.1", false}, {"198.51.99.255", false}, {"203.0.112.255", false}, {"223.255.255.255", false},
        // IPv6 outside 2000::/3 and the special blocks inside it
        {"::", true}, {"::1", true}, {"::127.0.0.1", true}, {"::8.8.8.8", true},
        {"64:ff9b::8.8.8.8", true}, {"64:ff9b:1::1", true}, {"100::1", true},
        {"fc00::", true}, {"fd12::1", true}, {"fdff:ffff::1", true},
        {"fe80::", true}, {"fe80::1", true}, {"febf::1", true}, {"fec0::1", true}, {"ff02::1", true},
        {"1fff:ffff::1", true}, {"4000::1", true},
        {"2001::1", true}, {"2001:1ff:ffff::1", true}, {"2001:db8::1", true}, {"2002::1", true},
        {"3fff::1", true}, {"3fff:fff:ffff::1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.5", true}, {"::ffff:100.64.0.1", true},
        // IPv6 public
        {"2000::1", false}, {"2001:200::1", false}, {"2001:db9::1", false}, {"2003::1", false},
        {"2606:4700::1111", false}, {"3ffe:ffff::1", false}, {"3fff:1000::1", false}, {"::ffff:8.8.8.8", false},
        // host names are not addresses
        {"example.com", false}, {"fcexample.com", false}, {"fd.example.org", false},
    };
    // False means "not a private address", not "fine to fetch": names give false as well.
    // fcexample.com and fd.example.org are there because a plain test for the letters fc or fd
    // would mistake them for IPv6.
    for (const auto& c : cases) EXPECT_EQ(isPrivateAddress(c.address), c.refused) << c.address;
}

TEST(ArticleUrlGuard, RefusesNamesForThisMachineOrNetwork) {
    // Names match without regard to case, with or without a trailing dot, and by suffix for
    // .localhost and .local. IPv6 hosts keep their square brackets here, while isPrivateAddress
    // takes them bare.
    for (const char* host : {"localhost", "LOCALHOST", "LocalHost.", "api.localhost", "printer.local", "[::1]",
                             "[::ffff:127.0.0.1]", "[fe80::1]", "0.0.0.0", "169.254.169.254"})
        EXPECT_TRUE(isRefusedHost(host)) << host;
    // These sit next to refused ranges or are plainly public, so a guard that refuses too much
    // fails here.
    for (const char* host : {"172.15.0.1", "172.32.0.1", "11.0.0.1", "192.169.0.1", "8.8.8.8", "[2606:4700::1111]"})
        EXPECT_FALSE(isRefusedHost(host)) << host;
}

TEST(ArticleUrlGuard, ParsesAndRefusesURLTexts) {
    using C = ArticleIngestError::Case;
    struct Case {
        std::string text;
        // Doubles as the switch between the two kinds of row: an empty value expects no exception,
        // and the message is then not looked at.
        std::optional<C> kind;  // none: accepted
        std::string message;
    };
    const Case cases[] = {
        {"", C::badURL, "Not a usable URL: (empty)"},
        {"   ", C::badURL, "Not a usable URL:    "},
        {" \n", C::badURL, "Not a usable URL:  \n"},
        {"example.com/page", C::badURL, "Not a usable URL: example.com/page"},
        {"//example.com/page", C::badURL, "Not a usable URL: //example.com/page"},
        {"http://", C::badURL, "Not a usable URL: http://"},
        {"ftp://example.com/a", C::refusedScheme, "Only http and https URLs are supported (got ftp)"},
        {"FILE:///etc/passwd", C::refusedScheme, "Only http and https URLs are supported (got file)"},
        {"mailto:someone@example.com", C::refusedScheme, "Only http and https URLs are supported (got mailto)"},
        {"javascript:alert(1)", C::refusedScheme, "Only http and https URLs are supported (got javascript)"},
        {"http://localhost/", C::refusedHost, "Refused localhost: it resolves to a private or loopback address"},
        {"http://LOCALHOST:8080/", C::refusedHost, "Refused LOCALHOST: it resolves to a private or loopback address"},
        {"http://db.localhost/", C::refusedHost, "Refused db.localhost: it resolves to a private or loopback address"},
        {"http://nas.local/", C::refusedHost, "Refused nas.local: it resolves to a private or loopback address"},
        {"http://127.0.0.1/", C::refusedHost, "Refused 127.0.0.1: it resolves to a private or loopback address"},
        {"http://10.1.2.3/", C::refusedHost, "Refused 10.1.2.3: it resolves to a private or loopback address"},
        {"http://192.168.1.1/", C::refusedHost, "Refused 192.168.1.1: it resolves to a private or loopback address"},
        {"http://[::1]/", C::refusedHost, "Refused [::1]: it resolves to a private or loopback address"},
        {"http://[::]/", C::refusedHost, "Refused [::]: it resolves to a private or loopback address"},
        {"http://[fd12::1]/", C::refusedHost, "Refused [fd12::1]: it resolves to a private or loopback address"},
        {"http://[fe80::1%25eth0]/", C::refusedHost,
         "Refused [fe80::1]: it resolves to a private or loopback address"},
        {"http://user:pw@10.0.0.1/", C::refusedHost, "Refused 10.0.0.1: it resolves to a private or loopback address"},
        {"http://8.8.8.8@127.0.0.1/", C::refusedHost,
         "Refused 127.0.0.1: it resolves to a private or loopback address"},
        {"http://2130706433:8080/", C::refusedHost, "Refused 127.0.0.1: it resolves to a private or loopback address"},
        {"http://127.1/", C::refusedHost, "Refused 127.0.0.1: it resolves to a private or loopback address"},
        {"http://0x7f.0.0.1/", C::refusedHost, "Refused 127.0.0.1: it resolves to a private or loopback address"},
        {"http://LOCALHOST./", C::refusedHost, "Refused LOCALHOST.: it resolves to a private or loopback address"},
        {"http://[::ffff:127.0.0.1]/", C::refusedHost,
         "Refused [::ffff:127.0.0.1]: it resolves to a private or loopback address"},
        {"HTTPS://8.8.8.8/page", std::nullopt, ""},
        {"  http://11.0.0.1/a?b=c  ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        try {
            const ArticleUrl url = validateURL(c.text);
            // Reached only when nothing was thrown, so a row that expected a refusal fails here
            // and names its text in brackets, which makes blank input visible.
            EXPECT_FALSE(c.kind) << "accepted: [" << c.text << "]";
        } catch (const ArticleIngestError& e) {
            // Must come before the dereference below, which would be undefined on an empty
            // optional. ASSERT leaves the whole test, so later rows are not run.
            ASSERT_TRUE(c.kind) << "refused: [" << c.text << "] " << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << c.text;
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
}

TEST(ArticleUrlGuard, RefusesAHostWhenAnyOfItsAddressesIsPrivate) {
    const ArticleUrl url = parseURL("https://news.example/story");
    // vetHost takes a point in time, not a duration, so one deadline can span several steps. The
    // canned answers return at once and five seconds is ample for all calls.
    const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Builds a resolver that ignores the name and gives a fixed answer. The inner lambda copies
    // the list, so it stays valid after this call returns.
    const auto answering = [](std::vector<std::string> addresses) {
        return [addresses](const std::string&) { return addresses; };
    };
    // The accepted addresses come back complete and in the resolver's order, IPv4 and IPv6 mixed.
    EXPECT_EQ(vetHost(url, answering({"93.184.216.34", "2606:2800::1"}), soon),
              (std::vector<std::string>{"93.184.216.34", "2606:2800::1"}));
    // No addresses means nothing to refuse: the result is empty and no exception is thrown, so a
    // caller has to handle the empty list itself.
    EXPECT_TRUE(vetHost(url, answering({}), soon).empty());
    // A single private address condemns the whole host, even after a public one, since a
    // connection might pick either. The last answer carries a zone suffix, which must not keep the
    // address from being recognised.
    for (const auto& answer : std::vector<std::vector<std::string>>{
             {"93.184.216.34", "10.0.0.1"}, {"127.0.0.1"}, {"93.184.216.34", "::1"}, {"fe80::1%eth0"}}) {
        try {
            vetHost(url, answering(answer), soon);
            ADD_FAILURE() << "accepted " << answer.back();
        } catch (const ArticleIngestError& e) {
            EXPECT_EQ(e.kind(), ArticleIngestError::Case::refusedHost);
            // The error names the host that was asked for, not the address that caused the
            // refusal.
            EXPECT_EQ(e.text(), "news.example");
        }
    }
}

} // namespace
} // namespace corvane::ArticleIngest
