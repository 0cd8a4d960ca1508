#pragma once
// Looks at the pixels of one image and reports where sensitive content is:
// text matching the pattern table, read by the text recogniser tile by tile,
// and faces. Every finding has its kind, a rectangle in image pixels (top-left
// origin, already grown by a margin, not clipped), a masked preview for text
// and a confidence. Nothing is changed.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imaging/TextRecognizer.hpp"
#include "sensitive/SensitiveKind.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A rectangle in image pixels, origin top-left, y down.
struct PixelBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PixelBox&) const = default;
};

struct FaceObservation {
    NormalizedBox box;  // normalised to the tile, origin bottom-left
    float confidence = 0;
};

// Face detection on one tile (8-bit RGBA, straight alpha, rows top-down).
class FaceFinding {
public:
    virtual ~FaceFinding() = default;
    virtual std::vector<FaceObservation> findFaces(const Bitmap& tile) = 0;
};

// Frontal faces from OpenCV's Haar cascade. The cascade loads on first use;
// a missing file throws CorvaneError modelLoadFailed. Confidence: the
// cascade's level weight w of the last stage, mapped as max(w, 0) / (max(w, 0)
// + 2), so it rises with the evidence, stays below 1 and a face barely past
// the last stage reads low.
class HaarFaceFinder final : public FaceFinding {
public:
    explicit HaarFaceFinder(std::string cascadePath = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    ~HaarFaceFinder() override;
    std::vector<FaceObservation> findFaces(const Bitmap& tile) override;

private:
    struct Cascade;
    std::string path_;
    std::mutex mutex_;
    std::unique_ptr<Cascade> cascade_;
};

struct SensitiveFinding {
    SensitiveKind kind = SensitiveKind::email;
    PixelBox rect;
    std::optional<std::string> preview;
    float confidence = 0;
    bool operator==(const SensitiveFinding&) const = default;
};

struct SensitiveDetection {
    std::vector<SensitiveFinding> findings;  // top to bottom, then left to right
    bool textRead = false;                   // the text pass saw any text at all
};

// An image the detector refuses: infinite, empty, or under 3 pixels a side.
class DetectorError : public std::exception {
public:
    enum class Kind { degenerateImage };
    explicit DetectorError(Rect extent);
    Kind kind() const { return Kind::degenerateImage; }
    const Rect& extent() const { return extent_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Rect extent_;
    std::string description_;
};

// Called after each tile of a pass: (tiles done, tiles in all passes).
using DetectionProgress = std::function<void(std::size_t done, std::size_t total)>;

class SensitiveDetecting {
public:
    virtual ~SensitiveDetecting() = default;
    virtual SensitiveDetection detect(const Image& image, const std::set<SensitiveKind>& kinds,
                                      const DetectionProgress& progress = {}) = 0;
};

// Makes one recogniser for one worker of the text pass.
using RecognizerFactory = std::function<std::shared_ptr<TextRecognizing>()>;

class SensitiveContentDetector final : public SensitiveDetecting {
public:
    // The program's recogniser, one per worker so tiles are read side by
    // side, and the frontal-face cascade.
    SensitiveContentDetector();
    // One recogniser for every tile, read one after the other (tests script it).
    SensitiveContentDetector(std::shared_ptr<TextRecognizing> recognizer, std::shared_ptr<FaceFinding> faces);
    // Up to `workers` recognisers made by `factory`, kept for the process;
    // tiles are shared out among them and their findings merged in tiling
    // order, so the result never depends on timing.
    SensitiveContentDetector(RecognizerFactory factory, unsigned workers, std::shared_ptr<FaceFinding> faces);

    // One detect at a time. Throws DetectorError, or the recogniser's or
    // face finder's failure (findings of earlier tiles are dropped).
    SensitiveDetection detect(const Image& image, const std::set<SensitiveKind>& kinds,
                              const DetectionProgress& progress = {}) override;

    // Tile offsets along one side: tiles of at most 1600 pixels, neighbours
    // overlapping by at least 800, the last flush with the edge.
    static std::vector<double> tileOffsets(double length);
    // The tiles of an extent, row by row, in image pixels (top-left origin).
    static std::vector<PixelBox> tiles(double width, double height);
    // Look-alike letters and full-width forms replaced by their ASCII
    // counterparts, one scalar for one scalar.
    static std::string normalizeRecognizedText(const std::string& text);

private:
    TextRecognizing& recognizer(std::size_t worker);

    RecognizerFactory factory_;
    unsigned workers_ = 1;
    std::vector<std::shared_ptr<TextRecognizing>> recognizers_;
    std::shared_ptr<FaceFinding> faces_;
    std::mutex mutex_;
};

} // namespace corvane
