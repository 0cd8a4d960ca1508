#pragma once
#include "base/Record.hpp"
#include "model/AssetReference.hpp"
#include "model/Canvas.hpp"
#include "model/Guide.hpp"
#include "model/Layer.hpp"

#include <set>
#include <string>
#include <vector>

namespace corvane {

// The document root: what a bundle's manifest.json holds.
struct Project {
    std::string version = "1.0";
    CanvasSpec canvas;
    std::vector<Layer> layers;  // bottom first
    std::vector<AssetReference> assets;
    std::vector<Guide> guides;  // missing reads as empty; always written

    static Project decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const Project& other) const;

    // Asset ids shown by image layers at any depth of groups (masks contribute none).
    static std::set<std::string> referencedAssetIds(const std::vector<Layer>& layers);
};

} // namespace corvane
