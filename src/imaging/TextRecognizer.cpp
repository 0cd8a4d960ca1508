#include "imaging/TextRecognizer.hpp"

#include "base/Unicode.hpp"
#include "imaging/TesseractHandles.hpp"
#include "imaging/TesseractLibrary.hpp"
#include "imaging/TextLineFinder.hpp"
#include "model/CorvaneError.hpp"

#include <opencv2/imgproc.hpp>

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
    TessEngineHandle api{TessBaseAPICreate()};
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

double TextRecognizer::lineScale(int lineHeight) {
    return std::clamp(kLineHeightRead / std::max(lineHeight, 1), 1.0, kMostEnlargement);
}

namespace {

// Where a line's enlarged copy lies in the original picture.
struct Placement {
    cv::Point corner;  // original pixels of the copy's top-left, before its margin
    int margin = 0;    // blank pixels around the enlarged copy
    double scale = 1;
    int width = 0, height = 0;  // the original picture
};

// Box of Tesseract pixels (top-left origin) in the enlarged copy → box
// normalised to the original image, origin bottom-left.
NormalizedBox normalised(int left, int top, int right, int bottom, const Placement& at) {
    auto back = [&](int v, int corner) { return (v - at.margin) / at.scale + corner; };
    double x = back(left, at.corner.x), y = back(top, at.corner.y);
    double r = back(right, at.corner.x), b = back(bottom, at.corner.y);
    return {x / at.width, 1.0 - b / at.height, (r - x) / at.width, (b - y) / at.height};
}

// The grey of a crop's outermost ring: the background the line stands on.
int ringMedian(const cv::Mat& crop) {
    std::vector<std::uint8_t> ring;
    for (int x = 0; x < crop.cols; ++x) ring.push_back(crop.at<std::uint8_t>(0, x)), ring.push_back(crop.at<std::uint8_t>(crop.rows - 1, x));
    for (int y = 1; y + 1 < crop.rows; ++y) ring.push_back(crop.at<std::uint8_t>(y, 0)), ring.push_back(crop.at<std::uint8_t>(y, crop.cols - 1));
    std::nth_element(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2), ring.end());
    return ring[ring.size() / 2];
}

std::string takeText(char* text) {
    const TessTextHandle owned(text);
    return text ? text : "";
}

// The edge of a box or a column rule beside a line reads as "|" at its
// ends; it is no part of the text. The line's box becomes that of the
// characters kept.
void trimRules(TextObservation& line) {
    std::vector<std::string> characters = graphemes(line.text);
    std::size_t first = 0, last = characters.size();
    auto blankOrRule = [&](std::size_t i) { return characters[i] == " " || characters[i] == "|"; };
    while (first < last && blankOrRule(first)) ++first;
    while (last > first && blankOrRule(last - 1)) --last;
    if (first == 0 && last == characters.size()) return;
    std::string text;
    for (std::size_t i = first; i < last; ++i) text += characters[i];
    line.text = text;
    line.characterBoxes = std::vector<std::optional<NormalizedBox>>(line.characterBoxes.begin() + static_cast<std::ptrdiff_t>(first),
                                                                   line.characterBoxes.begin() + static_cast<std::ptrdiff_t>(last));
    if (std::optional<NormalizedBox> box = line.boundingBox(0, line.characterBoxes.size())) line.box = *box;
}

