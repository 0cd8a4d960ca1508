/*
 * Turns the loosely typed arguments of a template-filling call into a TemplateFill, the encoded
 * image bytes and a list of warnings. buildTemplateFill drives the work: it resolves the slot
 * keys, reads fit, focus and values through the small helpers, runs the text fitting and loads the
 * pictures last. A value it cannot use, such as an unknown fit word or a bar fraction above 1,
 * throws McpToolError and no fill comes back, while a text for an unknown slot or an overflowing
 * copy only adds a warning. The texts and the fit mode must be in the fill before the fitting
 * runs, because the fitting reads them from there.
 */
#include "tools/support/TemplateFillArguments.hpp"

#include "base/McpToolError.hpp"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/SemanticSlot.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace corvane {

namespace {

// Each pair is {x, y} as fractions with y growing downwards, so "top" is {0.5, 0.0}. The map is a
// function-local static, so an iterator from one call may be compared with end() from another, as
// buildTemplateFill does.
const std::map<std::string, std::pair<double, double>, std::less<>>& focusNames() {
    static const std::map<std::string, std::pair<double, double>, std::less<>> names{
        {"top", {0.5, 0.0}}, {"center", {0.5, 0.5}}, {"bottom", {0.5, 1.0}},
        {"left", {0.0, 0.5}}, {"right", {1.0, 0.5}},
    };
    return names;
}

// The match is exact and case-sensitive: "Fit" gives nothing, just as a number does. Callers turn
// the empty result into an error that names their own argument.
std::optional<SlotImageFit> fitWord(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& word = value.get_ref<const std::string&>();
    if (word == "fill") return SlotImageFit::fill;
    if (word == "fit") return SlotImageFit::fit;
    return std::nullopt;
}

// A focus coordinate: a JSON number clamped to 0...1, else the centre.
double focusCoordinate(const Json& object, const char* key) {
    const std::optional<double> value = numberArgument(object, key);
    // NaN is caught before the clamp, since std::clamp would pass it through. {"x": 3} therefore
    // gives x = 1 and, with y absent, y = 0.5.
    if (!value || std::isnan(*value)) return 0.5;
    return std::clamp(*value, 0.0, 1.0);
}

// Cuts the fraction off instead of rounding, so a fitted size of 38.9 is shown as 38.
std::string wholePixels(float size) { return std::to_string(static_cast<long long>(std::trunc(size))); }

} // namespace

std::optional<std::string> copyFitWarning(const std::string& layerName, float designed, float fitted, bool fits,
                                          std::size_t graphemes) {
    // An overflow is reported however small the shrink was; the 20 % threshold below applies only
    // to copy that fits.
    if (!fits)
        return "\"" + layerName + "\" STILL OVERFLOWS after shrinking to " + wholePixels(fitted) +
               "px \u2014 lines will be dropped; shorten the copy (" + std::to_string(graphemes) +
               " chars) or pick a template with a bigger box";
    // Single precision throughout, as font sizes are 32-bit values.
    const float share = (designed - fitted) / std::max(designed, 1.0f) * 100.0f;
    // The rounded percentage is what meets the threshold. 48 to 39 px is 18.75 %, rounds to 19 and
    // stays silent; 48 to 38.5 px is 19.79 %, rounds to 20 and is reported as 48→38px (-20%). The
    // divisor above is at least 1, so a designed size of zero does not divide by zero.
    const float percent = std::round(share);  // halves away from zero
    if (percent < 20.0f) return std::nullopt;
    return "\"" + layerName + "\" auto-shrunk " + wholePixels(designed) + "\u2192" + wholePixels(fitted) + "px (-" +
           std::to_string(static_cast<long long>(percent)) +
           "%) to fit \u2014 check it is still readable, or shorten the copy";
}

std::map<std::string, std::string> stringDictionaryArgument(const Json& arguments, const std::string& key) {
    std::map<std::string, std::string> entries;
    if (!arguments.is_object()) return entries;
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_object()) return entries;
    // Entries that are not strings are skipped without an error, so one number among the texts
    // does not lose the others.
    for (const auto& [name, value] : it->items())
        if (value.is_string()) entries.emplace(name, value.get<std::string>());
    return entries;
}

