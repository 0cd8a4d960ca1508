// The sensitive-data tools: detect_sensitive_data scans a document's image
// layers and reports what it found, masked; redact_layer paints regions of
// one image layer over for good, given or found by detection.
#include "base/McpToolError.hpp"
#include "base/Numeric.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/SizeLimits.hpp"
#include "sensitive/SensitivePatterns.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ImageLayerArguments.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <variant>

namespace corvane {

namespace {

// Assets above this many pixels are neither scanned nor redacted.
constexpr std::int64_t kBudgetMegapixels = renderBudgetPixels / 1'000'000;

// Used by both tools, so that an empty list of kinds is refused in the same words whether it would
// have led to a scan or to a redaction.
const std::string kEmptyKinds =
    "kinds is empty — nothing would be scanned, and an empty result would look clean. Omit kinds to look for all nine, or "
    "name at least one of: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face";

// A view, not a copy: the string must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> byteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Adds only an "s", so it suits words with a regular plural; zero takes the plural as well.
std::string plural(std::int64_t n, const std::string& word) { return word + (n == 1 ? "" : "s"); }
std::string whole(double v) { return truncatedText(v); }

// What the payload's header says, before any pixel is decoded.
struct Payload {
    // missing is the starting state and covers every case without usable pixels: no payload, an
    // unreadable header, a side too long for the decoder, or a failed decode. overBudget carries
    // sizes but no image, and only decoded has one.
    enum class State { missing, overBudget, decoded };
    State state = State::missing;
    std::int64_t pixels = 0;
    double width = 0, height = 0;
    Image image;
};

// Goes from cheap to costly: look up the bytes, read the header, compare with the budget, and only
// then decode. An oversized image is therefore turned away without its pixels ever being unpacked.
// Both tools go through here, so they agree on what counts as too large.
Payload readPayload(const ProjectBundleIO::Contents& contents, const std::string& assetId) {
    Payload out;
    auto it = contents.assetPayloads.find(assetId);
    if (it == contents.assetPayloads.end()) return out;
    std::optional<ImageInfo> info = probeImage(byteSpan(it->second));
    if (!info) return out;
    out.width = info->uprightWidth();
    out.height = info->uprightHeight();
    // Widened to 64 bits before multiplying. An image of 50,000 x 50,000 has 2.5 billion pixels,
    // which would overflow a 32-bit product and could slip under the budget.
    out.pixels = static_cast<std::int64_t>(info->uprightWidth()) * info->uprightHeight();
    if (out.pixels > renderBudgetPixels) {
        // The sizes read from the header are kept, because the callers quote the megapixels in
        // their message and detection also compares them with the layer's frame.
        out.state = Payload::State::overBudget;
        return out;
    }
    // Within budget but beyond what the decoder takes a side: no pixels to work on.
    if (!withinDecodeBudget(info->width, info->height)) return Payload{};
    // A failed decode returns a fresh Payload instead of out, so the state is missing and no sizes
    // from the header are left behind.
    std::optional<Image> image = imageFromAssetData(contents, assetId);
    if (!image) return Payload{};
    // From here the decoded image is the authority: its extent replaces the header's sizes, so
    // everything reported later refers to the pixels that are actually scanned or painted.
    const Rect extent = image->extent();
    out.width = extent.width();
    out.height = extent.height();
    out.pixels = static_cast<std::int64_t>(extent.width()) * static_cast<std::int64_t>(extent.height());
    out.image = *image;
    out.state = Payload::State::decoded;
    return out;
}

// Half a pixel of tolerance keeps fractional frames from raising a warning: 1080.3 against 1080
// counts as equal, 1081 does not.
bool frameDiffers(const Layer& layer, double width, double height) {
    return std::fabs(layer.transform.width - width) > 0.5 || std::fabs(layer.transform.height - height) > 0.5;
}

// The crop's y is measured from the bottom edge, while the reply speaks in top-left coordinates,
// so it is flipped here. In an image 1000 px high, a crop with y = 100 and height 300 starts at
// 1000 - 100 - 300 = 600 from the top.
std::string cropText(const CropRect& crop, double imageHeight) {
    return whole(crop.x) + "," + whole(imageHeight - crop.y - crop.height) + " " + whole(crop.width) + "x" + whole(crop.height);
}

// A preview printed again through the masking rule; one already masked
// (it begins with the bullets) stays as it is.
std::string remasked(const std::string& preview) {
    // rfind with position 0 can match only at the very start, which makes it a prefix test that
    // does not search the rest of the string.
    static const std::string bullets = "\u2022\u2022\u2022\u2022";
    if (preview.rfind(bullets, 0) == 0) return preview;
    return SensitivePatterns::maskedPreview(preview);
}

// The result for one asset, shared by every layer that shows it. Scanning by asset means that
// copies of a layer cost a single pass, while the reply can still name all of them.
struct AssetReport {
    LayerList layers;
    ImageContent content;
    std::vector<SensitiveFinding> findings;
    // False until a scan reports that text was read, so an asset that was skipped or whose
    // detection failed can never pass for one without findings.
    bool recognisedText = false;
    // Left empty when the asset has no usable pixels; set from the header alone when it is over
    // budget.
    std::optional<std::pair<double, double>> pixelSize;
    std::optional<std::string> skipReason;
    // Independent of the findings: an asset can yield some and still be inconclusive if no text
    // was read. Such an asset appears in both parts of the reply.
    bool inconclusive() const { return skipReason.has_value() || !recognisedText; }
};

// One printed line per finding: kind, confidence to two decimals, the preview if there is one, the
// rectangle as x,y WxH, and the layers that show the asset. The preview passes through remasked,
// so this line does not depend on the detector having masked it already.
std::string findingLine(const SensitiveFinding& f, const LayerList& layers) {
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, "%.2f", static_cast<double>(f.confidence));
    std::string preview = f.preview ? " \"" + remasked(*f.preview) + "\"" : "";
    return std::string(enumName(f.kind)) + " (" + confidence + ")" + preview + " @ " + whole(f.rect.x) + "," + whole(f.rect.y) +
           " " + whole(f.rect.width) + "x" + whole(f.rect.height) + " — " + layerNameList(layers);
}

} // namespace

