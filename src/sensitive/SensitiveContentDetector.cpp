/*
 * Finds sensitive text values and faces in an image and reports them as rectangles in top-left
 * image pixels. The image is cut into overlapping tiles, each rendered over white; text
 * recognizers read them, possibly on several threads, and a face finder goes through them
 * afterwards on the calling thread. Recognized lines are normalized and matched against patterns,
 * and each hit is mapped from its tile to the image with a margin added. Hits repeated in
 * overlapping tiles are merged, and the result is sorted from top to bottom. Recognizers and the
 * face cascade are kept between scans, each behind a lock.
 */
#include "sensitive/SensitiveContentDetector.hpp"

#include "base/OpenCvLibrary.hpp"
#include "base/Unicode.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/CorvaneError.hpp"
#include "sensitive/SensitivePatterns.hpp"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace corvane {

namespace {

// Neighbouring tiles start at most 800 pixels apart and are 1600 long, so anything up to 800
// pixels long lies whole in at least one tile along that axis.
constexpr double kTileSide = 1600;
constexpr double kTileStep = 800;

std::string extentText(const Rect& r) {
    std::ostringstream out;
    if (r.isInfinite()) return "an infinite extent";
    out << "extent " << r.minX << "," << r.minY << " " << r.width() << "x" << r.height();
    return out.str();
}

// Letters that look like ASCII ones, so a value typed with them is still found.
const std::map<char32_t, char32_t>& homoglyphs() {
    static const std::map<char32_t, char32_t> table{
        {0x0443, U'y'}, {0x0423, U'Y'}, {0x0430, U'a'}, {0x0410, U'A'}, {0x0435, U'e'}, {0x0415, U'E'},
        {0x043E, U'o'}, {0x041E, U'O'}, {0x0440, U'p'}, {0x0420, U'P'}, {0x0441, U'c'}, {0x0421, U'C'},
        {0x0445, U'x'}, {0x0425, U'X'}, {0x0456, U'i'}, {0x0406, U'I'}, {0x0455, U's'}, {0x0405, U'S'},
    };
    return table;
}

// The tile's pixels flattened over white, as 8-bit straight RGBA.
Bitmap renderTile(const Image& image, const PixelBox& tile) {
    const Rect extent = image.extent();
    // Tiles count y from the top and the image from the bottom: with minY 0 and height 3000, a
    // tile at y 800 and 1600 high starts at 600. The cut is then moved to the origin, where the
    // render below expects it.
    const double y = extent.minY + extent.height() - tile.y - tile.height;
    Image cut = image.cropped(Rect::fromXYWH(extent.minX + tile.x, y, tile.width, tile.height))
                    .translated(-(extent.minX + tile.x), -y);
    Image flat = cut.compositedOver(crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, tile.width, tile.height)));
    // A context of its own for each call, so that workers rendering at the same time share none.
    RenderContext context;
    return context.render(flat, PixelRect{0, 0, static_cast<int>(tile.width), static_cast<int>(tile.height)},
                          AlphaMode::straight);
}

// Converts a box in 0...1 with y up to tile pixels with y down. In a tile 1000 high, a box at y
// 0.7 and 0.2 high has its top at 0.9 and so lands at y 100, 200 high. The tile's own offset is
// left for the caller to add.
PixelBox tilePixels(const NormalizedBox& box, const PixelBox& tile) {
    return {box.x * tile.width, (1.0 - box.maxY()) * tile.height, box.width * tile.width, box.height * tile.height};
}

double area(const PixelBox& b) { return std::max(0.0, b.width) * std::max(0.0, b.height); }

// Boxes that only touch along an edge have no intersection.
std::optional<PixelBox> intersection(const PixelBox& a, const PixelBox& b) {
    double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return PixelBox{x0, y0, x1 - x0, y1 - y0};
}

PixelBox unionBox(const PixelBox& a, const PixelBox& b) {
    double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A hit seen in two overlapping tiles is reported once, with the first
// tile's preview and confidence.
std::vector<SensitiveFinding> merged(const std::vector<SensitiveFinding>& findings) {
    // Compares each finding with those kept so far and joins it to the first that fits. The order
    // of the input therefore matters: a kept box grows with every join, and later findings are
    // measured against the grown box.
    std::vector<SensitiveFinding> kept;
    for (const SensitiveFinding& f : findings) {
        bool joined = false;
        for (SensitiveFinding& k : kept) {
            if (k.kind != f.kind) continue;
            auto common = intersection(k.rect, f.rect);
            if (!common) continue;
            double inter = area(*common);
            double unionArea = area(k.rect) + area(f.rect) - inter;
            // The shared area must exceed 0.3 of the combined area. Two 100x20 boxes shifted by 50
            // share 1000 of 3000 and are joined; shifted by 60 they share 800 of 3200 and stay
            // apart.
            if (unionArea <= 0 || inter / unionArea <= 0.3) continue;
            k.rect = unionBox(k.rect, f.rect);
            joined = true;
            break;
        }
        if (!joined) kept.push_back(f);
    }
    return kept;
}

} // namespace

