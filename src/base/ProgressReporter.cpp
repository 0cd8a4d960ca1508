#include "base/ProgressReporter.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace corvane {

ProgressReporter::ProgressReporter(std::string tool) : ProgressReporter(std::move(tool), std::cerr) {}
ProgressReporter::ProgressReporter(std::string tool, std::ostream& out) : tool_(std::move(tool)), out_(&out) {}

void ProgressReporter::update(double fraction) {
    if (!(fraction >= 0)) return;
    const int step = static_cast<int>(std::floor(std::min(fraction, 1.0) * 10 + 1e-9)) * 10;
    if (step <= printed_) return;
    for (int at = printed_ + 10; at <= step; at += 10) *out_ << tool_ << ": " << at << "%\n";
    out_->flush();
    printed_ = step;
}

} // namespace corvane
