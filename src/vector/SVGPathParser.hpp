#pragma once
#include "vector/VectorPath.hpp"

#include <stdexcept>
#include <string_view>

namespace corvane {

class SVGPathParserError : public std::runtime_error {
public:
    enum class Kind { invalidCommand, unexpectedEndOfInput };

    explicit SVGPathParserError(Kind kind, char32_t character = 0);
    Kind kind() const { return kind_; }
    // The offending character of `invalidCommand`.
    char32_t character() const { return character_; }

private:
    Kind kind_;
    char32_t character_;
};

// Reads SVG path data ("M 10 20 L 30 40 Z", arcs included, with the grammar's
// compact forms: "M.5.5", "a7 7 0 100 14") into a path in the text's own
// coordinates. Lenient at command boundaries: text that cannot
// start a command ends the parse when no command is pending. A missing or
// malformed number inside a command throws SVGPathParserError.
namespace SVGPathParser {
VectorPath parse(std::string_view text);
}

} // namespace corvane
