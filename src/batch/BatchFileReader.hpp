#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane {

// Reads a whole regular file of at most `maxBytes`, opened without blocking,
// so that a FIFO or device named like an image fails with a reason instead of
// stalling the batch. Throws std::runtime_error with that reason.
std::string readBatchFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// The first `maxBytes` of such a file (all of it when shorter), for reading headers.
std::string readBatchFileHead(const std::filesystem::path& path, std::uint64_t maxBytes);

// The size limit of one batch source: far above any 16384-pixel image file.
inline constexpr std::uint64_t kMaxBatchSourceBytes = 1ull << 30;

} // namespace corvane
