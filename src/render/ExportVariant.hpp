#pragma once
// One output size of a platform pack, and the aspect-fill resize that brings a
// render to it.
#include "imagecore/Bitmap.hpp"
#include "render/ExportFormat.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// Identified by `id` alone: equality and hashing ignore the other fields.
struct ExportVariant {
    std::string id;
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    ExportFormat format = ExportFormat::png;
    std::string suffix;

    bool operator==(const ExportVariant& other) const { return id == other.id; }
};

// Scales the bitmap (Lanczos) so that it covers target width × height, then
// cuts the target from its centre. A bitmap or target without a positive size
// comes back unchanged. Sizes are pixel counts; fractional targets are rounded.
Bitmap aspectFillResize(const Bitmap& image, double targetWidth, double targetHeight);

// Lanczos resize of premultiplied RGBA to an exact size (both sides at least 1).
Bitmap lanczosResize(const Bitmap& image, int width, int height);

} // namespace corvane

template <>
struct std::hash<corvane::ExportVariant> {
    std::size_t operator()(const corvane::ExportVariant& v) const noexcept { return std::hash<std::string>{}(v.id); }
};
