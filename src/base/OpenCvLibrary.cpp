#include "base/OpenCvLibrary.hpp"

#include "base/McpToolError.hpp"
#include "base/SharedLibrary.hpp"

#include <cxxabi.h>
#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/version.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

// OpenCV's sonames carry the major version and the minor one in two digits
// (4.6 is ".so.406"): a library of another release has another ABI and is not
// opened.
#define CORVANE_OPENCV_TEXT_(x) #x
#define CORVANE_OPENCV_TEXT(x) CORVANE_OPENCV_TEXT_(x)
#if CV_VERSION_MINOR < 10
#define CORVANE_OPENCV_SOVERSION CORVANE_OPENCV_TEXT(CV_VERSION_MAJOR) "0" CORVANE_OPENCV_TEXT(CV_VERSION_MINOR)
#else
#define CORVANE_OPENCV_SOVERSION CORVANE_OPENCV_TEXT(CV_VERSION_MAJOR) CORVANE_OPENCV_TEXT(CV_VERSION_MINOR)
#endif
#define CORVANE_OPENCV_SONAME(module) "libopencv_" #module ".so." CORVANE_OPENCV_SOVERSION

// The dnn module's names live in an inline namespace named after its API
// date ("cv::dnn::dnn4_v20220524"), which their symbols spell with its length.
static_assert(OPENCV_DNN_API_VERSION >= 10000000 && OPENCV_DNN_API_VERSION <= 99999999,
              "the dnn namespace's length below assumes an eight-digit date");
#define CORVANE_OPENCV_DNN "2cv3dnn14dnn4_v" CORVANE_OPENCV_TEXT(OPENCV_DNN_API_VERSION)

