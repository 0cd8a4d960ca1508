#pragma once
// Fitting filled copy against its neighbours. A frame only bounds its own
// text: designed frames overlap (a headline's box runs into the subtitle's),
// so copy that fits its own frame can still be drawn over the next text, or
// over a shape or picture it was never meant to sit on. Every tool that
// fills a template goes through this one routine (instantiation calls it),
// so what the document shows and what the reply says cannot disagree.
#include "model/Layer.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// A filled text still drawn over another layer after every remedy.
struct TextCollision {
    std::string layer;  // the filled text
    std::string other;  // what its lines are drawn over
};

// How one filled text slot came out.
struct TextFitOutcome {
    std::size_t index = 0;  // in the layer list
    std::string layer;
    float designedSize = 0;
    float fittedSize = 0;  // the size the document keeps
    bool fits = true;      // the whole copy shows at that size
};

struct TextFitReport {
    std::vector<TextFitOutcome> texts;      // the filled text slots, in layer order
    std::vector<TextCollision> collisions;  // what is still drawn over something
    bool collides(const std::string& layer) const;
};

class TextCollisionResolver {
public:
    // `designed` are the template's top-level layers; `layers` the same
    // layers, in the same order, with new copy set where `filled` says.
    // With `shrink`, each filled text is fitted to its frame (the shrinking
    // series of fitFontSize), the items of one list then share the smallest
    // size any of them needs, a unit moves to follow its number's drawn end
    // with the designed gap, and a filled text whose drawn lines still
    // overlap a neighbour's shrinks further by the same series, never below
    // its floor. Without `shrink`, sizes stay and only the report is made.
    // Pairs that already overlap in the template, and a text on a shape or
    // picture whose frame holds the text's frame, sit together by design.
    static TextFitReport resolve(const std::vector<Layer>& designed, std::vector<Layer>& layers,
                                 const std::vector<bool>& filled, bool shrink);

    // The reply line for a collision left: both layers and what to do.
    static std::string warning(const TextCollision& collision);
};

} // namespace corvane
