#pragma once
#include "imagecore/ImageOp.hpp"

#include <string_view>
#include <vector>

namespace corvane {

// The list of every op the core knows, for graph dumps, diagnostics and
// tests. Filled once by registerImageCoreOps(); later modules append their
// own ops from their own init function (registry().add(MyOp::info())).
class OpRegistry {
public:
    void add(const OpInfo& info);
    const OpInfo* find(std::string_view name) const;
    const std::vector<const OpInfo*>& all() const { return ops_; }

    // The process-wide registry, with the core's ops registered on first use.
    static OpRegistry& shared();

private:
    std::vector<const OpInfo*> ops_;
};

// Registers the core's ops, in the order of imagecore/Ops.hpp.
void registerImageCoreOps(OpRegistry& registry);

} // namespace corvane
