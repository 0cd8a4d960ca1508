/*
 * Feeds CSS and JSON token texts to parse(), which fills a light and a dark table, then hands both
 * tables to map(), which picks paint, ink, accent and fonts for one scheme. Table sizes are
 * checked apart from the resolved accent, so a mistake in splitting the text can be told from one
 * in resolving a value. Later tests cover dark laid over light, JSON key paths, font lists and
 * very deep nesting.
 */
#include "brand/BrandTokenParser.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using namespace corvane::BrandTokenParser;

namespace {

std::string hexOf(const std::optional<ColorValue>& c) {
    if (!c) return "none";
    std::string out = c->hexString();
    if (c->a < 0.999f) out += "@" + std::to_string(static_cast<int>(c->a * 100 + 0.5f));
    return out;
}

std::string accentOf(std::string_view css, Scheme scheme = Scheme::light) {
    const TokenTables t = parse(css);
    return hexOf(map(t.light, t.dark, scheme).accent);
}

struct TokenCase {
    const char* label;
    std::string text;
    // Counts stored entries, resolvable or not: "--primary: red" counts as 1 although its accent
    // is "none".
    std::size_t lightCount;
    std::size_t darkCount;
    const char* accent;  // light mapping's accent as "#RRGGBB[@alpha%]" or "none"
};

} // namespace

