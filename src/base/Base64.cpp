#include "base/Base64.hpp"

#include <cstdint>

namespace corvane {

std::string encodeBase64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t word = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                   std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        out += alphabet[word >> 18];
        out += alphabet[(word >> 12) & 63];
        out += alphabet[(word >> 6) & 63];
        out += alphabet[word & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t word = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) word |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += alphabet[word >> 18];
        out += alphabet[(word >> 12) & 63];
        out += rest == 2 ? alphabet[(word >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace corvane
