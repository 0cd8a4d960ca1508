#include "sensitive/SensitivePatterns.hpp"

#include "base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::SensitivePatterns {

namespace {

using Validator = bool (*)(const std::string&);

// No ASCII letter or digit may touch a vendor token on either side.
#define CORVANE_TOKEN_GUARDED(body) "(?<![A-Za-z0-9])" body "(?![A-Za-z0-9])"
// A telephone number stands on its own: not the tail of a word, a longer
// number, a version string or a path; not an amount after or before a
// currency; not followed by more digits, a decimal part or the minutes of a
// time of day (2024-04-23 14:22 is a date and a time, 1 299 000,00 a price).
#define CORVANE_NUMBER_GUARDED(body)                                                                  \
    "(?<![\\w$\u20AC\u00A3\u00A5.,/+-])(?<!\\d:)(?<![$\u20AC\u00A3\u00A5][\\d ,.]{1,12})" body \
    "(?![:.,/]?\\d)(?! ?(?:[$\u20AC\u00A3\u00A5]|EUR|USD|GBP))"

bool tokenShape(const std::string& text);
bool luhn(const std::string& text);
bool ibanCheckDigits(const std::string& text);
bool phoneShape(const std::string& text);
bool ipv4Parts(const std::string& text);

struct Row {
    SensitiveKind kind;
    const char* pattern;
    Validator validator;
};

constexpr Row kRows[] = {
    {SensitiveKind::urlWithToken,
     R"(https?://\S*[?&](?:token|key|api_key|apikey|access_token|sig|signature)=[^&\s]+)", nullptr},
    {SensitiveKind::email, R"([A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9.-]{1,253}\.[A-Za-z]{2,24})", nullptr},
    // Payment platform secret, publishable and restricted keys.
    {SensitiveKind::apiKey, CORVANE_TOKEN_GUARDED("(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{16,}"), nullptr},
    // Code-hosting access tokens.
    {SensitiveKind::apiKey, CORVANE_TOKEN_GUARDED("gh[pousr]_[A-Za-z0-9]{36}"), nullptr},
    // Cloud access-key identifiers.
    {SensitiveKind::apiKey, CORVANE_TOKEN_GUARDED("AKIA[A-Z0-9]{16}"), nullptr},
    // Chat platform bot and user tokens.
    {SensitiveKind::apiKey, CORVANE_TOKEN_GUARDED("xox[baprs]-[A-Za-z0-9-]{10,}"), nullptr},
    // JSON Web Tokens: "eyJ" opens the base64url of {" followed by a letter.
    {SensitiveKind::apiKey,
     CORVANE_TOKEN_GUARDED(R"(eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})"), nullptr},
    {SensitiveKind::apiKey, R"(\b[A-Za-z0-9_-]{32,512}\b)", tokenShape},
    {SensitiveKind::creditCard, R"(\b(?:\d[ -]?){12,18}\d\b)", luhn},
    {SensitiveKind::iban, R"(\b[A-Z]{2}\d{2}(?:[ ]?[A-Z0-9]{2,4}){2,8}\b)", ibanCheckDigits},
    {SensitiveKind::phone, CORVANE_NUMBER_GUARDED(R"((?:\+\d{1,3}[ -]?)?(?:\(\d{2,4}\)[ -]?)?\d{2,4}(?:[ -]\d{2,4}){2,4})"),
     phoneShape},
    {SensitiveKind::ipAddress, R"((?<![\d.])(?:\d{1,3}\.){3}\d{1,3}(?!\.?\d))", ipv4Parts},
    // A home path runs to the next white space: the folders and file after
    // the user's name say as much as the name does.
    {SensitiveKind::homePath, R"(/(?:Users|home)/[A-Za-z0-9._-]+(?:/\S*)?)", nullptr},
    // North-American numbers written with the area code in parentheses:
    // (415) 555-0134, +1 (415) 555.0134.
    {SensitiveKind::phone, CORVANE_NUMBER_GUARDED(R"((?:\+?1[ .-]?)?\(\d{3}\)[ .-]?\d{3}[ .-]\d{4})"), phoneShape},
    // International numbers in groups of one to eight digits after the country
    // code, with an optional trunk digit in parentheses: +33 1 23 45 67 89,
    // +49 30 1234567, +44 (0)20 7946 0958.
    {SensitiveKind::phone,
     CORVANE_NUMBER_GUARDED(R"(\+\d{1,3}(?:[ -]?\(\d{1,4}\)[ -]?\d{1,8}|[ -]\d{1,8}){2,6})"), phoneShape},
};

#undef CORVANE_TOKEN_GUARDED
#undef CORVANE_NUMBER_GUARDED

struct CompiledRow {
    SensitiveKind kind;
    std::unique_ptr<icu::RegexPattern> expression;
    Validator validator;
};

const std::vector<CompiledRow>& compiledTable() {
    static std::once_flag once;
    static std::vector<CompiledRow> table;
    std::call_once(once, [] {
        int number = 1;
        for (const Row& row : kRows) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError where{};
            std::unique_ptr<icu::RegexPattern> expression(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(row.pattern), 0, where, status));
            if (U_FAILURE(status) || !expression) {
                // The patterns are constants: a refused one is a programming error.
                std::fprintf(stderr, "SensitivePatterns: row %d does not compile (%s)\n", number, u_errorName(status));
                std::abort();
            }
            table.push_back({row.kind, std::move(expression), row.validator});
            ++number;
        }
    });
    return table;
}

