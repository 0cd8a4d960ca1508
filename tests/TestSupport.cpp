/*
 * Gives tests a throwaway folder, a temporary home made of environment variables, and whole-file
 * reads and writes.
 */
#include "TestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::test {

TempDir::TempDir() {
    // mkdtemp() overwrites the six X characters in place, so it needs a string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Resolves symbolic links in the temporary path, so it compares equal to paths the tested code
    // has resolved.
    path_ = std::filesystem::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {
std::string getenvOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
// An empty saved value means the variable was unset or empty; both end as unset.
void restore(const char* name, const std::string& value) {
    if (value.empty()) ::unsetenv(name);
    else ::setenv(name, value.c_str(), 1);
}
} // namespace

TempHome::TempHome()
    : savedHome_(getenvOr("HOME")), savedData_(getenvOr("XDG_DATA_HOME")), savedState_(getenvOr("XDG_STATE_HOME")) {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_.path() / ".local/state").c_str(), 1);
}

TempHome::~TempHome() {
    // Runs before dir_ is destroyed, so the variables stop pointing at the folder before it is
    // removed.
    restore("HOME", savedHome_);
    restore("XDG_DATA_HOME", savedData_);
    restore("XDG_STATE_HOME", savedState_);
}

// A file that cannot be opened reads as "".
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace corvane::test
