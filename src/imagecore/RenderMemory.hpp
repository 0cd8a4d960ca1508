#pragma once

namespace corvane {

// Keeps freed tile memory in the process's heap between tiles and renders.
// A render allocates and frees hundreds of half-megabyte tiles on every core;
// with the allocator's defaults these are mapped fresh and faulted in page by
// page, and page faults of many threads wait on one lock in the kernel,
// which cost a render of a full canvas more than half of its time. Up to
// 32 MB of free memory stay with each heap; single blocks of 32 MB or more
// (decoded photos) are still mapped and returned on their own.
// Call once at start-up, before rendering.
void keepRenderMemoryInHeap();

} // namespace corvane
