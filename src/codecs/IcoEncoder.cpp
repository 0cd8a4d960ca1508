/*
 * Packs ready-made PNG images into one ICO file: a header, a directory with one entry per image,
 * then the image data in the same order.
 */
#include "codecs/IcoEncoder.hpp"

#include "codecs/LittleEndian.hpp"

#include <cstdint>
#include <stdexcept>

namespace corvane {

namespace {

// A directory side is one byte, and 0 stands for 256; a side outside 1 to 255 gives 0.
std::uint8_t sideByte(int side) { return side >= 1 && side < 256 ? static_cast<std::uint8_t>(side) : 0; }

} // namespace

std::string buildIcoContainer(const std::vector<IcoImage>& images) {
    if (images.size() > 0xFFFF) throw std::invalid_argument("an icon file holds at most 65535 images");
    // Image data starts after the 6-byte header and 16 bytes per entry: at 38 for two images.
    std::uint64_t offset = 6 + 16 * static_cast<std::uint64_t>(images.size());
    std::string out;
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, 1);
    appendLittleEndian16(out, static_cast<std::uint32_t>(images.size()));
    for (const IcoImage& image : images) {
        // Tested before the casts below, which would cut a larger offset or size to 32 bits.
        if (offset + image.png.size() > 0xFFFFFFFFull) throw std::invalid_argument("icon file too large");
        out.push_back(static_cast<char>(sideByte(image.width)));
        out.push_back(static_cast<char>(sideByte(image.height)));
        out.push_back(0);
        out.push_back(0);
        appendLittleEndian16(out, 1);
        appendLittleEndian16(out, 32);
        appendLittleEndian32(out, static_cast<std::uint32_t>(image.png.size()));
        appendLittleEndian32(out, static_cast<std::uint32_t>(offset));
        offset += image.png.size();
    }
    for (const IcoImage& image : images) out += image.png;
    return out;
}

} // namespace corvane
