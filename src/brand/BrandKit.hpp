#pragma once
// A reusable brand identity: the colours, fonts, web address, handle and logo
// defaults that turn a document into an on-brand one. Stored as "kit.json" in
// a folder of its own, beside an optional "logo.png".
#include "base/Record.hpp"
#include "templates/TemplatePalette.hpp"

#include <optional>
#include <string>

namespace corvane {

// Reading needs id, name and palette; the others may be missing or null and
// are left out of the written form when absent. Unknown keys are ignored.
struct BrandKit {
    std::string id;    // also the name of the kit's folder
    std::string name;  // shown in listings and notes
    TemplatePalette palette;
    std::optional<std::string> fontHeading;
    std::optional<std::string> fontBody;
    std::optional<std::string> url;
    std::optional<std::string> handle;
    std::optional<std::string> logoPosition;  // a corner name, not checked when stored
    std::optional<double> logoHeightRatio;    // of the canvas height
    std::optional<double> marginRatio;        // of the shorter canvas side

    static BrandKit decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const BrandKit& other) const;
};

// What applying a kit to a document touches, and where its logo goes.
struct BrandKitApplyOptions {
    bool applyColors = true;
    bool applyFonts = true;
    bool addLogo = true;
    std::string position = "top_left";  // any text but the four corners means top left
    std::optional<double> logoHeight;   // canvas pixels; absent: the kit's default
};

} // namespace corvane