std::map<std::string, SlotImageFit> parseImageFit(const Json* value, const std::vector<std::string>& slotKeys) {
    std::map<std::string, SlotImageFit> fits;
    if (value == nullptr) return fits;
    if (value->is_string()) {
        const std::optional<SlotImageFit> fit = fitWord(*value);
        if (!fit) throw McpToolError("image_fit must be \"fill\" or \"fit\"");
        // A single word is spread over the given slot keys, so the result has the same per-slot
        // shape as the object form.
        for (const std::string& key : slotKeys) fits[key] = *fit;
        return fits;
    }
    if (value->is_object()) {
        // The keys are taken as written and not compared with slotKeys; only the words are
        // checked. The first bad word throws and names its key.
        for (const auto& [key, entry] : value->items()) {
            const std::optional<SlotImageFit> fit = fitWord(entry);
            if (!fit) throw McpToolError("image_fit[" + key + "] must be \"fill\" or \"fit\"");
            fits[key] = *fit;
        }
    }
    return fits;
}

SlotTextFit parseTextFit(const Json* value) {
    // Only a null pointer means absent. An explicit JSON null arrives as a valid pointer, is not a
    // string and ends in the throw.
    if (value == nullptr) return SlotTextFit::shrink;
    if (value->is_string()) {
        const std::string& word = value->get_ref<const std::string&>();
        if (word == "shrink") return SlotTextFit::shrink;
        if (word == "strict") return SlotTextFit::strict;
    }
    throw McpToolError("text_fit must be \"shrink\" or \"strict\"");
}

