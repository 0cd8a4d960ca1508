/*
 * Gives the program link-time definitions of the Tesseract C functions it calls, while the real
 * library is opened at run time. Two macros generate a forwarder per function; each looks up its
 * own name through one shared library object and keeps the pointer it gets. Without a symbol, a
 * forwarder returns a failure value or does nothing, so code that wants an error with a message
 * calls requireTesseract before the first forwarded call, as the text recogniser does.
 */
#include "imaging/TesseractLibrary.hpp"

#include "base/SharedLibrary.hpp"

#include <tesseract/capi.h>
#include <tesseract/version.h>

namespace corvane {
namespace {

#define CORVANE_TESSERACT_STRING(x) #x
// The number goes through a second macro because # takes its argument unexpanded: applied
// directly, it would put the text TESSERACT_MAJOR_VERSION in the name. With a major version of 5
// in the headers this gives "libtesseract.so.5", so the library opened has the major version
// compiled against.
#define CORVANE_TESSERACT_SONAME(major) "libtesseract.so." CORVANE_TESSERACT_STRING(major)

const SharedLibrary& tesseract() {
    // A local static is built on the first call, even when several threads arrive together, so
    // nothing is opened at program start.
    static const SharedLibrary library(CORVANE_TESSERACT_SONAME(TESSERACT_MAJOR_VERSION));
    return library;
}

template <typename Fn>
Fn resolve(const char* name) {
    // A null symbol stays null through the cast, which the forwarders test before calling. The
    // cast itself checks no signature: Fn must match the real function.
    return reinterpret_cast<Fn>(tesseract().symbol(name));
}

} // namespace

void requireTesseract(std::string_view what) { tesseract().require(what); }

void* tesseractSymbol(const char* name) { return tesseract().symbol(name); }

} // namespace corvane

// params and args come with their own parentheses, so their commas do not split the macro's
// arguments. The lookup runs once per function and a null result is kept too: later calls go
// straight to the fallback.
#define CORVANE_TESSERACT_ENTRY(ret, name, params, args, fallback)            \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = corvane::resolve<Fn>(#name);                     \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }
#define CORVANE_TESSERACT_VOID_ENTRY(name, params, args)                      \
    extern "C" void name params {                                             \
        using Fn = void(*) params;                                            \
        static const Fn fn = corvane::resolve<Fn>(#name);                     \
        if (fn) fn args;                                                      \
    }

// Each signature must agree with its declaration in capi.h. Fallbacks follow what callers test: -1
// is non-zero, so initialising or recognising counts as failed, and FALSE from
// TessResultIteratorNext ends a reading loop.
CORVANE_TESSERACT_ENTRY(TessBaseAPI*, TessBaseAPICreate, (), (), nullptr)
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPIDelete, (TessBaseAPI* api), (api))
CORVANE_TESSERACT_ENTRY(int, TessBaseAPIInit4,
                        (TessBaseAPI* api, const char* dataPath, const char* language, TessOcrEngineMode mode,
                         char** configs, int configCount, char** names, char** values, size_t valueCount,
                         BOOL onlyNonDebug),
                        (api, dataPath, language, mode, configs, configCount, names, values, valueCount, onlyNonDebug),
                        -1)
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPISetPageSegMode, (TessBaseAPI* api, TessPageSegMode mode), (api, mode))
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPISetImage,
                             (TessBaseAPI* api, const unsigned char* data, int width, int height, int bytesPerPixel,
                              int bytesPerLine),
                             (api, data, width, height, bytesPerPixel, bytesPerLine))
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPISetSourceResolution, (TessBaseAPI* api, int ppi), (api, ppi))
CORVANE_TESSERACT_ENTRY(int, TessBaseAPIRecognize, (TessBaseAPI* api, ETEXT_DESC* monitor), (api, monitor), -1)
CORVANE_TESSERACT_ENTRY(TessResultIterator*, TessBaseAPIGetIterator, (TessBaseAPI* api), (api), nullptr)
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPIClear, (TessBaseAPI* api), (api))
CORVANE_TESSERACT_VOID_ENTRY(TessBaseAPIEnd, (TessBaseAPI* api), (api))
CORVANE_TESSERACT_VOID_ENTRY(TessDeleteText, (const char* text), (text))
CORVANE_TESSERACT_VOID_ENTRY(TessResultIteratorDelete, (TessResultIterator* it), (it))
CORVANE_TESSERACT_ENTRY(const TessPageIterator*, TessResultIteratorGetPageIteratorConst, (const TessResultIterator* it),
                        (it), nullptr)
CORVANE_TESSERACT_ENTRY(BOOL, TessResultIteratorNext, (TessResultIterator* it, TessPageIteratorLevel level), (it, level),
                        FALSE)
CORVANE_TESSERACT_ENTRY(char*, TessResultIteratorGetUTF8Text, (const TessResultIterator* it, TessPageIteratorLevel level),
                        (it, level), nullptr)
CORVANE_TESSERACT_ENTRY(float, TessResultIteratorConfidence, (const TessResultIterator* it, TessPageIteratorLevel level),
                        (it, level), 0.0f)
CORVANE_TESSERACT_ENTRY(BOOL, TessPageIteratorIsAtBeginningOf, (const TessPageIterator* it, TessPageIteratorLevel level),
                        (it, level), FALSE)
CORVANE_TESSERACT_ENTRY(BOOL, TessPageIteratorIsAtFinalElement,
                        (const TessPageIterator* it, TessPageIteratorLevel level, TessPageIteratorLevel element),
                        (it, level, element), TRUE)
CORVANE_TESSERACT_ENTRY(BOOL, TessPageIteratorBoundingBox,
                        (const TessPageIterator* it, TessPageIteratorLevel level, int* left, int* top, int* right,
                         int* bottom),
                        (it, level, left, top, right, bottom), FALSE)

#undef CORVANE_TESSERACT_ENTRY
#undef CORVANE_TESSERACT_VOID_ENTRY
