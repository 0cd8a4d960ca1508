#pragma once
// The size checks of inpaint_layer, apart so that they can be tried on sizes
// the decoder would never hand over.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::inpaint {

// What the fill holds per pixel of the whole picture: the decoded and the
// encoded bitmaps and the float copies of the fill (image, result, alpha).
constexpr std::int64_t kBytesPerPicturePixel = 40;
// The filler's state per pixel of the crop it works on: its pyramid of float
// images, the nearest-neighbour fields and the vote buffers.
constexpr std::int64_t kBytesPerCropPixel = 96;

// The refusal of a picture over the 300 MP budget; nothing within it.
std::optional<std::string> pixelBudgetRefusal(std::int64_t pixels);
// The bytes a fill of `pixels` needs whose largest cluster crop has
// `largestCropPixels`.
double fillMemoryNeed(std::int64_t pixels, std::int64_t largestCropPixels);
// The refusal of a need over 0.6 of `usableBytes`; nothing within it, or
// when the usable memory is unknown (0).
std::optional<std::string> memoryRefusal(double needBytes, std::uint64_t usableBytes);
// The padding argument: 6 when absent, else clamped to 0...64 and truncated.
std::int64_t clampedPadding(const std::optional<double>& value);

} // namespace corvane::inpaint
