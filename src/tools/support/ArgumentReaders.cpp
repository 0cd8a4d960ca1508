/*
 * Turns the loosely typed JSON of a tool call into images, numbers, colours, layer settings,
 * frames and palettes. Image bytes come from a size-capped file read or from base64 text and then
 * go to the decoder; one variant puts off decoding until pixels are needed, and a cache keeps
 * decoded pictures by path within a pixel budget. The number readers answer nullopt for a missing
 * or wrongly typed value and leave the fallback to their caller. Input that has no sensible
 * fallback raises McpToolError with text meant for the agent.
 */
#include "tools/support/ArgumentReaders.hpp"

#include "model/SizeLimits.hpp"
#include "render/RenderBudget.hpp"

#include "base/BoundedFile.hpp"
#include "base/Enum.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/RenderBudget.hpp"
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/UserPaletteStore.hpp"

#include <nlohmann/json.hpp>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <span>
#include <system_error>

namespace corvane {

namespace {

// A view, not a copy: the string has to stay alive and unchanged for as long as the span is used.
std::span<const std::uint8_t> byteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The standard alphabet maps to 0-63, so 'a' is 26 and '0' is 52. Everything else is -1, including
// '-' and '_' of the URL variant and '=', which the decoder must therefore handle before calling
// this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string expandHome(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    // Only "~" and "~/..." are expanded; "~name/..." is returned untouched, as no other user's
    // home is looked up.
    if (path.size() > 1 && path[1] != '/') return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
}

std::string blendModeNames() {
    std::string names;
    for (const std::string& name : enumCaseNames<BlendMode>()) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

} // namespace

// Returns nullopt for a length that is not a multiple of four, a character outside the alphabet
// (spaces and line breaks included) or misplaced padding. Empty text is valid and gives an empty
// string, so a caller must not read an empty result as failure.
std::optional<std::string> decodeBase64Strict(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::array<int, 4> v{};
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only at the end of the last group: "xx==" or "xxx=".
                if (!last || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            // Once a '=' has been seen, only another '=' may follow, so "ab=c" is refused.
            if (pad > 0) return std::nullopt;
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Four 6-bit values make 24 bits, which are three bytes. "TWFu" gives 19, 22, 5 and 46,
        // together 0x4D616E, the text "Man".
        std::uint32_t word = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                             std::uint32_t(v[3]);
        out.push_back(static_cast<char>((word >> 16) & 0xFF));
        // Each '=' stands for one byte that is not there: "TQ==" has two and yields only "M",
        // while "xxx=" yields two bytes.
        if (pad < 2) out.push_back(static_cast<char>((word >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(word & 0xFF));
    }
    return out;
}

// The path wins when both sources are given. The encoded bytes are returned beside the decoded
// image, so a caller can keep the original file data without reading it again.
ImageInput loadImageInput(const std::optional<std::string>& imagePath, const std::optional<std::string>& imageBase64) {
    ImageInput input;
    if (imagePath) {
        input.bytes = readBoundedFile(expandHome(*imagePath), FileSizeCap::imageInput);
    } else if (imageBase64) {
        std::optional<std::string> decoded = decodeBase64Strict(*imageBase64);
        if (!decoded) throw McpToolError("image_base64 is not valid base64");
        input.bytes = std::move(*decoded);
    } else {
        throw McpToolError("Provide image_path or image_base64");
    }
    // decodeImage probes the header first and refuses an oversized image
    // ("Image too large: ...") before any pixel memory is taken.
    input.image = imageFromDecoded(decodeImage(byteSpan(input.bytes)));
    return input;
}

// Like loadImageInput for a path, but the pixels are not decoded until the image asks for them.
// The file is read again at that moment, so it has to be still there and unchanged.
ImageInput loadDeferredImageInput(const std::string& imagePath) {
    const std::filesystem::path path = expandHome(imagePath);
    ImageInput input;
    input.bytes = readBoundedFile(path, FileSizeCap::imageInput);
    // The image needs its size before its pixels exist, so the upright width and height are taken
    // from this check.
    const ImageInfo info = checkDecodable(byteSpan(input.bytes));
    const std::size_t size = input.bytes.size();
    // std::hash need not give the same value in another run of the program. That is enough here,
    // since the value is compared only within this process and must not be stored.
    const std::size_t fingerprint = std::hash<std::string_view>{}(input.bytes);
    input.image = imageFromDeferredBitmap(
        info.uprightWidth(), info.uprightHeight(), AlphaMode::straight,
        [path, size, fingerprint]() -> std::shared_ptr<const Bitmap> {
            // Runs after this function has returned, which is why the path, size and fingerprint
            // are captured by value. A file replaced in between would not match the size already
            // promised, so a change is reported instead of decoded.
            const std::string bytes = readBoundedFile(path, FileSizeCap::imageInput);
            if (bytes.size() != size || std::hash<std::string_view>{}(bytes) != fingerprint)
                throw McpToolError(path.string() + " changed while the call was using it \u2014 run the call again");
            return std::make_shared<const Bitmap>(std::move(decodeImage(byteSpan(bytes)).pixels));
        });
    return input;
}

// The key is the path as written, so "~/a.png" and its expanded form are two entries. A hit does
// not touch the disk, so later edits to the file are not seen while its entry lasts.
ImageInput ImageInputCache::load(const std::string& path) {
    const auto found = byPath.find(path);
    if (found != byPath.end()) return found->second;
    ImageInput input = loadImageInput(path, std::nullopt);
    const Rect extent = input.image.extent();
    const auto pixels = static_cast<std::int64_t>(extent.width()) * static_cast<std::int64_t>(extent.height());
    // When the new picture would pass the budget, the whole cache is emptied rather than its
    // oldest entry. With a budget of 100, 80 kept and 30 coming in, everything goes and 30 is
    // kept. A picture larger than the whole budget is still stored, on its own.
    if (keptPixels + pixels > renderBudgetPixels) {
        byPath.clear();
        keptPixels = 0;
    }
    // keptPixels has to stay the sum over byPath, which is why it is reset together with the map
    // and raised with each entry.
    keptPixels += pixels;
    byPath.emplace(path, input);
    return input;
}

// A missing key, a value that is not a string and an empty string all give the same "is required"
// error, so the result is never empty.
std::string requireString(const Json& arguments, const std::string& key) {
    if (arguments.is_object()) {
        auto it = arguments.find(key);
        if (it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    throw McpToolError(key + " is required");
}

std::optional<double> numberArgument(const Json& value) {
    if (value.is_number_float()) return value.get<double>();
    // The JSON library's is_number_integer is also true for unsigned values, so the unsigned case
    // comes first; otherwise a number above INT64_MAX would be read as signed and turn negative.
    // Booleans and numeric strings reach the end and give nullopt.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<double> numberArgument(const Json& object, const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return numberArgument(*it);
}

// Reads a whole number from an integer, a float or a string of digits; 2.9 becomes 2. Despite the
// name, zero and negative values are returned as they are, and values out of range stop at the
// nearest 64-bit limit.
std::optional<std::int64_t> positiveSizeArgument(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (value->is_number_float()) {
        // Compared as a double before converting: 1e300 must not overflow.
        const double whole = std::trunc(value->get<double>());
        // This is 2^63, the first double past the range, as INT64_MAX itself has no exact double.
        // The lower limit -2^63 is exact and fits, so the next test uses a strict comparison.
        if (whole >= 9223372036854775808.0) return INT64_MAX;
        if (whole < -9223372036854775808.0) return INT64_MIN;
        return static_cast<std::int64_t>(whole);
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        // A lone sign ends here. The loop below refuses spaces, "1.5" and "1e3", since only digits
        // may follow the sign.
        if (digits.empty()) return std::nullopt;
        for (char c : digits)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t magnitude = 0;
        for (char c : digits) {
            // Saturates like a float past the range, for the same reason.
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so the magnitude never passes INT64_MAX. After
            // 922337203685477580 a digit 7 still fits and gives exactly INT64_MAX, while an 8
            // saturates; with a minus sign that same 8 gives INT64_MIN, which is the right value.
            if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
            magnitude = magnitude * 10 + digit;
        }
        const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
        return negative ? -signedMagnitude : signedMagnitude;
    }
    return std::nullopt;
}

// Absent text gives nullopt, while malformed text throws. Blanks around the colour are ignored and
// the '#' may be left out.
std::optional<ColorValue> parseColor(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    auto fail = [&] { return McpToolError("color must be #RRGGBB or #RRGGBBAA, got '" + *text + "'"); };
    if (s.size() != 6 && s.size() != 8) throw fail();
    std::uint32_t v = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw fail();
        // Each digit adds four bits at the low end, so eight digits exactly fill the 32-bit value.
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    auto channel = [](std::uint32_t c) { return static_cast<float>(c & 0xFF) / 255.0f; };
    // For "#FF8000" the shifts leave 0xFF, 0x80 and 0x00 in the low byte, giving 1.0, about 0.502
    // and 0. With eight digits the alpha is the last pair, so every colour channel sits eight bits
    // higher.
    if (s.size() == 6) return ColorValue{channel(v >> 16), channel(v >> 8), channel(v), 1.0f};
    return ColorValue{channel(v >> 24), channel(v >> 16), channel(v >> 8), channel(v)};
}

// Values of the wrong type are ignored and leave the LayerCommon defaults in place; only an
// unknown blend mode name is an error.
LayerCommon parseLayerCommon(const Json& arguments) {
    LayerCommon common;
    if (std::optional<double> opacity = numberArgument(arguments, "opacity")) {
        double o = *opacity;
        // Out-of-range values are clamped, so 1.7 becomes 1 and -0.2 becomes 0. opacityClampLine
        // reports this to the agent with the same limits, so the two belong together.
        common.opacity = o <= 0 ? 0.0f : o > 1 ? 1.0f : static_cast<float>(o);
    }
    if (arguments.is_object()) {
        auto mode = arguments.find("blend_mode");
        if (mode != arguments.end() && mode->is_string()) {
            const std::string& name = mode->get_ref<const std::string&>();
            std::optional<BlendMode> parsed = enumFromName<BlendMode>(name);
            if (!parsed) throw McpToolError("unknown blend_mode '" + name + "'. Valid: " + blendModeNames());
            common.blendMode = *parsed;
        }
        auto visible = arguments.find("visible");
        if (visible != arguments.end() && visible->is_boolean()) common.visible = visible->get<bool>();
    }
    return common;
}

LayerTransform parseFrame(const Json& arguments) {
    const char* message = "frame with positive width/height is required";
    if (!arguments.is_object()) throw McpToolError(message);
    auto frame = arguments.find("frame");
    if (frame == arguments.end() || !frame->is_object()) throw McpToolError(message);
    std::optional<double> width = numberArgument(*frame, "width");
    std::optional<double> height = numberArgument(*frame, "height");
    // Written as "not above zero" so that a value which is not a number fails as well.
    if (!width || !height || !(*width > 0) || !(*height > 0)) throw McpToolError(message);
    LayerTransform t;
    t.x = numberArgument(*frame, "x").value_or(0);
    t.y = numberArgument(*frame, "y").value_or(0);
    t.width = *width;
    t.height = *height;
    t.rotation = numberArgument(*frame, "rotation").value_or(0);
    return t;
}

// Changes only the fields given as numbers and keeps the rest of the existing transform. Unlike
// parseFrame it takes width and height as they come, zero and negative ones too.
LayerTransform patchFrame(const Json& frame, const LayerTransform& transform) {
    LayerTransform t = transform;
    if (!frame.is_object()) return t;
    if (auto v = numberArgument(frame, "x")) t.x = *v;
    if (auto v = numberArgument(frame, "y")) t.y = *v;
    if (auto v = numberArgument(frame, "width")) t.width = *v;
    if (auto v = numberArgument(frame, "height")) t.height = *v;
    if (auto v = numberArgument(frame, "rotation")) t.rotation = *v;
    return t;
}

std::optional<Image> imageFromAssetData(const ProjectBundleIO::Contents& contents, const std::string& assetId) {
    auto payload = contents.assetPayloads.find(assetId);
    if (payload == contents.assetPayloads.end()) return std::nullopt;
    return imageFromEncodedData(byteSpan(payload->second));
}

// nullopt means that no palette was asked for: the key is missing, empty or not a string. A name
// that matches nothing throws instead, so a typing error is not taken for "no palette".
std::optional<TemplatePalette> lookupPalette(const Json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find("palette");
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    const std::string reference = it->get<std::string>();
    if (reference.empty()) return std::nullopt;
    if (auto palette = UserPaletteStore::findPalette(reference)) return palette;
    throw McpToolError("Unknown palette \"" + reference + "\". Use list_palettes.");
}

Template applyPaletteArgument(const Template& templ, const Json& arguments) {
    const auto palette = lookupPalette(arguments);
    if (!palette) return templ;
    // Either a role table for the template's id or roles on its layers is enough. With neither,
    // the call fails instead of returning the template with its colours unchanged.
    if (!hasPaletteRoleTable(templ.id) && !hasPaletteRoleLayers(templ.layers))
        throw McpToolError("Template " + templ.id + " is not palette-swappable (see list_templates).");
    return applyPalette(templ, *palette);
}

// Only words the note; the clamping itself is done elsewhere. Both limits count as inside, so
// opacity 1 gives no note, while 1.5 gives "opacity 1.5 clamped to 1".
std::optional<std::string> clampNote(std::string_view key, std::optional<double> given, double low, double high) {
    if (!given || std::isnan(*given) || (*given >= low && *given <= high)) return std::nullopt;
    auto shortest = [](double value) {
        char buffer[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so 0.1 appears as "0.1" and not with a tail of digits.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, error == std::errc() ? end : buffer);
    };
    return std::string(key) + " " + shortest(*given) + " clamped to " + shortest(*given < low ? low : high);
}

// The line break is part of the result, so a caller can append it to a reply without a test: it is
// empty when nothing was clamped.
std::string opacityClampLine(const Json& arguments) {
    const auto note = clampNote("opacity", numberArgument(arguments, "opacity"), 0, 1);
    return note ? "\n" + *note : std::string();
}

// A missing or wrongly typed seed counts as 1, and a fraction is dropped, so 3.9 gives 3.
std::uint64_t meshSeedArgument(const Json& arguments, const std::string& key) {
    const double value = std::trunc(numberArgument(arguments, key).value_or(1));
    // 2^63 is exact as a double; the range is checked before any conversion.
    if (!std::isfinite(value) || value < -0x1p63 || value >= 0x1p63)
        throw McpToolError(key + " must be a whole number within the 64-bit integer range");
    const auto seed = static_cast<std::int64_t>(value);
    // Zero, negative numbers and 1 all share the seed 1, so the result is never zero and the
    // conversion to unsigned cannot wrap.
    return seed < 2 ? 1 : static_cast<std::uint64_t>(seed);
}

} // namespace corvane