DetectorError::DetectorError(Rect extent)
    : extent_(extent), description_("the image cannot be scanned (" + extentText(extent) + ", under 3x3 pixels)") {}

// Wraps the OpenCV classifier so that the class can refer to it by a declaration alone. The
// destructor is defaulted further down because a unique_ptr can only delete a complete type.
struct HaarFaceFinder::Cascade {
    cv::CascadeClassifier classifier;
};

HaarFaceFinder::HaarFaceFinder(std::string cascadePath) : path_(std::move(cascadePath)) {}
HaarFaceFinder::~HaarFaceFinder() = default;

std::vector<FaceObservation> HaarFaceFinder::findFaces(const Bitmap& tile) {
    // Covers both the loading on first use and the detection, since all callers share one
    // classifier.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cascade_) {
        auto cascade = std::make_unique<Cascade>();
        bool loaded = false;
        try {
            loaded = std::filesystem::is_regular_file(path_) && cascade->classifier.load(path_) && !cascade->classifier.empty();
        } catch (const std::exception& e) {
            if (!isOpenCvError(e)) throw;
            loaded = false;
        }
        // `cascade_` is set only after a successful load, so a failed call throws and the next one
        // tries again. This happens before the check for an empty tile, which therefore reports a
        // missing cascade too.
        if (!loaded)
            throw CorvaneError::modelLoadFailed(
                std::filesystem::path(path_).stem().string(),
                UnderlyingError{"SensitiveContentDetector", 1, "cannot load the cascade " + path_ + " (install the opencv-data package)"});
        cascade_ = std::move(cascade);
    }
    std::vector<FaceObservation> out;
    if (tile.empty()) return out;
    // The Mat borrows the tile's memory without a copy, with rows taken as tightly packed. The
    // const_cast is there because the constructor wants a mutable pointer; the pixels are only
    // read, and the results go to `grey`.
    cv::Mat rgba(tile.height, tile.width, CV_8UC4, const_cast<std::uint8_t*>(tile.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> faces;
    std::vector<int> levels;
    std::vector<double> weights;
    // Searches at scales 1.1 apart, wants 5 neighbouring hits for a face, and ignores faces under
    // 24 pixels; the empty size sets no upper limit. The final `true` is what makes OpenCV fill in
    // the weights used below.
    cascade_->classifier.detectMultiScale(grey, faces, levels, weights, 1.1, 5, 0, cv::Size(24, 24), cv::Size(), true);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const cv::Rect& r = faces[i];
        // Missing or negative weights count as 0. The confidence w / (w + 2) stays below 1 in
        // principle and grows with the weight: 2 gives 0.5 and 6 gives 0.75.
        double w = i < weights.size() ? std::max(weights[i], 0.0) : 0.0;
        FaceObservation face;
        // Flips to y up, the form `tilePixels` expects: in a tile 1000 high, a face at y 100 and
        // 200 high gets y 0.7.
        face.box = {static_cast<double>(r.x) / tile.width, 1.0 - static_cast<double>(r.y + r.height) / tile.height,
                    static_cast<double>(r.width) / tile.width, static_cast<double>(r.height) / tile.height};
        face.confidence = static_cast<float>(w / (w + 2.0));
        out.push_back(face);
    }
    return out;
}

// Tiles are read side by side only where the engine runs each call in one
// thread (see TextRecognizer::runsEngineSingleThreaded): else the OpenMP
// teams of several engines spin against each other (a three-tile scan ran
// fifteen times slower with four workers), and one engine alone is better.
unsigned defaultWorkers() {
    // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
    // worker.
    if (TextRecognizer::runsEngineSingleThreaded()) return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return 1;
}

SensitiveContentDetector::SensitiveContentDetector()
    : SensitiveContentDetector([] { return std::make_shared<TextRecognizer>(); }, defaultWorkers(),
                               std::make_shared<HaarFaceFinder>()) {}

