#include "base/OpenCvLibrary.hpp"

#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/version.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstring>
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

const ForwardedLibrary& core() {
    static const ForwardedLibrary library{"Image processing", SharedLibrary(CORVANE_OPENCV_SONAME(core))};
    return library;
}
const ForwardedLibrary& imgproc() {
    static const ForwardedLibrary library{"Image processing", SharedLibrary(CORVANE_OPENCV_SONAME(imgproc))};
    return library;
}
const ForwardedLibrary& objdetect() {
    static const ForwardedLibrary library{"Face detection", SharedLibrary(CORVANE_OPENCV_SONAME(objdetect))};
    return library;
}
const ForwardedLibrary& dnn() {
    static const ForwardedLibrary library{"Running a model", SharedLibrary(CORVANE_OPENCV_SONAME(dnn))};
    return library;
}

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

#define CORVANE_FORWARD_LIST "base/OpenCvFunctions.inc"

namespace forwarders {
#include "base/ForwardedDefinitions.inc"
} // namespace forwarders

std::vector<ForwardedFunction> openCvFunctions() {
    return {
#include "base/ForwardedSymbols.inc"
    };
}

#undef CORVANE_FORWARD_LIST

} // namespace corvane
