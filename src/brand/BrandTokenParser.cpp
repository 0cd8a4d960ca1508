/*
 * Reads design tokens from JSON or CSS text into a light and a dark table, then picks colours and
 * fonts for a fixed set of roles. parse tries JSON first and otherwise scans the text as CSS; both
 * routes store lower-case names in the same kind of table. map lays the dark table over the light
 * one when asked, walks alias lists in order of preference and records which name won. Values stay
 * raw text until map resolves them, because a reference may name a token that is defined later.
 */
#include "brand/BrandTokenParser.hpp"

#include "base/Record.hpp"
#include "base/Unicode.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvane::BrandTokenParser {

namespace {

// Deeper JSON is not a token file; refusing it keeps the walk's recursion
// (and the JSON library's) bounded whatever the text holds.
constexpr std::size_t kMaxJsonDepth = 512;
// References followed from one value: var() chains and {a.b} aliases.
constexpr int kMaxReferenceDepth = 7;

// One palette slot and the token names that may fill it, most preferred first.
struct RoleAliases {
    const char* role;
    std::vector<std::string> aliases;
};

// The row order must match the `slots` array in map, which pairs rows with output fields by
// position. A row added or moved here needs the same change there.
const std::vector<RoleAliases>& colorRoles() {
    static const std::vector<RoleAliases> roles = {
        {"paint",
         {"background", "bg", "color-background", "color-bg", "surface", "color-surface", "paper", "canvas", "base",
          "page", "body-bg", "bg-primary", "background-primary"}},
        {"ink",
         {"foreground", "fg", "color-foreground", "color-text", "text", "text-primary", "ink", "on-background",
          "on-surface", "body-color", "color-fg", "heading"}},
        {"sub",
         {"muted-foreground", "text-secondary", "text-muted", "color-text-secondary", "color-muted", "muted",
          "secondary-foreground", "subtle", "fg-muted", "on-surface-variant"}},
        {"accent",
         {"primary", "brand", "accent", "color-primary", "color-brand", "color-accent", "brand-primary",
          "primary-500", "brand-500", "link", "highlight"}},
        {"acc",
         {"primary-foreground", "on-primary", "accent-foreground", "on-accent", "brand-foreground", "on-brand",
          "color-on-primary"}},
    };
    return roles;
}

constexpr std::array<const char*, 7> kHeadingFontAliases = {"font-heading",        "font-display", "font-headline",
                                                            "font-family-heading", "heading-font", "font-title",
                                                            "font-serif"};
constexpr std::array<const char*, 8> kBodyFontAliases = {"font-body",        "font-sans", "font-family-body",
                                                         "font-family-base", "font-base", "body-font",
                                                         "font-text",        "font-family"};
// Entries must be lower case, because fontFamilyOf lowers a family name before looking it up here.
constexpr std::array<std::string_view, 13> kGenericFonts = {
    "serif",   "sans-serif", "monospace", "system-ui", "ui-sans-serif",  "ui-serif",          "ui-monospace",
    "cursive", "fantasy",    "inherit",   "initial",   "-apple-system", "blinkmacsystemfont"};
// These keys choose a mode and are left out of token names, so "bg" under "light" and "bg" under
// "dark" become the same name in two tables.
constexpr std::array<std::string_view, 4> kModeKeys = {"dark", "light", "modes", "default"};

// Plain comparisons accept any char value, whereas std::isspace is undefined for the negative ones
// that UTF-8 bytes can produce.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, which must outlive the result.
std::string_view trimmed(std::string_view s, bool (*drop)(char) = isSpace) {
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    return s;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- JSON ----

// The deepest nesting of objects and arrays, counted outside strings; stops
// counting once past the limit.
bool nestsWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string and
            // brackets after it are still ignored.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned
            // counter round to a huge value.
            --depth;
        }
    }
    return true;
}

// Whole numbers lose their fraction, so 16.0 becomes "16" while 0.5 stays "0.5". The 1e15 bound
// keeps the cast to long long in range.
std::string numberText(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    const double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return value.dump();
}

// Null and arrays are dropped, and so is a value at the root, which has no name. The path color,
// brand, 500 gives the name "color-brand-500"; a later value with the same name replaces the
// earlier.
void storeLeaf(const Json& value, const std::vector<std::string>& path, bool dark, TokenTables& out) {
    if (path.empty()) return;
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_number() || value.is_boolean()) text = numberText(value);
    else return;
    std::string name;
    for (const auto& segment : path) {
        if (!name.empty()) name += '-';
        name += segment;
    }
    (dark ? out.dark : out.light)[name] = std::move(text);
}

