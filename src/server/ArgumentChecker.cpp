#include "server/ArgumentChecker.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

using Schema = nlohmann::ordered_json;

std::vector<std::string> typesOf(const Schema& schema) {
    std::vector<std::string> types;
    auto type = schema.find("type");
    if (type == schema.end()) return types;
    if (type->is_string()) types.push_back(type->get<std::string>());
    if (type->is_array())
        for (const auto& t : *type)
            if (t.is_string()) types.push_back(t.get<std::string>());
    return types;
}

std::string typeWords(const std::string& type) {
    if (type == "integer" || type == "array" || type == "object") return "an " + type;
    if (type == "number") return "a number";
    if (type == "boolean") return "a boolean";
    return "a " + type;
}

std::string typeList(const std::vector<std::string>& types) {
    std::string text;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) text += i + 1 == types.size() ? " or " : ", ";
        text += typeWords(types[i]);
    }
    return text;
}

std::string got(const Json& value) {
    // A long value (a whole document pasted into a number) is cut, not echoed whole.
    return "(got " + shortenedForMessage(value.dump(-1, ' ', false, Json::error_handler_t::replace), 80) + ")";
}

// A text that is exactly a JSON-style number, blanks around it allowed.
std::optional<double> numberInText(const std::string& text) {
    std::string_view view = text;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
    if (view.empty()) return std::nullopt;
    if (view.front() == '+') view.remove_prefix(1);
    const char first = view.empty() ? '\0' : view.front();
    if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool isScalar(const std::string& type) { return type == "number" || type == "integer" || type == "boolean"; }

bool isIntegral(double value) { return std::isfinite(value) && std::floor(value) == value; }

// The JSON integer for an integral double when it fits 64 bits; the double
// itself otherwise (the handler's bounds refuse it).
Json integerValue(double value) {
    if (value >= -9.2e18 && value <= 9.2e18) return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

double asDouble(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return value.get<double>();
}

// The value as `type`, taking the plainly meant forms; absent when it is not.
// A fraction given for an integer is one only when `fractionTaken` (its
// handler cuts it or refuses it in its own words).
std::optional<Json> asType(const std::string& type, const Json& value, bool fractionTaken) {
    if (type == "string") return value.is_string() ? std::optional<Json>(value) : std::nullopt;
    if (type == "boolean") {
        if (value.is_boolean()) return value;
        if (value.is_string()) {
            const std::string lower = lowercased(value.get<std::string>());
            if (lower == "true") return Json(true);
            if (lower == "false") return Json(false);
        }
        return std::nullopt;
    }
    if (type == "number" || type == "integer") {
        std::optional<double> number;
        if (value.is_number()) {
            if (type == "number" || value.is_number_integer()) return value;
            if (!isIntegral(value.get<double>())) return fractionTaken ? std::optional<Json>(value) : std::nullopt;
            number = value.get<double>();
        } else if (value.is_string()) {
            number = numberInText(value.get<std::string>());
        }
        if (!number) return std::nullopt;
        if (type == "number") return Json(*number);
        if (!isIntegral(*number)) return fractionTaken ? std::optional<Json>(Json(*number)) : std::nullopt;
        return integerValue(*number);
    }
    if (type == "array") return value.is_array() ? std::optional<Json>(value) : std::nullopt;
    if (type == "object") return value.is_object() ? std::optional<Json>(value) : std::nullopt;
    return value;
}

// Whether `value` is of `type` as it stands, without taking other forms.
bool strictlyOfType(const std::string& type, const Json& value) {
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "number") return value.is_number();
    if (type == "integer") return value.is_number();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    return true;
}

// Where a value sits: `written` names it as the agent wrote it, for messages;
// `declared` by the schema's names with "[]" for any position, to look it up
// among the integers whose fractions the handler takes.
struct Place {
    std::string written;
    std::string declared;
    const std::set<std::string>* fractionsTaken;

    Place member(const std::string& writtenName, const std::string& declaredName) const {
        return {(written.empty() ? "" : written + ".") + writtenName,
                (declared.empty() ? "" : declared + ".") + declaredName, fractionsTaken};
    }
    Place item(std::size_t index) const {
        return {written + "[" + std::to_string(index) + "]", declared + "[]", fractionsTaken};
    }
    bool takesFraction() const { return fractionsTaken->count(declared) > 0; }
};

Json check(const Schema& schema, const Json& value, const Place& place);

Json checkObject(const Schema& schema, Json object, const Place& place,
                 const std::map<std::string, std::string>* writtenAs) {
    auto properties = schema.find("properties");
    if (properties != schema.end() && properties->is_object()) {
        for (auto it = properties->begin(); it != properties->end(); ++it) {
            auto found = object.find(it.key());
            if (found == object.end() || found->is_null()) continue;
            std::string name = it.key();
            if (writtenAs) {
                auto spelled = writtenAs->find(name);
                if (spelled != writtenAs->end()) name = spelled->second;
            }
            *found = check(it.value(), *found, place.member(name, it.key()));
        }
    }
    auto additional = schema.find("additionalProperties");
    if (additional != schema.end() && additional->is_object()) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (properties != schema.end() && properties->contains(it.key())) continue;
            if (it->is_null()) continue;
            it.value() = check(*additional, it.value(), place.member(it.key(), it.key()));
        }
    }
    return object;
}

