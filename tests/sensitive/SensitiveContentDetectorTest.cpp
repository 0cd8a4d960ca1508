#include "imagecore/Ops.hpp"
#include "imaging/TextRecognizer.hpp"
#include "sensitive/SensitiveContentDetector.hpp"
#include "sensitive/SensitivePatterns.hpp"
#include "sensitive/SensitiveTestImages.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace corvane {
namespace {

const std::string kBullets = "\u2022\u2022\u2022\u2022";

// Answers each recognition with the lines the test scripted for that call.
class ScriptedRecognizer : public TextRecognizing {
public:
    std::function<std::vector<TextObservation>(std::size_t call, const Bitmap& tile)> script;
    std::vector<std::pair<int, int>> tileSizes;
    std::vector<TextObservation> recognize(const Bitmap& tile) override {
        tileSizes.emplace_back(tile.width, tile.height);
        return script ? script(tileSizes.size() - 1, tile) : std::vector<TextObservation>{};
    }
};

class ScriptedFaces : public FaceFinding {
public:
    std::vector<FaceObservation> faces;
    std::size_t calls = 0;
    std::vector<FaceObservation> findFaces(const Bitmap&) override {
        ++calls;
        return faces;
    }
};

// A line whose characters each get an equal share of the box's width.
TextObservation line(const std::string& text, NormalizedBox box, float confidence = 0.9f) {
    TextObservation o;
    o.text = text;
    o.box = box;
    o.confidence = confidence;
    std::vector<std::string> characters = graphemes(text);
    const double w = box.width / static_cast<double>(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == " ")
            o.characterBoxes.emplace_back(std::nullopt);
        else
            o.characterBoxes.push_back(NormalizedBox{box.x + w * static_cast<double>(i), box.y, w, box.height});
    }
    return o;
}

Image blank(double width, double height) {
    return crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, width, height));
}

struct Fixture {
    std::shared_ptr<ScriptedRecognizer> text = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<ScriptedFaces> faces = std::make_shared<ScriptedFaces>();
    SensitiveContentDetector detector{text, faces};
};

const std::set<SensitiveKind> kAll = {SensitiveKind::email, SensitiveKind::apiKey, SensitiveKind::creditCard,
                                      SensitiveKind::iban, SensitiveKind::phone, SensitiveKind::ipAddress,
                                      SensitiveKind::urlWithToken, SensitiveKind::homePath, SensitiveKind::face};

TEST(SensitiveContentDetector, TileOffsetsCoverEachSideFlushWithTheEdge) {
    const std::vector<std::pair<double, std::vector<double>>> cases = {
        {1600, {0}}, {1601, {0, 1}}, {2000, {0, 400}}, {2400, {0, 800}}, {3200, {0, 800, 1600}}, {4000, {0, 800, 1600, 2400}},
    };
    for (const auto& [length, offsets] : cases) EXPECT_EQ(SensitiveContentDetector::tileOffsets(length), offsets) << length;
    auto tiles = SensitiveContentDetector::tiles(2000, 1000);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[1], (PixelBox{400, 0, 1600, 1000}));
}

TEST(SensitiveContentDetector, TextBoxesBecomeGrownImagePixelRectangles) {
    Fixture f;
    // Image 1000 x 400: a 20 px line and a 40 px line.
    f.text->script = [](std::size_t, const Bitmap&) {
        return std::vector<TextObservation>{
            line("mail jane.doe@example.com", NormalizedBox{0.1, 0.75, 0.5, 0.05}),   // y 80..100 from the top
            line("4242 4242 4242 4242", NormalizedBox{0.2, 0.25, 0.38, 0.1}),         // y 260..300
        };
    };
    SensitiveDetection found = f.detector.detect(blank(1000, 400), kAll);
    EXPECT_TRUE(found.textRead);
    ASSERT_EQ(found.findings.size(), 2u);
    const SensitiveFinding& mail = found.findings[0];
    EXPECT_EQ(mail.kind, SensitiveKind::email);
    EXPECT_EQ(mail.preview, kBullets + ".com");
    // Characters 5..25 of 25 over 500 px: x 100 + 100 = 200, width 400; grown by 4.
    EXPECT_NEAR(mail.rect.x, 196, 1e-6);
    EXPECT_NEAR(mail.rect.y, 76, 1e-6);
    EXPECT_NEAR(mail.rect.width, 408, 1e-6);
    EXPECT_NEAR(mail.rect.height, 28, 1e-6);
    const SensitiveFinding& card = found.findings[1];
    EXPECT_EQ(card.kind, SensitiveKind::creditCard);
    EXPECT_EQ(card.preview, kBullets + "4242");
    EXPECT_NEAR(card.rect.y, 254, 1e-6);       // 40 px high: grown by 6
    EXPECT_NEAR(card.rect.height, 52, 1e-6);
    EXPECT_FLOAT_EQ(card.confidence, 0.9f);
}

