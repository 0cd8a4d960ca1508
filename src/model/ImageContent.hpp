#pragma once
#include "base/Record.hpp"
#include "model/Adjustments.hpp"
#include "model/LayerShadow.hpp"

#include <optional>
#include <string>

namespace corvane {

// The part of the asset a layer shows, in the asset's own pixels with the
// origin at its bottom-left corner and y upward.
struct CropRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static CropRect decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const CropRect&) const = default;
};

// A default-constructed value is the neutral effects (ImageEffects{}).
struct ImageEffects {
    float vignette = 0;
    float vignetteRadius = 1;
    float grain = 0;
    float bloom = 0;
    float bloomRadius = 10;
    float posterizeLevels = 0;
    float pixelateScale = 0;
    float halftoneWidth = 0;
    float sepia = 0;

    static ImageEffects decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ImageEffects&) const = default;
};

// The payload of an image layer. A missing "effects" reads as ImageEffects{}
// and a missing "cornerRadius" as 0; both are always written.
struct ImageContent {
    std::string assetId;  // an AssetReference id; empty for an empty image slot
    Adjustments adjustments;
    std::optional<CropRect> crop;
    ImageEffects effects;
    double cornerRadius = 0;  // pixels of the layer image
    std::optional<LayerShadow> shadow;

    static ImageContent decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ImageContent&) const;
};

} // namespace corvane
