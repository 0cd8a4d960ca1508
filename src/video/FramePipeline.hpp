#pragma once
// Frames through a chain of stages, each on a thread of its own with a few
// frames queued between neighbours, so decoding, filtering, a network and
// encoding overlap instead of taking turns.
#include "imagecore/Bitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class FramePipeline {
public:
    using Emit = std::function<void(Bitmap)>;
    struct Stage {
        // One frame in, any number out (a temporal filter holds some back).
        std::function<void(Bitmap, const Emit&)> push;
        // At the end of the input: what the stage still holds. May be empty.
        std::function<void(const Emit&)> flush;
    };

    // Pulls frames from `source` until it gives none, runs each through the
    // stages in order and hands the results to `sink` in order, on the
    // calling thread. At most `depth` frames wait between two neighbours.
    // The first exception thrown anywhere stops every thread and is
    // rethrown here; the frames given to the sink are its count.
    static std::int64_t run(const std::function<std::optional<Bitmap>()>& source, const std::vector<Stage>& stages,
                            const std::function<void(Bitmap)>& sink, std::size_t depth = 3);
};

} // namespace corvane