TEST(SensitiveContentDetector, KindsFilterAfterOverlapsAreResolved) {
    Fixture f;
    f.text->script = [](std::size_t, const Bitmap&) {
        return std::vector<TextObservation>{line("https://x.io/home/alice?token=abc123", NormalizedBox{0, 0.5, 1, 0.1})};
    };
    // The longer URL match hides the home path even when only homePath is asked for.
    EXPECT_TRUE(f.detector.detect(blank(400, 100), {SensitiveKind::homePath}).findings.empty());
    EXPECT_EQ(f.detector.detect(blank(400, 100), {SensitiveKind::urlWithToken}).findings.size(), 1u);
}

TEST(SensitiveContentDetector, ValueSeenInTwoTilesIsReportedOnceWithTheFirstTilesPreview) {
    Fixture f;
    // 2000 px wide: tiles at x 0 and 400, both see the value at image x 500..900.
    f.text->script = [](std::size_t call, const Bitmap&) {
        const double x = call == 0 ? 500.0 / 1600 : 100.0 / 1600;
        return std::vector<TextObservation>{
            line(call == 0 ? "ops@corvane-mail.dev" : "ops@corvane-mail.dew", NormalizedBox{x, 0.5, 400.0 / 1600, 0.05},
                 call == 0 ? 0.8f : 0.95f)};
    };
    SensitiveDetection found = f.detector.detect(blank(2000, 1000), {SensitiveKind::email});
    EXPECT_EQ(f.text->tileSizes, (std::vector<std::pair<int, int>>{{1600, 1000}, {1600, 1000}}));
    ASSERT_EQ(found.findings.size(), 1u);
    EXPECT_EQ(found.findings[0].preview, kBullets + ".dev");
    EXPECT_FLOAT_EQ(found.findings[0].confidence, 0.8f);
}

TEST(SensitiveContentDetector, LookAlikeLettersAreFoundAndPreviewedAsWritten) {
    Fixture f;
    // Cyrillic "а" and "о" in the address; a full-width card number.
    const std::string cyrillic = "j\xD0\xB0ne@ex\xD0\xB0mple.c\xD0\xBEm";
    const std::string fullWidth = "\xEF\xBC\x94\xEF\xBC\x92\xEF\xBC\x94\xEF\xBC\x92 4242 4242 4242";
    f.text->script = [&](std::size_t, const Bitmap&) {
        return std::vector<TextObservation>{line(cyrillic, NormalizedBox{0, 0.8, 0.5, 0.1}),
                                            line(fullWidth, NormalizedBox{0, 0.3, 0.5, 0.1})};
    };
    SensitiveDetection found = f.detector.detect(blank(800, 200), kAll);
    ASSERT_EQ(found.findings.size(), 2u);
    EXPECT_EQ(found.findings[0].kind, SensitiveKind::email);
    EXPECT_EQ(found.findings[0].preview, kBullets + ".c\xD0\xBEm");
    EXPECT_EQ(found.findings[1].kind, SensitiveKind::creditCard);
}

TEST(SensitiveContentDetector, FacesAloneRunNoTextPassAndCountAsRead) {
    Fixture f;
    f.faces->faces = {{NormalizedBox{0.25, 0.5, 0.2, 0.4}, 0.7f}};
    SensitiveDetection found = f.detector.detect(blank(100, 100), {SensitiveKind::face});
    EXPECT_TRUE(f.text->tileSizes.empty());
    EXPECT_TRUE(found.textRead);
    ASSERT_EQ(found.findings.size(), 1u);
    EXPECT_EQ(found.findings[0].preview, std::nullopt);
    // 20 x 40 at (25, 10), grown by 15 % of its width and height.
    EXPECT_NEAR(found.findings[0].rect.x, 22, 1e-9);
    EXPECT_NEAR(found.findings[0].rect.y, 4, 1e-9);
    EXPECT_NEAR(found.findings[0].rect.width, 26, 1e-9);
    EXPECT_NEAR(found.findings[0].rect.height, 52, 1e-9);

    EXPECT_TRUE(f.detector.detect(blank(100, 100), {}).textRead);
    // No text seen: textRead false even though a face was found.
    SensitiveDetection both = f.detector.detect(blank(100, 100), kAll);
    EXPECT_FALSE(both.textRead);
    EXPECT_EQ(both.findings.size(), 1u);
}

