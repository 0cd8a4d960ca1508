#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane {

// How much the server reads of one file, by what the file is for. A path from
// an agent can name a device, a pipe or a huge file; these caps keep one read
// from taking the machine's memory.
namespace FileSizeCap {
inline constexpr std::uint64_t imageInput = 512ull << 20;  // a picture named by image_path
inline constexpr std::uint64_t manifest = 64ull << 20;     // a bundle's manifest.json
inline constexpr std::uint64_t asset = 512ull << 20;       // one stored asset payload
inline constexpr std::uint64_t text = 16ull << 20;         // small text inputs (tokens, settings)
} // namespace FileSizeCap

enum class LinkPolicy {
    follow,  // the path may be a symbolic link (files an agent names)
    refuse,  // the last component must not be a link (files inside a bundle)
};

// A file that could not be read: what() is the whole message for the agent,
// naming the path; code() is the system's reason (ENOENT, EISDIR, EFBIG, ...).
class FileReadError : public std::system_error {
public:
    FileReadError(int code, std::string message)
        : std::system_error(code, std::generic_category()), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Reads the whole of a regular file of at most `maxBytes` bytes. The file is
// opened without blocking (a FIFO cannot stall the server) and its kind and
// size are checked on the opened descriptor, so a device, a pipe, a folder or
// the server's own stdin is refused before a byte is read, and a file that
// grows while it is read is cut off at the cap and refused.
// Throws FileReadError "The file \"<path>\" couldn't be read: <reason>".
std::string readBoundedFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                            LinkPolicy links = LinkPolicy::follow);

} // namespace corvane
