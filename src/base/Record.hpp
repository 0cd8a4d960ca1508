#pragma once
// Typed reading and writing of stored JSON records.
//
// Reading: required keys must be present, non-null and of the right JSON type;
// optional keys may be missing or null (both read as absent); unknown keys are
// ignored. A failure names the key path, e.g. "layers[3].content.data.fontSize".
//
// Writing: 32-bit floats are stored in their shortest round-trip decimal form
// (0.4196f is written 0.4196, not 0.41960000991821289); non-finite numbers are
// refused; output is pretty-printed with sorted keys.
//
// Only the JSON library's declarations come with this header: a file that
// builds or reads JSON values includes <nlohmann/json.hpp> itself.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using Json = nlohmann::json;

class RecordError : public std::runtime_error {
public:
    RecordError(std::string path, std::string problem);
    const std::string& path() const noexcept { return path_; }
    const std::string& problem() const noexcept { return problem_; }

private:
    std::string path_;
    std::string problem_;
};

class RecordReader {
public:
    explicit RecordReader(const Json& value, std::string path = {});

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }
    std::string childPath(std::string_view key) const;

    // The value itself, type-checked.
    std::string asString() const;
    std::int64_t asInt() const;    // integral numbers only
    double asDouble() const;       // any number
    float asFloat() const;         // any number, kept at 32-bit precision
    bool asBool() const;
    std::vector<RecordReader> asArray() const;
    const RecordReader& expectObject() const;
    bool isNull() const;

    // Keys of an object. `has` is true when the key is present and not null.
    bool has(std::string_view key) const;
    RecordReader at(std::string_view key) const;                   // required, any type but null
    std::optional<RecordReader> optional(std::string_view key) const;  // missing or null → nullopt

    std::string string(std::string_view key) const { return at(key).asString(); }
    std::int64_t integer(std::string_view key) const { return at(key).asInt(); }
    double number(std::string_view key) const { return at(key).asDouble(); }
    float float32(std::string_view key) const { return at(key).asFloat(); }
    bool boolean(std::string_view key) const { return at(key).asBool(); }
    RecordReader object(std::string_view key) const;
    std::vector<RecordReader> array(std::string_view key) const { return at(key).asArray(); }

    std::optional<std::string> optString(std::string_view key) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    std::optional<double> optNumber(std::string_view key) const;
    std::optional<float> optFloat32(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;

    // An enumeration stored as its case name; `parse` returns nullopt for an unknown name.
    template <class E, class Parse>
    E enumeration(std::string_view key, Parse parse) const {
        RecordReader v = at(key);
        auto name = v.asString();
        if (auto e = parse(name)) return *e;
        v.fail("unknown value \"" + name + "\"");
    }
    template <class E, class Parse>
    std::optional<E> optEnumeration(std::string_view key, Parse parse) const {
        if (!has(key)) return std::nullopt;
        return enumeration<E>(key, parse);
    }

    // Decodes each element with `decode`, paths "key[i]".
    template <class T, class Decode>
    std::vector<T> list(std::string_view key, Decode decode) const {
        std::vector<T> out;
        for (const auto& element : array(key)) out.push_back(decode(element));
        return out;
    }

    [[noreturn]] void fail(std::string_view problem) const;

private:
    const Json* value_;
    std::string path_;
};

// A 32-bit float as the JSON number that prints in its shortest round-trip form.
Json jsonFloat(float value);
// A double as a JSON number; whole values are written without a fraction (6500, not 6500.0).
Json jsonDouble(double value);
// Shortest decimal text of a float ("0.4196"), as std::to_chars gives it.
std::string floatText(float value);
// Shortest round-trip decimal text with ".0" on whole finite numbers (15 →
// "15.0", -7.5 → "-7.5"), for a double and for the 32-bit value of a float.
std::string shortestDecimalText(double value);
std::string shortestDecimalText(float value);

// Stored JSON text: pretty-printed (two spaces), keys sorted, invalid UTF-8 replaced.
// Throws RecordError naming the path of the first non-finite number.
std::string storedJsonText(const Json& value);
// Compact single-line form for replies; invalid UTF-8 replaced; non-finite numbers refused.
std::string compactJsonText(const Json& value);
// Throws RecordError with the path of the first NaN or infinity in `value`.
void checkFinite(const Json& value, const std::string& path = {});

} // namespace corvane
