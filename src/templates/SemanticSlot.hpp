#pragma once
// The same eight field names for every template: inference decides which
// slot layer plays the headline, the call to action, the address and so on,
// from names, texts, font sizes and areas; fill keys may then use those
// field names in place of layer names.
#include "base/Enum.hpp"
#include "templates/Template.hpp"

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class SemanticSlot { headline, subheadline, body, cta, url, slideNumber, image, logo };

template <>
struct EnumTable<SemanticSlot> {
    static constexpr std::array<std::pair<SemanticSlot, std::string_view>, 8> entries{{
        {SemanticSlot::headline, "headline"},
        {SemanticSlot::subheadline, "subheadline"},
        {SemanticSlot::body, "body"},
        {SemanticSlot::cta, "cta"},
        {SemanticSlot::url, "url"},
        {SemanticSlot::slideNumber, "slideNumber"},
        {SemanticSlot::image, "image"},
        {SemanticSlot::logo, "logo"},
    }};
};

// Which top-level slot layer (by name) plays each part. A name is given to at
// most one part; a part no layer plays is absent.
std::map<SemanticSlot, std::string> inferSlots(const Template& templ);

// The fill entries with semantic field names ("headline", "slide_number",
// "slide-number") moved onto the names of the inferred layers. Keys that are
// slot names stay; an entry aimed at a layer that another entry already
// addresses by name (or by an earlier resolved key) is dropped; other keys
// pass through for the caller to report. `slotNames` is the set of names of
// the template's slots. With every key a slot name the map comes back as it is.
std::map<std::string, std::string> resolveFillKeys(const std::map<std::string, std::string>& entries,
                                                   const Template& templ, const std::set<std::string>& slotNames);

// A key of two or more pieces split at "_" or "-" in lower camel case
// ("slide_number" -> "slideNumber"); a key of one piece unchanged.
std::string normalizeKey(std::string_view key);

// True for 1 to 3 characters, after trimming blanks, all digits or "/".
bool looksLikeSlideNumber(std::string_view text);

} // namespace corvane
