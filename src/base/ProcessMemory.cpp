/*
 * Works out a memory ceiling from the physical page count and the cgroup limit, returning the
 * lower one; 0 stands throughout for a value that is unknown or absent.
 */
#include "base/ProcessMemory.hpp"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>

namespace corvane {
namespace {

// A cgroup limit file holds a byte count, or "max" when there is no limit.
std::uint64_t limitFromFile(const char* path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty() || text == "max") return 0;
    try {
        std::size_t used = 0;
        unsigned long long value = std::stoull(text, &used);
        // A partly numeric text such as "12abc" leaves used at 2 of 5 characters and is refused.
        return used == text.size() ? static_cast<std::uint64_t>(value) : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

std::uint64_t usableMemoryBytes() {
    std::uint64_t physical = 0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    std::uint64_t limit = limitFromFile("/sys/fs/cgroup/memory.max");
    // The cgroup v1 location, asked when the v2 file is absent, says "max" or does not parse.
    if (limit == 0) limit = limitFromFile("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    if (limit > 0 && (physical == 0 || limit < physical)) return limit;
    return physical;
}

} // namespace corvane
