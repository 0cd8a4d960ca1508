#pragma once
// A template's text slots carry sample copy ("@yourbrand", "SAVE THIS",
// "1 / 5") so that it reads as a finished design on its own. A generator that
// fills slide after slide from its own copy must not ship those samples:
// every text slot its copy leaves out is emptied, and a slide counter counts.
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The sample text rewritten as "n / N" in its own style ("3/7", "03 / 07",
// "3 of 7") when it reads as a slide counter; none otherwise.
std::optional<std::string> slideCounterText(const std::string& sample, std::size_t number, std::size_t count);

// Every top-level text slot of `templ` that `fill` gives no text becomes
// empty, or the slide's counter when its sample text is one. Returns the
// names of the slots emptied, in slot order.
std::vector<std::string> clearSampleCopy(const Template& templ, TemplateFill& fill, std::size_t number,
                                         std::size_t count);

} // namespace corvane
