#pragma once
// exiv2 is opened on first use rather than linked: its thousands of symbol
// bindings and its tag tables, built when it loads, were a large part of the
// server's start-up, for the calls that read or write an image's metadata.
// Exiv2Library.cpp defines the exiv2 functions the program calls as forwarders
// (base/ForwardedLibrary.hpp) to the library opened there; without it they
// throw McpToolError "Image metadata needs libexiv2.so.27, which could not be
// loaded".
#include "base/ForwardedLibrary.hpp"

#include <exception>
#include <vector>

namespace corvane {

// Whether `error` is one that exiv2 throws (an Exiv2::AnyError).
bool isExiv2Error(const std::exception& error);

// Every forwarded exiv2 function, in the order they are defined.
std::vector<ForwardedFunction> exiv2Functions();

} // namespace corvane
