#pragma once
// A reusable design: a canvas and a layer list whose top-level layers may be
// marked as slots, plus optional embedded assets, a gallery folder and
// membership of a carousel family. Built-in and user templates share this
// record and its JSON form (user template files, exports, catalogue data).
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/AssetReference.hpp"
#include "model/Canvas.hpp"
#include "model/Layer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Gallery category. Parse with enumFromName<TemplateCategory>(text): exact,
// letter case included.
enum class TemplateCategory { socialMedia, marketing, presentation, screenshot, blank };

template <>
struct EnumTable<TemplateCategory> {
    static constexpr std::array<std::pair<TemplateCategory, std::string_view>, 5> entries{{
        {TemplateCategory::socialMedia, "socialMedia"},
        {TemplateCategory::marketing, "marketing"},
        {TemplateCategory::presentation, "presentation"},
        {TemplateCategory::screenshot, "screenshot"},
        {TemplateCategory::blank, "blank"},
    }};
};

// Reading: "id", "name", "category", "canvas" and "layers" are required; the
// optional keys may be missing or null (both absent) and are written only
// when set; unknown keys are dropped. An empty "assets" list is a value of
// its own, distinct from no list.
struct Template {
    std::string id;
    std::string name;
    TemplateCategory category = TemplateCategory::blank;
    CanvasSpec canvas;
    std::vector<Layer> layers;  // bottom first; top-level layers with a slotRole are slots
    std::optional<std::string> thumbnailName;
    std::optional<std::vector<AssetReference>> assets;
    std::optional<std::string> folder;
    std::optional<std::string> familyId;
    std::optional<std::string> familyRole;  // "cover", "content", "cta" or any other text
    std::optional<std::int64_t> familyOrder;  // absent sorts last

    static Template decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const Template& other) const;
};

} // namespace corvane