// `path` is one stack shared by the whole recursion: each level pops what it pushed, so it comes
// back unchanged. The dark flag is passed by value and ends with its branch. Depth is bounded by
// the nestsWithin check in parse.
void walk(const Json& value, std::vector<std::string>& path, bool dark, TokenTables& out) {
    if (!value.is_object()) {
        storeLeaf(value, path, dark, out);
        return;
    }
    const Json* candidate = nullptr;
    if (auto it = value.find("$value"); it != value.end()) candidate = &*it;
    else if (auto it2 = value.find("value"); it2 != value.end()) candidate = &*it2;
    // An object found here is no leaf and falls through to the loop below, where "$value" is
    // skipped like other "$" keys but "value" is walked as an ordinary name segment.
    if (candidate && !candidate->is_object()) {
        storeLeaf(*candidate, path, dark, out);
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        // Keys such as "$type" and "$description" describe a token; without this skip their text
        // would be stored as tokens.
        if (!key.empty() && key.front() == '$') continue;
        const std::string lower = lowercased(key);
        // Darkness is inherited, so everything below a "dark" key goes to the dark table however
        // deep it lies.
        const bool childDark = dark || lower == "dark";
        const bool mode = std::find(kModeKeys.begin(), kModeKeys.end(), lower) != kModeKeys.end();
        if (!mode) path.push_back(lower);
        walk(it.value(), path, childDark, out);
        if (!mode) path.pop_back();
    }
}

// ---- CSS ----

std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("/*", at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const std::size_t close = text.find("*/", open + 2);
        if (close == std::string_view::npos) break;
        at = close + 2;
    }
    return out;
}

std::string withoutImportant(std::string_view value) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = value.find("!important", at);
        out.append(value.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
        if (hit == std::string_view::npos) break;
        // Ten is the length of "!important".
        at = hit + 10;
    }
    return out;
}

// Takes custom properties only: "--Brand: #F00" is stored as "brand" with the value "#F00", while
// "color: red" is ignored. Case is kept in the value because font names need it.
void readDeclaration(std::string_view buffer, bool dark, TokenTables& out) {
    const std::string_view text = trimmed(buffer);
    if (!text.starts_with("--")) return;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    // The text starts with "--", so the colon is at index 2 or later and the length cannot go
    // negative.
    const std::string name = lowercased(trimmed(text.substr(2, colon - 2), isBlank));
    // The view returned by trimmed points into a temporary string that lives until the end of this
    // statement, so the copy has to be made here.
    const std::string value(trimmed(withoutImportant(text.substr(colon + 1))));
    if (name.empty() || value.empty()) return;
    (dark ? out.dark : out.light)[name] = value;
}

TokenTables parseCss(std::string_view text) {
    TokenTables out;
    const std::string css = withoutComments(text);
    std::vector<bool> blocks;  // true for a dark block
    // Holds the text since the last brace or semicolon: a selector or at-rule when "{" arrives,
    // otherwise a declaration.
    std::string buffer;
    auto innermostDark = [&] { return !blocks.empty() && blocks.back(); };
    for (const char c : css) {
        if (c == '{') {
            // A block is dark if its own heading contains "dark" or its parent is dark. That
            // covers ".dark" as well as a ":root" nested in "@media (prefers-color-scheme: dark)".
            const bool dark = innermostDark() || asciiLower(buffer).find("dark") != std::string::npos;
            blocks.push_back(dark);
            buffer.clear();
        } else if (c == '}') {
            // The last declaration of a block may lack its semicolon. It must be read before the
            // pop below, or it would be filed under the parent's mode.
            readDeclaration(buffer, innermostDark(), out);
            buffer.clear();
            if (!blocks.empty()) blocks.pop_back();
        } else if (c == ';') {
            readDeclaration(buffer, innermostDark(), out);
            buffer.clear();
        } else {
            buffer += c;
        }
    }
    return out;
}

// ---- values ----

