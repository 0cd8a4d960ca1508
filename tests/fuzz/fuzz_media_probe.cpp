// Files saved into the asset library, probed for an audio track and a
// duration, and checked as images the way a library item is placed.
#include "codecs/ImageDecoder.hpp"
#include "video/MediaProbe.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("corvane-fuzz-media-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    try {
        corvane::probeMedia(file);
    } catch (const corvane::MediaProbeError&) {
    }
    corvane::probeImage(std::span(data, size));
    std::filesystem::remove(file);
    return 0;
}
