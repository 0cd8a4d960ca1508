#pragma once
// Small helpers shared by the document records' JSON coding: enumerations by
// case name, optional fields that are omitted when absent, UUID fields.
#include "base/Enum.hpp"
#include "base/Record.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

template <class E>
E readEnum(const RecordReader& r, std::string_view key) {
    return r.enumeration<E>(key, [](const std::string& name) { return enumFromName<E>(name); });
}

template <class E>
std::optional<E> readOptEnum(const RecordReader& r, std::string_view key) {
    return r.optEnumeration<E>(key, [](const std::string& name) { return enumFromName<E>(name); });
}

template <class E>
Json enumJson(E value) {
    return Json(std::string(enumName(value)));
}

// A UUID field: either letter case on reading, the upper-case form kept.
std::string readUuid(const RecordReader& r, std::string_view key);

// Optional records: read through T::decode, written only when present.
template <class T>
std::optional<T> readOptRecord(const RecordReader& r, std::string_view key) {
    if (auto v = r.optional(key)) return T::decode(*v);
    return std::nullopt;
}

template <class T>
void putOptRecord(Json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = value->encode();
}

} // namespace corvane
