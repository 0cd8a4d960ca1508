#pragma once
#include <string_view>

namespace corvane {

// True when the text mentions a web address: "http://", "https://" or "www."
// anywhere (any case), or a bare name ending in one of the common top-level
// domains ("corvane.app", "Shop.example.COM", "acme.co.uk"). A dot between
// words ("v1.2", "e.g.") or an unknown ending ("report.pdf") is not one.
bool mentionsWebAddress(std::string_view text);

} // namespace corvane
