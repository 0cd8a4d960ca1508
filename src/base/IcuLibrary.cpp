#include "base/IcuLibrary.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

// ICU's sonames and its C and C++ names carry the major version ("icu_72",
// "u_isdigit_72", "libicuuc.so.72"): a library of another release is not
// opened.
#define CORVANE_ICU_TEXT_(x) #x
#define CORVANE_ICU_TEXT(x) CORVANE_ICU_TEXT_(x)
static_assert(U_ICU_VERSION_MAJOR_NUM >= 10 && U_ICU_VERSION_MAJOR_NUM <= 99,
              "the namespace's length below assumes a two-digit version");
#define CORVANE_ICU_NS "6icu_" CORVANE_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM)
// The name after the headers' renaming (u_isdigit is u_isdigit_72).
#define CORVANE_ICU_C(name) CORVANE_ICU_TEXT(name)
#define CORVANE_ICU_SONAME(library) "lib" #library ".so." CORVANE_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM)

namespace corvane {
namespace {

const ForwardedLibrary& icuuc() {
    static const ForwardedLibrary library{"Text handling", SharedLibrary(CORVANE_ICU_SONAME(icuuc))};
    return library;
}
const ForwardedLibrary& icui18n() {
    static const ForwardedLibrary library{"Text handling", SharedLibrary(CORVANE_ICU_SONAME(icui18n))};
    return library;
}

} // namespace

#define CORVANE_FORWARD_LIST "base/IcuFunctions.inc"

namespace forwarders {
#include "base/ForwardedDefinitions.inc"
} // namespace forwarders

std::vector<ForwardedFunction> icuFunctions() {
    return {
#include "base/ForwardedSymbols.inc"
    };
}

#undef CORVANE_FORWARD_LIST

} // namespace corvane