TEST(SensitiveContentDetector, FindingsAreOrderedTopToBottomThenLeftToRight) {
    Fixture f;
    f.text->script = [](std::size_t, const Bitmap&) {
        return std::vector<TextObservation>{line("10.0.0.2", NormalizedBox{0.6, 0.5, 0.2, 0.1}),
                                            line("10.0.0.1", NormalizedBox{0.1, 0.5, 0.2, 0.1}),
                                            line("10.0.0.3", NormalizedBox{0.1, 0.8, 0.2, 0.1})};
    };
    auto found = f.detector.detect(blank(1000, 200), {SensitiveKind::ipAddress}).findings;
    ASSERT_EQ(found.size(), 3u);
    EXPECT_LT(found[0].rect.y, found[1].rect.y);
    EXPECT_LT(found[1].rect.x, found[2].rect.x);
}

TEST(SensitiveContentDetector, RefusesDegenerateImagesAndPassesRecogniserFailures) {
    Fixture f;
    try {
        f.detector.detect(blank(2, 500), kAll);
        FAIL() << "no error";
    } catch (const DetectorError& e) {
        EXPECT_EQ(e.extent(), Rect::fromXYWH(0, 0, 2, 500));
    }
    EXPECT_THROW(f.detector.detect(constantColor(ColorValue{1, 1, 1, 1}), kAll), DetectorError);
    f.text->script = [](std::size_t, const Bitmap&) -> std::vector<TextObservation> { throw std::runtime_error("engine down"); };
    EXPECT_THROW(f.detector.detect(blank(100, 100), kAll), std::runtime_error);
    // A recogniser whose language data is missing is an error, never "nothing found".
    SensitiveContentDetector missing(std::make_shared<TextRecognizer>("/nonexistent"), f.faces);
    EXPECT_ANY_THROW(missing.detect(blank(100, 100), {SensitiveKind::email}));
    SensitiveContentDetector noCascade(f.text, std::make_shared<HaarFaceFinder>("/nonexistent.xml"));
    EXPECT_ANY_THROW(noCascade.detect(blank(100, 100), {SensitiveKind::face}));
}

// Reads one address per tile, told apart by the tile's first pixel.
class PixelKeyedRecognizer : public TextRecognizing {
public:
    std::vector<TextObservation> recognize(const Bitmap& tile) override {
        const int key = tile.at(0, 0)[0];
        return {line("10.0.0." + std::to_string(key), NormalizedBox{0.1, 0.5, 0.1, 0.02})};
    }
};

TEST(SensitiveContentDetector, TilesReadSideBySideMergeInTilingOrder) {
    // Red rises along x, so each of the four tiles of 4000 px starts on another red.
    Bitmap ramp(4000, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 4000; ++x) {
            std::uint8_t* p = ramp.at(x, y);
            p[0] = static_cast<std::uint8_t>(x / 16), p[1] = p[2] = 0, p[3] = 255;
        }
    const Image image = imageFromBitmap(ramp, AlphaMode::straight);
    auto factory = [] { return std::make_shared<PixelKeyedRecognizer>(); };
    SensitiveContentDetector parallel(factory, 4, std::make_shared<ScriptedFaces>());
    SensitiveContentDetector serial(std::make_shared<PixelKeyedRecognizer>(), std::make_shared<ScriptedFaces>());
    const auto one = serial.detect(image, {SensitiveKind::ipAddress}).findings;
    ASSERT_EQ(one.size(), 4u);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(parallel.detect(image, {SensitiveKind::ipAddress}).findings, one);
}

