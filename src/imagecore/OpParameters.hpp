#pragma once
// The parameter values an op declares about itself, built without the JSON
// library: an op file lists them as {{"inputRadius", radius}, {"inputCenter",
// {x, y}}} and ImageOp turns them into the JSON that tests and graph dumps read.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

// One value: a number, a text or a list of values.
class OpValue {
public:
    using List = std::vector<OpValue>;

    template <std::floating_point T>
    OpValue(T number) : value_(static_cast<double>(number)) {}
    template <std::signed_integral T>
    OpValue(T number) : value_(static_cast<std::int64_t>(number)) {}
    template <std::unsigned_integral T>
    OpValue(T number) : value_(static_cast<std::uint64_t>(number)) {}
    OpValue(const char* text) : value_(std::string(text)) {}
    OpValue(std::string text) : value_(std::move(text)) {}
    OpValue(std::initializer_list<OpValue> items) : value_(List(items)) {}
    OpValue(List items) : value_(std::move(items)) {}

    const std::variant<double, std::int64_t, std::uint64_t, std::string, List>& value() const { return value_; }

private:
    std::variant<double, std::int64_t, std::uint64_t, std::string, List> value_;
};

struct OpParameter {
    std::string name;
    OpValue value;
};

// The parameters in declared order.
using OpParameters = std::vector<OpParameter>;

} // namespace corvane
