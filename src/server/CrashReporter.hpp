#pragma once
#include <filesystem>

namespace corvane {

// Leaves a report in `folder` when the process dies of a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), then lets the
// signal end the process as it would have. The report is one header line and
// then a JSON object with "exception" {"signal", ...} and "termination"
// {"namespace": "SIGNAL", "indicator", ...}. A fault is then handed to the
// handler that was there before (a sanitizer's, which prints the stack); a
// signal sent by another process ends it with the default action. The name is
// "corvane-mcp-<UTC yyyy-mm-dd-hhmmss>.crash". The folder is made and opened
// here, because the handler itself may only call async-signal-safe functions.
// Returns false when the folder cannot be opened (no reports then).
bool installCrashReporter(const std::filesystem::path& folder);

} // namespace corvane
