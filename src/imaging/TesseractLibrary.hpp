#pragma once
// Tesseract is opened on first use rather than linked: with Leptonica, libcurl
// and libarchive behind it, it is over thirty libraries the loader would map
// and relocate at every start of the server, for the few tools that read text
// in images. TesseractLibrary.cpp defines the functions of its C interface
// that the program calls, each forwarding to the library opened there.
#include <string_view>

namespace corvane {

// Opens libtesseract (once). Throws McpToolError "<what> needs <library>,
// which could not be loaded" when it cannot be. A forwarded function whose
// library is missing answers as Tesseract answers a failed call.
void requireTesseract(std::string_view what);

// A symbol of libtesseract or of a library it brought in (its OpenMP
// runtime); null when there is none.
void* tesseractSymbol(const char* name);

} // namespace corvane
