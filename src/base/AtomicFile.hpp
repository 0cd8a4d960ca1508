#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane {

// Writes `bytes` to `path` so that readers see either the old file or the whole
// new one: a temporary file in the same folder, fsync, rename, fsync of the folder.
// Throws std::system_error on failure; the temporary file is removed.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Replaces the folder `target` as a whole. `fill` writes the new contents into
// a fresh temporary folder beside `target`; only when it returns normally is the
// folder swapped in (renameat2 RENAME_EXCHANGE, then the old copy is removed).
// If `fill` throws, `target` is untouched and the temporary folder is removed.
void replaceDirectoryAtomically(const std::filesystem::path& target,
                                const std::function<void(const std::filesystem::path& staging)>& fill);

// Reads a whole file; throws std::system_error when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

} // namespace corvane
