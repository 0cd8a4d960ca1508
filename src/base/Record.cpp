/*
 * Checks and converts JSON values on the way in, and prepares numbers and text on the way out. A
 * reader pairs a pointer to one JSON value with the path that led to it; stepping to a key or
 * element makes a new reader with a longer path, so a failure deep inside can name its place. The
 * keyed getters go through at() and then the type check of the child. On the writing side, both
 * text functions run checkFinite() before they serialise anything.
 */
#include "base/Record.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane {

namespace {

std::string describeType(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
    }
}

} // namespace

// The base class is built first and its message copies both strings; only then are they moved into
// the members. An empty path is shown as "(root)" in the message but stays empty in path_.
RecordError::RecordError(std::string path, std::string problem)
    : std::runtime_error((path.empty() ? std::string("(root)") : path) + ": " + problem),
      path_(std::move(path)), problem_(std::move(problem)) {}

// Only the address is kept, so the JSON value must outlive this reader and the readers made from
// it, and must not be changed meanwhile.
RecordReader::RecordReader(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {}

std::string RecordReader::childPath(std::string_view key) const {
    if (path_.empty()) return std::string(key);
    return path_ + "." + std::string(key);
}

void RecordReader::fail(std::string_view problem) const { throw RecordError(path_, std::string(problem)); }

std::string RecordReader::asString() const {
    if (!value_->is_string()) fail("expected a string, found " + describeType(*value_));
    return value_->get<std::string>();
}

std::int64_t RecordReader::asInt() const {
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    if (value_->is_number_unsigned()) {
        auto u = value_->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail("integer out of range");
        return static_cast<std::int64_t>(u);
    }
    // The bounds below are -2^63 and 2^63. The lower one is itself a valid int64 and is let in;
    // the upper one is one past the maximum and is kept out, since casting it would be undefined.
    if (value_->is_number_float()) {
        double d = value_->get<double>();
        // 3.0 is an integral number; 3.5 is not.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
        fail("expected an integer, found a fractional number");
    }
    fail("expected an integer, found " + describeType(*value_));
}

double RecordReader::asDouble() const {
    if (!value_->is_number()) fail("expected a number, found " + describeType(*value_));
    const double d = value_->get<double>();
    // A stored document never holds infinities or NaN (the writer refuses
    // them); one that does was damaged and would poison every later render.
    if (!std::isfinite(d)) fail("expected a finite number");
    return d;
}

float RecordReader::asFloat() const {
    const double d = asDouble();
    // Checked before the cast, which is undefined for a value outside the float range: 1e300 fails
    // here, while 0.1 passes and is rounded to the nearest float.
    if (std::fabs(d) > std::numeric_limits<float>::max()) fail("number beyond the range of a 32-bit float");
    return static_cast<float>(d);
}

bool RecordReader::asBool() const {
    if (!value_->is_boolean()) fail("expected a boolean, found " + describeType(*value_));
    return value_->get<bool>();
}

std::vector<RecordReader> RecordReader::asArray() const {
    if (!value_->is_array()) fail("expected an array, found " + describeType(*value_));
    std::vector<RecordReader> out;
    out.reserve(value_->size());
    // The element readers point into the same array, so they share the lifetime of the document
    // and copy no JSON.
    for (std::size_t i = 0; i < value_->size(); ++i)
        out.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
    return out;
}

const RecordReader& RecordReader::expectObject() const {
    if (!value_->is_object()) fail("expected an object, found " + describeType(*value_));
    return *this;
}

bool RecordReader::isNull() const { return value_->is_null(); }

bool RecordReader::has(std::string_view key) const {
    // Asking a non-object for a key is an error rather than "absent", so the optional getters also
    // throw when the parent has the wrong type.
    expectObject();
    auto it = value_->find(key);
    return it != value_->end() && !it->is_null();
}

RecordReader RecordReader::at(std::string_view key) const {
    expectObject();
    auto it = value_->find(key);
    // The error carries the child's path, not this reader's, so the message names the key that was
    // expected.
    if (it == value_->end()) throw RecordError(childPath(key), "required key is missing");
    if (it->is_null()) throw RecordError(childPath(key), "required key is null");
    return RecordReader(*it, childPath(key));
}

std::optional<RecordReader> RecordReader::optional(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    // A key that is present but of the wrong type is not treated as absent: the getters below
    // still throw from the type check after has() succeeds.
    return at(key);
}

RecordReader RecordReader::object(std::string_view key) const {
    RecordReader r = at(key);
    r.expectObject();
    return r;
}

std::optional<std::string> RecordReader::optString(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return at(key).asString();
}
std::optional<std::int64_t> RecordReader::optInteger(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return at(key).asInt();
}
std::optional<double> RecordReader::optNumber(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return at(key).asDouble();
}
std::optional<float> RecordReader::optFloat32(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return at(key).asFloat();
}
std::optional<bool> RecordReader::optBoolean(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return at(key).asBool();
}

std::string floatText(float value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {
template <typename Real>
std::string wholeMarked(Real value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}
} // namespace

std::string shortestDecimalText(double value) { return wholeMarked(value); }
std::string shortestDecimalText(float value) { return wholeMarked(value); }

Json jsonFloat(float value) {
    if (!std::isfinite(value)) return Json(static_cast<double>(value));  // refused by the writer
    // The double nearest the float's shortest decimal prints as that decimal.
    std::string text = floatText(value);
    // Going through text matters: casting 0.1f straight to double gives 0.10000000149011612, but
    // parsing "0.1" gives the double that prints as 0.1.
    double d = std::strtod(text.c_str(), nullptr);
    if (d == std::trunc(d) && std::fabs(d) < 9.0e15) {
        // Whole floats are written as numbers without a fraction, like 1 or 6500.
        return Json(static_cast<std::int64_t>(d));
    }
    return Json(d);
}

Json jsonDouble(double value) {
    // Below 9.0e15, which is under 2^53, each whole double converts to int64 exactly; larger whole
    // values stay floating-point numbers.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

// Walks the tree depth first and extends the path as it goes, so a NaN in the second element of
// "points" is reported as "points[1]". Integers, strings, booleans and null pass untouched.
void checkFinite(const Json& value, const std::string& path) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>()))
            throw RecordError(path, "cannot store a number that is not finite");
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            checkFinite(it.value(), path.empty() ? it.key() : path + "." + it.key());
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) checkFinite(value[i], path + "[" + std::to_string(i) + "]");
    }
}

std::string storedJsonText(const Json& value) {
    // Must come before dump(), which would write NaN or infinity as null and lose the value
    // silently.
    checkFinite(value);
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compactJsonText(const Json& value) {
    checkFinite(value);
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace corvane
