#include "imaging/TextRecognizer.hpp"
#include "server/ServerStartup.hpp"

namespace {

// Runs before any shared library is initialised, so the OpenMP runtime that
// text recognition loads reads the thread limit set here.
void beforeLibraries(int, char**, char**) { corvane::TextRecognizer::limitEngineThreads(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit)(int, char**, char**) = beforeLibraries;

} // namespace

int main(int argc, char** argv) { return corvane::runServer(argc, argv); }