// The real recogniser on text drawn by the text engine.
TEST(SensitiveContentDetectorWithTesseract, FindsDrawnSecretsInsideTheirLines) {
    std::vector<test::DrawnLine> lines{{"Contact: jane.doe@example.com", 40, 40}, {"Card 4242 4242 4242 4242", 40, 140}};
    Bitmap picture = test::drawTextPicture(900, 240, lines, 32);
    SensitiveContentDetector detector;
    SensitiveDetection found = detector.detect(imageFromBitmap(picture, AlphaMode::straight), kAll);
    EXPECT_TRUE(found.textRead);
    ASSERT_EQ(found.findings.size(), 2u);
    const std::vector<std::pair<SensitiveKind, std::string>> expected = {{SensitiveKind::email, kBullets + ".com"},
                                                                         {SensitiveKind::creditCard, kBullets + "4242"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const SensitiveFinding& hit = found.findings[i];
        EXPECT_EQ(hit.kind, expected[i].first);
        EXPECT_EQ(hit.preview, expected[i].second);
        // The rectangle covers the drawn line's height and lies within its frame horizontally.
        EXPECT_LE(hit.rect.y, lines[i].y + 4);
        EXPECT_GE(hit.rect.y + hit.rect.height, lines[i].y + lines[i].height - 8);
        EXPECT_GE(hit.rect.x, lines[i].x - 10);
        EXPECT_LE(hit.rect.x + hit.rect.width, lines[i].x + lines[i].width + 10);
        EXPECT_GT(hit.confidence, 0.5f);
    }
    EXPECT_FALSE(detector.detect(imageFromBitmap(test::flatPicture(300, 200, 128), AlphaMode::straight), kAll).textRead);
}

// Single values on a strip, as a user crops them out of a screenshot: keys
// whose underscores a page reader loses, large monospace, a dashed card.
TEST(SensitiveContentDetectorWithTesseract, LoneValuesOnAStripAreFound) {
    struct Case {
        std::string text, family;
        double size;
        SensitiveKind kind;
    };
    const std::vector<Case> cases = {
        {"sk_live_A5vSQXEZY3lEX7bwR2DRGD1q", "DejaVu Sans", 20, SensitiveKind::apiKey},
        {"sk_test_4eC39HqLyjWDarjtT1zdp7dc", "DejaVu Sans Mono", 48, SensitiveKind::apiKey},
        {"AKIAIOSFODNN7EXAMPLE", "DejaVu Sans", 20, SensitiveKind::apiKey},
        {"4242-4242-4242-4242", "DejaVu Sans", 26, SensitiveKind::creditCard},
        {"ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789", "Inter", 18, SensitiveKind::apiKey},
        {"(415) 555-0134", "Lato", 16, SensitiveKind::phone},
    };
    SensitiveContentDetector detector;
    for (const Case& c : cases) {
        std::vector<test::DrawnLine> lines{{c.text, 20, 10}};
        const int height = static_cast<int>(std::max(80.0, 2 * c.size));
        const int width = static_cast<int>(static_cast<double>(c.text.size()) * c.size + 60);
        const Bitmap picture = test::drawTextPicture(width, height, lines, c.size, c.family);
        SensitiveDetection found = detector.detect(imageFromBitmap(picture, AlphaMode::straight), kAll);
        ASSERT_EQ(found.findings.size(), 1u) << c.text;
        EXPECT_EQ(found.findings[0].kind, c.kind) << c.text;
        EXPECT_LE(found.findings[0].rect.x, lines[0].x) << c.text;
    }
}

TEST(TextRecognizerTest, TextFreePicturesGiveNoLines) {
    TextRecognizer recognizer;
    EXPECT_TRUE(recognizer.recognize(test::flatPicture(800, 600, 255)).empty());
    EXPECT_TRUE(recognizer.recognize(test::gradientPicture(800, 600)).empty());
    EXPECT_TRUE(recognizer.recognize(test::noisyPhoto(1200, 900)).empty());
}

TEST(TextRecognizerTest, SmallScreenTextIsRead) {
    // Monospace and proportional screen text at the small and large ends of
    // what screenshots carry; unenlarged, these split addresses and keys.
    for (const std::string family : {"DejaVu Sans Mono", "DejaVu Sans"}) {
        for (double size : {12.0, 28.0}) {
            std::vector<test::DrawnLine> lines{{"user: jane.doe@example.com", 20, 20},
                                               {"key AKIAIOSFODNN7EXAMPLE", 20, 20 + 3 * size}};
            TextRecognizer recognizer;
            std::vector<TextObservation> seen =
                recognizer.recognize(test::drawTextPicture(900, static_cast<int>(40 + 5 * size), lines, size, family));
            ASSERT_EQ(seen.size(), 2u) << family << " " << size;
            const std::vector<SensitiveKind> kinds = {SensitiveKind::email, SensitiveKind::apiKey};
            for (std::size_t i = 0; i < 2; ++i) {
                // As the detector reads a line: a blank the engine put inside a key is closed.
                auto matches = SensitivePatterns::scanJoiningSplitWords(seen[i].text);
                ASSERT_EQ(matches.size(), 1u) << family << " " << size << ": " << seen[i].text;
                EXPECT_EQ(matches[0].kind, kinds[i]);
                EXPECT_EQ(seen[i].characterBoxes.size(), graphemeCount(seen[i].text));
            }
            EXPECT_FALSE(seen[1].characterBoxes[3].has_value()) << seen[1].text;  // the blank after "key"
        }
    }
}

} // namespace
} // namespace corvane