std::vector<std::string_view> splitChannels(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop runs one past the end so that the last piece is closed like the others. Runs of
    // separators yield no empty pieces: "210 40% 98% / 0.5" gives four.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSpace(text[i]) || text[i] == ',' || text[i] == '/') {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// Follows references until a plain value is left. An unknown name with no fallback returns its own
// text, which colorOf then rejects. Tokens that refer to each other end at the depth limit instead
// of recursing forever.
std::string resolve(std::string_view raw, const TokenTable& table, int depth) {
    const std::string_view text = trimmed(raw);
    if (depth > kMaxReferenceDepth) return std::string(text);
    if (text.starts_with("var(") && text.ends_with(")") && text.size() >= 5) {
        const std::string_view inner = text.substr(4, text.size() - 5);
        std::vector<std::string_view> pieces;
        // Only the first comma separates name from fallback, so the fallback may hold commas
        // itself: "var(--x, rgb(1, 2, 3))" splits into "--x" and "rgb(1, 2, 3)".
        const std::size_t comma = inner.find(',');
        for (std::string_view piece : {inner.substr(0, comma),
                                       comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1)}) {
            piece = trimmed(piece, isBlank);
            if (!piece.empty()) pieces.push_back(piece);
        }
        if (pieces.empty()) return std::string(text);
        std::string_view name = pieces[0];
        if (name.starts_with("--")) name.remove_prefix(2);
        // A name found in the table wins even if its value turns out to be no colour; the fallback
        // is for names that are absent.
        if (auto it = table.find(lowercased(name)); it != table.end()) return resolve(it->second, table, depth + 1);
        if (pieces.size() > 1) return resolve(pieces[1], table, depth + 1);
        return std::string(text);
    }
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        std::string name(text.substr(1, text.size() - 2));
        // Dots become hyphens to match the names storeLeaf builds, so "{color.brand.500}" looks up
        // "color-brand-500".
        std::replace(name.begin(), name.end(), '.', '-');
        if (auto it = table.find(lowercased(name)); it != table.end()) return resolve(it->second, table, depth + 1);
    }
    return std::string(text);
}

// Knows lower-case letters only; colorOf lowers the text before it gets here.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes the digits without "#". Short forms double each digit: "f80" becomes "ff8800", giving 1,
// 136/255 and 0. With three or six digits alpha keeps its initial 1.
std::optional<ColorValue> hexColor(std::string_view digits) {
    std::string full;
    if (digits.size() == 3 || digits.size() == 4) {
        for (char c : digits) full.append(2, c);
    } else if (digits.size() == 6 || digits.size() == 8) {
        full = digits;
    } else {
        return std::nullopt;
    }
    std::array<float, 4> channels{0, 0, 0, 1};
    for (std::size_t i = 0; i < full.size() / 2; ++i) {
        const int hi = hexDigit(full[2 * i]), lo = hexDigit(full[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return ColorValue{channels[0], channels[1], channels[2], channels[3]};
}

// A CSS number: optional sign, digits with an optional fraction (at least one
// digit), an optional exponent; finite. Nothing else ("inf", "nan", hex).
std::optional<double> cssNumber(std::string_view piece) {
    // Drops "%" and "deg" so that "40%" reads as 40 and "210deg" as 210. The caller checks the
    // original piece for "%" when the unit matters.
    std::string text;
    for (std::size_t i = 0; i < piece.size();) {
        if (piece[i] == '%') ++i;
        else if (piece.substr(i, 3) == "deg") i += 3;
        else text += piece[i++];
    }
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." pass while "." alone does not.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
        if (expDigits == 0) return std::nullopt;
        i = j;
    }
    // Everything must be consumed: from_chars alone would stop at the "p" of "12px" and accept 12.
    if (i != text.size()) return std::nullopt;
    // from_chars takes no leading "+".
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(begin, text.data() + text.size(), value);
    // A value too large for a double, such as 1e999, is reported as out of range and refused.
    if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

float unit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// Reads what lies between the first "(" and the last ")", so commas, spaces and slashes all work:
// "rgb(255 0 0 / 50%)" is red at alpha 0.5.
std::optional<ColorValue> functionalColor(std::string_view text, bool hsl) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::vector<std::string_view> pieces = splitChannels(text.substr(open + 1, close - open - 1));
    if (pieces.size() < 3) return std::nullopt;
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = cssNumber(pieces[i]);
        if (!number) return std::nullopt;
        v[i] = *number;
    }
    double alpha = 1;
    // Unlike the three channels, an alpha that is not a number does not fail the colour; it stays
    // at 1.
    if (pieces.size() > 3)
        if (auto a = cssNumber(pieces[3])) alpha = pieces[3].ends_with("%") ? *a / 100 : *a;
    if (!hsl) {
        // Each channel picks its own divisor, so 255 and 100% both become 1.
        for (std::size_t i = 0; i < 3; ++i) v[i] /= pieces[i].ends_with("%") ? 100.0 : 255.0;
        return ColorValue{unit(v[0]), unit(v[1]), unit(v[2]), unit(alpha)};
    }
    double hue = std::fmod(v[0], 360.0);
    // fmod keeps the sign of its first argument, so a hue of -30 needs the added turn to become
    // 330.
    if (hue < 0) hue += 360;
    const double s = std::clamp(v[1] / 100, 0.0, 1.0), l = std::clamp(v[2] / 100, 0.0, 1.0);
    const double a = s * std::min(l, 1 - l);
    // The offsets 0, 8 and 4 give red, green and blue. For hue 120, full saturation and lightness
    // 0.5, `a` is 0.5 and k is 4, 0 and 8, so the channels are 0, 1 and 0: pure green.
    auto f = [&](double n) {
        const double k = std::fmod(n + hue / 30, 12.0);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return ColorValue{unit(f(0)), unit(f(8)), unit(f(4)), unit(alpha)};
}

std::optional<ColorValue> colorOf(std::string_view value) {
    const std::string text = lowercased(value);
    if (text.starts_with("#")) return hexColor(std::string_view(text).substr(1));
    if (text.starts_with("rgb")) return functionalColor(text, false);
    if (text.starts_with("hsl")) return functionalColor(text, true);
    const auto pieces = splitChannels(text);
    // Accepts bare channels such as "210 40% 98%", meant to be wrapped in hsl() where they are
    // used. Requiring both percent signs keeps other number lists from passing as colours.
    if (pieces.size() >= 3 && pieces[1].ends_with("%") && pieces[2].ends_with("%"))
        return functionalColor("hsl(" + text + ")", true);
    return std::nullopt;
}

// Returns the first family that is neither generic nor an unresolved reference. A list such as
// "var(--x), Georgia" is not one whole reference, so resolve leaves it alone and the loop skips on
// to Georgia.
std::optional<std::string> fontFamilyOf(std::string_view value, const TokenTable& table) {
    // Must stay a named local, because `rest` and the pieces are views into it.
    const std::string resolved = resolve(value, table, 0);
    std::string_view rest = resolved;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        piece = trimmed(piece, isBlank);
        piece = trimmed(piece, [](char c) { return c == '"' || c == '\''; });
        if (piece.empty() || piece.starts_with("var(")) continue;
        const std::string lower = lowercased(piece);
        if (std::find(kGenericFonts.begin(), kGenericFonts.end(), lower) != kGenericFonts.end()) continue;
        return std::string(piece);
    }
    return std::nullopt;
}

template <class Aliases>
void mapFont(const Aliases& aliases, const TokenTable& table, const char* source, std::optional<std::string>& into,
             BrandTokenMapping& out) {
    // An alias that holds only generic families does not end the search; the next alias is tried.
    for (const char* alias : aliases) {
        auto it = table.find(alias);
        if (it == table.end()) continue;
        if (auto family = fontFamilyOf(it->second, table)) {
            into = std::move(family);
            out.sources[source] = alias;
            return;
        }
    }
}

} // namespace

