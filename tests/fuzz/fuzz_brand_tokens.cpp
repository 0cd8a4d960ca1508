// Design-token text as a token file or an agent hands it over: read as JSON
// or CSS and mapped for both schemes.
#include "brand/BrandTokenParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::BrandTokenParser;
    const TokenTables tables = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    map(tables.light, tables.dark, Scheme::light);
    map(tables.light, tables.dark, Scheme::dark);
    return 0;
}