std::u32string scalars(const std::string& text) { return toUtf32(text); }

bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool isAsciiLower(char32_t c) { return c >= U'a' && c <= U'z'; }

bool tokenShape(const std::string& text) {
    bool upper = false, lower = false, digit = false;
    for (char c : text) {
        upper = upper || isAsciiUpper(static_cast<unsigned char>(c));
        lower = lower || isAsciiLower(static_cast<unsigned char>(c));
        digit = digit || isAsciiDigit(static_cast<unsigned char>(c));
    }
    if (!upper || !lower || !digit) return false;
    if (longestLowercaseRun(text) >= 7 && shannonEntropy(text) < 4.3) return false;
    if (text.find('_') == std::string::npos) return true;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('_', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    for (const std::string& part : parts)
        if (graphemeCount(part) >= 20 && (longestLowercaseRun(part) < 7 || shannonEntropy(part) >= 4.3)) return true;
    for (const std::string& part : parts)
        if (longestLowercaseRun(part) >= 5 && shannonEntropy(part) < 3.2) return false;
    return true;
}

bool luhn(const std::string& text) {
    std::vector<int> digits;
    for (char32_t c : scalars(text))
        if (u_isdigit(static_cast<UChar32>(c))) digits.push_back(u_charDigitValue(static_cast<UChar32>(c)));
    if (digits.size() < 13 || digits.size() > 19) return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it;
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool ibanCheckDigits(const std::string& text) {
    std::u32string kept;
    for (char32_t c : toUtf32(uppercased(text)))
        if (u_isalnum(static_cast<UChar32>(c))) kept.push_back(c);
    if (kept.size() < 15 || kept.size() > 34) return false;
    std::u32string moved = kept.substr(4) + kept.substr(0, 4);
    int remainder = 0;
    for (char32_t c : moved) {
        int value;
        if (u_isdigit(static_cast<UChar32>(c)))
            value = u_charDigitValue(static_cast<UChar32>(c));
        else if (isAsciiUpper(c))
            value = static_cast<int>(c - U'A') + 10;
        else
            return false;
        remainder = value < 10 ? (remainder * 10 + value) % 97 : (remainder * 100 + value) % 97;
    }
    return remainder == 1;
}

// Year-month-day or day-month-year with a real month and day: a date, even
// when a clock time or more digits follow it.
bool holdsDate(const std::string& text) {
    auto number = [&](std::size_t at, std::size_t n, int& value) {
        if (at + n > text.size()) return false;
        value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (!isAsciiDigit(static_cast<unsigned char>(text[i]))) return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    auto dateAt = [&](std::size_t at, bool yearFirst) {
        int a, b, c;
        const std::size_t first = yearFirst ? 4 : 2;
        if (!number(at, first, a) || at + first >= text.size() || text[at + first] != '-') return false;
        if (!number(at + first + 1, 2, b) || at + first + 3 >= text.size() || text[at + first + 3] != '-') return false;
        if (!number(at + first + 4, yearFirst ? 2 : 4, c)) return false;
        const int month = b, day = yearFirst ? c : a;
        return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    };
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((at == 0 || !isAsciiDigit(static_cast<unsigned char>(text[at - 1]))) && (dateAt(at, true) || dateAt(at, false)))
            return true;
    return false;
}

bool phoneShape(const std::string& text) {
    if (holdsDate(text)) return false;
    std::size_t numbers = 0;
    for (char32_t c : scalars(text))
        if (u_isdigit(static_cast<UChar32>(c))) ++numbers;
    bool separated = text.find_first_of(" -(") != std::string::npos;
    return numbers >= 9 && numbers <= 15 && separated;
}

bool ipv4Parts(const std::string& text) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('.', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) {
            std::string part = text.substr(begin, end - begin);
            if (part.size() > 3) return false;
            for (char c : part)
                if (!isAsciiDigit(static_cast<unsigned char>(c))) return false;
            if (std::stoi(part) >= 256) return false;
        }
        begin = end + 1;
    }
    return true;
}

// For each UTF-16 offset of the text, the character (grapheme) index that
// starts there, or -1 where no character boundary falls.
std::vector<long> characterIndexOfUnits(const icu::UnicodeString& text) {
    std::vector<long> index(static_cast<std::size_t>(text.length()) + 1, -1);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<long>(i);
        return index;
    }
    breaks->setText(text);
    long count = 0;
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        index[static_cast<std::size_t>(at)] = count++;
    return index;
}