// Groups the image layers by asset, scans each asset once, then writes the reply from the
// collected reports. Nothing is written to the document. Problems with single assets become part
// of the reply; only arguments that leave nothing to scan end the call with an error.
static ContentList handleDetectSensitiveData(ToolContext& context, const Json& arguments) {
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string name = requireString(arguments, "document");
    const ProjectBundleIO::Contents& contents = opened.contents;

    const ToolArguments args(arguments);
    std::optional<std::string> layerId;
    if (const std::optional<std::string> given = args.text("layer_id")) {
        // The lookup uses the upper-case form, so an id typed in lower case still matches. The
        // error message quotes it as it was given.
        layerId = upperAscii(*given);
        if (!findLayer(contents.project.layers, *layerId)) throw McpToolError(noLayerMessage(*given, name));
    }
    std::vector<ImageLayerEntry> entries = imageLayersToScan(contents.project.layers, layerId);
    const std::int64_t n = static_cast<std::int64_t>(entries.size());
    // An error and not an empty result: a reply saying that nothing was found would suggest that
    // pixels had been examined.
    if (entries.empty())
        throw McpToolError("\"" + name + "\" has no image layers to scan — detect_sensitive_data only looks at image layer "
                           "pixels; there is nothing here for it to check.");
    const std::set<SensitiveKind> kinds = parseSensitiveKinds(arguments);
    // Tells an omitted list from an empty one. Without "kinds" the pointer is null and the scan
    // goes ahead; an explicit [] is refused.
    if (const Json* given = args.array("kinds"); given && given->empty())
        throw McpToolError(kEmptyKinds);

    // The map sorts by asset id, so this list keeps the order in which the assets first appear in
    // the document, and the reply follows it.
    std::vector<std::string> order;
    std::map<std::string, AssetReport> reports;
    for (const ImageLayerEntry& entry : entries) {
        // With layers A and C on asset x and B on asset y, order becomes [x, y] and the report for
        // x holds A and C. The content is taken only on first sight; later layers just join the
        // list.
        auto [it, fresh] = reports.try_emplace(entry.content.assetId);
        if (fresh) {
            order.push_back(entry.content.assetId);
            it->second.content = entry.content;
        }
        it->second.layers.push_back(entry.layer);
    }

    ProgressReporter progress = context.progress("detect_sensitive_data");
    std::int64_t totalPixels = 0;
    for (std::size_t index = 0; index < order.size(); ++index) {
        AssetReport& report = reports[order[index]];
        // Lives for one turn of the loop, so the decoded image of one asset is released before the
        // next is read.
        Payload payload = readPayload(contents, order[index]);
        if (payload.state == Payload::State::missing) {
            report.skipReason = "no pixel payload in the document — not scanned";
        } else {
            // Assets over budget are included here, and each asset counts once, however many
            // layers share it.
            totalPixels += payload.pixels;
            report.pixelSize = std::make_pair(payload.width, payload.height);
            if (payload.state == Payload::State::overBudget) {
                report.skipReason = "~" + std::to_string(payload.pixels / 1'000'000) + " MP, over the " +
                                    std::to_string(kBudgetMegapixels) + " MP scan budget — not scanned";
            } else {
                // Fetching the detector is inside the try as well, so a detector that cannot be
                // created gives an inconclusive report instead of ending the call.
                try {
                    SensitiveDetecting& detector = context.sensitiveDetector();
                    SensitiveDetection found = detector.detect(payload.image, kinds, [&](std::size_t done, std::size_t total) {
                        // Spreads each asset's own progress over its share of the whole: halfway
                        // through the second of four assets gives (1 + 0.5) / 4 = 0.375. The max
                        // keeps a total of zero from becoming a divisor.
                        progress.update((static_cast<double>(index) + static_cast<double>(done) / std::max<std::size_t>(total, 1)) /
                                        static_cast<double>(order.size()));
                    });
                    report.findings = std::move(found.findings);
                    report.recognisedText = found.textRead;
                } catch (const std::exception&) {
                    // Reported below as a layer that could not be read, not as clean.
                    report.findings.clear();
                    report.recognisedText = false;
                }
            }
        }
        // Runs for skipped and failed assets too, so the progress reaches 1 after the last asset
        // whatever happened on the way.
        progress.update(static_cast<double>(index + 1) / static_cast<double>(order.size()));
    }

    std::vector<std::string> lines;
    // Counts layers, not assets, because it is set against n below: an unreadable asset shared by
    // three layers adds three.
    std::int64_t inconclusiveLayers = 0;
    std::vector<std::string> inconclusiveItems;
    for (const std::string& id : order) {
        const AssetReport& report = reports[id];
        for (const SensitiveFinding& f : report.findings) lines.push_back(findingLine(f, report.layers));
        if (report.inconclusive()) {
            inconclusiveLayers += static_cast<std::int64_t>(report.layers.size());
            inconclusiveItems.push_back(layerNameList(report.layers) + " (" +
                                        report.skipReason.value_or("Vision could not read any text there") + ")");
        }
    }
    std::vector<std::string> paragraphs;
    // Findings come first. Without any, the wording depends on how much could be read: everything,
    // or "2 of 3 image layers" when one was inconclusive. If no layer could be read, no such
    // sentence is written and the paragraph on inconclusive layers stands alone.
    if (!lines.empty()) {
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        paragraphs.push_back(joined);
    } else if (inconclusiveItems.empty()) {
        paragraphs.push_back("No sensitive content found in " + std::to_string(n) + " " + plural(n, "image layer") +
                             ". Detection is a heuristic, not a guarantee — take a look yourself before you publish it.");
    } else if (n - inconclusiveLayers > 0) {
        paragraphs.push_back("No sensitive content found in " + std::to_string(n - inconclusiveLayers) + " of " +
                             std::to_string(n) + " " + plural(n, "image layer") + " that could be read.");
    }
    // Added whether or not there were findings, so a hit in one layer does not hide that another
    // could not be read.
    if (!inconclusiveItems.empty()) {
        std::string items;
        for (const std::string& item : inconclusiveItems) items += (items.empty() ? "" : "; ") + item;
        paragraphs.push_back("Scan was INCONCLUSIVE for " + std::to_string(inconclusiveLayers) + " of " + std::to_string(n) + " " +
                             plural(n, "image layer") + " — " + items +
                             ". This is NOT the same as \"clean\": nothing there was confirmed safe. Look at " +
                             (inconclusiveLayers == 1 ? "it" : "them") + " yourself before you publish.");
    }
    std::string body;
    for (const std::string& p : paragraphs) body += (body.empty() ? "" : "\n") + p;

    std::vector<std::string> notes;
    for (const std::string& id : order) {
        const AssetReport& report = reports[id];
        // Without a pixel size there is nothing to compare a frame with, and no coordinates were
        // printed for this asset.
        if (!report.pixelSize) continue;
        const auto [pw, ph] = *report.pixelSize;
        // Layers that share an asset can have different frames, so each is compared and named on
        // its own.
        for (const Layer& layer : report.layers)
            if (frameDiffers(layer, pw, ph))
                notes.push_back("WARNING: " + layerNameList({layer}) + "'s CANVAS FRAME is " + whole(layer.transform.width) + "x" +
                                whole(layer.transform.height) + " but its actual PIXEL SIZE is " + whole(pw) + "x" + whole(ph) +
                                " px — the coordinates above are PIXEL coordinates, not the frame get_document prints as frame=().");
        if (report.content.crop)
            notes.push_back("NOTE: " + layerNameList(report.layers) + " has a crop (" + cropText(*report.content.crop, ph) +
                            ", top-left origin) — coordinates above are measured against the FULL, UNCROPPED asset pixels, not "
                            "the cropped view that actually renders.");
    }
    if (!notes.empty()) {
        body += "\n";
        for (std::size_t i = 0; i < notes.size(); ++i) body += (i ? "\n" : "") + notes[i];
    }
    body += "\n\nCoordinates are IMAGE PIXELS, TOP-LEFT origin, y down, printed as x,y WxH — the exact convention redact_layer's "
            "`regions` argument expects, so a finding rectangle can be passed straight through to paint over what you confirm "
            "(or auto: true with the same kinds).";
    // Left out when no finding was printed, since there are then no previews for it to describe.
    if (!lines.empty()) body += " Previews above are masked on purpose — never the whole value.";

    // The megapixels are cut to a whole number, with 1 as the least: 300,000 pixels print as "~1
    // MP" and not as 0.
    std::string head = "Scanned " + std::to_string(n) + " " + plural(n, "image layer") + " (~" +
                       std::to_string(std::max<std::int64_t>(1, totalPixels / 1'000'000)) + " MP total).";
    // Offered only when it could help, that is, when the call was not already limited to one layer
    // and there was more than one.
    if (!layerId && n > 1) head += " Pass layer_id to scan just one.";
    return textContent(head + "\n\n" + body);
}

