/*
 * Resolves an upscale factor to a model name, the name to a folder and the folder to a loaded
 * network, which is then cached under the factor. The lookup, the loader and the log are passed in
 * as functions, and the default constructor supplies the installed models. Callers share ownership
 * of the network with the cache.
 */
#include "imaging/MLEngine.hpp"

#include "imaging/ModelFolders.hpp"
#include "model/CorvaneError.hpp"


namespace corvane {

std::optional<MLEngine::UpscaleFactor> MLEngine::factorFromRaw(std::int64_t raw) {
    if (raw == 2) return UpscaleFactor::x2;
    if (raw == 4) return UpscaleFactor::x4;
    return std::nullopt;
}

std::string MLEngine::resourceName(UpscaleFactor factor) {
    return factor == UpscaleFactor::x4 ? "RealESRGAN_x4" : "RealESRGAN_x2";
}

MLEngine::MLEngine()
    : MLEngine(modelFolder,
               [](const std::filesystem::path& folder) -> std::shared_ptr<SuperResolutionNetwork> {
                   return SuperResolutionModel::load(folder);
               },
               // stderr carries only the server's own lines; a failed load
               // reaches the agent as the tool's error.
               [](const std::string&) {}) {}

MLEngine::MLEngine(FolderLookup lookup, Loader loader, LogSink log)
    : lookup_(std::move(lookup)), loader_(std::move(loader)), log_(std::move(log)) {}

std::shared_ptr<SuperResolutionNetwork> MLEngine::loadModel(UpscaleFactor factor) {
    // A cached network returns before the folder lookup, so a repeated request logs nothing.
    if (auto it = models.find(factor); it != models.end()) return it->second;
    const std::string name = resourceName(factor);
    const std::optional<std::filesystem::path> folder = lookup_(name);
    if (!folder)
        throw CorvaneError::modelLoadFailed(
            name, {"MLEngine", 404,
                   "Model folder '" + name +
                       "' not found in resources/models. See resources/models/README.md for instructions."});
    log_("MLEngine: Loading " + name);
    std::shared_ptr<SuperResolutionNetwork> model;
    try {
        model = loader_(*folder);
        // A null result is thrown inside the try so that it is logged and wrapped like the
        // loader's own ModelLoadError. Other exception types pass through unwrapped.
        if (!model) throw ModelLoadError("the loader gave no model");
    } catch (const ModelLoadError& e) {
        log_("MLEngine: Failed " + name);
        throw CorvaneError::modelLoadFailed(name, {"MLEngine", 500, e.what()});
    }
    log_("MLEngine: Loaded " + name);
    models[factor] = model;
    return model;
}

} // namespace corvane