struct Candidate {
    SensitiveKind kind;
    CharacterRange range;
    std::int32_t unitLength;
    std::size_t order;
    std::size_t row = 0;  // of the pattern table
};

// The row of long opaque tokens: any run of letters and digits.
constexpr std::size_t kOpaqueTokenRow = 7;

bool overlaps(const CharacterRange& a, const CharacterRange& b) {
    return a.length() > 0 && b.length() > 0 && a.start < b.end && b.start < a.end;
}

std::vector<Candidate> scanRows(std::string_view text) {
    if (text.empty()) return {};
    const auto& table = compiledTable();
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const std::vector<long> characterAt = characterIndexOfUnits(units);

    std::vector<Candidate> candidates;
    std::vector<CharacterRange> rejected;
    std::size_t order = 0, rowIndex = 0;
    for (const CompiledRow& row : table) {
        const std::size_t thisRow = rowIndex++;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(row.expression->matcher(units, status));
        if (U_FAILURE(status) || !matcher) continue;
        while (matcher->find(status) && U_SUCCESS(status)) {
            int32_t start = matcher->start(status);
            int32_t end = matcher->end(status);
            if (U_FAILURE(status)) break;
            long first = characterAt[static_cast<std::size_t>(start)];
            long last = characterAt[static_cast<std::size_t>(end)];
            if (first < 0 || last < 0) continue;
            CharacterRange range{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
            const std::string matched =
                fromUtf16(std::u16string_view(units.getBuffer() + start, static_cast<std::size_t>(end - start)));
            if (!row.validator || row.validator(matched)) {
                candidates.push_back({row.kind, range, end - start, order++, thisRow});
            } else if (row.kind == SensitiveKind::creditCard || row.kind == SensitiveKind::iban) {
                rejected.push_back(range);
            }
        }
    }

    // A phone number read inside a refused card or IBAN is part of that
    // number, not a number of its own.
    std::erase_if(candidates, [&](const Candidate& c) {
        if (c.kind != SensitiveKind::phone) return false;
        for (const CharacterRange& r : rejected)
            if (c.range.start >= r.start && c.range.end <= r.end && !(c.range == r)) return true;
        return false;
    });

    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.unitLength != b.unitLength) return a.unitLength > b.unitLength;
        return a.range.start < b.range.start;
    });
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
        bool free = std::none_of(kept.begin(), kept.end(), [&](const Candidate& k) { return overlaps(k.range, c.range); });
        if (free) kept.push_back(c);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.range.start < b.range.start; });
    return kept;
}

} // namespace