// No factory is set here, so the worker count must stay at 1: `detect` then finds the one
// recognizer it needs and never calls the factory.
SensitiveContentDetector::SensitiveContentDetector(std::shared_ptr<TextRecognizing> recognizer,
                                                   std::shared_ptr<FaceFinding> faces)
    : workers_(1), recognizers_{std::move(recognizer)}, faces_(std::move(faces)) {}

// Recognizers are not made here but in `detect`, once it knows how many the tiles call for.
SensitiveContentDetector::SensitiveContentDetector(RecognizerFactory factory, unsigned workers,
                                                   std::shared_ptr<FaceFinding> faces)
    : factory_(std::move(factory)), workers_(std::max(workers, 1u)), faces_(std::move(faces)) {}

// `worker` must be below the number of recognizers, which `detect` ensures before any worker
// starts. Each worker uses only its own, so no two threads share one.
TextRecognizing& SensitiveContentDetector::recognizer(std::size_t worker) {
    return *recognizers_[worker];
}

std::vector<double> SensitiveContentDetector::tileOffsets(double length) {
    if (length <= kTileSide) return {0};
    std::vector<double> offsets;
    // A length of 3000 gives 0, 800 and 1400: the last tile is moved back to end exactly at the
    // edge instead of being cut short. The strict comparison keeps that last offset from appearing
    // twice, as for 2400, which gives 0 and 800.
    for (double at = 0; at + kTileSide < length; at += kTileStep) offsets.push_back(at);
    offsets.push_back(length - kTileSide);
    return offsets;
}

std::vector<PixelBox> SensitiveContentDetector::tiles(double width, double height) {
    if (width <= kTileSide && height <= kTileSide) return {PixelBox{0, 0, width, height}};
    std::vector<PixelBox> out;
    // Runs row by row, left to right, which is also the order in which findings are merged. A side
    // shorter than a tile limits its size: 3000x1000 gives three tiles of 1600x1000.
    for (double y : tileOffsets(height))
        for (double x : tileOffsets(width))
            out.push_back({x, y, std::min(width - x, kTileSide), std::min(height - y, kTileSide)});
    return out;
}

std::string SensitiveContentDetector::normalizeRecognizedText(const std::string& text) {
    std::u32string scalars = toUtf32(text);
    const auto& table = homoglyphs();
    // Each code point is replaced by exactly one other, so that positions found in the normalized
    // text can be carried over to the line as read. Full-width forms lie 0xFEE0 above ASCII:
    // 0xFF11 becomes 0x31, the digit 1.
    for (char32_t& c : scalars) {
        if (auto it = table.find(c); it != table.end())
            c = it->second;
        else if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
    }
    return fromUtf32(scalars);
}

