#pragma once
// What the generator tools' end-to-end tests share beyond the server
// fixture: solid-colour pictures in the home and colour probes.
#include "ServerFixture.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/RenderContext.hpp"

#include <cstdlib>
#include <string>

namespace corvane::test {

inline bool near(const std::uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

inline bool isRed(const Bitmap& pixels, int x, int y) { return near(pixels.at(x, y), 255, 0, 0, 8); }

class GeneratorToolsE2E : public ServerFixture {
protected:
    std::filesystem::path picture(const std::string& name, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::filesystem::path file = home / name;
        writeFile(file, solidPng(width, height, r, g, b));
        return file;
    }
};

} // namespace corvane::test
