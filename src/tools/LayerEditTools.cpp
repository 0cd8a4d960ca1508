// Tools that edit layers already in a document: move and restyle one layer,
// remove, duplicate and restack layers in the tree.
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "model/GroupLayout.hpp"
#include "render/FontRegistry.hpp"
#include "render/TextFitting.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/TextFitReport.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

namespace {

// The frame object laid over the layer's transform. A group's children carry
// canvas frames of their own, so they are re-laid onto the group's new frame.
void applyFramePatch(Layer& layer, const Json& frame) {
    LayerTransform next = patchFrame(frame, layer.transform);
    if (auto* children = std::get_if<LayerList>(&layer.content))
        *children = relayoutGroupChildren(*children, layer.transform, next);
    layer.transform = next;
}

// Runs a reader that may fail and keeps only the first failure, so the checks
// after the walk report them in a fixed order.
template <class Step>
bool recordingFailure(std::optional<std::string>& error, Step&& step) {
    try {
        step();
        return true;
    } catch (const McpToolError& failure) {
        if (!error) error = failure.message();
        return false;
    }
}

void patchShapeStyle(const ToolArguments& args, ShapeContent& shape) {
    // A fill sent in any form, null included, keeps `color` out of it.
    if (auto fill = args.text(args.present("fill") ? "fill" : "color")) {
        shape.fillColor = parseColor(*fill);
        shape.fillGradient.reset();
    }
    if (auto stroke = args.text("stroke")) shape.strokeColor = *parseColor(*stroke);
    if (auto width = args.number("stroke_width")) shape.strokeWidth = static_cast<float>(std::max(*width, 0.0));
    if (auto radius = args.number("corner_radius")) shape.cornerRadius = static_cast<float>(std::max(*radius, 0.0));
    if (auto sides = args.integer("sides")) shape.sides = std::max<std::int64_t>(*sides, 3);
    ShadowArgument shadow = parseShadowArgument(args.json());
    if (shadow.kind == ShadowArgument::Kind::remove) shape.shadow.reset();
    if (shadow.kind == ShadowArgument::Kind::set) shape.shadow = shadow.shadow;
}

// What set_layer_props learns while it patches the layer, for the checks and
// the reply that follow the walk.
struct PropsOutcome {
    bool found = false;
    std::optional<std::string> error;
    std::optional<std::string> rejectedBlendMode;
    std::optional<LayerTransform> frameNow;
    std::string fitReport;
    std::optional<TextContent> newText;
    double textWidth = 0, textHeight = 0;
    bool shapePatched = false;
    bool imageShadowSet = false;
    LayerType type = LayerType::image;
};

Layer patchProps(const ToolArguments& args, const Layer& source, PropsOutcome& outcome) {
    Layer layer = source;
    outcome.found = true;
    outcome.type = layer.content.type();
    if (auto opacity = args.number("opacity"))
        layer.opacity = *opacity <= 0 ? 0.0f : *opacity > 1 ? 1.0f : static_cast<float>(*opacity);
    layer.visible = args.flag("visible", layer.visible);
    if (auto name = args.text("name")) layer.name = *name;
    if (auto mode = args.text("blend_mode")) {
        if (auto parsed = enumFromName<BlendMode>(*mode)) layer.blendMode = *parsed;
        else outcome.rejectedBlendMode = *mode;
    }
    if (const Json* frame = args.object("frame")) {
        applyFramePatch(layer, *frame);
        outcome.frameNow = layer.transform;
    }

    if (auto* text = std::get_if<TextContent>(&layer.content)) {
        TextContent patched = *text;
        if (!recordingFailure(outcome.error, [&] { parseTextStyle(args.json(), patched); })) return layer;
        if (const Json* fit = args.find("fit")) {
            std::string report;
            if (!recordingFailure(outcome.error, [&] {
                    if (!fit->is_string()) throw McpToolError("fit must be shrink, grow or none");
                    report = applyTextFit(patched, layer.transform, fit->get<std::string>());
                }))
                return layer;
            outcome.fitReport = report;
        }
        *text = patched;
        outcome.newText = patched;
        outcome.textWidth = layer.transform.width;
        outcome.textHeight = layer.transform.height;
    } else if (auto* shape = std::get_if<ShapeContent>(&layer.content)) {
        ShapeContent patched = *shape;
        if (recordingFailure(outcome.error, [&] { patchShapeStyle(args, patched); })) {
            *shape = patched;
            outcome.shapePatched = true;
        }
    } else if (auto* image = std::get_if<ImageContent>(&layer.content)) {
        ShadowArgument shadow;
        if (recordingFailure(outcome.error, [&] { shadow = parseShadowArgument(args.json()); }) &&
            shadow.kind != ShadowArgument::Kind::absent) {
            if (shadow.kind == ShadowArgument::Kind::set) image->shadow = shadow.shadow;
            else image->shadow.reset();
            outcome.imageShadowSet = true;
        }
    }
    return layer;
}

std::size_t countLayers(const LayerList& layers) {
    std::size_t count = 0;
    for (const Layer& layer : layers) {
        ++count;
        if (const auto* children = std::get_if<LayerList>(&layer.content)) count += countLayers(*children);
    }
    return count;
}

// The tree without the layers of that id (each with its subtree); their
// image assets are collected in `removedAssets`.
LayerList withoutLayer(const LayerList& layers, const std::string& id, std::set<std::string>& removedAssets) {
    LayerList out;
    out.reserve(layers.size());
    for (const Layer& layer : layers) {
        if (layer.id == id) {
            std::set<std::string> assets = Project::referencedAssetIds({layer});
            removedAssets.insert(assets.begin(), assets.end());
            continue;
        }
        Layer kept = layer;
        if (auto* children = std::get_if<LayerList>(&kept.content))
            *children = withoutLayer(*children, id, removedAssets);
        out.push_back(std::move(kept));
    }
    return out;
}

// The bundle writer stores only the payloads that some image layer shows, so
// an asset whose last layer went would keep a record without bytes. Such
// assets go with their layer, record and payload together.
void dropOrphanedAssets(ProjectBundleIO::Contents& contents, const std::set<std::string>& candidates) {
    const std::set<std::string> stillUsed = Project::referencedAssetIds(contents.project.layers);
    std::set<std::string> orphaned;
    for (const std::string& id : candidates)
        if (!stillUsed.contains(id)) orphaned.insert(id);
    if (orphaned.empty()) return;
    std::erase_if(contents.project.assets, [&](const AssetReference& a) { return orphaned.contains(a.id); });
    for (const std::string& id : orphaned) contents.assetPayloads.erase(id);
}

void giveFreshIds(Layer& layer) {
    layer.id = makeUuid();
    if (auto* children = std::get_if<LayerList>(&layer.content))
        for (Layer& child : *children) giveFreshIds(child);
}

// Puts `copy` right after the layer `id` in the sibling array that holds it:
// this array first, then each group's children in order.
bool insertAfter(LayerList& layers, const std::string& id, const Layer& copy) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == id) {
            layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(i) + 1, copy);
            return true;
        }
    }
    for (Layer& layer : layers)
        if (auto* children = std::get_if<LayerList>(&layer.content))
            if (insertAfter(*children, id, copy)) return true;
    return false;
}

