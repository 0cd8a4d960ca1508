#pragma once

namespace corvane {

// The part of a canvas that stays clear of the interface that social
// platforms lay over a post, in canvas pixels with the origin at the top
// left: x is the left inset, y the top inset.
struct SafeArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const SafeArea&) const = default;
};

// Total for any input: a side of 0 or less (or not a number) gives no insets,
// and a width or height that would be negative or not a number becomes 0.
SafeArea safeAreaRect(double canvasWidth, double canvasHeight);

} // namespace corvane
