/*
 * Converts bytes to Base64 text and back by regrouping bits in a 32-bit word, 8 at a time on one
 * side and 6 on the other. The encoder takes whole groups of three bytes and pads the remainder.
 * The decoder counts pending bits instead, so it needs neither padding nor complete groups of
 * four.
 */
#include "base/Base64.hpp"

#include <cstdint>

namespace corvane {

std::string encodeBase64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts to uint8_t, a byte of 0x80 or more would sign-extend where char is
        // signed and overwrite its neighbours' bits.
        const std::uint32_t word = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                   std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        out += alphabet[word >> 18];
        out += alphabet[(word >> 12) & 63];
        out += alphabet[(word >> 6) & 63];
        out += alphabet[word & 63];
    }
    // One byte left gives two digits and "==", two bytes give three digits and "=".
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

std::string decodeBase64Lenient(std::string_view text, std::size_t limit) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    std::string out;
    std::uint32_t word = 0;
    int bits = 0;
    for (char c : text) {
        if (out.size() >= limit) break;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
        const int v = value(c);
        if (v < 0) break;
        // For "TQ", 19 and 16 make 1232 with 12 bits pending; shifting off the 4 spare bits leaves
        // 77, "M".
        word = (word << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((word >> bits) & 0xFF);
        }
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

} // namespace corvane