struct ReorderRequest {
    std::string mode;
    std::optional<std::string> target;
    std::optional<std::int64_t> index;
};

void restack(LayerList& siblings, std::size_t from, const ReorderRequest& request) {
    Layer moving = std::move(siblings[from]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from));
    auto insertAt = [&](std::size_t at) { siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), moving); };
    const std::string& mode = request.mode;
    if (mode == "bring_to_front") {
        siblings.push_back(std::move(moving));
    } else if (mode == "send_to_back") {
        insertAt(0);
    } else if (mode == "move_above" || mode == "move_below") {
        auto target = request.target ? std::find_if(siblings.begin(), siblings.end(),
                                                    [&](const Layer& l) { return l.id == *request.target; })
                                     : siblings.end();
        if (target == siblings.end())
            throw McpToolError("target_layer must be a SIBLING layer id (same group/top level)");
        std::size_t j = static_cast<std::size_t>(target - siblings.begin());
        insertAt(mode == "move_above" ? j + 1 : j);
    } else if (mode == "move_to_index") {
        if (!request.index) throw McpToolError("index is required for move_to_index");
        const auto n = static_cast<std::int64_t>(siblings.size());
        insertAt(static_cast<std::size_t>(std::clamp<std::int64_t>(*request.index, 0, n)));
    } else {
        throw McpToolError("mode must be bring_to_front/send_to_back/move_above/move_below/move_to_index");
    }
}

