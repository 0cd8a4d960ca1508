#pragma once
// A shared library opened on first use rather than linked, so a library that
// only some tools need costs nothing at start-up.
#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

class SharedLibrary {
public:
    // `soname` is the library's file name as the dynamic loader finds it
    // ("libavcodec.so.59"); nothing is opened until first asked.
    explicit SharedLibrary(std::string soname) : soname_(std::move(soname)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const std::string& soname() const { return soname_; }
    // Opens the library once per process (later calls give the first
    // answer); false when the loader cannot open it.
    bool loaded() const;
    // The address of one of its functions; null when the library or the
    // function is missing.
    void* symbol(const char* name) const;
    // Throws McpToolError "<what> needs <soname>, which could not be loaded"
    // when the library cannot be opened.
    void require(std::string_view what) const;

private:
    std::string soname_;
    mutable std::once_flag opened_;
    mutable void* handle_ = nullptr;
};

} // namespace corvane
