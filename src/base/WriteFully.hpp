#pragma once
#include <cstddef>

namespace corvane {

// Writes all `size` bytes to `fd`, going on after short writes and after a
// signal interrupts the call. False, with errno set, when a write fails.
// Calls nothing but write(2), so the crash reporter may use it in a signal
// handler.
bool writeFully(int fd, const char* data, std::size_t size) noexcept;

} // namespace corvane
