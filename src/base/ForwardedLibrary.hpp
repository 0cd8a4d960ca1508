#pragma once
// A C++ library opened on first use rather than linked, whose functions the
// program defines itself as forwarders: each is defined under the library's
// own symbol (the mangled name its callers refer to) and calls the library's
// definition, resolved once. Constructors, destructors and members take the
// object first, as the C++ ABI passes it.
//
// A file that forwards a library lists its functions in a .inc file of
// entries, names it in CORVANE_FORWARD_LIST and reads it twice: through
// base/ForwardedDefinitions.inc, which defines the forwarders, and through
// base/ForwardedSymbols.inc, which lists their symbols for the test that
// finds each one in the installed library. An entry is one of
//
//   FUNCTION(module, symbol, declared, return, (parameters), (arguments))
//   MEMBER(module, symbol, declared, return, (object, parameters), (arguments))
//   CONSTRUCTOR(module, symbol, (object, parameters), (arguments))
//   NOTHROW(module, symbol, (parameters), (arguments), what to do without the library)
//   INTERNAL(module, symbol, return, (object, parameters), (arguments))
//
// where `module` names a function returning the ForwardedLibrary and
// `declared` the function or member as the headers declare it, so the
// parameters written in the entry are checked against the headers. NOTHROW
// is for what cannot throw (destructors, a noexcept constructor, operator
// delete); INTERNAL for a private member that the headers' inline functions
// call, which cannot be named to check it.
//
// The program cannot use such a library's data (type information, virtual
// tables, static members): no catch of its exception types by name (catch
// std::exception and compare typeid(e).name()), no subclass of its classes.
// Sanitizer builds check virtual calls against type information, so code
// that calls virtual members of the library's classes is built without that
// check.
#include "base/SharedLibrary.hpp"

#include <string>
#include <string_view>

namespace corvane {

struct ForwardedLibrary {
    const char* use;  // what the library does for the program, for the error
    SharedLibrary library;

    // The address of `symbol`; throws what forwardedFunctionAddress throws.
    void* function(const char* symbol) const;
};

// One forwarded function: its symbol and the library that defines it.
struct ForwardedFunction {
    std::string soname;
    std::string symbol;
};

// The address of `symbol` in `library`. Throws McpToolError "<use> needs
// <library>, which could not be loaded", or "<use> needs <function> from
// <library>, which that library does not define".
void* forwardedFunctionAddress(const SharedLibrary& library, std::string_view use, const char* symbol);

// The function type of a member as the ABI calls it (the object first) to
// the member function pointer type the headers declare.
template <typename Fn>
struct ForwardedMember;
template <typename R, typename C, typename... A>
struct ForwardedMember<R (*)(C*, A...)> {
    using type = R (C::*)(A...);
};
template <typename R, typename C, typename... A>
struct ForwardedMember<R (*)(const C*, A...)> {
    using type = R (C::*)(A...) const;
};

} // namespace corvane

// Each forwarder's own name is only its name in C++; the symbol it defines is
// the library's. It is hidden: it serves the program's own calls, and a
// program that also links the library (a benchmark's peer) leaves the
// library's calls to its own functions alone.
#define CORVANE_FORWARDER_CAT_(a, b) a##b
#define CORVANE_FORWARDER_CAT(a, b) CORVANE_FORWARDER_CAT_(a, b)
#define CORVANE_FORWARDER_AS(name, module, mangled, ret, params, args)                      \
    __attribute__((visibility("hidden"))) ret name params asm(mangled);                      \
    ret name params {                                                                        \
        using Fn = ret(*) params;                                                            \
        static const Fn fn = reinterpret_cast<Fn>(module().function(mangled));              \
        return fn args;                                                                      \
    }
#define CORVANE_FORWARDER_NOTHROW_AS(name, module, mangled, params, args, fallback)         \
    __attribute__((visibility("hidden"))) void name params noexcept asm(mangled);            \
    void name params noexcept {                                                              \
        using Fn = void(*) params;                                                           \
        static const Fn fn = reinterpret_cast<Fn>(module().library.symbol(mangled));        \
        if (fn)                                                                              \
            fn args;                                                                         \
        else                                                                                 \
            fallback;                                                                        \
    }

#define CORVANE_FORWARDER_FUNCTION(module, mangled, declared, ret, params, args)                  \
    static_assert(sizeof(static_cast<ret(*) params>(&declared)) != 0);                             \
    CORVANE_FORWARDER_AS(CORVANE_FORWARDER_CAT(forward, __COUNTER__), module, mangled, ret, params, args)
#define CORVANE_FORWARDER_MEMBER(module, mangled, declared, ret, params, args)                    \
    static_assert(sizeof(static_cast<::corvane::ForwardedMember<ret(*) params>::type>(&declared)) != 0); \
    CORVANE_FORWARDER_AS(CORVANE_FORWARDER_CAT(forward, __COUNTER__), module, mangled, ret, params, args)
#define CORVANE_FORWARDER_CONSTRUCTOR(module, mangled, params, args)                              \
    CORVANE_FORWARDER_AS(CORVANE_FORWARDER_CAT(forward, __COUNTER__), module, mangled, void, params, args)
#define CORVANE_FORWARDER_INTERNAL(module, mangled, ret, params, args)                            \
    CORVANE_FORWARDER_AS(CORVANE_FORWARDER_CAT(forward, __COUNTER__), module, mangled, ret, params, args)
#define CORVANE_FORWARDER_NOTHROW(module, mangled, params, args, fallback)                        \
    CORVANE_FORWARDER_NOTHROW_AS(CORVANE_FORWARDER_CAT(forward, __COUNTER__), module, mangled, params, args, fallback)

// Any entry, as an element of a std::vector<ForwardedFunction>.
#define CORVANE_FORWARDED_SYMBOL(module, mangled, ...) {module().library.soname(), mangled},
