/*
 * Builds the reusable parts of tool schemas: description texts, a table of alternative field names
 * and small functions that each return a fresh Schema. Choices backed by an enum take their words
 * from caseNames, so they follow the enum when a case is added; the others list their words by
 * hand and have to be kept in step with the code that reads the argument. Everything is inline
 * because several source files include this header.
 */
#pragma once
// Schema pieces that the tool definitions of several tools files share. Each
// tools file defines its own tools' entries; what two of them have in common
// lives here once.
#include "export/PlatformPackPreset.hpp"
#include "model/TextContent.hpp"
#include "sensitive/SensitiveKind.hpp"
#include "tools/support/ToolSchema.hpp"
#include "video/LayerAnimationEffect.hpp"
#include "video/SceneTransition.hpp"
#include "video/SocialVideoPreset.hpp"

#include <map>
#include <string>
#include <string_view>

namespace corvane::catalog {

inline constexpr const char* kOutputDir = "workspace-relative (absolute paths must stay inside the workspace)";
inline constexpr const char* kColor = "Color as #RRGGBB or #RRGGBBAA";
inline constexpr const char* kDataBars =
    R"~(DATA BARS: slot name → 0–1 fraction of the designed bar length (see "bars" in list_templates). A bar left out keeps its designed size — a chart whose numbers you filled but whose bars you did not is a lying chart.)~";
// The range in this text only informs the client; nothing in this header enforces it.
inline constexpr const char* kBpm = "music BPM - scene cuts snap to the beat grid (30-300)";
inline constexpr const char* kBeatOffset = "seconds until the first beat, default 0";
inline constexpr const char* kQuantize = "snap to beats or whole bars (4 beats), default beat";
inline constexpr const char* kVideoOutput = "workspace-relative output path (.mp4 appended if missing)";
inline constexpr const char* kMusic =
    "music: an asset-library audio id/name (list_assets) or a file path; mixed under the video, trimmed to fit";

// The names agents reach for when they mean a text layer's fields.
inline std::map<std::string, std::string> textAliases() {
    return {{"content", "text"}, {"copy", "text"}, {"font", "font_family"}, {"size", "font_size"}, {"align", "alignment"}};
}

inline Schema logoPositions(std::string_view description = {}) {
    return stringEnum({"top_left", "top_right", "bottom_left", "bottom_right"}, description);
}
inline Schema fitModes(std::string_view description) { return stringEnum({"shrink", "grow", "none"}, description); }
// The same three words are listed by hand in parseTextStyle, which refuses any other, so both
// lists must change together.
inline Schema alignment() { return stringEnum({"left", "center", "right"}); }
// parseTextStyle looks these words up as TextVerticalAlignment names, so each one has to match a
// case of that enum.
inline Schema verticalAlignment(std::string_view description = {}) {
    return stringEnum({"top", "middle", "bottom"}, description);
}
// The words come from the enum, and parseTextStyle accepts them through the same enum; its error
// message, however, spells the weights out and needs editing when a case is added.
inline Schema fontWeights(std::string_view description = {}) {
    return withEnum(stringProp(description), caseNames<FontWeight>());
}
inline Schema rectObject(std::string_view description = {}) {
    return objectWith({{"x", numberProp()}, {"y", numberProp()}, {"width", numberProp()}, {"height", numberProp()}},
                      description);
}
inline Schema sensitiveKinds(std::string_view description) {
    return arrayOf(withEnum(stringProp(), caseNames<SensitiveKind>()), description);
}
inline Schema gradientObject(std::string_view description) {
    return objectWith({{"from", stringProp()}, {"to", stringProp()}, {"angle", numberProp()}}, description);
}
inline Schema videoPresets() { return withEnum(stringProp(), caseNames<SocialVideoPreset>()); }
inline Schema sceneTransitions(std::string_view description = {}) {
    return withEnum(stringProp(description), caseNames<SceneTransition>());
}
inline Schema quantize() { return stringEnum({"beat", "bar"}, kQuantize); }
inline Schema codecs(std::string_view description = {}) { return stringEnum({"h264", "hevc"}, description); }
// An array whose items carry width, height, suffix and format; the second list names the first
// three and leaves out format.
inline Schema customVariants(std::string_view description) {
    return arrayOf(itemObject(
                       {
                           {"width", integerProp()},
                           {"height", integerProp()},
                           {"suffix", stringProp()},
                           {"format", stringEnum({"png", "jpeg"})},
                       },
                       {"width", "height", "suffix"}),
                   description);
}

} // namespace corvane::catalog
