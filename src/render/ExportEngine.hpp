#pragma once
// Turns one rendered picture into one file: colour space, byte-budget search,
// per-format encoding, metadata, atomic write.
#include "codecs/ImageMetadata.hpp"
#include "imagecore/Bitmap.hpp"
#include "model/CorvaneError.hpp"
#include "render/ExportFormat.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One trial encoding of a byte-budget search.
struct BudgetProbe {
    double setting = 0;  // the quality (quality search) or the scale factor (downscale search)
    int width = 0;       // pixel size of the probe
    int height = 0;
    std::optional<std::int64_t> bytes;  // none when the encoding failed
    bool fits = false;
};

// What an export wrote, and what the caller should tell about it.
struct ExportResult {
    std::int64_t bytesWritten = 0;
    int width = 0;   // pixel size of the written picture (after a downscale search)
    int height = 0;
    std::optional<int> quality;  // the lossy quality used, for jpeg, webp and heic
    std::vector<BudgetProbe> probes;  // the budget search's trial encodings, in order
    // Lines that start with "WARNING:", e.g. a byte budget that could not be met.
    std::vector<std::string> warnings;
};

// Every failure of the engine's own steps is CorvaneError::exportFailed with an
// underlying error in the domain "ExportEngine" (codes 1, 2, 3); a failed file
// write is passed on as the std::system_error of the atomic write. Nothing is
// written before the last step, so a failed export leaves no new file and an
// existing one unchanged. The engine holds no state; calls are independent.
class ExportEngine {
public:
    // `image`: the rendered picture, 8-bit sRGB RGBA premultiplied, top-down.
    // `sourceMetadata`: the metadata of the source file, used when the
    // settings preserve metadata. `dpi`: the resolution written where the
    // format has a field for it (a preserved source resolution wins).
    ExportResult exportImage(const Bitmap& image, const std::filesystem::path& url, const ExportSettings& settings,
                             const ImageMetadata* sourceMetadata = nullptr, double dpi = 72) const;

    // The highest quality 1...100 whose encoding fits `budget` bytes (bisection,
    // at most 7 encodings), 1 when none fits, none when the first encoding fails.
    std::optional<int> findQualityForTargetSize(const Bitmap& image, ExportFormat format, ColorProfileType profile,
                                                std::int64_t budget, std::vector<BudgetProbe>* probes = nullptr) const;
    // The picture itself when it fits, else the largest of 8 halving probes
    // between 5 % and 100 % that fits, else the picture at 5 %.
    Bitmap downscaleForTargetSize(const Bitmap& image, ExportFormat format, ColorProfileType profile,
                                  std::int64_t budget, std::vector<BudgetProbe>* probes = nullptr) const;
    // Byte count of the picture encoded with the format's defaults; none when encoding fails.
    std::optional<std::int64_t> encodedSize(const Bitmap& image, ColorProfileType profile, ExportFormat format) const;

    // An icon file of PNG images, one per size in ascending order, each a
    // Lanczos reduction of the whole picture with its longer side at the size.
    void exportICO(const Bitmap& image, const std::filesystem::path& url, const std::vector<std::int64_t>& sizes) const;
    std::string icoData(const Bitmap& image, const std::vector<std::int64_t>& sizes) const;
    // A one-page PDF, one point per pixel.
    void exportPDF(const Bitmap& image, const std::filesystem::path& url, ColorProfileType profile) const;
    // An SVG of the picture's traced outlines (threshold 0.5, simplify 1.0).
    void exportTracedSVG(const Bitmap& image, const std::filesystem::path& url, ColorProfileType profile) const;
    std::string tracedSvgData(const Bitmap& image, ColorProfileType profile) const;
};

// The sizes an ICO export uses when the settings name none.
const std::vector<std::int64_t>& defaultIcoSizes();

} // namespace corvane
