#include "base/McpToolError.hpp"
#include "server/NotYetAvailable.hpp"

// Tools whose handlers are not built yet. Each answers a failed call naming
// the tool; when a tool family lands in src/tools/, its lines leave this file.

namespace corvane {


CORVANE_NOT_YET_AVAILABLE(handleInpaintVideo, "inpaint_video")
CORVANE_NOT_YET_AVAILABLE(handleEnhanceVideo, "enhance_video")
CORVANE_NOT_YET_AVAILABLE(handleListStickers, "list_stickers")
CORVANE_NOT_YET_AVAILABLE(handleAddSticker, "add_sticker")
CORVANE_NOT_YET_AVAILABLE(handleListCollageTemplates, "list_collage_templates")
CORVANE_NOT_YET_AVAILABLE(handleCreateCollage, "create_collage")
CORVANE_NOT_YET_AVAILABLE(handleSaveAsTemplate, "save_as_template")
CORVANE_NOT_YET_AVAILABLE(handlePreviewTemplate, "preview_template")
CORVANE_NOT_YET_AVAILABLE(handleGenerateAsoPack, "generate_aso_pack")
CORVANE_NOT_YET_AVAILABLE(handleInspectTemplate, "inspect_template")
CORVANE_NOT_YET_AVAILABLE(handleRenderCarousel, "render_carousel")
CORVANE_NOT_YET_AVAILABLE(handleSaveVideoTemplate, "save_video_template")
CORVANE_NOT_YET_AVAILABLE(handleListVideoTemplates, "list_video_templates")
CORVANE_NOT_YET_AVAILABLE(handleRenderVideoTemplate, "render_video_template")
CORVANE_NOT_YET_AVAILABLE(handleDeleteVideoTemplate, "delete_video_template")
CORVANE_NOT_YET_AVAILABLE(handleExportTemplates, "export_templates")
CORVANE_NOT_YET_AVAILABLE(handleImportTemplates, "import_templates")
CORVANE_NOT_YET_AVAILABLE(handleListFonts, "list_fonts")
CORVANE_NOT_YET_AVAILABLE(handleListTemplates, "list_templates")
CORVANE_NOT_YET_AVAILABLE(handleDeleteTemplate, "delete_template")
CORVANE_NOT_YET_AVAILABLE(handleListPalettes, "list_palettes")
CORVANE_NOT_YET_AVAILABLE(handleSavePalette, "save_palette")
CORVANE_NOT_YET_AVAILABLE(handleDeletePalette, "delete_palette")
CORVANE_NOT_YET_AVAILABLE(handleGenerateSocialAsset, "generate_social_asset")
CORVANE_NOT_YET_AVAILABLE(handleListAssets, "list_assets")
CORVANE_NOT_YET_AVAILABLE(handleSaveAsset, "save_asset")
CORVANE_NOT_YET_AVAILABLE(handleAddAssetToDocument, "add_asset_to_document")
CORVANE_NOT_YET_AVAILABLE(handleFillTemplate, "fill_template")
CORVANE_NOT_YET_AVAILABLE(handleRenderTemplateBatch, "render_template_batch")
CORVANE_NOT_YET_AVAILABLE(handleRelayoutTemplate, "relayout_template")
CORVANE_NOT_YET_AVAILABLE(handleArticleToFormats, "article_to_formats")
CORVANE_NOT_YET_AVAILABLE(handleGenerateMarketingSet, "generate_marketing_set")
CORVANE_NOT_YET_AVAILABLE(handleListComponents, "list_components")
CORVANE_NOT_YET_AVAILABLE(handleAddComponent, "add_component")

#undef CORVANE_NOT_YET_AVAILABLE

} // namespace corvane
