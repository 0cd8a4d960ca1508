#include "codecs/Exiv2Library.hpp"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <typeinfo>

static_assert(EXIV2_MAJOR_VERSION == 0 && EXIV2_MINOR_VERSION == 27,
              "libexiv2.so.27 below is the soname of the 0.27 releases the headers describe");

namespace corvane {
namespace {

const ForwardedLibrary& exiv2() {
    static const ForwardedLibrary library{"Image metadata", SharedLibrary("libexiv2.so.27")};
    return library;
}

} // namespace

bool isExiv2Error(const std::exception& error) {
    // The names, unlike the type information, need nothing from the library:
    // exiv2 throws Exiv2::Error and Exiv2::WError, its narrow and wide errors.
    const char* name = typeid(error).name();
    return std::strcmp(name, "N5Exiv210BasicErrorIcEE") == 0 || std::strcmp(name, "N5Exiv210BasicErrorIwEE") == 0;
}

#define CORVANE_FORWARD_LIST "codecs/Exiv2Functions.inc"

namespace forwarders {
// ImageFactory::open returns a std::auto_ptr, which C++17 deprecates; naming
// it in the forwarder is no use of our own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "base/ForwardedDefinitions.inc"
#pragma GCC diagnostic pop
} // namespace forwarders

std::vector<ForwardedFunction> exiv2Functions() {
    return {
#include "base/ForwardedSymbols.inc"
    };
}

#undef CORVANE_FORWARD_LIST

} // namespace corvane
