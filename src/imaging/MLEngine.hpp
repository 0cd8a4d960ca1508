#pragma once
#include "imaging/SuperResolutionModel.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// Hands out one loaded super-resolution network per factor, loading each on
// its first request and keeping it for the life of the engine (one tool call).
class MLEngine {
public:
    enum class UpscaleFactor { x2 = 2, x4 = 4 };
    // Exactly 2 and 4 make a factor.
    static std::optional<UpscaleFactor> factorFromRaw(std::int64_t raw);
    // "RealESRGAN_x2", "RealESRGAN_x4".
    static std::string resourceName(UpscaleFactor factor);

    using FolderLookup = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
    // Throws ModelLoadError with the reason.
    using Loader = std::function<std::shared_ptr<SuperResolutionNetwork>(const std::filesystem::path& folder)>;
    using LogSink = std::function<void(const std::string& line)>;

    // The installed models (modelFolder), SuperResolutionModel, log lines dropped.
    MLEngine();
    MLEngine(FolderLookup lookup, Loader loader, LogSink log);

    // The network for the factor. Throws CorvaneError::modelLoadFailed: for a
    // missing folder with the underlying error ("MLEngine", 404) and nothing
    // logged; for a failed load with the loader's reason. A failed load
    // stores nothing, so the next request tries again.
    std::shared_ptr<SuperResolutionNetwork> loadModel(UpscaleFactor factor);

    std::map<UpscaleFactor, std::shared_ptr<SuperResolutionNetwork>> models;

private:
    FolderLookup lookup_;
    Loader loader_;
    LogSink log_;
};

} // namespace corvane