// Restacks the layer within the sibling array that holds it: this array first,
// then each group's subtree in order. False when the tree does not hold it.
bool reorderWithin(LayerList& layers, const std::string& id, const ReorderRequest& request) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == id) {
            restack(layers, i, request);
            return true;
        }
    }
    for (Layer& layer : layers)
        if (auto* children = std::get_if<LayerList>(&layer.content))
            if (reorderWithin(*children, id, request)) return true;
    return false;
}

} // namespace

static ContentList handleSetLayerTransform(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));
    const Json* frame = args.object("frame");
    if (!frame) throw McpToolError("frame is required");

    bool found = false;
    LayerList& layers = document.contents.project.layers;
    layers = replacingLayer(layers, id, [&](const Layer& source) {
        found = true;
        Layer layer = source;
        applyFramePatch(layer, *frame);
        return layer;
    });
    if (!found) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    document.save();
    return textContent("Updated transform of " + id);
}

static ContentList handleSetLayerProps(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));

    PropsOutcome outcome;
    LayerList& layers = document.contents.project.layers;
    layers = replacingLayer(layers, id, [&](const Layer& source) { return patchProps(args, source, outcome); });

    if (!outcome.found) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    if (outcome.error) throw McpToolError(*outcome.error);
    if (outcome.rejectedBlendMode) {
        // The common layer reader owns the wording of this refusal and the list of modes.
        parseLayerCommon(Json{{"blend_mode", *outcome.rejectedBlendMode}});
    }
    const bool isText = outcome.type == LayerType::text;
    const bool isShape = outcome.type == LayerType::shape;
    if (!isText && !isShape) {
        for (const char* key : {"text", "font_size", "font_family", "weight", "alignment", "fit", "fill", "stroke",
                                "corner_radius", "sides"}) {
            if (args.present(key))
                throw McpToolError(std::string(key) +
                                   " does not apply to this layer \u2014 it is neither a text nor a shape layer. Only "
                                   "opacity, visible, name, blend_mode and frame do.");
        }
    }
    const bool hasShadow = args.present("shadow");
    if (isText && hasShadow)
        throw McpToolError("shadow applies to shape and image layers; text has its own text shadow effect.");
    if (!isText && !isShape && !outcome.imageShadowSet && hasShadow)
        throw McpToolError("shadow applies to shape and image layers only.");

    document.save();

    std::string reply = "Updated " + id + outcome.fitReport;
    if (const auto& frame = outcome.frameNow)
        reply += " \u2014 frame now " + truncatedText(frame->x) + "," + truncatedText(frame->y) + " " +
                 truncatedText(frame->width) + "x" + truncatedText(frame->height);
    if (outcome.newText && !TemplateInstantiator::textFits(*outcome.newText, outcome.textWidth, outcome.textHeight))
        reply += "\nWARNING: text overflows the frame \u2014 lines beyond it are dropped. Enlarge the frame or reduce "
                 "font_size (see measure_text).";
    if (auto family = args.text("font_family")) {
        if (!FontRegistry::isFamilyInstalled(*family))
            reply += "\nWARNING: font '" + *family + "' is not installed \u2014 renders with the system font (see list_fonts).";
    }
    reply += opacityClampLine(arguments);
    return textContent(std::move(reply));
}

static ContentList handleRemoveLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));

    LayerList& layers = document.contents.project.layers;
    const std::size_t before = countLayers(layers);
    std::set<std::string> removedAssets;
    LayerList remaining = withoutLayer(layers, id, removedAssets);
    if (countLayers(remaining) >= before) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    layers = std::move(remaining);
    dropOrphanedAssets(document.contents, removedAssets);
    document.save();
    return textContent("Removed " + id);
}

static ContentList handleDuplicateLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));

    LayerList& layers = document.contents.project.layers;
    std::optional<Layer> source = findLayer(layers, id);
    if (!source) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));

    Layer copy = *source;
    giveFreshIds(copy);
    copy.name = source->name + " copy";
    const double dx = args.number("offset_x", 20);
    const double dy = args.number("offset_y", 20);
    LayerTransform moved = copy.transform;
    moved.x += dx;
    moved.y += dy;
    if (auto* children = std::get_if<LayerList>(&copy.content))
        *children = relayoutGroupChildren(*children, copy.transform, moved);
    copy.transform = moved;
    if (!insertAfter(layers, id, copy)) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));

    document.save();
    return textContent("Duplicated layer \u2192 " + copy.id + " ('" + copy.name + "', offset +" + truncatedText(dx) +
                       ",+" + truncatedText(dy) + ")");
}