namespace corvane {
namespace {

struct OpenCvModule {
    const char* use;  // what the module does for the program, for the error
    SharedLibrary library;
};

const OpenCvModule& core() {
    static const OpenCvModule module{"Image processing", SharedLibrary(CORVANE_OPENCV_SONAME(core))};
    return module;
}
const OpenCvModule& imgproc() {
    static const OpenCvModule module{"Image processing", SharedLibrary(CORVANE_OPENCV_SONAME(imgproc))};
    return module;
}
const OpenCvModule& objdetect() {
    static const OpenCvModule module{"Face detection", SharedLibrary(CORVANE_OPENCV_SONAME(objdetect))};
    return module;
}
const OpenCvModule& dnn() {
    static const OpenCvModule module{"Running a model", SharedLibrary(CORVANE_OPENCV_SONAME(dnn))};
    return module;
}

void* resolve(const OpenCvModule& module, const char* symbol) {
    return openCvFunctionAddress(module.library, module.use, symbol);
}

// The function type of a member as the ABI calls it (the object first) to
// the member function pointer type the headers declare.
template <typename Fn>
struct MemberFunction;
template <typename R, typename C, typename... A>
struct MemberFunction<R (*)(C*, A...)> {
    using type = R (C::*)(A...);
};
template <typename R, typename C, typename... A>
struct MemberFunction<R (*)(const C*, A...)> {
    using type = R (C::*)(A...) const;
};

// The state the default constructor gives, built from the headers alone,
// for when the library is missing: the constructor cannot throw, and the
// destructor of a matrix that holds nothing has nothing to free.
void emptyMatrix(cv::Mat* self) noexcept {
    self->flags = cv::Mat::MAGIC_VAL;
    self->dims = self->rows = self->cols = 0;
    self->data = nullptr;
    self->datastart = self->dataend = self->datalimit = nullptr;
    self->allocator = nullptr;
    self->u = nullptr;
    ::new (&self->size) cv::MatSize(&self->rows);
    ::new (&self->step) cv::MatStep();
}

std::string demangled(const char* symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

} // namespace

bool isOpenCvError(const std::exception& error) {
    // The type's name, unlike its type information, needs nothing from the
    // library; cv::Exception has no subclasses.
    return std::strcmp(typeid(error).name(), "N2cv9ExceptionE") == 0;
}

// The sanitizer's check of the cast would need the type information.
__attribute__((no_sanitize("vptr"))) std::string openCvMessage(const std::exception& error) {
    return isOpenCvError(error) ? static_cast<const cv::Exception&>(error).msg : std::string();
}

void* openCvFunctionAddress(const SharedLibrary& library, std::string_view use, const char* symbol) {
    library.require(use);
    void* address = library.symbol(symbol);
    if (!address)
        throw McpToolError(std::string(use) + " needs " + demangled(symbol) + " from " + library.soname() +
                           ", which that library does not define");
    return address;
}

// Each forwarder's own name is only its name in C++; the symbol it defines,
// the one the callers and the library know, is OpenCV's.
#define CORVANE_OPENCV_CAT_(a, b) a##b
#define CORVANE_OPENCV_CAT(a, b) CORVANE_OPENCV_CAT_(a, b)
#define CORVANE_OPENCV_FORWARD(name, module, symbol, ret, params, args)                      \
    ret name params asm(symbol);                                                             \
    ret name params {                                                                        \
        using Fn = ret(*) params;                                                            \
        static const Fn fn = reinterpret_cast<Fn>(resolve(module(), symbol));                \
        return fn args;                                                                      \
    }
#define CORVANE_OPENCV_FUNCTION(module, symbol, declared, ret, params, args)                 \
    static_assert(sizeof(static_cast<ret(*) params>(&declared)) != 0);                        \
    CORVANE_OPENCV_FORWARD(CORVANE_OPENCV_CAT(forward, __COUNTER__), module, symbol, ret, params, args)
#define CORVANE_OPENCV_MEMBER(module, symbol, declared, ret, params, args)                   \
    static_assert(sizeof(static_cast<MemberFunction<ret(*) params>::type>(&declared)) != 0);  \
    CORVANE_OPENCV_FORWARD(CORVANE_OPENCV_CAT(forward, __COUNTER__), module, symbol, ret, params, args)
#define CORVANE_OPENCV_CONSTRUCTOR(module, symbol, params, args)                             \
    CORVANE_OPENCV_FORWARD(CORVANE_OPENCV_CAT(forward, __COUNTER__), module, symbol, void, params, args)
#define CORVANE_OPENCV_NOTHROW_AS(name, module, mangled, params, args, fallback)             \
    void name params noexcept asm(mangled);                                                  \
    void name params noexcept {                                                              \
        using Fn = void(*) params;                                                           \
        static const Fn fn = reinterpret_cast<Fn>(module().library.symbol(mangled));        \
        if (fn)                                                                              \
            fn args;                                                                         \
        else                                                                                 \
            fallback;                                                                        \
    }
#define CORVANE_OPENCV_NOTHROW(module, symbol, params, args, fallback)                       \
    CORVANE_OPENCV_NOTHROW_AS(CORVANE_OPENCV_CAT(forward, __COUNTER__), module, symbol, params, args, fallback)

namespace forwarders {
#include "base/OpenCvFunctions.inc"
} // namespace forwarders

#undef CORVANE_OPENCV_FUNCTION
#undef CORVANE_OPENCV_MEMBER
#undef CORVANE_OPENCV_CONSTRUCTOR
#undef CORVANE_OPENCV_NOTHROW

std::vector<OpenCvFunction> openCvFunctions() {
#define CORVANE_OPENCV_FUNCTION(module, symbol, declared, ret, params, args) {module().library.soname(), symbol},
#define CORVANE_OPENCV_MEMBER(module, symbol, declared, ret, params, args) {module().library.soname(), symbol},
#define CORVANE_OPENCV_CONSTRUCTOR(module, symbol, params, args) {module().library.soname(), symbol},
#define CORVANE_OPENCV_NOTHROW(module, symbol, params, args, fallback) {module().library.soname(), symbol},
    return {
#include "base/OpenCvFunctions.inc"
    };
}

} // namespace corvane
