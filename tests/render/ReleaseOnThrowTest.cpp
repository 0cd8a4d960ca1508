// A failed allocation in the middle of drawing must release what Cairo made
// before it. The allocation is made to fail by a replaced global operator
// new, armed only inside the test for requests of at least a given size;
// LeakSanitizer then sees whether the surface made before it was released.
#include "render/LayerCompositor.hpp"

#include "imagecore/Ops.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

thread_local std::size_t failRequestsFrom = 0;  // 0: never fail

void* allocate(std::size_t size) {
    if (failRequestsFrom != 0 && size >= failRequestsFrom) {
        failRequestsFrom = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace corvane {
namespace {

TEST(ReleaseOnThrow, RoundedCornerTileFreesItsSurfaceWhenTheBitmapCannotBeAllocated) {
    const Image opaque = crop(constantColor({1, 0, 0, 1}), Rect::fromXYWH(0, 0, 64, 64));
    // The corners of a 64 x 64 picture with radius 32 are drawn as one tile:
    // a Cairo surface, then its 64 x 64 x 4 byte copy, which fails here.
    failRequestsFrom = 64 * 64 * 4;
    EXPECT_THROW(static_cast<void>(roundImageCorners(opaque, 32)), std::bad_alloc);
    failRequestsFrom = 0;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the tile's Cairo surface was left behind";
#endif
}

} // namespace
} // namespace corvane
