#include "render/SafeArea.hpp"

namespace corvane {

namespace {
double nonNegative(double v) { return v >= 0 ? v : 0; }  // NaN fails the test too
} // namespace

SafeArea safeAreaRect(double w, double h) {
    double side = 0, top = 0, bottom = 0;
    if (w > 0 && h > 0) {
        double r = w / h;
        // Tall formats (stories, reels) carry the heaviest overlays: captions
        // and buttons at the bottom, the account bar at the top.
        if (r < 0.65) {
            side = 0.06 * w;
            top = 0.14 * h;
            bottom = 0.20 * h;
        } else if (r < 0.95) {
            side = 0.05 * w;
            top = 0.06 * h;
            bottom = 0.08 * h;
        } else {
            side = 0.05 * w;
            top = 0.05 * h;
            bottom = 0.05 * h;
        }
    }
    return {side, top, nonNegative(w - 2 * side), nonNegative(h - top - bottom)};
}

} // namespace corvane
