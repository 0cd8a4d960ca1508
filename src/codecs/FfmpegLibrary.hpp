#pragma once
// FFmpeg (libavformat, libavcodec, libavfilter, libswscale, libswresample,
// libavutil) is opened on first use rather than linked: with the codec
// libraries behind them they are over a hundred libraries, which the loader
// would otherwise map and relocate at every start of the server, and most
// sessions never touch a video. FfmpegLibrary.cpp defines the FFmpeg
// functions the program calls, each forwarding to the library opened there.
#include <string_view>

namespace corvane {

// Opens the FFmpeg libraries (once). Throws McpToolError "<what> needs
// <library>, which could not be loaded" when one of them cannot be. Every
// piece that reads or writes media calls this first; a forwarded function
// whose library is missing answers as FFmpeg answers a failed call.
void requireVideoLibraries(std::string_view what);

} // namespace corvane
