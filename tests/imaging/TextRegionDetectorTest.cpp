// Text region detection: the line filter and box conversion through a fake
// recogniser, the fixed-text search over fake frames, and real recognition of
// pictures drawn by the text engine.
#include "imaging/TextRegionDetector.hpp"
#include "sensitive/SensitiveTestImages.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace corvane {
namespace {

using TextRegionDetector::Hit;

TextObservation observation(std::string text, NormalizedBox box) {
    TextObservation o;
    o.text = std::move(text);
    o.box = box;
    o.confidence = 1;
    return o;
}

// "Sees" in each picture the lines listed for its width (frames are told
// apart by width), failing for a width marked so.
class ScriptedRecognizer final : public TextRecognizing {
public:
    std::map<int, std::vector<TextObservation>> byWidth;
    int failingWidth = -1;
    std::vector<TextObservation> recognize(const Bitmap& image) override {
        if (image.width == failingWidth) throw std::runtime_error("engine gone");
        return byWidth[image.width];
    }
};

TEST(TextRegionDetector, ConvertsBoxesToTopLeftPixelsAndFilters) {
    const std::vector<TextObservation> seen{observation("SUMMER SALE 50%", {0.1, 0.9, 0.5, 0.05}),
                                            observation("Free shipping", {0.2, 0.5, 0.4, 0.1})};
    std::vector<Hit> all = TextRegionDetector::hitsFromObservations(seen, 800, 1000, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    // 0.9...0.95 from the bottom of a 1000-px-high picture is y 50, height 50.
    EXPECT_NEAR(all[0].rect.x(), 80, 1e-9);
    EXPECT_NEAR(all[0].rect.y(), 50, 1e-9);
    EXPECT_NEAR(all[0].rect.width(), 400, 1e-9);
    EXPECT_NEAR(all[0].rect.height(), 50, 1e-9);
    EXPECT_EQ(all[0].text, "SUMMER SALE 50%");

    struct Case {
        std::optional<std::string> filter;
        std::vector<std::string> texts;
    };
    for (const Case& c : std::vector<Case>{{" Sale\t", {"SUMMER SALE 50%"}},
                                           {"  \t ", {"SUMMER SALE 50%", "Free shipping"}},
                                           {"", {"SUMMER SALE 50%", "Free shipping"}},
                                           {"SHIPPING", {"Free shipping"}},
                                           // A line break is not trimmed: it is part of the text asked for.
                                           {"sale\n", {}},
                                           {"Price", {}}}) {
        std::vector<std::string> texts;
        for (const Hit& h : TextRegionDetector::hitsFromObservations(seen, 800, 1000, c.filter)) texts.push_back(h.text);
        EXPECT_EQ(texts, c.texts) << "filter '" << c.filter.value_or("<none>") << "'";
    }
}

// A clip of `duration` seconds whose frame at a time is a picture as wide as
// the sample index (1 + time rounded down), unless the index is listed as broken.
class FakeVideo final : public VideoFrameSource {
public:
    double length = 20;
    bool durationFails = false;
    std::set<int> broken;
    std::vector<double> asked;
    double duration() override {
        if (durationFails) throw std::runtime_error("no duration");
        return length;
    }
    std::optional<Bitmap> frameAt(double seconds, double tolerance) override {
        EXPECT_DOUBLE_EQ(tolerance, 0.1);
        asked.push_back(seconds);
        const int index = static_cast<int>(asked.size()) - 1;
        if (broken.count(index)) return std::nullopt;
        return Bitmap(100 + index, 100);
    }
};

TEST(TextRegionDetector, SamplesEvenlyOverTheClip) {
    ScriptedRecognizer recognizer;
    struct Case {
        std::int64_t frameCount;
        std::vector<double> times;
    };
    for (const Case& c : std::vector<Case>{{10, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}}, {0, {10}}, {1, {10}}, {2, {5, 15}}}) {
        FakeVideo video;
        TextRegionDetector::StaticText found =
            TextRegionDetector::detectStaticText(video, recognizer, c.frameCount, std::nullopt, 0.6);
        ASSERT_EQ(video.asked.size(), c.times.size()) << c.frameCount;
        for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(video.asked[i], c.times[i], 1e-9) << c.frameCount;
        EXPECT_EQ(found.framesRead, static_cast<std::int64_t>(c.times.size()));
    }
}

TEST(TextRegionDetector, KeepsTextSeenInEnoughOfTheFramesRead) {
    // A caption in frames 0..5 (6 of 10) stays; a logo in frames 0..4 (5 of 10) goes.
    ScriptedRecognizer recognizer;
    for (int i = 0; i < 10; ++i) {
        if (i < 6) recognizer.byWidth[100 + i].push_back(observation("caption", {0.1, 0.1, 0.5, 0.1}));
        if (i < 5) recognizer.byWidth[100 + i].push_back(observation("logo", {0.8, 0.8, 0.1, 0.1}));
    }
    FakeVideo video;
    TextRegionDetector::StaticText found = TextRegionDetector::detectStaticText(video, recognizer, 10, std::nullopt, 0.6);
    EXPECT_EQ(found.texts, std::vector<std::string>{"caption"});
    EXPECT_EQ(found.framesRead, 10);

    // With frames 6 and 7 undecodable, 8 are read and 5 suffice: the logo stays too.
    FakeVideo gappy;
    gappy.broken = {6, 7};
    found = TextRegionDetector::detectStaticText(gappy, recognizer, 10, std::nullopt, 0.6);
    EXPECT_EQ(found.framesRead, 8);
    EXPECT_EQ(found.texts, (std::vector<std::string>{"caption", "logo"}));
}

TEST(TextRegionDetector, MergesOverlappingBoxesByUnionAndKeepsSeparateOnesApart) {
    ScriptedRecognizer recognizer;
    // Frame widths are 100, 101: boxes in pixels of a ~100 x 100 frame.
    recognizer.byWidth[100] = {observation("Live", {0.0, 0.5, 0.3, 0.2}), observation("Right", {0.6, 0.5, 0.3, 0.2})};
    // The same caption shifted by a third of its width: overlap ratio 0.5.
    recognizer.byWidth[101] = {observation("LIVE", {0.1, 0.5, 0.3, 0.2})};
    FakeVideo video;
    TextRegionDetector::StaticText found = TextRegionDetector::detectStaticText(video, recognizer, 2, std::nullopt, 0.5);
    ASSERT_EQ(found.rects.size(), 2u);
    EXPECT_NEAR(found.rects[0].minX, 0, 1e-9);
    EXPECT_NEAR(found.rects[0].maxX, 0.4 * 101, 1e-9);
    EXPECT_EQ(found.texts, (std::vector<std::string>{"Live", "LIVE", "Right"}));

    // At fraction 1 only the caption seen in both frames is kept.
    FakeVideo again;
    found = TextRegionDetector::detectStaticText(again, recognizer, 2, std::nullopt, 1.0);
    EXPECT_EQ(found.texts, (std::vector<std::string>{"Live", "LIVE"}));
}

TEST(TextRegionDetector, FailuresAndUndecodableClips) {
    ScriptedRecognizer recognizer;
    FakeVideo noDuration;
    noDuration.durationFails = true;
    EXPECT_THROW(TextRegionDetector::detectStaticText(noDuration, recognizer, 10, std::nullopt, 0.6), std::runtime_error);

    FakeVideo undecodable;
    undecodable.broken = {0, 1, 2};
    EXPECT_EQ(TextRegionDetector::detectStaticText(undecodable, recognizer, 3, std::nullopt, 0.6),
              TextRegionDetector::StaticText{});

    recognizer.failingWidth = 101;
    FakeVideo failing;
    EXPECT_THROW(TextRegionDetector::detectStaticText(failing, recognizer, 3, std::nullopt, 0.6), std::runtime_error);
}

TEST(TextRegionDetector, ReadsLinesDrawnByTheTextEngine) {
    TextRecognizer recognizer;
    for (const std::string family : {"DejaVu Sans", "Inter"}) {
        std::vector<test::DrawnLine> drawn{{"SUMMER SALE 50%", 60, 80}};
        Bitmap picture = test::drawTextPicture(700, 240, drawn, 48, family);
        std::vector<Hit> hits = TextRegionDetector::recognizeText(picture, recognizer, std::nullopt);
        ASSERT_EQ(hits.size(), 1u) << family;
        EXPECT_EQ(hits[0].text, "SUMMER SALE 50%") << family;
        // The box holds the drawn text, give or take a few pixels.
        const Rect& r = hits[0].rect;
        const test::DrawnLine& line = drawn[0];
        EXPECT_LE(r.minX, line.x + 6) << family;
        EXPECT_GE(r.maxX, line.x + line.width - 6) << family;
        EXPECT_LE(r.minY, line.y + line.height * 0.3) << family;
        EXPECT_GE(r.maxY, line.y + line.height * 0.7) << family;
        EXPECT_GE(r.minX, line.x - 8) << family;
        EXPECT_LE(r.maxY, line.y + line.height + 8) << family;

        EXPECT_EQ(TextRegionDetector::recognizeText(picture, recognizer, " Sale "), hits) << family;
        EXPECT_EQ(TextRegionDetector::recognizeText(picture, recognizer, "   "), hits) << family;
        EXPECT_TRUE(TextRegionDetector::recognizeText(picture, recognizer, "Price").empty()) << family;
    }
    for (const Bitmap& plain : {test::flatPicture(400, 300, 255), test::gradientPicture(400, 300), test::noisyPhoto(400, 300)})
        EXPECT_TRUE(TextRegionDetector::recognizeText(plain, recognizer, std::nullopt).empty());
}

// A clip whose picture moves behind a burnt-in caption: soft blobs and a
// hard-edged block drifting across, a little sensor grain, and the caption
// (drawn once by the text engine) laid over every frame.
class CaptionedClip final : public VideoFrameSource {
public:
    static constexpr int kWidth = 640, kHeight = 360;
    struct Box {
        int x, y, width, height;
        ColorValue colour;  // alpha below 1: translucent
    };
    std::optional<Box> box;
    Bitmap caption;  // premultiplied, placed at captionX, captionY
    int captionX = 0, captionY = 0;
    int inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;  // the caption's glyphs, frame pixels

