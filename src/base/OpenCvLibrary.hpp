#pragma once
// OpenCV is opened on first use rather than linked: with what it brings in
// (protobuf, LAPACK, TBB, the X11 and GL libraries) it was a quarter of the
// server's start-up, spent mapping and relocating libraries that most calls
// never touch. OpenCvLibrary.cpp defines the OpenCV functions the program
// calls as forwarders (base/ForwardedLibrary.hpp) to the library opened there.
//
// A forwarded function whose library cannot be opened throws McpToolError
// "<use> needs <library>, which could not be loaded" ("Image processing needs
// libopencv_imgproc.so.406, ..."), so the tool that needed it answers with
// that; the default matrix constructor and the destructors cannot throw and
// leave an empty matrix or do nothing instead (nothing can have been built).
//
// Besides what ForwardedLibrary.hpp rules out (catching cv::Exception by
// name: catch std::exception and ask isOpenCvError), code that uses OpenCV
// evaluates no matrix expressions (`a == 0`, `Mat::zeros`): their evaluation
// is a virtual call that the sanitizer builds check against type information.
#include "base/ForwardedLibrary.hpp"

#include <exception>
#include <string>
#include <vector>

namespace corvane {

// Whether `error` is an OpenCV error (a cv::Exception).
bool isOpenCvError(const std::exception& error);
// An OpenCV error's own message, without the version, file and line that its
// what() adds; empty for another error.
std::string openCvMessage(const std::exception& error);

// Every forwarded OpenCV function, in the order they are defined.
std::vector<ForwardedFunction> openCvFunctions();

} // namespace corvane