// Runs in a fixed order: slot names, texts and paths, fit modes, focus, text fitting, data bars,
// pictures. The warnings keep that order. Loading pictures last means that a bad fit, focus or
// values argument throws before an image path is read.
BuiltTemplateFill buildTemplateFill(const std::map<std::string, std::string>& texts,
                                    const std::map<std::string, std::string>& imagePaths, const Template& templ,
                                    const Json* imageFit, const Json* textFit, const Json* imageFocus,
                                    const Json* values, ImageInputCache* images) {
    BuiltTemplateFill built;
    TemplateFill& fill = built.fill;
    std::vector<std::string>& warnings = built.warnings;

    const std::vector<TemplateInstantiator::SlotInfo> slots = TemplateInstantiator::slots(templ);
    std::set<std::string> slotNames;
    for (const auto& slot : slots) slotNames.insert(slot.name);

    // Both maps go through the same key resolution first, so the slot-name checks, the lookup by
    // layer name and the image map below all work on resolved keys.
    fill.texts = resolveFillKeys(texts, templ, slotNames);
    const std::map<std::string, std::string> paths = resolveFillKeys(imagePaths, templ, slotNames);
    const auto noSlot = [](const std::string& key) { return "no slot named \"" + key + "\""; };
    // An unknown key is reported but stays in the fill; the same holds for the paths, whose
    // pictures are still loaded at the end.
    for (const auto& [key, text] : fill.texts)
        if (!slotNames.contains(key)) warnings.push_back(noSlot(key));
    for (const auto& [key, path] : paths)
        if (!slotNames.contains(key)) warnings.push_back(noSlot(key));

    fill.fits = parseImageFit(imageFit, std::vector<std::string>(slotNames.begin(), slotNames.end()));
    fill.textFit = parseTextFit(textFit);

    if (imageFocus != nullptr && imageFocus->is_object()) {
        for (const auto& [key, entry] : imageFocus->items()) {
            if (!slotNames.contains(key)) {
                warnings.push_back(noSlot(key));
                continue;
            }
            // Built before the entry's kind is known because two branches throw it: an unknown
            // word, and a value that is neither text nor object.
            const std::string refusal = "image_focus." + key + ": use top/center/bottom/left/right or {x, y} 0\u20131";
            if (entry.is_string()) {
                const auto named = focusNames().find(entry.get_ref<const std::string&>());
                if (named == focusNames().end()) throw McpToolError(refusal);
                fill.focus[key] = named->second;
            } else if (entry.is_object()) {
                fill.focus[key] = {focusCoordinate(entry, "x"), focusCoordinate(entry, "y")};
            } else {
                throw McpToolError(refusal);
            }
        }
    }

    // Copy fit, from the same fitting instantiation does (each text in its
    // frame, then against its neighbours), so the report never disagrees
    // with the document. A text left drawn over another is reported as that,
    // never as fitted.
    const TextFitReport fitted = TemplateInstantiator::fitTexts(templ, fill);
    for (const TextFitOutcome& outcome : fitted.texts) {
        const Layer& layer = templ.layers[outcome.index];
        // Only slots that were given a non-empty text are reported; text the template brought
        // along itself is passed over even if it has an outcome.
        const auto text = fill.texts.find(layer.name);
        if (text == fill.texts.end() || text->second.empty()) continue;
        // Frames under one pixel in either direction get no fit warning. The negated form also
        // skips a NaN size, which a plain "< 1" test would let through.
        if (!(layer.transform.width >= 1 && layer.transform.height >= 1)) continue;
        // In strict mode the size is not lowered, so there is no shrink percentage to report and
        // copyFitWarning is bypassed.
        if (fill.textFit == SlotTextFit::strict) {
            if (!outcome.fits)
                warnings.push_back("\"" + layer.name +
                                   "\" overflows its frame at the designed size \u2014 lines will be dropped (pass "
                                   "text_fit: \"shrink\" or shorten the copy)");
            continue;
        }
        // Text that fits its own frame but collides is left to the collision loop below; otherwise
        // it would be described as fitted and as drawn over a neighbour at once.
        if (outcome.fits && fitted.collides(layer.name)) continue;
        if (std::optional<std::string> warning = copyFitWarning(layer.name, outcome.designedSize, outcome.fittedSize,
                                                                outcome.fits, graphemeCount(text->second)))
            warnings.push_back(std::move(*warning));
    }
    for (const TextCollision& collision : fitted.collisions)
        warnings.push_back(TextCollisionResolver::warning(collision));

    std::vector<std::string> bars;
    for (const auto& slot : slots)
        if (slot.role == TemplateSlotRole::value) bars.push_back(slot.name);
    // Sorted so that the messages list the bars in a stable order that does not depend on the
    // layer order.
    std::sort(bars.begin(), bars.end());
    const std::set<std::string> barNames(bars.begin(), bars.end());
    if (values == nullptr) {
        if (!bars.empty())
            warnings.push_back("this template has data bars (" + joined(bars, ", ") +
                               ") and no `values` \u2014 they render at FULL length and will not match the numbers "
                               "you filled in");
    } else {
        if (!values->is_object()) throw McpToolError("values must be an object of {slot name: 0\u20131}");
        for (const auto& [key, entry] : values->items()) {
            // The kind is checked before the name and the range after it. For an unknown bar,
            // "half" throws, whereas 7 only yields the warning.
            const std::optional<double> fraction = numberArgument(entry);
            if (!fraction)
                throw McpToolError("values." + key + " must be a number 0\u20131 (fraction of the designed bar)");
            if (!barNames.contains(key)) {
                warnings.push_back("no data-bar slot named \"" + key + "\" (bars: " + joined(bars, ", ") + ")");
                continue;
            }
            // Both ends are allowed, so 0 and 1 pass and 1.01 throws. Written as a negated range,
            // the test also refuses NaN, for which both comparisons are false.
            if (!(*fraction >= 0 && *fraction <= 1))
                throw McpToolError("values." + key + " = " + shortestDecimalText(*fraction) +
                                   " is out of range \u2014 pass a fraction between 0 and 1");
            fill.values[key] = *fraction;
        }
    }

    for (const auto& [key, path] : paths) {
        if (images != nullptr) {
            // The result is held in a local object, so its members can be moved into the fill and
            // the byte map under the same key.
            ImageInput kept = images->load(path);
            fill.images.insert_or_assign(key, std::move(kept.image));
            built.imageBytes.insert_or_assign(key, std::move(kept.bytes));
            continue;
        }
        // Decoded when drawn: a batch of fills names every picture at once.
        ImageInput input = loadDeferredImageInput(path);
        fill.images.insert_or_assign(key, std::move(input.image));
        built.imageBytes.insert_or_assign(key, std::move(input.bytes));
    }
    return built;
}

} // namespace corvane