// Works in three stages: check the arguments, collect and paint the regions in memory, then save
// and describe the result. Each error thrown here comes before the new pixels are stored, so a
// refused call leaves the saved document as it was. New checks belong before that point.
static ContentList handleRedactLayer(ToolContext& context, const Json& arguments) {
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string name = requireString(arguments, "document");
    ProjectBundleIO::Contents& contents = opened.contents;

    const std::string id = upperAscii(requireString(arguments, "layer_id"));
    std::optional<Layer> found = findLayer(contents.project.layers, id);
    if (!found) throw McpToolError(noLayerMessage(requireString(arguments, "layer_id"), name));
    // A copy that does not depend on contents. The image pointer below refers into this copy, so
    // it stays valid while contents receives the new pixels, and the messages after the save can
    // still use it.
    const Layer layer = *found;
    const auto* image = std::get_if<ImageContent>(&layer.content);
    // The layer's name goes through maskSensitiveText in this and the later messages, because a
    // name can itself contain the kind of value this tool is meant to hide.
    if (!image)
        throw McpToolError("layer " + id + " (\"" + maskSensitiveText(layer.name) +
                           "\") is not an image layer — text and shape layers have no pixels to redact. Edit the text with "
                           "set_layer_props, or remove the layer with remove_layer.");
    Payload payload = readPayload(contents, image->assetId);
    // Only missing pixels end the call here. An image over budget is dealt with further down,
    // where a call without any regions has first been told that.
    if (payload.state == Payload::State::missing) throw McpToolError("no pixel payload for layer " + id);

    const RedactionStyle style = parseRedactionStyle(arguments);
    const ToolArguments args(arguments);
    const bool automatic = args.flag("auto", false);
    // Refused instead of ignored: a caller who names kinds expects detection, and without auto
    // none would run.
    if (!automatic && args.has("kinds"))
        throw McpToolError("kinds only applies with auto: true — pass auto: true to detect and filter by kind, or drop kinds if "
                           "you're only supplying explicit regions.");
    const std::vector<PixelBox> explicitRegions = parseRegions(args.find("regions"));

    // Built up front because two places throw it: before detection in automatic mode, and before
    // painting when only explicit regions were given.
    const std::string budgetMessage = "this layer's pixels are ~" + std::to_string(payload.pixels / 1'000'000) + " MP — over the " +
                                      std::to_string(kBudgetMegapixels) +
                                      " MP redaction budget; downscale the source image first";
    std::vector<SensitiveFinding> findings;
    if (automatic) {
        const std::set<SensitiveKind> kinds = parseSensitiveKinds(arguments);
        if (kinds.empty()) throw McpToolError(kEmptyKinds);
        // Checked from the header before any scan: detection over an image
        // that cannot be painted would be work thrown away.
        if (payload.state == Payload::State::overBudget) throw McpToolError(budgetMessage);
        ProgressReporter progress = context.progress("redact_layer");
        try {
            findings = context.sensitiveDetector()
                           .detect(payload.image, kinds,
                                   [&](std::size_t done, std::size_t total) {
                                       progress.update(static_cast<double>(done) / std::max<std::size_t>(total, 1));
                                   })
                           .findings;
        } catch (const std::exception& failure) {
            // A failed detection also drops the explicit regions. Painting only those would save a
            // document that looks finished while the automatic half never ran, so the message
            // states that nothing changed and how to resend them.
            throw McpToolError("auto-detection failed (" + std::string(failure.what()) +
                               ") — nothing was painted, the document is UNCHANGED, and the " +
                               std::to_string(explicitRegions.size()) +
                               " explicit region(s) you also passed were dropped too. Retry the call, or omit auto: true and "
                               "resend just the explicit regions.");
        }
    }

    // Explicit regions and detected rectangles go into one list without conversion, since both are
    // image pixels with a top-left origin.
    std::vector<PixelBox> regions = explicitRegions;
    for (const SensitiveFinding& f : findings) regions.push_back(f.rect);
    // An empty list means two different things: detection ran and found nothing, or the caller
    // asked for nothing at all. Each gets its own advice.
    if (regions.empty()) {
        if (automatic)
            throw McpToolError("auto-detection found nothing to redact, and no explicit regions were given — nothing was "
                               "painted. Run detect_sensitive_data to see the raw scan, or pass regions directly if you know "
                               "where the secret is.");
        throw McpToolError("nothing to redact: pass regions ([{x,y,width,height}] in image pixels, top-left origin), or auto: "
                           "true to detect sensitive content automatically. Run detect_sensitive_data first if you want to see "
                           "what would be found before painting over it.");
    }
    // Reached over budget only with explicit regions, since automatic mode has already checked.
    // Such a payload holds no decoded image, so painting must not start.
    if (payload.state == Payload::State::overBudget) throw McpToolError(budgetMessage);

    RedactionResult painted = redactRegions(payload.image, regions, style);
    // Regions outside the image are skipped, not treated as errors, so a call may paint some and
    // miss others. If all were missed, the call ends here, before an unchanged image is saved and
    // reported as redacted.
    if (painted.painted.empty())
        throw McpToolError("all " + std::to_string(regions.size()) + " region(s) fell outside the " + whole(payload.width) + "x" +
                           whole(payload.height) +
                           " px image — nothing was painted. Regions are IMAGE PIXELS with a TOP-LEFT origin (y down) "
                           "measured against the layer's OWN pixel size, not the layer's frame on the canvas — that is the "
                           "most common way to get this wrong.");
    // The painted image first replaces the asset inside contents, and write then saves that state.
    // In the other order the file would keep the old pixels.
    storeLayerPNG(contents, image->assetId, painted.image);
    ProjectBundleIO::write(contents, context.store().resolveDocument(name));

    // Counts what was painted, not what was asked for; the skipped regions are reported separately
    // below.
    const std::size_t k = painted.painted.size();
    std::vector<std::string> lines;
    lines.push_back("Redacted " + std::to_string(k) + " " + plural(static_cast<std::int64_t>(k), "region") + " on \"" +
                    maskSensitiveText(layer.name) + "\" (" + redactionStyleLabel(style) + ").");
    if (frameDiffers(layer, payload.width, payload.height))
        lines.push_back("WARNING: this layer's CANVAS FRAME is " + whole(layer.transform.width) + "x" + whole(layer.transform.height) +
                        " but its actual PIXEL SIZE is " + whole(payload.width) + "x" + whole(payload.height) +
                        " px — regions are measured in PIXEL coordinates, not the frame get_document prints as frame=(). If "
                        "these region numbers came from that frame=(), they covered the wrong part of the image. get_document "
                        "now also prints the pixel size next to \"image\" — use that number.");
    if (image->crop)
        lines.push_back("NOTE: this layer has a crop (" + cropText(*image->crop, payload.height) +
                        ", top-left origin) — regions are measured against the FULL, UNCROPPED asset pixels, not the cropped "
                        "view that actually renders.");
    // If findings is empty at this point, explicit regions must have been given, because an empty
    // list of regions has already ended the call. That is why the second message can say that only
    // those were painted.
    if (automatic) {
        if (!findings.empty()) {
            std::vector<std::string> entries = kindCountSummary(groupFindingsByKind(findings));
            // Sorted as text so that the same findings give the same line, whatever order the
            // grouping returned them in.
            std::sort(entries.begin(), entries.end());
            std::string joined;
            for (const std::string& e : entries) joined += (joined.empty() ? "" : ", ") + e;
            lines.push_back("Auto-detected: " + joined + ".");
        } else {
            lines.push_back("Auto-detection found NOTHING — only the " + std::to_string(explicitRegions.size()) +
                            " explicit region(s) you passed were painted. Run detect_sensitive_data to see the raw scan if you "
                            "expected a hit.");
        }
    }
    if (!painted.skipped.empty())
        lines.push_back("WARNING: " + std::to_string(painted.skipped.size()) +
                        " region(s) fell outside the image and were NOT painted — if one of those was meant to cover a secret, "
                        "that secret is STILL VISIBLE in the saved document. Regions are image pixels, top-left origin, not "
                        "canvas coordinates.");
    // The pixels belong to the asset and not to the layer, so painting one layer changes each
    // layer that uses the same asset id. The redacted layer's own id is passed along so that the
    // list holds only the others.
    LayerList sharing;
    forEachImageLayer(contents.project.layers, [&](const Layer& other, const ImageContent& content) {
        collectLayersSharingAsset(other, content, image->assetId, layer.id, sharing);
    });
    if (!sharing.empty()) {
        std::string names;
        for (const Layer& other : sharing) names += (names.empty() ? "" : ", ") + ("\"" + maskSensitiveText(other.name) + "\"");
        lines.push_back("NOTE: " + std::to_string(sharing.size()) +
                        " other layer(s) share this exact asset (duplicate_layer copies share pixels) and were REDACTED TOO, "
                        "whether you meant to touch them or not: " +
                        names + ".");
    }
    lines.push_back("The original pixels are gone from the saved document — this cannot be undone.");
    // Added for every style but solid, even if only faces were covered, because explicit regions
    // do not say what lies beneath them.
    if (style.kind != RedactionStyle::Kind::solid)
        lines.push_back("WARNING: blurred and pixelated TEXT is statistically recoverable — the character alphabet is small enough "
                        "to search. Use style: \"solid\" for keys, card numbers, IBANs and addresses; blur/pixelate are fine "
                        "for faces or general obscuring, not for text you need gone for good.");
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return textContent(text);
}