Json checkOneOf(const Schema& alternatives, const Json& value, const Place& place) {
    // The alternative whose type the value already has decides, so that the
    // agent hears what is wrong inside it; only then are other forms taken.
    for (const auto& alternative : alternatives) {
        for (const auto& type : typesOf(alternative))
            if (strictlyOfType(type, value)) return check(alternative, value, place);
    }
    for (const auto& alternative : alternatives)
        for (const auto& type : typesOf(alternative))
            if (isScalar(type) && asType(type, value, place.takesFraction())) return check(alternative, value, place);
    // No alternative takes it: the handler names what the argument accepts.
    return value;
}

Json check(const Schema& schema, const Json& value, const Place& place) {
    if (!schema.is_object() || value.is_null()) return value;
    auto oneOf = schema.find("oneOf");
    if (oneOf != schema.end() && oneOf->is_array() && !oneOf->empty()) return checkOneOf(*oneOf, value, place);
    const std::string& path = place.written;
    const bool fractionTaken = place.takesFraction();

    Json result = value;
    const std::vector<std::string> types = typesOf(schema);
    // Numbers and flags are where a wrong kind used to vanish silently; texts,
    // lists and objects of the wrong kind are named by their handlers.
    const bool scalar = !types.empty() && std::all_of(types.begin(), types.end(), isScalar);
    if (scalar) {
        std::optional<Json> taken;
        for (const auto& type : types)
            if (strictlyOfType(type, value)) {
                taken = asType(type, value, fractionTaken);
                break;
            }
        if (!taken)
            for (const auto& type : types)
                if ((taken = asType(type, value, fractionTaken))) break;
        if (!taken) throw McpToolError(path + " must be " + typeList(types) + " " + got(value));
        result = std::move(*taken);
    }

    if (result.is_number()) {
        const double number = asDouble(result);
        auto minimum = schema.find("minimum");
        auto maximum = schema.find("maximum");
        const bool hasMin = minimum != schema.end() && minimum->is_number();
        const bool hasMax = maximum != schema.end() && maximum->is_number();
        const bool low = hasMin && number < asDouble(*minimum);
        const bool high = hasMax && number > asDouble(*maximum);
        if (low || high) {
            std::string range = hasMin && hasMax ? "between " + minimum->dump() + " and " + maximum->dump()
                                : hasMin         ? "at least " + minimum->dump()
                                                 : "at most " + maximum->dump();
            throw McpToolError(path + " must be " + range + " " + got(value));
        }
    }

    if (result.is_array()) {
        auto items = schema.find("items");
        if (items != schema.end() && items->is_object())
            for (std::size_t i = 0; i < result.size(); ++i)
                result[i] = check(*items, result[i], place.item(i));
    }
    if (result.is_object()) result = checkObject(schema, std::move(result), place, nullptr);
    return result;
}

} // namespace

Json checkArgumentValues(const nlohmann::ordered_json& inputSchema, const Json& arguments,
                         const std::map<std::string, std::string>& writtenAs,
                         const std::set<std::string>& fractionsTaken) {
    if (!inputSchema.is_object() || !arguments.is_object()) return arguments;
    return checkObject(inputSchema, arguments, Place{"", "", &fractionsTaken}, &writtenAs);
}

} // namespace corvane
