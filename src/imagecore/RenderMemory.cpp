/*
 * Sets both malloc limits to 32 << 20 = 33,554,432 bytes through mallopt.
 */
#include "imagecore/RenderMemory.hpp"

#include <malloc.h>

namespace corvane {

void keepRenderMemoryInHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

} // namespace corvane
