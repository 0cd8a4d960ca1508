#pragma once
#include "base/Record.hpp"
#include "tools/support/ToolReply.hpp"

namespace corvane {

class ToolContext;

// lint_design, which generate_social_asset also runs on the document it made.
ContentList handleLintDesign(ToolContext& context, const Json& arguments);

} // namespace corvane