std::vector<Match> scan(std::string_view text) {
    std::vector<Match> matches;
    for (const Candidate& c : scanRows(text)) matches.push_back({c.kind, c.range});
    return matches;
}

std::vector<Match> scanJoiningSplitWords(std::string_view text) {
    std::vector<Match> plain = scan(text);
    const std::vector<std::string> characters = graphemes(text);
    struct Word {
        std::size_t start, end;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < characters.size();) {
        if (characters[i] == " ") {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < characters.size() && characters[end] != " ") ++end;
        words.push_back({i, end});
        i = end;
    }
    // Only values that never hold a blank can have been split by one.
    auto joinable = [](SensitiveKind kind) {
        return kind == SensitiveKind::apiKey || kind == SensitiveKind::email || kind == SensitiveKind::urlWithToken ||
               kind == SensitiveKind::ipAddress || kind == SensitiveKind::homePath;
    };
    constexpr std::size_t kMostWords = 6;
    // Candidates by the number of words they join (the plain matches join
    // one): a value found over fewer words wins over any join that reaches
    // further, so "token ghp_… end" does not become one long token.
    std::vector<std::vector<Candidate>> byWords(kMostWords + 1);
    std::size_t order = 0;
    for (const Match& m : plain) byWords[1].push_back({m.kind, m.range, static_cast<std::int32_t>(m.range.length()), order++});
    bool joinedAny = false;
    // Numbers read with a look-alike for a digit (O or @ for 0, l or I for 1), in a
    // word that is mostly digits or at the check digits of an IBAN.
    std::vector<std::string> digitsRead = characters;
    for (const Word& word : words) {
        std::size_t digits = 0, letters = 0;
        for (std::size_t c = word.start; c < word.end; ++c) {
            const std::string& ch = characters[c];
            if (ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9') ++digits;
            else if (ch.size() == 1 && std::isalpha(static_cast<unsigned char>(ch[0]))) ++letters;
        }
        auto asDigit = [&](std::size_t c) {
            std::string& ch = digitsRead[c];
            if (ch == "O" || ch == "o" || ch == "@") ch = "0";
            else if (ch == "l" || ch == "I" || ch == "|") ch = "1";
        };
        if (digits >= 2 && letters * 3 <= digits)
            for (std::size_t c = word.start; c < word.end; ++c) asDigit(c);
        auto upper = [&](std::size_t c) { return characters[c].size() == 1 && std::isupper(static_cast<unsigned char>(characters[c][0])); };
        if (word.end - word.start == 4 && upper(word.start) && upper(word.start + 1)) asDigit(word.start + 2), asDigit(word.start + 3);
    }
    if (digitsRead != characters) {
        std::string variant;
        for (const std::string& ch : digitsRead) variant += ch;
        for (const Match& m : scan(variant)) {
            if (m.kind != SensitiveKind::creditCard && m.kind != SensitiveKind::iban && m.kind != SensitiveKind::phone &&
                m.kind != SensitiveKind::ipAddress)
                continue;
            byWords[1].push_back({m.kind, m.range, static_cast<std::int32_t>(m.range.length()), order++});
            joinedAny = true;
        }
    }
    for (std::size_t first = 0; first + 1 < words.size(); ++first) {
        for (std::size_t last = first + 1; last < words.size() && last - first < kMostWords; ++last) {
            // One blank between the words: a wider gap is a real space.
            if (words[last].start != words[last - 1].end + 1) break;
            for (const char* joiner : {"", "_"}) {
                std::string joined;
                std::vector<std::size_t> origin;  // character of `text` each joined character stands for
                std::size_t firstEnd = 0, lastStart = 0;
                for (std::size_t w = first; w <= last; ++w) {
                    if (w > first && *joiner) joined += joiner, origin.push_back(words[w].start - 1);
                    if (w == last) lastStart = origin.size();
                    for (std::size_t c = words[w].start; c < words[w].end; ++c) joined += characters[c], origin.push_back(c);
                    if (w == first) firstEnd = origin.size();
                }
                for (const Candidate& m : scanRows(joined)) {
                    // The value must reach across every gap it closes; any
                    // words joined read as an opaque token, so that row
                    // takes no part.
                    if (!joinable(m.kind) || m.row == kOpaqueTokenRow || m.range.start >= firstEnd || m.range.end <= lastStart)
                        continue;
                    CharacterRange range{origin[m.range.start], origin[m.range.end - 1] + 1};
                    byWords[last - first + 1].push_back({m.kind, range, static_cast<std::int32_t>(range.length()), order++});
                    joinedAny = true;
                }
            }
        }
    }
    if (!joinedAny) return plain;
    std::vector<Match> kept;
    for (std::vector<Candidate>& group : byWords) {
        std::stable_sort(group.begin(), group.end(), [](const Candidate& a, const Candidate& b) {
            if (a.unitLength != b.unitLength) return a.unitLength > b.unitLength;
            return a.range.start < b.range.start;
        });
        for (const Candidate& c : group) {
            // A join over more words may carry on a value found over fewer,
            // from the same start (a key split twice); one that starts
            // earlier has glued a label to it and is not taken.
            bool free = true, carriesOn = false;
            for (const Match& k : kept) {
                if (!overlaps(k.range, c.range)) continue;
                if (k.kind == c.kind && k.range.start == c.range.start && k.range.end < c.range.end)
                    carriesOn = true;
                else
                    free = false;
            }
            if (!free) continue;
            if (carriesOn) std::erase_if(kept, [&](const Match& k) { return overlaps(k.range, c.range); });
            kept.push_back({c.kind, c.range});
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) { return a.range.start < b.range.start; });
    return kept;
}

std::string maskedPreview(std::string_view value) {
    static const std::string bullets = "\u2022\u2022\u2022\u2022";
    std::vector<std::string> characters = graphemes(trimWhitespace(value));
    if (characters.size() < 12) return bullets;
    std::string out = bullets;
    for (std::size_t i = characters.size() - 4; i < characters.size(); ++i) out += characters[i];
    return out;
}

std::string characterSlice(std::string_view text, CharacterRange range) {
    std::vector<std::string> characters = graphemes(text);
    std::string out;
    for (std::size_t i = range.start; i < range.end && i < characters.size(); ++i) out += characters[i];
    return out;
}

std::size_t longestLowercaseRun(std::string_view text) {
    std::size_t best = 0, run = 0;
    for (char32_t c : toUtf32(text)) {
        run = u_islower(static_cast<UChar32>(c)) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

double shannonEntropy(std::string_view text) {
    std::vector<std::string> characters = graphemes(text);
    if (characters.empty()) return 0;
    std::map<std::string, std::size_t> counts;
    for (const std::string& c : characters) ++counts[c];
    double entropy = 0;
    const double total = static_cast<double>(characters.size());
    for (const auto& [c, n] : counts) {
        double p = static_cast<double>(n) / total;
        entropy -= p * std::log2(p);
    }
    return entropy;
}

} // namespace corvane::SensitivePatterns
