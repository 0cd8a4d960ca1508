#pragma once
// A chain of libavfilter filters run over opaque RGBA frames of one size, in
// order, so that temporal filters see the frames before them.
#include "imagecore/Bitmap.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane {

class VideoFilterGraph {
public:
    // `filters` in libavfilter's chain syntax ("hqdn3d=4:3:6:4.5,unsharp");
    // frames of width x height at fps / fpsDenominator. Throws VideoError
    // when the chain cannot be built.
    VideoFilterGraph(const std::string& filters, int width, int height, int fps, int fpsDenominator);
    ~VideoFilterGraph();
    VideoFilterGraph(const VideoFilterGraph&) = delete;
    VideoFilterGraph& operator=(const VideoFilterGraph&) = delete;

    // The frames the chain gives back for this one (none while a filter holds it).
    std::vector<Bitmap> push(const Bitmap& frame);
    // The frames still held, at the end of the stream.
    std::vector<Bitmap> flush();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The chains of the restoration: hqdn3d scaled by a 0...1 strength (0.5 is
// the filter's own default), and an unsharp mask whose luma amount grows
// with the 0...1 sharpening. Empty for a strength of 0.
std::string denoiseFilter(double strength);
std::string sharpenFilter(double amount);

} // namespace corvane
