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

} // namespace
} // namespace corvane
