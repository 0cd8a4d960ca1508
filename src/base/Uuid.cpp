/*
 * Makes random UUID texts and brings given ones to the same upper-case form, so that stored ids
 * can be compared byte by byte. The letter handling is plain ASCII and does not depend on the
 * locale.
 */
#include "base/Uuid.hpp"

#include <array>
#include <random>

namespace corvane {

std::string makeUuid() {
    // Each thread seeds its own generator on first use, so calls need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::array<unsigned char, 16> b{};
    for (int i = 0; i < 16; i += 8) {
        auto v = rng();
        for (int j = 0; j < 8; ++j) b[i + j] = static_cast<unsigned char>(v >> (j * 8));
    }
    // The high bits carry version and variant: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8
    // becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[b[i] >> 4]);
        s.push_back(hex[b[i] & 15]);
    }
    return s;
}

std::optional<std::string> parseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 36; ++i) {
        char c = text[i];
        // These are text positions; makeUuid's 4, 6, 8 and 10 count bytes.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (c != '-') return std::nullopt;
            out.push_back(c);
            continue;
        }
        if (c >= '0' && c <= '9') out.push_back(c);
        else if (c >= 'a' && c <= 'f') out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'F') out.push_back(c);
        else return std::nullopt;
    }
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string s(text);
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace corvane
