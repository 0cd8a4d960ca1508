/*
 * Checks the ICO layout byte by byte: a 6-byte header, one 16-byte entry per image, then the image
 * data back to back in the order given. The data is plain text, because the container copies it
 * without looking inside.
 */
#include "codecs/IcoEncoder.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The casts to an unsigned byte come first: a char above 127 could otherwise be sign-extended and
// spoil the higher bytes.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(s[at])} | (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 8) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 3])} << 24);
}

TEST(IcoContainer, EmptyListIsTheBareHeader) {
    // The explicit length is needed because the literal starts with a zero byte, where a plain
    // conversion would stop.
    EXPECT_EQ(buildIcoContainer({}), std::string("\0\0\1\0\0\0", 6));
}

TEST(IcoContainer, EntriesPointAtTheirImagesInOrder) {
    const std::vector<IcoImage> images{{16, 16, "aaaa"}, {32, 16, "bbbbbb"}, {256, 256, "c"}, {300, 150, "dd"}};
    const std::string ico = buildIcoContainer(images);
    ASSERT_EQ(ico.size(), 6u + 16 * 4 + 4 + 6 + 1 + 2);
    const struct {
        int w, h;
        std::uint32_t length, offset;
    } expected[] = {{16, 16, 4, 70}, {32, 16, 6, 74}, {0, 0, 1, 80}, {0, 150, 2, 81}};
    // Data starts at 6 + 4 * 16 = 70, and lengths 4, 6, 1 and 2 give offsets 70, 74, 80 and 81. A
    // side has one byte, so 256 and 300 are both written as 0, while 150 fits.
    for (int i = 0; i < 4; ++i) {
        const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
        EXPECT_EQ(static_cast<std::uint8_t>(ico[e]), expected[i].w) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(ico[e + 1]), expected[i].h) << i;
        EXPECT_EQ(ico.substr(e + 2, 6), std::string("\0\0\1\0\x20\0", 6));
        EXPECT_EQ(le32(ico, e + 8), expected[i].length);
        EXPECT_EQ(le32(ico, e + 12), expected[i].offset);
    }
    EXPECT_EQ(ico.substr(70), "aaaabbbbbbcdd");
}

} // namespace
} // namespace corvane