std::optional<ColorValue> tokenColor(std::string_view value, const TokenTable& table) {
    return colorOf(resolve(value, table, 0));
}

TokenTables parse(std::string_view text) {
    const std::string_view trimmedText = trimmed(text);
    if (trimmedText.starts_with("{") && nestsWithin(trimmedText, kMaxJsonDepth)) {
        // With exceptions turned off, bad JSON comes back as a discarded value and the text is
        // then read as CSS. JSON that parses is final, even when it yields no tokens.
        const Json json = Json::parse(trimmedText, nullptr, false);
        if (!json.is_discarded()) {
            TokenTables out;
            std::vector<std::string> path;
            walk(json, path, false, out);
            return out;
        }
    }
    return parseCss(text);
}

BrandTokenMapping map(const TokenTable& light, const TokenTable& dark, Scheme scheme) {
    // The overlay goes into a copy. Dark entries replace those of the same name and the rest stay,
    // so a light token that refers to a replaced one resolves to its dark value.
    TokenTable table = light;
    if (scheme == Scheme::dark)
        for (const auto& [name, value] : dark) table[name] = value;
    BrandTokenMapping out;
    std::optional<ColorValue>* slots[] = {&out.paint, &out.ink, &out.sub, &out.accent, &out.acc};
    std::size_t index = 0;
    for (const auto& role : colorRoles()) {
        std::optional<ColorValue>& slot = *slots[index++];
        for (const auto& alias : role.aliases) {
            // Every spelling of one alias is tried before the next alias. For "bg" these are "bg",
            // "color-bg", "colors-bg" and "color-bg-default"; one whose value is no colour is
            // passed over.
            for (const std::string& name :
                 {alias, "color-" + alias, "colors-" + alias, "color-" + alias + "-default"}) {
                auto it = table.find(name);
                if (it == table.end()) continue;
                if (auto color = tokenColor(it->second, table)) {
                    slot = color;
                    out.sources[role.role] = name;
                    break;
                }
            }
            // The break above leaves only the loop over spellings; this one keeps a less preferred
            // alias from replacing the colour.
            if (slot) break;
        }
    }
    mapFont(kHeadingFontAliases, table, "font_heading", out.fontHeading, out);
    mapFont(kBodyFontAliases, table, "font_body", out.fontBody, out);
    return out;
}

} // namespace corvane::BrandTokenParser
