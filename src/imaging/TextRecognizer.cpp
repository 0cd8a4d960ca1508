#include "imaging/TextRecognizer.hpp"

#include "base/Unicode.hpp"
#include "imaging/TesseractLibrary.hpp"
#include "model/CorvaneError.hpp"

#include <opencv2/imgproc.hpp>
#include <tesseract/capi.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>

namespace corvane {

std::optional<NormalizedBox> TextObservation::boundingBox(std::size_t start, std::size_t end) const {
    std::optional<NormalizedBox> out;
    for (std::size_t i = start; i < end && i < characterBoxes.size(); ++i) {
        if (!characterBoxes[i]) continue;
        const NormalizedBox& b = *characterBoxes[i];
        if (!out) {
            out = b;
            continue;
        }
        double minX = std::min(out->x, b.x), minY = std::min(out->y, b.y);
        double maxX = std::max(out->maxX(), b.maxX()), maxY = std::max(out->maxY(), b.maxY());
        out = NormalizedBox{minX, minY, maxX - minX, maxY - minY};
    }
    return out;
}

// Tesseract through its C interface, whose functions are forwarded to the
// library opened on first use (TesseractLibrary.cpp).
struct TextRecognizer::Engine {
    TessBaseAPI* api = TessBaseAPICreate();
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() {
        if (!api) return;
        TessBaseAPIEnd(api);
        TessBaseAPIDelete(api);
    }
};

TextRecognizer::TextRecognizer(std::string dataPath) : dataPath_(std::move(dataPath)) {}
TextRecognizer::~TextRecognizer() = default;

namespace {

// The OpenMP runtime's own switch for the calling thread: with no active
// parallel level allowed, every parallel region the engine enters runs in
// the thread that enters it, with no team to wait on. The environment cannot
// do this from inside the program: the runtime reads it once when it loads,
// and an entry set before that (even from a pre-initialisation hook) is lost
// when the C library sets up the environment it was started with. The
// runtime comes with the engine's library (none when that was built without
// OpenMP), so it is looked up among the libraries the engine's brought in.
void holdEngineToCallingThread() {
    using SetMaxActiveLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetMaxActiveLevels>(tesseractSymbol("omp_set_max_active_levels"));
    if (set && !std::getenv("OMP_THREAD_LIMIT")) set(0);
}

} // namespace

bool TextRecognizer::runsEngineSingleThreaded() {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    return !limit || std::string(limit) == "1";
}

double TextRecognizer::enlargement(int width, int height) {
    // Screen text of 12 to 30 pixels reads reliably at three times its size
    // (at its own size a 28 px monospace address splits at the dot); images
    // larger than a detector tile are enlarged less to bound the work.
    return std::max(width, height) <= 1600 ? 3.0 : 2.0;
}

namespace {

// Where the enlarged part of the picture lies in the original.
struct Placement {
    cv::Rect part;  // original pixels, top-left origin
    double scale = 1;
    int width = 0, height = 0;  // the original picture
};

// Box of Tesseract pixels (top-left origin) in the enlarged part → box
// normalised to the original image, origin bottom-left.
NormalizedBox normalised(int left, int top, int right, int bottom, const Placement& at) {
    double x = left / at.scale + at.part.x, y = top / at.scale + at.part.y;
    double r = right / at.scale + at.part.x, b = bottom / at.scale + at.part.y;
    return {x / at.width, 1.0 - b / at.height, (r - x) / at.width, (b - y) / at.height};
}

// Flat rows above and below the text are left out of the enlarged copy: the
// engine's page analysis costs by the pixel, and screenshot tiles often hold
// long empty stretches. Rows holding anything that differs from the top-left
// pixel's grey are kept, with this many rows more either side so the text
// keeps its own background; nothing when the picture is one flat grey
// (nothing to read). The full width is kept: the engine's reading of small
// text depends on it (cropping the sides too turned a 12 px monospace "@"
// into a "G").
constexpr int kInkMargin = 16;

cv::Rect inkRows(const cv::Mat& grey) {
    const std::uint8_t paper = grey.at<std::uint8_t>(0, 0);
    int first = -1, last = -1;
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
        if (std::none_of(row, row + grey.cols, [paper](std::uint8_t v) { return v != paper; })) continue;
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0) return {};
    const int top = std::max(0, first - kInkMargin);
    const int bottom = std::min(grey.rows, last + 1 + kInkMargin);
    return {0, top, grey.cols, bottom - top};
}

std::string takeText(char* text) {
    std::string out = text ? text : "";
    if (text) TessDeleteText(text);
    return out;
}

struct IteratorDeleter {
    void operator()(TessResultIterator* it) const { TessResultIteratorDelete(it); }
};

} // namespace