    CaptionedClip(const std::string& text, double size, ColorValue colour, std::optional<TextStroke> stroke, int x, int y,
                  std::optional<Box> behind)
        : box(behind), captionX(x), captionY(y) {
        TextContent content;
        content.text = text;
        content.fontFamily = "DejaVu Sans";
        content.fontSize = static_cast<float>(size);
        content.fontWeight = FontWeight::bold;
        content.color = colour;
        if (stroke) content.effects.stroke = *stroke;
        DesignEngine design;
        const TextSize measured = design.measureText(content, kWidth);
        caption = *design.drawTextLayer(content, std::ceil(measured.width) + 8, std::ceil(measured.height) + 8);
        inkX0 = kWidth, inkY0 = kHeight;
        for (int cy = 0; cy < caption.height; ++cy)
            for (int cx = 0; cx < caption.width; ++cx)
                if (caption.at(cx, cy)[3] > 0)
                    inkX0 = std::min(inkX0, x + cx), inkY0 = std::min(inkY0, y + cy), inkX1 = std::max(inkX1, x + cx + 1),
                    inkY1 = std::max(inkY1, y + cy + 1);
    }
    double duration() override { return 5; }
    std::optional<Bitmap> frameAt(double seconds, double) override {
        const double t = seconds * 10;
        Bitmap frame(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = frame.at(x, y);
                const double u = x + 9 * t, v = y + 4 * t;
                const bool block = std::fmod(u + 1000, 240) < 70 && std::fmod(v + 1000, 180) < 60;
                const int grain = static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y + 7 * static_cast<int>(t)) * 40503u) % 7u) - 3;
                for (int c = 0; c < 3; ++c) {
                    double value = 110 + 60 * std::sin(u / (41.0 + 13 * c)) * std::cos(v / (37.0 + 7 * c));
                    if (block) value = c == 0 ? 230 : c == 1 ? 200 : 40;
                    p[c] = static_cast<std::uint8_t>(std::clamp(value + grain, 0.0, 255.0));
                }
                p[3] = 255;
                if (box && x >= box->x && x < box->x + box->width && y >= box->y && y < box->y + box->height)
                    for (int c = 0; c < 3; ++c) {
                        const float a = static_cast<float>(box->colour.a);
                        const float channel = static_cast<float>(c == 0 ? box->colour.r : c == 1 ? box->colour.g : box->colour.b);
                        p[c] = static_cast<std::uint8_t>(std::lround(a * channel * 255 + (1 - a) * p[c]));
                    }
            }
        for (int cy = 0; cy < caption.height; ++cy)
            for (int cx = 0; cx < caption.width; ++cx) {
                const std::uint8_t* q = caption.at(cx, cy);
                std::uint8_t* p = frame.at(captionX + cx, captionY + cy);
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(q[c] + p[c] * (255 - q[3]) / 255);
            }
        return frame;
    }
};

