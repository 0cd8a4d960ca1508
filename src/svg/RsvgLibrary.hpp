#pragma once
// librsvg is opened on first use rather than linked: it and the libraries it
// alone brings (GdkPixbuf, libxml2 and theirs) would be mapped and relocated
// at every start of the server for the one tool that renders SVG files.
// RsvgLibrary.cpp defines the functions the program calls, each forwarding to
// the library opened there.
#include <string_view>

namespace corvane {

// Opens librsvg (once). Throws McpToolError "<what> needs <library>, which
// could not be loaded" when it cannot be. A forwarded function whose library
// is missing answers as librsvg answers a failed call.
void requireRsvg(std::string_view what);

} // namespace corvane
