/*
 * Reads typed values out of one JSON argument object without ever changing it. All lookups go
 * through written, and the typed readers add find, which makes JSON null look absent. A value of
 * the wrong kind yields nothing, a null pointer or the fallback; only requiredText throws. The
 * returned pointers refer into the caller's JSON and are valid only as long as it is.
 */
#include "tools/support/ToolArguments.hpp"

#include "base/McpToolError.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace corvane {

const Json* ToolArguments::find(std::string_view key) const {
    const Json* value = written(key);
    return value && !value->is_null() ? value : nullptr;
}

// The one place that touches the JSON object, so arguments that are an array or null read as
// having no keys at all.
const Json* ToolArguments::written(std::string_view key) const {
    if (!arguments_.is_object()) return nullptr;
    const auto it = arguments_.find(key);
    return it == arguments_.end() ? nullptr : &*it;
}

std::optional<std::string> ToolArguments::text(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> ToolArguments::nonEmptyText(std::string_view key) const {
    std::optional<std::string> value = text(key);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Absent, null, a wrong kind and an empty text all end in the same error, because nonEmptyText has
// already folded them together.
std::string ToolArguments::requiredText(std::string_view key) const {
    std::optional<std::string> value = nonEmptyText(key);
    if (!value) throw McpToolError(std::string(key) + " is required");
    return *value;
}

std::optional<double> ToolArguments::number(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

double ToolArguments::number(std::string_view key, double fallback) const { return number(key).value_or(fallback); }

// Accepts whole numbers in either JSON form: 12 and 12.0 both give 12, 12.5 gives nothing and
// 1e300 gives INT64_MAX.
std::optional<std::int64_t> ToolArguments::integer(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) {
        // The library counts unsigned values as integers too. One above INT64_MAX would turn
        // negative in the signed read below, so it is capped first.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return INT64_MAX;
        return value->get<std::int64_t>();
    }
    // A float that holds a whole number ("12.0"); beyond the range it saturates
    // so that the caller's bounds refuse it instead of it wrapping.
    const double number = value->get<double>();
    if (!std::isfinite(number) || number != std::trunc(number)) return std::nullopt;
    // The limit lies just under 2^63, about 9.223e18, so the cast below always gets a value that
    // int64 can hold; converting one outside the range is undefined.
    if (number >= 9.2e18) return INT64_MAX;
    if (number <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(number);
}

// There is no conversion from other kinds: 1 or "true" gives the fallback.
bool ToolArguments::flag(std::string_view key, bool fallback) const {
    const Json* value = find(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<std::vector<std::string>> ToolArguments::textList(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> items;
    for (const Json& item : *value) {
        // One item of another kind discards the whole list rather than shortening it. An empty
        // array is still a list and returns an empty vector, which differs from nothing.
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

const Json* ToolArguments::object(std::string_view key) const {
    const Json* value = find(key);
    return value && value->is_object() ? value : nullptr;
}

const Json* ToolArguments::array(std::string_view key) const {
    const Json* value = find(key);
    return value && value->is_array() ? value : nullptr;
}

} // namespace corvane
