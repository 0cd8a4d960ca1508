#pragma once
// FFmpeg (libavformat, libavcodec, libavfilter, libswscale, libswresample,
// libavutil) is opened on first use rather than linked: with the codec
// libraries behind them they are over a hundred libraries, which the loader
// would otherwise map and relocate at every start of the server, and most
// sessions never touch a video. FfmpegLibrary.cpp defines the FFmpeg
// functions the program calls, each forwarding to the library opened there.
#include <string>
#include <string_view>

namespace corvane {

// Opens the FFmpeg libraries (once). Throws McpToolError "<what> needs
// <library>, which could not be loaded" when one of them cannot be. Every
// piece that reads or writes media calls this first; a forwarded function
// whose library is missing answers as FFmpeg answers a failed call.
// It also calls silenceVideoLibraryLog.
void requireVideoLibraries(std::string_view what);

// Turns the libraries' own log output off (stderr carries only the server's
// lines), keeping their last error message instead. Once per process.
void silenceVideoLibraryLog();

// The last error the libraries reported since the previous call, empty
// when none; taken, so one failure is not named again by the next.
std::string takeLibraryError();

} // namespace corvane
