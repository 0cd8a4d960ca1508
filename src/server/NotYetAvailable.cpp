#include "base/McpToolError.hpp"
#include "server/NotYetAvailable.hpp"

// Tools whose handlers are not built yet. Each answers a failed call naming
// the tool; when a tool family lands in src/tools/, its lines leave this file.

namespace corvane {



#undef CORVANE_NOT_YET_AVAILABLE

} // namespace corvane
