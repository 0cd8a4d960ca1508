#pragma once
// Shared checks for the document records: reading a stored form, writing it
// back and reading again, and reading failures with their key paths.
#include "base/Record.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace corvane::test {

inline Json parseJson(const std::string& text) { return Json::parse(text); }

// Reads `stored`, writes it back, expects exactly `expectedWritten` (the same
// keys and values), reads that again and expects a value equal to the first.
template <class T>
T expectRoundTrip(const Json& stored, const Json& expectedWritten) {
    T value = T::decode(RecordReader(stored));
    Json written = value.encode();
    EXPECT_EQ(written, expectedWritten) << "written: " << written.dump();
    T again = T::decode(RecordReader(written));
    EXPECT_TRUE(again == value) << "re-read value differs: " << written.dump();
    return value;
}

// A canonical stored form: written back unchanged.
template <class T>
T expectStable(const Json& stored) {
    return expectRoundTrip<T>(stored, stored);
}

// Reading fails with a RecordError whose key path is `path`.
template <class T>
void expectReadFailure(const Json& stored, const std::string& path) {
    try {
        (void)T::decode(RecordReader(stored));
        ADD_FAILURE() << "reading succeeded: " << stored.dump();
    } catch (const RecordError& e) {
        EXPECT_EQ(e.path(), path) << e.what();
    }
}

} // namespace corvane::test