TEST(BrandTokenParserTest, TablesAndAccentFromTokenTexts) {
    // Nine references: --primary to --a1, then eight more from --a1 to --a9. With --primary and
    // --a1 to --a9 the table holds ten entries, one reference too many for the accent to resolve.
    const std::string nineChain = [] {
        std::string css = ":root{--primary: var(--a1);";
        for (int i = 1; i < 9; ++i) css += "--a" + std::to_string(i) + ": var(--a" + std::to_string(i + 1) + ");";
        return css + "--a9: #ff0000;}";
    }();
    // One link shorter: --primary to --a1, then seven more up to --a8, which makes eight
    // references and nine entries. Together the two chains pin the limit from both sides.
    const std::string eightChain = [] {
        std::string css = ":root{--primary: var(--a1);";
        for (int i = 1; i < 8; ++i) css += "--a" + std::to_string(i) + ": var(--a" + std::to_string(i + 1) + ");";
        return css + "--a8: #ff0000;}";
    }();
    // Some accents need working out. 221 83% 53% gives a chroma of 0.94 * 0.83 = 0.780 and a base
    // of 0.140, hence 36, 99, 235 or #2463EB. A hue of -120 wraps to 240, pure blue. rgb(300, -20,
    // 0) clamps to 255, 0, 0. In JSON, "{color.base}" names the entry stored as color-base.
    const TokenCase cases[] = {
        {"light and dark media block",
         ":root { --background: #ffffff; --foreground: #111111; --primary: #0F62FE; }\n"
         "@media (prefers-color-scheme: dark) { :root { --background: #000000; --foreground: #eeeeee; } }",
         3, 2, "#0F62FE"},
        {"final brace without semicolon", ":root{--primary:#112233}", 1, 0, "#112233"},
        {"trailing declaration dropped", ":root{--a:#000;} --primary: #112233", 1, 0, "none"},
        {"comments inside blocks", ":root{/* --primary: #ff0000; */ --brand: #00ff00;}", 1, 0, "#00FF00"},
        {"unterminated comment hides the rest", ":root{--brand:#00ff00;} /* --primary: #ff0000;", 1, 0, "#00FF00"},
        {"important", ":root{--primary: #112233 !important;}", 1, 0, "#112233"},
        {"var to a missing name takes the fallback", ":root{--primary: var(--nope, #abcdef);}", 1, 0, "#ABCDEF"},
        {"eight references are followed", eightChain, 9, 0, "#FF0000"},
        {"nine references are not", nineChain, 10, 0, "none"},
        {"bare hsl channels", ":root{--primary: 221 83% 53%;}", 1, 0, "#2463EB"},
        {"bare numbers without percent", ":root{--primary: 221 83 53;}", 1, 0, "none"},
        {"rgb with slash alpha", ":root{--primary: rgb(255 0 0 / 50%);}", 1, 0, "#FF0000@50"},
        {"rgba percentages", ":root{--primary: rgba(100%, 0%, 0%, 0.5);}", 1, 0, "#FF0000@50"},
        {"three hex digits", ":root{--primary: #0f6;}", 1, 0, "#00FF66"},
        {"five hex digits", ":root{--primary: #0f6a1;}", 1, 0, "none"},
        {"named colour", ":root{--primary: red;}", 1, 0, "none"},
        {"out of range channels are clamped", ":root{--primary: rgb(300, -20, 0);}", 1, 0, "#FF0000"},
        {"inf is not a number", ":root{--primary: rgb(inf,0,0);}", 1, 0, "none"},
        {"hex numbers are not CSS numbers", ":root{--primary: rgb(0x10,0,0);}", 1, 0, "none"},
        {"empty var", ":root{--primary: var(); --brand: var(,);}", 2, 0, "none"},
        {"parentheses reversed", ":root{--primary: rgb)(;}", 1, 0, "none"},
        {"hsl with negative hue wraps", ":root{--primary: hsl(-120deg, 100%, 50%);}", 1, 0, "#0000FF"},
        {"brace that is not JSON is CSS", "{ --primary: #123456; }", 1, 0, "#123456"},
        {"JSON nested colour", R"({"color": {"primary": {"$value": "#0F62FE"}}})", 1, 0, "#0F62FE"},
        {"JSON alias reference", R"({"brand": {"value": "{color.base}"}, "color": {"base": "#0f62fe"}})", 2, 0,
         "#0F62FE"},
        {"JSON dark branch", R"({"dark": {"color": {"primary": {"$value": "#0F62FE"}}}})", 0, 1, "none"},
    };
    for (const auto& c : cases) {
        const TokenTables t = parse(c.text);
        EXPECT_EQ(t.light.size(), c.lightCount) << c.label;
        EXPECT_EQ(t.dark.size(), c.darkCount) << c.label;
        // The light mapping is given the dark table too, but must not read from it: the JSON dark
        // branch has one dark entry and still expects "none".
        EXPECT_EQ(hexOf(map(t.light, t.dark, Scheme::light).accent), c.accent) << c.label;
    }
}

TEST(BrandTokenParserTest, DarkMappingLaysDarkOverLight) {
    const TokenTables t = parse(
        ":root { --background: #ffffff; --foreground: #111111; --primary: #0F62FE; }\n"
        "@media (prefers-color-scheme: dark) { :root { --background: #000000; --foreground: #eeeeee; } }");
    const BrandTokenMapping dark = map(t.light, t.dark, Scheme::dark);
    EXPECT_EQ(hexOf(dark.paint), "#000000");
    EXPECT_EQ(hexOf(dark.ink), "#EEEEEE");
    EXPECT_EQ(hexOf(dark.accent), "#0F62FE");
    // Sources name the token without its dashes and not the table it came from: accent fell back
    // to the light table, yet is listed just like the other two.
    EXPECT_EQ(dark.sources, (std::map<std::string, std::string>{
                                {"paint", "background"}, {"ink", "foreground"}, {"accent", "primary"}}));
    // Class and attribute selectors mark dark blocks too, nested blocks inherit.
    for (const char* css : {".dark { --primary: #222222; }", "[data-theme=dark] { --primary: #222222; }",
                            "@media (prefers-color-scheme: DARK) { .x { --primary: #222222; } }"}) {
        const TokenTables d = parse(css);
        EXPECT_TRUE(d.light.empty()) << css;
        EXPECT_EQ(d.dark.at("primary"), "#222222") << css;
    }
}

TEST(BrandTokenParserTest, JsonLeavesAndNameVariants) {
    // Keys on the way to a leaf are lowercased and joined with "-". A "$value" leaf adds no part
    // to the name, and its siblings are dropped, as are "$type", null and lists. "modes", "light"
    // and "dark" choose the table and leave no trace in the name, so both backgrounds are stored
    // as "bg". A "value" that holds an object is an ordinary key, hence group-value-inner.
    const TokenTables t = parse(R"({
        "color": {"primary": {"$value": "#0F62FE", "ignored": "x"}, "$type": "color"},
        "size": {"base": 16, "ratio": 1.25}, "flag": true, "off": false,
        "nothing": null, "list": [1, 2],
        "modes": {"light": {"bg": "#ffffff"}, "dark": {"bg": "#000000"}},
        "Group": {"value": {"Inner": "#123"}}
    })");
    EXPECT_EQ(t.light, (TokenTable{{"color-primary", "#0F62FE"},
                                   {"size-base", "16"},
                                   {"size-ratio", "1.25"},
                                   {"flag", "1"},
                                   {"off", "0"},
                                   {"bg", "#ffffff"},
                                   {"group-value-inner", "#123"}}));
    EXPECT_EQ(t.dark, (TokenTable{{"bg", "#000000"}}));
    // "color-" + alias and "colors-" + alias + the "-default" form are tried.
    for (const char* name : {"--color-primary", "--colors-brand", "--color-accent-default"})
        EXPECT_EQ(accentOf(std::string(":root{") + name + ": #010203;}"), "#010203") << name;
}

TEST(BrandTokenParserTest, FontFamilies) {
    struct FontCase {
        const char* value;
        // The empty string means that no family was found. Quotes are stripped, generic and system
        // names are passed over, and a var() that resolves to nothing yields to the next name in
        // the list.
        const char* family;
    } cases[] = {
        {"\"Inter Display\", sans-serif", "Inter Display"},
        {"'Lora', serif", "Lora"},
        {"system-ui, -apple-system, BlinkMacSystemFont, sans-serif", ""},
        {"var(--missing)", ""},
        {"var(--missing), Georgia", "Georgia"},
    };
    for (const auto& c : cases) {
        const TokenTables t = parse(std::string(":root{--font-heading: ") + c.value + ";}");
        const BrandTokenMapping m = map(t.light, t.dark, Scheme::light);
        EXPECT_EQ(m.fontHeading.value_or(""), c.family) << c.value;
    }
    // The reference is followed for the value, but the source stays the token that matched the
    // role: font-display, not the font-sans it points to.
    const TokenTables t = parse(":root{--font-sans: Inter, sans-serif; --font-display: var(--font-sans);}");
    const BrandTokenMapping m = map(t.light, t.dark, Scheme::light);
    EXPECT_EQ(m.fontHeading, "Inter");
    EXPECT_EQ(m.fontBody, "Inter");
    EXPECT_EQ(m.sources.at("font_heading"), "font-display");
    EXPECT_EQ(m.sources.at("font_body"), "font-sans");
}

TEST(BrandTokenParserTest, HostileTextReturns) {
    // Unbounded recursion over 100000 levels could overflow the stack, so returning at all is half
    // of the check. The other two texts never close their braces; the second is 4 << 20, or
    // 4194304, characters long.
    const std::string deepJson = std::string(100000, '[') + std::string(100000, ']');
    const std::string braces(4u << 20, '{');
    const std::string nested = "{\"a\":" + std::string(100000, '{');
    for (const std::string* text : {&deepJson, &braces, &nested}) {
        const TokenTables t = parse(*text);
        EXPECT_TRUE(t.light.empty() && t.dark.empty());
    }
    // 600 levels of objects is over the JSON limit, so the text is read as CSS.
    std::string deepObject;
    // The text is balanced and would give one token if read as JSON. Read as CSS it holds no "--"
    // name, so both tables stay empty.
    for (int i = 0; i < 600; ++i) deepObject += "{\"a\":";
    deepObject += "\"#fff\"" + std::string(600, '}');
    const TokenTables t = parse(deepObject);
    EXPECT_TRUE(t.light.empty() && t.dark.empty());
}
