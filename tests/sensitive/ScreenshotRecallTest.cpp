// How many of the secrets planted in made-up screenshots the detector finds
// with the real recogniser, and how many of its findings are real: twenty
// screenshots of both themes, fonts of 10 to 28 px, every kind of text
// secret and look-alikes that are none. A miss prints what was planted
// where, so a fault can be seen in the picture it came from.
#include "ScreenshotGenerator.hpp"
#include "base/Enum.hpp"
#include "sensitive/SensitiveContentDetector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace corvane {
namespace {

// The share of the box of the value's glyphs that a finding covers.
double covered(const PixelBox& finding, const test::PlantedValue& value) {
    const double x0 = std::max(finding.x, value.x), y0 = std::max(finding.y, value.y);
    const double x1 = std::min(finding.x + finding.width, value.x + value.width);
    const double y1 = std::min(finding.y + finding.height, value.y + value.height);
    if (x1 <= x0 || y1 <= y0) return 0;
    return (x1 - x0) * (y1 - y0) / (value.width * value.height);
}

TEST(SensitiveScreenshots, SecretsOfEveryKindAreFoundAndLookAlikesAreNot) {
    std::set<SensitiveKind> kinds;
    for (SensitiveKind kind : enumCases<SensitiveKind>())
        if (kind != SensitiveKind::face) kinds.insert(kind);
    SensitiveContentDetector detector;
    std::map<SensitiveKind, std::pair<int, int>> perKind;  // found, planted
    int planted = 0, found = 0, findings = 0, wrong = 0;
    std::ostringstream misses;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        test::ScreenshotGenerator generator(seed);
        const test::Screenshot shot = generator.make(1000, 8, 5);
        const SensitiveDetection result = detector.detect(imageFromBitmap(shot.pixels, AlphaMode::straight), kinds);
        std::vector<bool> used(result.findings.size(), false);
        for (const test::PlantedValue& value : shot.values) {
            if (!value.kind) continue;
            ++planted;
            ++perKind[*value.kind].second;
            bool hit = false;
            for (std::size_t i = 0; i < result.findings.size(); ++i) {
                const SensitiveFinding& f = result.findings[i];
                if (f.kind == *value.kind && covered(f.rect, value) >= 0.98) hit = true, used[i] = true;
            }
            if (hit) {
                ++found;
                ++perKind[*value.kind].first;
            } else {
                misses << "  seed " << seed << " (" << shot.font << " " << shot.fontSize << " px, " << (shot.dark ? "dark" : "light")
                       << "): " << enumName(*value.kind) << " \"" << value.text << "\" at " << value.x << "," << value.y << "\n";
            }
        }
        for (std::size_t i = 0; i < result.findings.size(); ++i) {
            ++findings;
            if (used[i]) continue;
            // A finding over a planted value of its kind that another finding
            // also covered is a duplicate, not a false alarm.
            const SensitiveFinding& f = result.findings[i];
            bool overPlanted = std::any_of(shot.values.begin(), shot.values.end(), [&](const test::PlantedValue& v) {
                return v.kind == f.kind && covered(f.rect, v) > 0.3;
            });
            if (overPlanted) continue;
            ++wrong;
            misses << "  seed " << seed << ": false " << enumName(f.kind) << " " << f.preview.value_or("") << " at " << f.rect.x
                   << "," << f.rect.y << "\n";
        }
    }
    std::ostringstream table;
    for (const auto& [kind, counts] : perKind) table << "  " << enumName(kind) << " " << counts.first << "/" << counts.second << "\n";
    const std::string report = "found " + std::to_string(found) + "/" + std::to_string(planted) + ", false " +
                               std::to_string(wrong) + "/" + std::to_string(findings) + "\nby kind:\n" + table.str() +
                               "misses and false findings:\n" + misses.str();
    EXPECT_GE(found, 0.95 * planted) << report;
    EXPECT_LE(wrong, 0.05 * findings) << report;
    for (const auto& [kind, counts] : perKind) EXPECT_GE(counts.first, 0.9 * counts.second) << enumName(kind) << "\n" << report;
    std::cout << report;
}

} // namespace
} // namespace corvane
