#include "server/CrashReporter.hpp"

#include "BuildIdentity.h"
#include "base/WriteFully.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace corvane {

namespace {

// Everything the handler touches is prepared before any signal can arrive.
int reportFolder = -1;
alignas(16) char alternateStack[1 << 16];

struct SignalInfo {
    int number;
    const char* name;
    const char* indicator;
};

// Indicators read like the system's own crash reports ("Segmentation fault: 11").
constexpr SignalInfo fatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"}, {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},  {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGABRT, "SIGABRT", "Abort trap"},         {SIGTRAP, "SIGTRAP", "Trace/BPT trap"},
    {SIGSYS, "SIGSYS", "Bad system call"},
};

// What each signal did before the reporter came: in sanitizer builds the
// sanitizer's own handler, which prints the stack of a fault.
struct sigaction previousActions[std::size(fatalSignals)];

// A fixed buffer written with async-signal-safe formatting only.
struct Text {
    char data[2048];
    std::size_t size = 0;

    void add(const char* s) {
        while (*s && size < sizeof data) data[size++] = *s++;
    }
    void add(char c) {
        if (size < sizeof data) data[size++] = c;
    }
    void number(std::uint64_t value, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        for (int i = n; i < width; ++i) add('0');
        while (n) add(digits[--n]);
    }
    void hex(std::uintptr_t value) {
        static const char digits[] = "0123456789abcdef";
        add("0x");
        for (int shift = static_cast<int>(sizeof value * 8) - 4; shift >= 0; shift -= 4) add(digits[(value >> shift) & 15]);
    }
};

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// gmtime is not async-signal-safe; this is the days-to-civil conversion of
// the proleptic Gregorian calendar.
CivilTime civilTime(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest % 3600 / 60),
            static_cast<unsigned>(rest % 60)};
}

void writeAll(int fd, const Text& text) { writeFully(fd, text.data, text.size); }

void writeReport(int number, const siginfo_t* info) {
    const SignalInfo* signal = nullptr;
    for (const auto& candidate : fatalSignals)
        if (candidate.number == number) signal = &candidate;
    if (!signal || reportFolder < 0) return;

    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    CivilTime t = civilTime(now.tv_sec);
    auto pid = static_cast<std::uint64_t>(::getpid());

    Text name;
    name.add("corvane-mcp-");
    name.number(static_cast<std::uint64_t>(t.year), 4);
    name.add('-');
    name.number(t.month, 2);
    name.add('-');
    name.number(t.day, 2);
    name.add('-');
    name.number(t.hour, 2);
    name.number(t.minute, 2);
    name.number(t.second, 2);
    std::size_t stem = name.size;
    name.add(".crash");
    name.add('\0');
    int fd = ::openat(reportFolder, name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Another process died in the same second.
        name.size = stem;
        name.add('-');
        name.number(pid);
        name.add(".crash");
        name.add('\0');
        fd = ::openat(reportFolder, name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;

    Text report;
    report.add("{\"app_name\":\"corvane-mcp\",\"app_version\":\"1.0.0\",\"build\":\"" CORVANE_GIT_COMMIT_SHA
               "\",\"timestamp\":\"");
    report.number(static_cast<std::uint64_t>(t.year), 4);
    report.add('-');
    report.number(t.month, 2);
    report.add('-');
    report.number(t.day, 2);
    report.add(' ');
    report.number(t.hour, 2);
    report.add(':');
    report.number(t.minute, 2);
    report.add(':');
    report.number(t.second, 2);
    report.add(" +0000\",\"pid\":");
    report.number(pid);
    report.add("}\n{\"procName\":\"corvane-mcp\",\"pid\":");
    report.number(pid);
    report.add(",\"exception\":{\"signal\":\"");
    report.add(signal->name);
    report.add("\",\"code\":");
    int code = info ? info->si_code : 0;
    if (code < 0) {
        report.add('-');
        report.number(static_cast<std::uint64_t>(-static_cast<std::int64_t>(code)));
    } else {
        report.number(static_cast<std::uint64_t>(code));
    }
    if (info && code <= 0) {
        // Sent by another process (kill, raise) rather than raised by a fault.
        report.add(",\"sender\":");
        report.number(static_cast<std::uint64_t>(info->si_pid));
    } else if (info) {
        report.add(",\"address\":\"");
        report.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        report.add('"');
    }
    report.add("},\"termination\":{\"namespace\":\"SIGNAL\",\"code\":");
    report.number(static_cast<std::uint64_t>(number));
    report.add(",\"indicator\":\"");
    report.add(signal->indicator);
    report.add(": ");
    report.number(static_cast<std::uint64_t>(number));
    report.add("\"}}\n");
    writeAll(fd, report);
    ::fsync(fd);
    ::close(fd);
}

void onFatalSignal(int number, siginfo_t* info, void*) {
    int savedErrno = errno;
    writeReport(number, info);
    errno = savedErrno;
    if (info && info->si_code > 0) {
        // A fault: put back what handled it before us and return, so the
        // faulting instruction runs again under that handler (a sanitizer
        // then reports the fault with its stack; the default action ends the
        // process as it would have without us).
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
            if (fatalSignals[i].number == number) ::sigaction(number, &previousActions[i], nullptr);
        return;
    }
    // Sent by kill or raise: the handler was reset to the default action on
    // entry; deliver the signal again so the process ends the way it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
}

} // namespace

bool installCrashReporter(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (reportFolder >= 0) ::close(reportFolder);
    reportFolder = fd;

    // A stack overflow leaves no stack for the handler; give it its own.
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        ::sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        ::sigaction(fatalSignals[i].number, &action, &previous);
        // Installed twice, the reporter must not chain to itself.
        if (previous.sa_sigaction != onFatalSignal) previousActions[i] = previous;
    }
    return true;
}

} // namespace corvane