namespace catalog {

std::vector<ToolDefinition> sensitiveToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // Here layer_id is optional and has its own description, since leaving it out means scanning
    // every image layer; redact_layer makes it a required argument.
    tools.push_back(toolDefinition(handleDetectSensitiveData,
        "detect_sensitive_data",
        "Scan an image layer — or every image layer in the document, if layer_id is omitted — for e-mails, API keys, "
        "card numbers, IBANs, phone numbers, IP addresses, tokenised URLs, home paths and faces. READ-ONLY: changes "
        "nothing, just reports. Values are always MASKED in the reply (never the full secret), so review this before "
        "calling redact_layer to paint over what you confirm. An empty result distinguishes a clean scan (text was "
        "read, nothing sensitive in it) from an inconclusive one (Vision could not read any text at all) — the reply "
        "says which. Every requested layer runs a full-accuracy Vision OCR pass serially (slow on many or large "
        "layers; each layer over the same MP budget redact_layer enforces is skipped, not scanned) — pass layer_id to "
        "scan just one instead of the whole document.",
        {
            {"document", f.document},
            {"layer_id", stringProp("scan just this layer; omit to scan every image layer in the document")},
            {"kinds", sensitiveKinds("restrict the scan to these kinds; default all")},
        },
        {"document"}));