static ContentList handleReorderLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));

    ReorderRequest request;
    request.mode = args.requiredText("mode");
    if (auto target = args.text("target_layer")) request.target = upperAscii(*target);
    request.index = args.integer("index");

    if (!reorderWithin(document.contents.project.layers, id, request)) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    document.save();
    return textContent("Reordered " + id + " (" + request.mode + ")");
}

namespace catalog {

std::vector<ToolDefinition> layerEditToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleDuplicateLayer,
        "duplicate_layer",
        "Duplicate a layer (groups duplicate their whole subtree) with fresh ids, inserted just above the original. "
        "Offset defaults to +20,+20 so the copy is visible.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"offset_x", withDefault(numberProp("default 20"), 20)},
            {"offset_y", withDefault(numberProp("default 20"), 20)},
        },
        {"document", "layer_id"}));

    tools.push_back(toolDefinition(handleSetLayerTransform, "set_layer_transform",
                                   "Move/resize/rotate a layer (any omitted field keeps its value).",
                                   {
                                       {"document", f.document},
                                       {"layer_id", f.layerId},
                                       {"frame", f.frame},
                                   },
                                   {"document", "layer_id", "frame"}));

    tools.push_back(toolDefinition(handleReorderLayer,
        "reorder_layer",
        "Change a layer's stacking order among its siblings (layers render bottom→top). move_above/move_below need "
        "target_layer; move_to_index needs index (0 = back).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"bring_to_front", "send_to_back", "move_above", "move_below", "move_to_index"})},
            {"target_layer", stringProp("sibling layer id for move_above/move_below")},
            {"index", integerProp("for move_to_index")},
        },
        {"document", "layer_id", "mode"}));
    tools.back().aliases = {{"action", "mode"}, {"operation", "mode"}, {"direction", "mode"}};

    tools.push_back(toolDefinition(handleSetLayerProps,
        "set_layer_props",
        "Edit a layer in place — the one call for everything about an existing layer. ANY layer: opacity, visibility, "
        "blend mode, name, frame (move/resize/rotate). TEXT layers: text, font_family, font_size, weight, color, "
        "alignment, vertical_alignment, line_spacing, letter_spacing. SHAPE layers: fill, stroke, stroke_width, "
        "corner_radius, sides, shadow. IMAGE layers: shadow. Fixing a shape never needs a delete-and-rebuild.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"opacity", numberProp()},
            {"visible", booleanProp()},
            {"blend_mode", stringProp("normal, multiply, screen, overlay, …")},
            {"name", stringProp()},
            {"frame", f.frame},
            {"text", stringProp("replacement copy (text layers)")},
            {"font_family", stringProp()},
            {"font_size", numberProp()},
            {"weight", fontWeights()},
            {"bold", booleanProp("shorthand for weight: bold")},
            {"color", stringProp("Color as #RRGGBB or #RRGGBBAA (text layers; on a SHAPE layer it sets the fill)")},
            {"alignment", alignment()},
            {"vertical_alignment", verticalAlignment()},
            {"line_spacing", numberProp()},
            {"letter_spacing", numberProp()},
            {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA (shape layers)")},
            {"stroke", stringProp("Color as #RRGGBB or #RRGGBBAA (shape layers)")},
            {"stroke_width", numberProp("shape layers")},
            {"corner_radius", numberProp("shape layers")},
            {"sides", integerProp("polygon sides / star points")},
            {"fit", withDefault(fitModes("text layers: shrink the font or grow the frame so the edited copy fits (default none — "
                             "keeps your size and frame)"), "none")},
            {"shadow", f.shadow},
        },
        {"document", "layer_id"}));
    tools.back().aliases = textAliases();
    tools.back().aliases["radius"] = "corner_radius";

    tools.push_back(toolDefinition(handleRemoveLayer, "remove_layer", "Remove a layer.",
                                   {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
