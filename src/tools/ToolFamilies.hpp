/*
 * Declares one free function per tool family, each returning the definitions of that family's
 * tools by value, so a caller can join the vectors into one list. Most take the shared schema
 * fragments by const reference and place them in their own entries; the last two take nothing.
 * Each definition pairs a handler with its name, description and argument schema, so the handlers
 * themselves can stay private to their source files. A function's signature here must match its
 * definition exactly: a changed parameter list would declare a different overload, and the
 * mismatch would show up only when linking.
 */
#pragma once
// The registration function of each tools family, which the catalogue calls.
#include "tools/support/ToolSchema.hpp"

#include <vector>

namespace corvane::catalog {

// The entries of each tools file, defined beside their handlers in
// src/tools, in no particular order; the catalogue puts them in list order.
std::vector<ToolDefinition> articleToolDefinitions(const SharedFragments& shared);  // ArticleTools.cpp
// The fragments are only borrowed for the call. A definition that wants one puts it into the
// schema it returns, so that the argument reads the same in each tool using it.
std::vector<ToolDefinition> asoPackToolDefinitions(const SharedFragments& shared);  // AsoPackTools.cpp
std::vector<ToolDefinition> assetLibraryToolDefinitions(const SharedFragments& shared);  // AssetLibraryTools.cpp
std::vector<ToolDefinition> backgroundToolDefinitions(const SharedFragments& shared);  // BackgroundTools.cpp
std::vector<ToolDefinition> batchToolDefinitions(const SharedFragments& shared);  // BatchTools.cpp
std::vector<ToolDefinition> brandKitToolDefinitions(const SharedFragments& shared);  // BrandKitTools.cpp
std::vector<ToolDefinition> carouselToolDefinitions(const SharedFragments& shared);  // CarouselTools.cpp
std::vector<ToolDefinition> contactSheetToolDefinitions(const SharedFragments& shared);  // ContactSheetTools.cpp
std::vector<ToolDefinition> designCatalogToolDefinitions(const SharedFragments& shared);  // DesignCatalogTools.cpp
std::vector<ToolDefinition> designToolDefinitions(const SharedFragments& shared);  // DesignTools.cpp
std::vector<ToolDefinition> diagnosticsToolDefinitions(const SharedFragments& shared);  // DiagnosticsTools.cpp
std::vector<ToolDefinition> documentToolDefinitions(const SharedFragments& shared);  // DocumentTools.cpp
std::vector<ToolDefinition> duplicateToolDefinitions(const SharedFragments& shared);  // DuplicateTools.cpp
std::vector<ToolDefinition> exportToolDefinitions(const SharedFragments& shared);  // ExportTools.cpp
std::vector<ToolDefinition> imageAdjustmentToolDefinitions(const SharedFragments& shared);  // ImageAdjustmentTools.cpp
std::vector<ToolDefinition> layerEditToolDefinitions(const SharedFragments& shared);  // LayerEditTools.cpp
std::vector<ToolDefinition> layerToolDefinitions(const SharedFragments& shared);  // LayerTools.cpp
std::vector<ToolDefinition> marketingSetToolDefinitions(const SharedFragments& shared);  // MarketingSetTools.cpp
std::vector<ToolDefinition> maskToolDefinitions(const SharedFragments& shared);  // MaskTools.cpp
std::vector<ToolDefinition> meshBackgroundToolDefinitions(const SharedFragments& shared);  // MeshBackgroundTools.cpp
std::vector<ToolDefinition> paletteToolDefinitions(const SharedFragments& shared);  // PaletteTools.cpp
std::vector<ToolDefinition> platformPackToolDefinitions(const SharedFragments& shared);  // PlatformPackTools.cpp
std::vector<ToolDefinition> relayoutToolDefinitions(const SharedFragments& shared);  // RelayoutTools.cpp
std::vector<ToolDefinition> retouchToolDefinitions(const SharedFragments& shared);  // RetouchTools.cpp
std::vector<ToolDefinition> reviewToolDefinitions(const SharedFragments& shared);  // ReviewTools.cpp
std::vector<ToolDefinition> sensitiveToolDefinitions(const SharedFragments& shared);  // SensitiveTools.cpp
std::vector<ToolDefinition> socialAssetToolDefinitions(const SharedFragments& shared);  // SocialAssetTools.cpp
std::vector<ToolDefinition> svgToolDefinitions(const SharedFragments& shared);  // SvgTools.cpp
// The template tools are spread over several functions with similar names: filling, listing,
// previewing, storing and creating are registered separately, so a new template tool belongs with
// the handler it shares code with.
std::vector<ToolDefinition> templateFillToolDefinitions(const SharedFragments& shared);  // TemplateFillTools.cpp
std::vector<ToolDefinition> templateListToolDefinitions(const SharedFragments& shared);  // TemplateListTools.cpp
std::vector<ToolDefinition> templatePreviewToolDefinitions(const SharedFragments& shared);  // TemplatePreviewTools.cpp
std::vector<ToolDefinition> templateStoreToolDefinitions(const SharedFragments& shared);  // TemplateStoreTools.cpp
// Registers create_from_template alone and takes only the document fragment; its other two
// properties are written in place.
std::vector<ToolDefinition> templateToolDefinitions(const SharedFragments& shared);  // TemplateTools.cpp
// Registers upscale_layer alone, with the document and layer id fragments.
std::vector<ToolDefinition> upscaleToolDefinitions(const SharedFragments& shared);  // UpscaleTools.cpp
std::vector<ToolDefinition> videoTemplateToolDefinitions(const SharedFragments& shared);  // VideoTemplateTools.cpp
std::vector<ToolDefinition> videoToolDefinitions(const SharedFragments& shared);  // VideoTools.cpp
// The two functions without a parameter give entries that take no shared fragments, so a change to
// a fragment does not reach them.
std::vector<ToolDefinition> inpaintToolDefinitions();           // InpaintTools.cpp
// Registers inpaint_video and enhance_video, which work on a video path instead of a document and
// so have no use for the document or layer id fragments.
std::vector<ToolDefinition> videoRestorationToolDefinitions();  // VideoRestorationTools.cpp

} // namespace corvane::catalog
