// libFuzzer target: the video frame sampler on arbitrary bytes given as an
// MP4 file. Opening, the duration and a few frames must fail cleanly or give
// pixels of the size they claim, never crash. Seeds: corpus/video_frame_sampler.
#include "imaging/VideoFrameSampler.hpp"
#include "model/CorvaneError.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/corvane_fuzz_video_" + std::to_string(::getpid()) + ".mp4";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        corvane::VideoFrameSampler video(path);
        double length = 1;
        try {
            length = video.duration();
        } catch (const corvane::CorvaneError&) {
        }
        for (double at : {0.0, length / 2, length}) {
            std::optional<corvane::Bitmap> frame = video.frameAt(at, 0.1);
            if (frame && frame->pixels.size() != static_cast<std::size_t>(frame->width) * frame->height * 4) std::abort();
        }
    } catch (const corvane::CorvaneError&) {
    }
    return 0;
}
