#pragma once
// The one reader of a tool call's arguments. The boundary has already named
// every argument as the catalogue spells it and refused values of the wrong
// kind (a number where a text belongs, a fraction for a whole number), so a
// handler reads only absent or well-typed values: what it asks for by type
// is either there or not, and nothing of another kind slips through as a
// default without a word.
#include "base/Record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ToolArguments {
public:
    // `arguments` must outlive the reader; anything but an object reads as empty.
    explicit ToolArguments(const Json& arguments) : arguments_(arguments) {}

    const Json& json() const { return arguments_; }

    // The value under `key`; null when the key is absent or holds JSON null.
    const Json* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key` as written, JSON null included; null only for an
    // absent key. For the arguments whose mere mention asks for something
    // (a null `preset` still asks for the export, a null `shadow` removes it,
    // a null fit is refused), so a tool can tell null from silence.
    const Json* written(std::string_view key) const;
    bool present(std::string_view key) const { return written(key) != nullptr; }

    // A text, empty ones included; nothing for an absent key or another kind.
    std::optional<std::string> text(std::string_view key) const;
    // A text with at least one byte; an empty text reads as absent.
    std::optional<std::string> nonEmptyText(std::string_view key) const;
    // nonEmptyText, or McpToolError "<key> is required".
    std::string requiredText(std::string_view key) const;

    std::optional<double> number(std::string_view key) const;
    double number(std::string_view key, double fallback) const;
    // A whole number (the boundary refuses fractions where the schema says integer).
    std::optional<std::int64_t> integer(std::string_view key) const;
    bool flag(std::string_view key, bool fallback) const;

    // The texts of an array, when every item is a text; nothing otherwise.
    std::optional<std::vector<std::string>> textList(std::string_view key) const;
    // The value when it is of that kind; null for anything else.
    const Json* object(std::string_view key) const;
    const Json* array(std::string_view key) const;

private:
    const Json& arguments_;
};

} // namespace corvane
