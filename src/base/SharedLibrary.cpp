#include "base/SharedLibrary.hpp"

#include "base/McpToolError.hpp"

#include <dlfcn.h>

namespace corvane {

bool SharedLibrary::loaded() const {
    // RTLD_LOCAL: the library's own symbols stay out of the global scope, so
    // it never stands in for another library's definitions.
    std::call_once(opened_, [this] { handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL); });
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return loaded() ? ::dlsym(handle_, name) : nullptr; }

void SharedLibrary::require(std::string_view what) const {
    if (!loaded()) throw McpToolError(std::string(what) + " needs " + soname_ + ", which could not be loaded");
}

} // namespace corvane
