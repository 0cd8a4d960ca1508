#pragma once
#include <string>
#include <vector>

namespace corvane {

// One image of an icon file: a whole PNG file and the pixel size it holds.
struct IcoImage {
    int width = 0;
    int height = 0;
    std::string png;
};

// Assembles an ICO container: the 6-byte header, one 16-byte directory entry
// per image in the given order, then the PNG files back to back. Each entry
// states its image's own width and height (0 for 256 and more). Throws
// std::invalid_argument for more images than the 16-bit count holds or a
// PNG too large for a 32-bit offset.
std::string buildIcoContainer(const std::vector<IcoImage>& images);

} // namespace corvane
