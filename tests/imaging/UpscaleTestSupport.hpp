#pragma once
// A stand-in 2x network for the upscaler's tests: nearest-neighbour
// enlargement, which every tile reproduces exactly, so any blending fault
// shows as a byte that differs from it.
#include "imaging/MLEngine.hpp"
#include "imaging/SuperResolutionModel.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane::test {

class NearestNetwork final : public SuperResolutionNetwork {
public:
    int calls = 0;
    int silentCall = -1;  // this 0-based call gives no output

    std::optional<RgbPixels> predict(const RgbPixels& in) override {
        if (calls++ == silentCall) return std::nullopt;
        return enlarged(in);
    }
    static RgbPixels enlarged(const RgbPixels& in) {
        RgbPixels out(in.width * 2, in.height * 2);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c)
                    out.bytes[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
                        in.bytes[(static_cast<std::size_t>(y / 2) * in.width + x / 2) * 3 + c];
        return out;
    }
};

// An MLEngine whose every folder exists and whose loader hands out `network`,
// counting the loads.
struct FakeModels {
    std::shared_ptr<NearestNetwork> network = std::make_shared<NearestNetwork>();
    int loads = 0;
    MLEngine engine{[](const std::string& name) { return std::optional<std::filesystem::path>("/models/" + name); },
                    [this](const std::filesystem::path&) -> std::shared_ptr<SuperResolutionNetwork> {
                        ++loads;
                        return network;
                    },
                    [](const std::string&) {}};
};

} // namespace corvane::test
