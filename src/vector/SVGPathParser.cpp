/*
 * SVG path text is read in one forward pass over its code points and replayed as moves, lines,
 * curves and closes on a VectorPath. The loop in run picks a command, spelled out or repeated, and
 * execute reads its arguments and appends the segment. The current point, the subpath start and
 * the last control point carry over between commands, and relative, closing and smooth commands
 * depend on them. Elliptical arcs are turned into cubics. A malformed argument throws and abandons
 * the whole path, while text with no command to apply just ends the reading.
 */
#include "vector/SVGPathParser.hpp"

#include "base/Unicode.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace corvane {

// The message is only the name of the kind; the offending letter is carried separately in
// character_.
SVGPathParserError::SVGPathParserError(Kind kind, char32_t character)
    : std::runtime_error(kind == Kind::invalidCommand ? "invalidCommand" : "unexpectedEndOfInput"),
      kind_(kind),
      character_(character) {}

namespace {

// Commas, the white space of the SVG grammar (tab, line feed, form feed,
// carriage return, space) and the Unicode space separators. Line breaks
// count: a path written over several lines is still one valid path.
bool isSeparator(char32_t c) {
    // Commas count as plain white space, so "1,,2" reads as the two numbers 1 and 2.
    switch (c) {
    case U',':
    case U'\t':
    case U'\n':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isCommandLetter(char32_t c) {
    constexpr std::u32string_view letters = U"MmLlHhVvCcSsQqTtAaZz";
    return letters.find(c) != std::u32string_view::npos;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

struct Point {
    double x = 0, y = 0;
};

// Holds the state of a single run. Nothing is reset at the end, so each text needs a new Parser.
class Parser {
public:
    explicit Parser(std::u32string text) : s_(std::move(text)) {}

    VectorPath run() {
        if (s_.empty()) return path_;
        for (;;) {
            skipSeparators();
            if (pos_ >= s_.size()) return path_;
            char32_t command;
            if (isCommandLetter(s_[pos_])) {
                command = s_[pos_++];
            } else if (last_) {
                // Arguments without a letter repeat the previous command: "L1 1 2 2" draws two
                // lines. Every repeatable command consumes a number or throws, so the loop always
                // advances.
                command = *last_;
            } else {
                // Reached at the start of the text or after a close. "M0 0 L5 5 Z 7 7" therefore
                // returns the path up to the Z, without an error.
                return path_;
            }
            execute(command);
            switch (command) {
            // Further pairs after a move are lines: "M0 0 10 0" moves to the origin and then draws
            // to (10, 0).
            case U'M': last_ = U'L'; break;
            case U'm': last_ = U'l'; break;
            case U'Z':
            // A close takes no arguments, so repeating it would never move forward in the text.
            case U'z': last_.reset(); break;
            default: last_ = command;
            }
            switch (command) {
            case U'C': case U'c': case U'S': case U's':
            case U'Q': case U'q': case U'T': case U't':
                break;
            default:
                // Any command other than a curve with control points breaks the smooth chain, so a
                // following S or T starts from the current point.
                noControl_ = true;
                control_ = {};
            }
        }
    }

private:
    void skipSeparators() {
        while (pos_ < s_.size() && isSeparator(s_[pos_])) ++pos_;
    }

    // Longest prefix of: sign? (digits (. digits?)? | . digits) exponent?
    double number() {
        skipSeparators();
        // Scanning uses a local index, and pos_ moves only once a whole number is recognised. A
        // number ends where the next character cannot continue it: "10-5" is 10 and -5, and
        // "1.5.5" is 1.5 and .5.
        std::size_t i = pos_;
        std::string ascii;
        if (i < s_.size() && (s_[i] == U'+' || s_[i] == U'-')) {
            // A plus sign is skipped but not copied, because std::from_chars rejects it.
            if (s_[i] == U'-') ascii.push_back('-');
            ++i;
        }
        std::size_t digits = 0;
        while (i < s_.size() && isDigit(s_[i])) ascii.push_back(static_cast<char>(s_[i++])), ++digits;
        if (i < s_.size() && s_[i] == U'.') {
            std::size_t j = i + 1;
            std::string frac;
            while (j < s_.size() && isDigit(s_[j])) frac.push_back(static_cast<char>(s_[j++]));
            // "5." and ".5" are both accepted, but a dot with no digit on either side is not.
            if (digits > 0 || !frac.empty()) {
                ascii.push_back('.');
                ascii += frac;
                digits += frac.size();
                i = j;
            }
        }
        // This also covers a wrong character where a number was due, not just the end of the text.
        if (digits == 0) throw SVGPathParserError(SVGPathParserError::Kind::unexpectedEndOfInput);
        if (i < s_.size() && (s_[i] == U'e' || s_[i] == U'E')) {
            std::size_t j = i + 1;
            std::string exp = "e";
            if (j < s_.size() && (s_[j] == U'+' || s_[j] == U'-')) exp.push_back(static_cast<char>(s_[j++]));
            std::size_t expDigits = 0;
            while (j < s_.size() && isDigit(s_[j])) exp.push_back(static_cast<char>(s_[j++])), ++expDigits;
            // An "e" without digits after it is left unread, and the number ends before it.
            if (expDigits > 0) {
                ascii += exp;
                i = j;
            }
        }
        pos_ = i;
        double value = 0;
        const char* first = ascii.data();
        const char* last = ascii.data() + ascii.size();
        // std::from_chars ignores the locale, so the decimal separator is a dot everywhere. On a
        // range error it leaves `value` untouched, hence the replacement below.
        auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) {
            // Too large gives an infinity, too small a zero, keeping the sign.
            const bool negative = ascii[0] == '-';
            const bool tiny = ascii.find("e-") != std::string::npos;
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (negative) value = -value;
        } else if (ec != std::errc() || ptr != last) {
            throw SVGPathParserError(SVGPathParserError::Kind::unexpectedEndOfInput);
        }
        return value;
    }

    // An arc flag is the one character 0 or 1 and needs no separator after
    // it: "a7 7 0 100 14" holds the flags 1 and 0, then the point 0 14.
    bool flag() {
        skipSeparators();
        if (pos_ < s_.size() && (s_[pos_] == U'0' || s_[pos_] == U'1')) return s_[pos_++] == U'1';
        throw SVGPathParserError(SVGPathParserError::Kind::unexpectedEndOfInput);
    }

    Point point(bool relative) {
        Point p;
        p.x = number();
        p.y = number();
        // current_ does not change until the command is complete, so all points of a relative
        // curve count from its start. From (10, 10), "c1 1 2 2 3 3" gives (11, 11), (12, 12) and
        // (13, 13).
        if (relative) {
            p.x += current_.x;
            p.y += current_.y;
        }
        return p;
    }

    // Mirrors the last control point through the current point: with (10, 10) current and (8, 6)
    // as control the result is (12, 14).
    Point reflectedControl() const {
        if (noControl_) return current_;
        return {2 * current_.x - control_.x, 2 * current_.y - control_.y};
    }

    void execute(char32_t command) {
        const bool rel = command >= U'a' && command <= U'z';
        switch (command) {
        case U'M': case U'm': {
            Point p = point(rel);
            path_.moveTo(p.x, p.y);
            // start_ is remembered so that a later close can return to it.
            current_ = start_ = p;
            break;
        }
        case U'L': case U'l': {
            Point p = point(rel);
            path_.lineTo(p.x, p.y);
            current_ = p;
            break;
        }
        case U'H': case U'h': {
            double v = number();
            Point p{rel ? current_.x + v : v, current_.y};
            path_.lineTo(p.x, p.y);
            current_ = p;
            break;
        }
        case U'V': case U'v': {
            double v = number();
            Point p{current_.x, rel ? current_.y + v : v};
            path_.lineTo(p.x, p.y);
            current_ = p;
            break;
        }
        case U'C': case U'c': {
            // Declarators are evaluated from left to right, which keeps the reads in text order.
            // As arguments of one call their order would be unspecified.
            Point c1 = point(rel), c2 = point(rel), e = point(rel);
            path_.curveTo(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
            setControl(c2, e);
            break;
        }
        case U'S': case U's': {
            Point c1 = reflectedControl();
            Point c2 = point(rel), e = point(rel);
            path_.curveTo(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
            setControl(c2, e);
            break;
        }
        case U'Q': case U'q': {
            Point c = point(rel), e = point(rel);
            path_.quadCurveTo(c.x, c.y, e.x, e.y);
            setControl(c, e);
            break;
        }
        case U'T': case U't': {
            Point c = reflectedControl();
            Point e = point(rel);
            path_.quadCurveTo(c.x, c.y, e.x, e.y);
            // The reflected point is stored as the new control, so a run of T commands keeps
            // alternating. After "M0 0 Q5 10 10 0", "T20 0 30 0" uses (15, -10) and then (25, 10).
            setControl(c, e);
            break;
        }
        case U'A': case U'a': {
            double rx = number(), ry = number(), rotation = number();
            bool large = flag();
            bool sweep = flag();
            Point e = point(rel);
            arc(rx, ry, rotation, large, sweep, e);
            // Updated only after the arc is drawn, because arc takes its starting point from
            // current_.
            current_ = e;
            break;
        }
        case U'Z': case U'z':
            path_.closeSubpath();
            // In "M10 10 l5 0 z l0 5" the last line starts at (10, 10) again.
            current_ = start_;
            break;
        default:
            throw SVGPathParserError(SVGPathParserError::Kind::invalidCommand, command);
        }
    }

    void setControl(Point control, Point end) {
        control_ = control;
        noControl_ = false;
        current_ = end;
    }

    // Endpoint-to-centre conversion, then one cubic per quarter turn at most.
    void arc(double rx, double ry, double rotation, bool large, bool sweep, Point end) {
        const double x1 = current_.x, y1 = current_.y, x2 = end.x, y2 = end.y;
        // Written as a negation so that radii that are not numbers also become a straight line,
        // like zero and negative ones.
        if (!(rx > 0 && ry > 0)) {
            path_.lineTo(x2, y2);
            return;
        }
        const double pi = std::numbers::pi;
        const double phi = rotation * pi / 180;
        const double cphi = std::cos(phi), sphi = std::sin(phi);
        const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
        // Half the chord, turned into the ellipse's own axes, so that the rest can ignore the
        // rotation until the centre is placed.
        const double x1p = cphi * dx + sphi * dy;
        const double y1p = cphi * dy - sphi * dx;
        const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        // Radii too short to span the chord are enlarged by the same factor. From (0, 0) to (10,
        // 0) with radii of 1, lambda is 25 and both become 5, a half circle.
        if (lambda > 1) {
            const double k = std::sqrt(lambda);
            rx *= k;
            ry *= k;
        }
        const double rx2 = rx * rx, ry2 = ry * ry;
        double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
        // After such scaling the exact value is zero, and rounding may leave it slightly negative,
        // which would make the square root not a number.
        if (num < 0) num = 0;
        double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
        if (den < 1e-10) den = 1e-10;
        double coef = std::sqrt(num / den);
        // Two ellipses fit the endpoints, and the sign picks the centre. From (0, 0) to (5, 5)
        // with radii of 5 and no rotation, large 0 and sweep 1 give the centre (0, 5); with both
        // flags 0 it is (5, 0).
        if (large == sweep) coef = -coef;
        const double cxp = coef * rx * y1p / ry;
        const double cyp = -coef * ry * x1p / rx;
        const double cx = cphi * cxp - sphi * cyp + (x1 + x2) / 2;
        const double cy = sphi * cxp + cphi * cyp + (y1 + y2) / 2;
        const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
        const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
        double delta = theta2 - theta1;
        // The sign of delta must match the sweep flag, so a full turn is added or removed when it
        // does not. From 170 to -170 degrees with sweep set, -340 becomes 20.
        if (!sweep && delta > 0) delta -= 2 * pi;
        if (sweep && delta < 0) delta += 2 * pi;
        const double segments = std::ceil(std::fabs(delta) / (pi / 2));
        // Infinite or not-a-number parameters cannot make a curve; the arc
        // then degrades to its chord.
        if (!std::isfinite(segments) || !std::isfinite(cx) || !std::isfinite(cy) || segments > 8) {
            path_.lineTo(x2, y2);
            return;
        }
        const int n = segments < 1 ? 1 : static_cast<int>(segments);
        const double d = delta / n;
        // Handle length relative to the radius for a cubic that follows an arc of angle d; a
        // quarter turn gives about 0.5523.
        const double k = 4.0 / 3.0 * std::tan(d / 4);
        // Turns a point from the ellipse's axes back into path coordinates and moves it to the
        // centre.
        auto place = [&](double u, double v) {
            return Point{cx + cphi * u - sphi * v, cy + sphi * u + cphi * v};
        };
        for (int i = 0; i < n; ++i) {
            const double t1 = theta1 + i * d, t2 = theta1 + (i + 1) * d;
            const double e1x = rx * std::cos(t1), e1y = ry * std::sin(t1);
            const double e2x = rx * std::cos(t2), e2y = ry * std::sin(t2);
            const double d1x = -rx * std::sin(t1), d1y = ry * std::cos(t1);
            const double d2x = -rx * std::sin(t2), d2y = ry * std::cos(t2);
            Point c1 = place(e1x + k * d1x, e1y + k * d1y);
            // The second handle points backwards along the tangent at the segment's end, hence the
            // minus.
            Point c2 = place(e2x - k * d2x, e2y - k * d2y);
            Point p2 = place(e2x, e2y);
            path_.curveTo(c1.x, c1.y, c2.x, c2.y, p2.x, p2.y);
        }
    }

    std::u32string s_;
    std::size_t pos_ = 0;
    VectorPath path_;
    // All three begin at the origin, so a relative command at the start of the text counts from
    // (0, 0).
    Point current_, start_, control_;
    bool noControl_ = true;
    std::optional<char32_t> last_;
};

} // namespace

// Errors from the run pass straight to the caller, so no partly built path is returned with them.
VectorPath SVGPathParser::parse(std::string_view text) { return Parser(toUtf32(text)).run(); }

} // namespace corvane
