#pragma once
#include <cstdint>
#include <string>

namespace corvane {

// Appends the low 16 or all 32 bits of `v`, least significant byte first, as
// the headers of the BMP and ICO files we write hold their numbers.
inline void appendLittleEndian16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void appendLittleEndian32(std::string& out, std::uint32_t v) {
    appendLittleEndian16(out, v & 0xFFFF);
    appendLittleEndian16(out, v >> 16);
}

} // namespace corvane