std::vector<TextObservation> TextRecognizer::recognize(const Bitmap& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image.empty()) return {};
    requireTesseract("Text recognition");
    holdEngineToCallingThread();
    if (!engine_) {
        auto engine = std::make_unique<Engine>();
        // Dictionaries off: secrets are not words, and a dictionary pulls
        // tokens towards English.
        char loadSystem[] = "load_system_dawg", loadFrequent[] = "load_freq_dawg", off[] = "0";
        char* names[] = {loadSystem, loadFrequent};
        char* values[] = {off, off};
        const int failed = !engine->api || TessBaseAPIInit4(engine->api, dataPath_.empty() ? nullptr : dataPath_.c_str(), "eng",
                                                            tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 2, false);
        if (failed)
            throw CorvaneError::modelLoadFailed(
                "eng", UnderlyingError{"TextRecognizer", 1, "cannot load the English text-recognition data (install tesseract-ocr-eng)"});
        TessBaseAPISetPageSegMode(engine->api, tesseract::PSM_AUTO);
        engine_ = std::move(engine);
    }

    // Flatten to grey and enlarge the rows with text with a Lanczos kernel;
    // how much is decided by the whole picture's size.
    cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    const Placement at{inkRows(grey), enlargement(image.width, image.height), image.width, image.height};
    std::vector<TextObservation> lines;
    if (at.part.empty()) return lines;
    cv::Mat large;
    cv::resize(grey(at.part), large, cv::Size(), at.scale, at.scale, cv::INTER_LANCZOS4);

    TessBaseAPI* api = engine_->api;
    TessBaseAPISetImage(api, large.data, large.cols, large.rows, 1, static_cast<int>(large.step));
    TessBaseAPISetSourceResolution(api, 300);
    if (TessBaseAPIRecognize(api, nullptr) != 0) {
        TessBaseAPIClear(api);
        return lines;
    }
    std::unique_ptr<TessResultIterator, IteratorDeleter> it(TessBaseAPIGetIterator(api));
    const TessPageIterator* page = it ? TessResultIteratorGetPageIteratorConst(it.get()) : nullptr;
    int l, t, r, b;
    // A page without text has no first symbol, nor a box for it.
    if (page && TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b)) {
        TextObservation current;
        bool open = false;
        float symbolConfidence = 0;
        int symbols = 0;
        do {
            if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) || !open) {
                current = TextObservation{};
                open = true;
                if (TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
                    current.box = normalised(l, t, r, b, at);
                current.confidence =
                    std::clamp(TessResultIteratorConfidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            } else if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_WORD)) {
                current.text += ' ';
                current.characterBoxes.emplace_back(std::nullopt);
            }
            std::string symbol = takeText(TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_SYMBOL));
            std::optional<NormalizedBox> box;
            if (TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b))
                box = normalised(l, t, r, b, at);
            symbolConfidence += TessResultIteratorConfidence(it.get(), tesseract::RIL_SYMBOL) / 100.0f;
            ++symbols;
            std::size_t count = graphemeCount(symbol);
            current.text += symbol;
            for (std::size_t i = 0; i < count; ++i) current.characterBoxes.push_back(box);
            if (TessPageIteratorIsAtFinalElement(page, tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL)) {
                open = false;
                const float characterConfidence = symbols ? symbolConfidence / static_cast<float>(symbols) : 0;
                symbolConfidence = 0, symbols = 0;
                if (!trimWhitespace(current.text).empty() && characterConfidence >= kCharacterConfidenceFloor)
                    lines.push_back(std::move(current));
            }
        } while (TessResultIteratorNext(it.get(), tesseract::RIL_SYMBOL));
    }
    it.reset();
    TessBaseAPIClear(api);
    return lines;
}

} // namespace corvane