SensitiveDetection SensitiveContentDetector::detect(const Image& image, const std::set<SensitiveKind>& kinds,
                                                    const DetectionProgress& progress) {
    // Held for the whole scan, as the recognizers are shared between calls. The progress callback
    // must not call `detect` on the same object, because this lock is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    const Rect extent = image.extent();
    if (extent.isInfinite() || extent.isEmpty() || extent.width() < 3 || extent.height() < 3) throw DetectorError(extent);

    const bool wantsText = std::any_of(kinds.begin(), kinds.end(), [](SensitiveKind k) { return k != SensitiveKind::face; });
    const bool wantsFaces = kinds.count(SensitiveKind::face) > 0;
    const std::vector<PixelBox> tileList = tiles(extent.width(), extent.height());
    // Each tile counts once per pass: three tiles with both text and faces wanted make 6 steps.
    const std::size_t total = tileList.size() * ((wantsText ? 1 : 0) + (wantsFaces ? 1 : 0));
    std::size_t done = 0;
    auto step = [&] {
        ++done;
        if (progress) progress(done, total);
    };

    SensitiveDetection result;
    // Stays true when no text is asked for; after a text pass it tells whether any tile held a
    // line at all.
    result.textRead = true;
    if (wantsText) {
        bool seen = false;
        std::vector<SensitiveFinding> found;
        // Tiles are read side by side, each worker taking every n-th tile;
        // their lines are then handled in tiling order.
        const std::size_t workers = std::min<std::size_t>(workers_, tileList.size());
        while (recognizers_.size() < workers) recognizers_.push_back(factory_());
        // One slot per tile, sized before the threads start. A slot is written by a single worker,
        // so these vectors need no lock.
        std::vector<std::vector<TextObservation>> read(tileList.size());
        std::vector<std::exception_ptr> failures(tileList.size());
        std::mutex progressLock;
        auto work = [&](std::size_t worker) {
            // With 7 tiles and 3 workers, worker 0 takes tiles 0, 3 and 6, worker 1 takes 1 and 4,
            // and worker 2 takes 2 and 5.
            for (std::size_t i = worker; i < tileList.size(); i += workers) {
                try {
                    read[i] = recognizer(worker).recognize(renderTile(image, tileList[i]));
                } catch (...) {
                    // An exception leaving a thread would end the program, so it is stored for the
                    // calling thread. This worker gives up its remaining tiles while the others
                    // carry on.
                    failures[i] = std::current_exception();
                    return;
                }
                // The counter is shared, so steps are taken one at a time; the callback may run on
                // a worker thread here.
                std::lock_guard<std::mutex> guard(progressLock);
                step();
            }
        };
        if (workers <= 1) {
            work(0);
        } else {
            std::vector<std::thread> threads;
            // Worker 0 runs on the calling thread, so only the others need one. All are joined
            // before their slots are read.
            for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
            work(0);
            for (std::thread& t : threads) t.join();
        }
        // The failure of the lowest tile index is thrown, whichever came first in time, and the
        // lines already read are dropped.
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        for (std::size_t t = 0; t < tileList.size(); ++t) {
            const PixelBox& tile = tileList[t];
            const std::vector<TextObservation>& lines = read[t];
            seen = seen || !lines.empty();
            for (const TextObservation& line : lines) {
                const std::string normalized = normalizeRecognizedText(line.text);
                const std::size_t lineLength = graphemeCount(line.text);
                for (const SensitivePatterns::Match& match : SensitivePatterns::scanJoiningSplitWords(normalized)) {
                    if (!kinds.count(match.kind)) continue;
                    std::optional<SensitivePatterns::CharacterRange> mapped;
                    // Match ranges refer to the normalized text. One that ends past the line's own
                    // character count cannot be carried over; the preview is then cut from the
                    // normalized text and the box of the whole line is used.
                    if (match.range.end <= lineLength) mapped = match.range;
                    std::optional<NormalizedBox> box;
                    if (mapped) box = line.boundingBox(mapped->start, mapped->end);
                    // Also reached when the line has no box for the mapped range.
                    if (!box) box = line.box;
                    std::string shown = mapped ? SensitivePatterns::characterSlice(line.text, *mapped)
                                               : SensitivePatterns::characterSlice(normalized, match.range);
                    // A value read as several words is shown as the one value it is.
                    if (match.kind != SensitiveKind::phone && match.kind != SensitiveKind::creditCard &&
                        match.kind != SensitiveKind::iban)
                        std::erase(shown, ' ');
                    PixelBox rect = tilePixels(*box, tile);
                    // The margin is 15% of the height but at least 4 pixels: a box 20 high grows
                    // by 4 on each side, one 40 high by 6. The result is not clipped to the image.
                    const double grow = std::max(0.15 * rect.height, 4.0);
                    rect = {rect.x - grow + tile.x, rect.y - grow + tile.y, rect.width + 2 * grow, rect.height + 2 * grow};
                    found.push_back({match.kind, rect, SensitivePatterns::maskedPreview(shown), line.confidence});
                }
            }
        }
        result.findings = merged(found);
        result.textRead = seen;
    }
    if (wantsFaces) {
        std::vector<SensitiveFinding> found;
        for (const PixelBox& tile : tileList) {
            for (const FaceObservation& face : faces_->findFaces(renderTile(image, tile))) {
                PixelBox rect = tilePixels(face.box, tile);
                // Faces get 15% of their own width and height on each side, so a 100x100 face
                // becomes 130x130.
                const double gx = 0.15 * rect.width, gy = 0.15 * rect.height;
                rect = {rect.x - gx + tile.x, rect.y - gy + tile.y, rect.width + 2 * gx, rect.height + 2 * gy};
                found.push_back({SensitiveKind::face, rect, std::nullopt, face.confidence});
            }
            step();
        }
        for (SensitiveFinding& f : merged(found)) result.findings.push_back(std::move(f));
    }
    // Orders by top edge, then by left edge. Being stable, it keeps text ahead of faces where both
    // are equal.
    std::stable_sort(result.findings.begin(), result.findings.end(), [](const SensitiveFinding& a, const SensitiveFinding& b) {
        if (a.rect.y != b.rect.y) return a.rect.y < b.rect.y;
        return a.rect.x < b.rect.x;
    });
    return result;
}

} // namespace corvane
