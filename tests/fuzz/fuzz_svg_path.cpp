// SVG path data as an agent or a file hands it over.
#include "vector/SVGPathParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        corvane::SVGPathParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const corvane::SVGPathParserError&) {
    }
    return 0;
}
