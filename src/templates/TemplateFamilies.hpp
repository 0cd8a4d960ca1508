#pragma once
// Which member of a template family goes on which slide of a carousel: the
// cover first, the call to action last, the content members cycled in
// between. Plain value code over the members' family fields.
#include "templates/Template.hpp"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane::TemplateInstantiator {

// A family that cannot fill the slides asked for; what() is the message itself.
class FamilyError : public std::runtime_error {
public:
    explicit FamilyError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// True when `a` goes before `b`: by familyOrder (none counts as the largest
// 64-bit integer), then role ("cover" first, "cta" last, anything else or no
// role between), then name by code point.
bool familyMemberOrder(const Template& a, const Template& b);

// The member shown on each of `count` slides, in slide order. Members whose
// role is neither "cover", "content", "cta" nor absent are never placed; a
// family without any roles and at least three members takes its first and
// last members (in member order) as cover and call to action. A count below
// 1 gives no slides. Throws FamilyError when the family is empty or only
// cover and call to action are left for slides that need content.
std::vector<Template> familySlides(std::vector<Template> members, int count);

// A content slide at carousel position `position` (counted from 1) whose
// texts give its slide number no value gets the position, written like the
// number the template shows ("01" -> "02", "03", ...). `texts` are the
// slide's texts as the agent sent them (layer or canonical names).
void numberContentSlide(std::map<std::string, std::string>& texts, const Template& templ, std::size_t position);

// The text slots with sample copy that `texts` (resolved to layer names)
// leave as the template has them, in layer order.
std::vector<std::string> slotsKeepingSampleText(const Template& templ, const std::map<std::string, std::string>& texts);

// The reply line naming those slots; empty when there are none.
std::string sampleTextWarning(const std::vector<std::string>& slots);

} // namespace corvane::TemplateInstantiator
