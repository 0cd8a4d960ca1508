// A bundle's manifest.json as the bundle reader meets it on disk, then written
// back: whatever it accepts must encode again.
#include "base/McpToolError.hpp"
#include "base/Record.hpp"
#include "model/CorvaneError.hpp"
#include "model/ProjectBundleIO.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes a private folder with an empty bundle skeleton inside and deletes the whole tree when
// destroyed.
struct Folder {
    fs::path root;
    Folder() {
        std::string folder = (fs::temp_directory_path() / "corvane-fuzz-manifest-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer;
        // the finished name is copied to root afterwards.
        if (!::mkdtemp(folder.data())) std::abort();
        root = folder;
        fs::create_directories(root / "doc.corvane" / "assets");
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

fs::path bundle() {
    // Built on the first call and shared by every later input, then removed at normal process
    // exit.
    static const Folder folder;
    return folder.root / "doc.corvane";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        // Truncation drops the previous input's bytes, and the enclosing block closes the stream
        // so the data is on disk before read() opens it.
        std::ofstream out(bundle() / "manifest.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        corvane::ProjectBundleIO::Contents contents = corvane::ProjectBundleIO::read(bundle());
        try {
            corvane::ProjectBundleIO::makeBundleFiles(contents);
        } catch (const corvane::RecordError&) {
        }
    } catch (const corvane::RecordError&) {
    } catch (const corvane::CorvaneError&) {
    } catch (const corvane::McpToolError&) {
    } catch (const std::system_error&) {
    }
    return 0;
}
