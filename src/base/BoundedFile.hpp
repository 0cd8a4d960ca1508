#pragma once
// Reading a file named by outside input without trusting what it is: a
// device or a FIFO would never end, and a huge file would fill memory.
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane {

struct BoundedFileRead {
    enum class Status { ok, notRegularFile, tooLarge, unreadable };
    Status status = Status::unreadable;
    std::string bytes;  // the whole file when ok
    std::string error;  // the system's message when unreadable
};

// The file's bytes when, after following links, it is a regular file of at
// most `maxBytes`; both are checked on the opened file before anything is
// read, and no more than `maxBytes` are ever read.
BoundedFileRead readRegularFileBounded(const std::filesystem::path& path, std::uintmax_t maxBytes);

} // namespace corvane
