// A source video as restoration meets it on disk: probed, then, when the
// probe accepts it, its first frames read. Either step may refuse the file
// with a VideoError, never crash or run without end.
#include "video/VideoSource.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path root;
    Folder() {
        std::string folder = (fs::temp_directory_path() / "corvane-fuzz-video-XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        root = folder;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const fs::path file = folder.root / "input.mp4";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        // Small limits keep a hostile header from asking for a big decode.
        const corvane::VideoLimits limits{512, 20, 60};
        const corvane::VideoProbe probe = corvane::probeVideo(file, limits);
        corvane::VideoFrameReader reader(file, probe, limits);
        for (int i = 0; i < 8 && reader.next(); ++i) {
        }
    } catch (const corvane::VideoError&) {
    }
    return 0;
}