// Captions a viewer reads at once but a whole-frame reading misses: white
// letters with a black outline, red letters on a translucent white box, and
// black letters on an opaque white box that starts well left of them. Each
// is found, its region covers the caption (and the box it stands on) and
// reaches little beyond.
TEST(TextRegionDetector, FindsOutlinedAndBoxedCaptionsTightly) {
    struct Case {
        const char* name;
        CaptionedClip clip;
    };
    std::vector<Case> cases;
    cases.push_back({"outlined", CaptionedClip("BREAKING NEWS", 40, {1, 1, 1, 1}, TextStroke{{0, 0, 0, 1}, 3}, 150, 270, std::nullopt)});
    cases.push_back({"translucent box", CaptionedClip("Live from Paris", 40, {0.85, 0.05, 0.05, 1}, std::nullopt, 140, 40,
                                                      CaptionedClip::Box{120, 30, 380, 76, {1, 1, 1, 0.6}})});
    cases.push_back({"opaque box", CaptionedClip("SALE 50%", 64, {0, 0, 0, 1}, std::nullopt, 60, 220,
                                                 CaptionedClip::Box{20, 200, 420, 120, {1, 1, 1, 1}})});
    TextRecognizer recognizer;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextRegionDetector::StaticText found = TextRegionDetector::detectStaticText(c.clip, recognizer, 10, std::nullopt, 0.6);
        ASSERT_FALSE(found.rects.empty());
        // The region that holds the caption's middle.
        const double mx = (c.clip.inkX0 + c.clip.inkX1) / 2.0, my = (c.clip.inkY0 + c.clip.inkY1) / 2.0;
        auto it = std::find_if(found.rects.begin(), found.rects.end(),
                               [&](const Rect& r) { return r.minX <= mx && mx <= r.maxX && r.minY <= my && my <= r.maxY; });
        ASSERT_NE(it, found.rects.end());
        const Rect& r = *it;
        SCOPED_TRACE("region " + std::to_string(r.minX) + "," + std::to_string(r.minY) + " " + std::to_string(r.width()) + "x" +
                     std::to_string(r.height()));
        double x0 = c.clip.inkX0, y0 = c.clip.inkY0, x1 = c.clip.inkX1, y1 = c.clip.inkY1;
        if (c.clip.box) x0 = c.clip.box->x, y0 = c.clip.box->y, x1 = x0 + c.clip.box->width, y1 = y0 + c.clip.box->height;
        EXPECT_LE(r.minX, x0 + 2);
        EXPECT_LE(r.minY, y0 + 2);
        EXPECT_GE(r.maxX, x1 - 2);
        EXPECT_GE(r.maxY, y1 - 2);
        EXPECT_GE(r.minX, x0 - 12);
        EXPECT_GE(r.minY, y0 - 12);
        EXPECT_LE(r.maxX, x1 + 12);
        EXPECT_LE(r.maxY, y1 + 12);
        EXPECT_FALSE(found.texts.empty());
    }
}

} // namespace
} // namespace corvane
