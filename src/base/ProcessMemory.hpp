#pragma once
#include <cstdint>

namespace corvane {

// The memory this process may use, in bytes: the machine's physical memory,
// or the memory limit of the process's control group when that is lower (a
// container's limit, not the host's memory, is what the kernel enforces).
// 0 when nothing can be read.
std::uint64_t usableMemoryBytes();

} // namespace corvane
