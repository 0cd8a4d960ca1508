/*
 * Reads a UUID field, failing through that field's own reader when the text does not parse.
 */
#include "model/RecordCoding.hpp"

#include "base/Uuid.hpp"

namespace corvane {

std::string readUuid(const RecordReader& r, std::string_view key) {
    RecordReader v = r.at(key);
    auto text = v.asString();
    if (auto uuid = parseUuid(text)) return *uuid;
    v.fail("expected a UUID, found \"" + text + "\"");
}

} // namespace corvane