// Recognises one prepared line picture and appends the lines the engine
// reads in it whose characters it is sure enough of.
void readLine(TessBaseAPI* api, const cv::Mat& picture, const Placement& at, std::vector<TextObservation>& lines) {
    TessBaseAPISetImage(api, picture.data, picture.cols, picture.rows, 1, static_cast<int>(picture.step));
    TessBaseAPISetSourceResolution(api, 300);
    if (TessBaseAPIRecognize(api, nullptr) != 0) return;
    const TessResultIteratorHandle it(TessBaseAPIGetIterator(api));
    const TessPageIterator* page = it ? TessResultIteratorGetPageIteratorConst(it.get()) : nullptr;
    int l, t, r, b;
    // A picture without text has no first symbol, nor a box for it.
    if (!page || !TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b)) return;
    TextObservation current;
    bool open = false;
    float symbolConfidence = 0;
    int symbols = 0;
    do {
        if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) || !open) {
            current = TextObservation{};
            open = true;
            if (TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) current.box = normalised(l, t, r, b, at);
            current.confidence = std::clamp(TessResultIteratorConfidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        } else if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_WORD)) {
            current.text += ' ';
            current.characterBoxes.emplace_back(std::nullopt);
        }
        std::string symbol = takeText(TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_SYMBOL));
        std::optional<NormalizedBox> box;
        if (TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b)) box = normalised(l, t, r, b, at);
        symbolConfidence += TessResultIteratorConfidence(it.get(), tesseract::RIL_SYMBOL) / 100.0f;
        ++symbols;
        std::size_t count = graphemeCount(symbol);
        current.text += symbol;
        for (std::size_t i = 0; i < count; ++i) current.characterBoxes.push_back(box);
        if (TessPageIteratorIsAtFinalElement(page, tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL)) {
            open = false;
            const float characterConfidence = symbols ? symbolConfidence / static_cast<float>(symbols) : 0;
            symbolConfidence = 0, symbols = 0;
            trimRules(current);
            if (!trimWhitespace(current.text).empty() && characterConfidence >= TextRecognizer::kCharacterConfidenceFloor)
                lines.push_back(std::move(current));
        }
    } while (TessResultIteratorNext(it.get(), tesseract::RIL_SYMBOL));
}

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
        const int failed = !engine->api || TessBaseAPIInit4(engine->api.get(), dataPath_.empty() ? nullptr : dataPath_.c_str(), "eng",
                                                            tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 2, false);
        if (failed)
            throw CorvaneError::modelLoadFailed(
                "eng", UnderlyingError{"TextRecognizer", 1, "cannot load the English text-recognition data (install tesseract-ocr-eng)"});
        engine_ = std::move(engine);
    }

    // Each line the edges show is read on its own: enlarged so that its
    // letters have the size the engine reads best, dark on light (a light
    // line on a dark ground is inverted), with a margin of its own ground,
    // as one line of text (no page analysis to merge, split or lose the
    // marks under the baseline that keys and addresses are made of).
    cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    std::vector<TextObservation> lines;
    std::vector<cv::Rect> found = TextLineFinder::findLines(TextLineFinder::edgeMask(grey));
    if (found.size() > kMostLines) found.resize(kMostLines);
    TessBaseAPI* api = engine_->api.get();
    TessBaseAPISetPageSegMode(api, tesseract::PSM_SINGLE_LINE);
    for (const cv::Rect& line : found) {
        const int pad = std::max(3, static_cast<int>(std::lround(0.3 * line.height)));
        const cv::Rect part = (line + cv::Size(2 * pad, 2 * pad) - cv::Point(pad, pad)) & cv::Rect(0, 0, grey.cols, grey.rows);
        const double scale = lineScale(line.height);
        cv::Mat copy;
        if (scale > 1)
            cv::resize(grey(part), copy, cv::Size(), scale, scale, cv::INTER_CUBIC);
        else
            copy = grey(part).clone();
        int ground = ringMedian(copy);
        if (ground < 128) {
            for (int y = 0; y < copy.rows; ++y)
                for (std::uint8_t *p = copy.ptr<std::uint8_t>(y), *end = p + copy.cols; p != end; ++p) *p = 255 - *p;
            ground = 255 - ground;
        }
        const int margin = 10;
        cv::copyMakeBorder(copy, copy, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(ground));
        const Placement at{part.tl(), margin, scale, image.width, image.height};
        readLine(api, copy, at, lines);
    }
    TessBaseAPIClear(api);
    return lines;
}

} // namespace corvane
