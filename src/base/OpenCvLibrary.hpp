#pragma once
// OpenCV is opened on first use rather than linked: with what it brings in
// (protobuf, LAPACK, TBB, the X11 and GL libraries) it was a quarter of the
// server's start-up, spent mapping and relocating libraries that most calls
// never touch. OpenCvLibrary.cpp defines the OpenCV functions the program
// calls, each forwarding to the library opened there.
//
// A forwarded function whose library cannot be opened throws McpToolError
// "<use> needs <library>, which could not be loaded" ("Image processing needs
// libopencv_imgproc.so.406, ..."), so the tool that needed it answers with
// that; the default matrix constructor and the destructors cannot throw and
// leave an empty matrix or do nothing instead (nothing can have been built).
//
// What the program cannot do without linking OpenCV, because it needs data
// that only the library holds (type information, virtual tables): catch
// cv::Exception by name (catch std::exception and ask isOpenCvError), throw one,
// derive from an OpenCV class, or evaluate matrix expressions (`a == 0`,
// `Mat::zeros`: their evaluation is a virtual call that the sanitizer builds
// check against the type information).
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SharedLibrary;

// Whether `error` is an OpenCV error (a cv::Exception).
bool isOpenCvError(const std::exception& error);
// An OpenCV error's own message, without the version, file and line that its
// what() adds; empty for another error.
std::string openCvMessage(const std::exception& error);

// One OpenCV function the program calls: its symbol and the library that
// defines it.
struct OpenCvFunction {
    std::string soname;
    std::string symbol;
};
// Every forwarded function, in the order they are defined.
std::vector<OpenCvFunction> openCvFunctions();

// The address of `symbol` in `library`. Throws McpToolError "<use> needs
// <library>, which could not be loaded", or "<use> needs <function> from
// <library>, which that library does not define".
void* openCvFunctionAddress(const SharedLibrary& library, std::string_view use, const char* symbol);

} // namespace corvane
