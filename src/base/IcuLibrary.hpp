#pragma once
// ICU is opened on first use rather than linked: its libraries (with their
// thousands of symbol bindings) were among the costliest to load at start,
// for the text handling that tool calls do. IcuLibrary.cpp defines the ICU
// functions the program calls as forwarders (base/ForwardedLibrary.hpp) to
// the libraries opened there; without them they throw McpToolError "Text
// handling needs libicuuc.so.72, which could not be loaded".
//
// Besides what ForwardedLibrary.hpp rules out, code that uses ICU makes no
// UnicodeString with an inline constructor (the default one, and the helpers
// that use it, such as Normalizer2::normalize with two arguments) and no
// ByteSink (toUTF8String): those need ICU's virtual tables and type
// information. fromUtf16 (base/Unicode.hpp) converts to UTF-8.
#include "base/ForwardedLibrary.hpp"

#include <vector>

namespace corvane {

// Every forwarded ICU function, in the order they are defined.
std::vector<ForwardedFunction> icuFunctions();

} // namespace corvane
