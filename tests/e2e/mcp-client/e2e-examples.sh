#!/bin/sh
# Runs the C++ end-to-end tests of the document, layer, template, brand,
# design and export tools with their calls logged, then checks every
# argument object the server accepted against the schemas of tools/list.
# Usage: e2e-examples.sh <test_e2e> <corvane-mcp> <node>
set -u
tests="$1"; server="$2"; node="$3"
# Without the client installed this fails at once, saying so, rather than
# after the whole C++ run.
(cd "$(dirname "$0")" && "$node" --input-type=module -e 'await import("./harness.mjs")') || exit 1
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
filter="${CORVANE_E2E_EXAMPLES_FILTER:-DocumentToolsE2E.*:LayerEditToolsE2E.*:ReviewToolsE2E.*:ExportToolsE2E.*:DesignToolsE2E.*:DesignCatalogE2E.*:BackdropToolsE2E.*:TemplateToolsE2E.*:TemplateFillToolsE2E.*:TemplateStoreToolsE2E.*:CarouselToolsE2E.*:BrandKitToolsE2E.*:ApplyBrandKitE2E.*:AssetLibraryToolsE2E.*:SvgToolsE2E.*:SvgImportE2E.*:ImageToolsE2E.*:ToolBoundaryE2E.*:AsoPackE2E.*:SocialAssetE2E.*:MarketingSetE2E.*:ArticleToolsE2E.*:PlatformPackE2E.*:BatchToolsE2E.*:VideoTemplateToolsE2E.*}"
# The tests' own verdicts are theirs to report; only the logged calls matter here.
CORVANE_E2E_CALL_LOG="$log" "$tests" --gtest_filter="$filter" >/dev/null 2>&1
cd "$(dirname "$0")" && "$node" schema-examples.mjs "$server" "$log"
