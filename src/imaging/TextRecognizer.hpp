#pragma once
// The program's one text-recognition layer, over Tesseract's LSTM engine.
// It reads an image of screen text or a photo and gives its lines top to
// bottom, each with its box, text, confidence and one box per character.
#include "imagecore/Bitmap.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A box normalised to the recognised image: 0...1 on both axes, origin at the
// bottom-left corner, y up.
struct NormalizedBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const NormalizedBox&) const = default;
};

struct TextObservation {
    NormalizedBox box;   // the whole line
    std::string text;    // the line, without a trailing line break
    float confidence = 0;  // 0...1
    // One entry per character (user-perceived) of `text`; blanks have none.
    std::vector<std::optional<NormalizedBox>> characterBoxes;

    // The union of the boxes of characters [start, end); nothing when none
    // of them has a box.
    std::optional<NormalizedBox> boundingBox(std::size_t start, std::size_t end) const;
};

// Recognition of one image; the detector holds it through this interface so
// tests can script what is "seen".
class TextRecognizing {
public:
    virtual ~TextRecognizing() = default;
    // `image`: 8-bit RGBA, straight alpha, rows top-down. Throws when the
    // engine cannot be loaded.
    virtual std::vector<TextObservation> recognize(const Bitmap& image) = 0;
};

class TextRecognizer final : public TextRecognizing {
public:
    // Lines whose characters' mean confidence is below this are dropped.
    // Tesseract reads the texture of photos as short lines whose characters
    // score about 0.91 to 0.93, while screen text scores 0.98 and more. The
    // line's own confidence is no use for this: a correctly read long URL or
    // token is a single long "word" and scores as low as 0.3, below noise.
    static constexpr float kCharacterConfidenceFloor = 0.95f;

    // `dataPath`: the folder holding eng.traineddata; empty for the system's.
    explicit TextRecognizer(std::string dataPath = {});
    ~TextRecognizer() override;
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // One call at a time per instance (calls are serialised). The engine is
    // loaded on the first call; a missing language file throws CorvaneError
    // modelLoadFailed.
    std::vector<TextObservation> recognize(const Bitmap& image) override;

    // A line is read enlarged until it is this many pixels high (letters
    // with an x-height of about 24), never more than kMostEnlargement times
    // and never reduced: small screen text is misread by the LSTM at its own
    // size (a 28 px monospace address split at the dot), and an underscore
    // of 20 px text is lost.
    static constexpr double kLineHeightRead = 48;
    static constexpr double kMostEnlargement = 4;
    static double lineScale(int lineHeight);
    // Lines read in one picture at most: the rest of a picture of texture
    // that the edges show as thousands of "lines" is not text.
    static constexpr std::size_t kMostLines = 600;

    // The engine parallelises each page with OpenMP teams that spin while
    // they wait; beside the program's own threads (several tiles read side
    // by side) they spin against each other, and even alone they are slower
    // than one thread per engine. So each call runs the engine in the calling
    // thread alone, unless the user set OMP_THREAD_LIMIT, which is kept.
    // True when calls run the engine single-threaded, so that several
    // recognisers may work side by side.
    static bool runsEngineSingleThreaded();

private:
    struct Engine;
    std::string dataPath_;
    std::mutex mutex_;
    std::unique_ptr<Engine> engine_;
};

} // namespace corvane