    // The schema requires only the document and the layer. That regions or auto must also be
    // present is a rule across two arguments, which the handler checks itself. The default shown
    // for auto has to match the false that the handler passes when it reads the flag.
    tools.push_back(toolDefinition(handleRedactLayer,
        "redact_layer",
        "Permanently paint over (black out, pixelate, or blur) regions of an image layer — the sensitive-data eraser "
        "for screenshots. Pass regions (IMAGE PIXELS, TOP-LEFT origin, y down — the layer's own pixel size, NOT its "
        "frame on the canvas) and/or auto: true to detect sensitive content and redact it in one call. DESTRUCTIVE: "
        "the layer's original pixels are replaced in the saved document, so sharing the .corvane afterward is as safe "
        "as sharing a PNG with those regions already blacked out.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"regions", arrayOf(itemObject({{"x", numberProp()},
                                            {"y", numberProp()},
                                            {"width", numberProp()},
                                            {"height", numberProp()}}),
                                "[{x, y, width, height}, …] in IMAGE PIXELS, top-left origin, y down")},
            {"auto", withDefault(booleanProp("also detect sensitive content (emails, keys, cards, IBANs, phones, IPs, tokenised "
                                 "URLs, home paths, faces) and paint over it; default false"), false)},
            {"kinds", sensitiveKinds("restrict what auto detects/paints; default all kinds")},
            {"style", withDefault(stringEnum({"solid", "pixelate", "blur"},
                                 "solid (default) is opaque and irreversible; pixelate/blur are recoverable for TEXT "
                                 "(small alphabet) but fine for faces"), "solid")},
            {"color", withDefault(stringProp("Color as #RRGGBB or #RRGGBBAA, for style solid (default #000000)"), "#000000")},
            {"strength", withDefault(numberProp("blur radius or pixelate block size in px, default 12"), 12)},
        },
        {"document", "layer_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
