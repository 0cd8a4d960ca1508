#pragma once
// Pieces of render_carousel that the tests use on their own: the argument
// readers of its mesh and output settings, the slide file names and the
// reply.
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The mesh that runs on across the slides of a seamless carousel.
struct CarouselMesh {
    std::vector<ColorValue> colors;
    std::uint64_t seed = 1;
    bool vibrant = false;
};

// The mesh the arguments ask for: any of `seamless_colors`,
// `seamless_palette` and `seamless_brand_kit` present (whatever its value),
// or `seamless` the boolean true. Absent otherwise. Throws McpToolError for
// bad colours, an unknown palette or brand kit and a seed past 64 bits.
std::optional<CarouselMesh> carouselMeshArguments(const Json& arguments);

// How the slide files are named and encoded.
struct CarouselOutput {
    std::string prefix = "slide";
    bool jpeg = false;
    double jpegQuality = 0.9;  // 0.1 ... 1
    bool numbering = false;
};

// `filename_prefix`, `format`, `jpg_quality` and `numbering`; a value of the
// wrong JSON type is the default. Throws McpToolError for a prefix holding
// "/" or NUL, which would lead out of the output folder or cut the name short.
CarouselOutput carouselOutputArguments(const Json& arguments);

// "<prefix>_<n, at least two digits>.<png|jpg>".
std::string carouselFileName(const std::string& prefix, std::size_t n, bool jpeg);

// Files above this many bytes are named in the reply: a platform's upload
// limit for ads.
inline constexpr std::size_t carouselLargeFileBytes = 5'000'000;

// What a carousel call wrote, gathered slide by slide for its reply.
struct CarouselReport {
    std::size_t slideCount = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool seamless = false;
    std::vector<std::string> paths;
    std::vector<std::string> largeFiles;
    std::vector<std::string> warnings;

    // Slide `n` (from 1) written to `file` as `bytes` bytes, with its fill's warnings.
    void addSlide(std::size_t n, const std::filesystem::path& file, std::size_t bytes,
                  const std::vector<std::string>& fillWarnings);
    std::string reply() const;
};

} // namespace corvane
