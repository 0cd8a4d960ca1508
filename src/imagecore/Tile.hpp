#pragma once
#include "imagecore/Geometry.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// An allocator whose value-less construction leaves floats uninitialised, so
// that a tile which an op overwrites whole is not cleared first.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TileBuffer = std::vector<float, DefaultInitAllocator<float>>;

// A block of working-space pixels: premultiplied float RGBA in linear-light
// sRGB. Row 0 is the bottom row (y = rect.y), as everywhere in the core;
// accessors take absolute working-space coordinates.
struct Tile {
    PixelRect rect;
    TileBuffer data;  // 4 floats per pixel, rows bottom-up, tightly packed

    Tile() = default;
    // Zero-filled, i.e. transparent.
    explicit Tile(const PixelRect& r) : rect(r), data(floatsFor(r), 0.0f) {}
    // With undefined pixels, for a computation that writes every one.
    static Tile uninitialized(const PixelRect& r) {
        Tile t;
        t.rect = r;
        t.data.resize(floatsFor(r));
        return t;
    }
    static std::size_t floatsFor(const PixelRect& r) {
        return r.isEmpty() ? 0 : static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4;
    }

    bool contains(int x, int y) const { return x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY(); }
    float* row(int y) { return data.data() + (static_cast<std::size_t>(y - rect.y) * static_cast<std::size_t>(rect.width)) * 4; }
    const float* row(int y) const {
        return data.data() + (static_cast<std::size_t>(y - rect.y) * static_cast<std::size_t>(rect.width)) * 4;
    }
    float* at(int x, int y) { return row(y) + static_cast<std::size_t>(x - rect.x) * 4; }
    const float* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x - rect.x) * 4; }
    // The pixel, or transparent when (x, y) lies outside the tile.
    std::array<float, 4> pixelOrClear(int x, int y) const {
        if (!contains(x, y)) return {0, 0, 0, 0};
        const float* p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    // Copies the overlapping pixels of `source` into this tile.
    void copyFrom(const Tile& source);
};

} // namespace corvane
