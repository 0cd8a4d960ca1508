/*
 * Looks up a function in a library opened at run time and turns a failed lookup into an error that
 * names the use.
 */
#include "base/ForwardedLibrary.hpp"

#include "base/McpToolError.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace corvane {
namespace {

std::string demangled(const char* symbol) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

} // namespace

void* ForwardedLibrary::function(const char* symbol) const { return forwardedFunctionAddress(library, use, symbol); }

void* forwardedFunctionAddress(const SharedLibrary& library, std::string_view use, const char* symbol) {
    // Comes first so that a library that did not load is reported as such, not as lacking the
    // function.
    library.require(use);
    void* address = library.symbol(symbol);
    if (!address)
        throw McpToolError(std::string(use) + " needs " + demangled(symbol) + " from " + library.soname() +
                           ", which that library does not define");
    return address;
}

} // namespace corvane
