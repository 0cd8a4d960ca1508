#pragma once
#include <cstdint>
#include <vector>

namespace corvane {

// A colour lookup cube: dimension^3 entries of four floats (red, green, blue,
// alpha), red varying fastest, then green, then blue; grid point (r, g, b) is
// entry (b * N + g) * N + r, and grid index i stands for i / (N - 1).
struct ColorCube {
    std::int64_t dimension = 0;
    std::vector<float> data;  // 4 * dimension^3 floats

    bool operator==(const ColorCube&) const = default;
};

} // namespace corvane
