#pragma once
#include "base/Record.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

namespace corvane {

// Checks the values of a call against the tool's own input schema, after the
// names were normalised and before the handler runs, so that a value of the
// wrong kind is refused instead of silently dropped by the handler.
//
// What is checked: the kind of every number, integer and boolean at every
// depth through "items", nested "properties", "additionalProperties" and
// "oneOf", and "minimum"/"maximum". Those are where a wrong kind used to be
// dropped without a word; texts, lists and objects of the wrong kind are
// refused by their handlers, which say what the argument takes. Values an
// agent plainly meant are taken: a text holding a JSON number for a number or
// integer, the text true/false (any case) for a boolean, and an integral
// number for an integer. A null value counts as absent. A fraction given for
// an integer is refused, unless its place is one of `fractionsTaken`
// (declared names, "[]" for an array position: "formats[].width"), whose
// handler uses its whole part or refuses it in its own words. Presence,
// enumerations and item counts stay with the handlers, whose messages say
// what the tool needs.
//
// Messages name the argument as the agent wrote it (`writtenAs` maps a
// declared name to the key as received, when they differ), with a path for
// nested values ("frame.width", "slides[1].texts"):
//   "<argument> must be <type> (got <JSON>)"
//   "<argument> must be at least <min> (got <JSON>)" / "at most" / "between <min> and <max>"
// Returns the arguments with coerced values in place; throws McpToolError.
Json checkArgumentValues(const nlohmann::ordered_json& inputSchema, const Json& arguments,
                         const std::map<std::string, std::string>& writtenAs = {},
                         const std::set<std::string>& fractionsTaken = {});

} // namespace corvane
