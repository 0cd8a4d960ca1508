// Tools on whole documents: create, resize the canvas, print the layer tree,
// list the workspace, open a bundle in the desktop application.
#include "base/AtomicFile.hpp"
#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "model/Canvas.hpp"
#include "render/TextFitting.hpp"

#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/ContactSheet.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <tuple>

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable, which startDesktopOpener passes on to the child.
extern char** environ;

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Handed out by checkedCanvasSize only after both sides passed its checks, so the handlers use the
// values without testing them again.
struct CanvasSize {
    std::int64_t width;
    std::int64_t height;
};

// The same checks, in the same order and words, for a new and a resized canvas.
CanvasSize checkedCanvasSize(const ToolArguments& args) {
    // Presence is tested first, so a missing side is named in the message. When both are missing,
    // width is the one reported.
    for (const char* key : {"width", "height"})
        if (!args.has(key)) throw McpToolError(std::string(key) + " is required");
    // A fraction reads as no whole number and gets the range in the refusal.
    auto width = args.integer("width");
    auto height = args.integer("height");
    // Both optionals must be filled before they are dereferenced below. A width of 100.5 ends
    // here, not in the range check.
    if (!width || !height) throw McpToolError("width/height must be 1...16384");
    // Yields the text of the problem, or nothing when the size is acceptable.
    if (auto problem = canvasSizeProblem(*width, *height)) throw McpToolError(*problem);
    return {*width, *height};
}

// Frames of layers inside groups are canvas coordinates too, so the whole tree moves.
void moveLayers(std::vector<Layer>& layers, double dx, double dy) {
    // A group and its children each get the same offset once. With dx = 50, a group at x = 100 and
    // its child at x = 120 move to 150 and 170, so their distance is kept.
    for (auto& layer : layers) {
        layer.transform.x += dx;
        layer.transform.y += dy;
        if (auto* children = std::get_if<LayerList>(&layer.content)) moveLayers(*children, dx, dy);
    }
}

// Describes a layer in a few words for the tree listing. A missing or unreadable asset shortens
// the text to plain "image", so one damaged picture does not make the whole listing fail.
std::string kindText(const Layer& layer, const ProjectBundleIO::Contents& contents) {
    switch (layer.content.type()) {
    case LayerType::image: {
        const auto& image = std::get<ImageContent>(layer.content);
        auto payload = contents.assetPayloads.find(image.assetId);
        if (payload == contents.assetPayloads.end()) return "image";
        // The header gives the upright size without decoding every pixel of every asset.
        const auto& bytes = payload->second;
        // Upright means after the stored orientation is applied: a photo saved as 4000x3000 with a
        // quarter turn is listed as 3000x4000.
        auto info = probeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!info) return "image";
        return "image " + std::to_string(info->uprightWidth()) + "x" + std::to_string(info->uprightHeight()) + "px";
    }
    case LayerType::text:
        // Cut by graphemes and not by bytes, so an accented letter or a combined emoji at the
        // limit is not split and the reply stays valid UTF-8.
        return "text(\"" + graphemePrefix(std::get<TextContent>(layer.content).text, 40) + "\")";
    case LayerType::shape:
        return "shape(" + std::string(enumName(std::get<ShapeContent>(layer.content).shapeType)) + ")";
    case LayerType::drawing:
        return "drawing";
    case LayerType::group:
        return "group";
    }
    // Reached only by a type value outside the cases above; it gives the function a result on that
    // path too.
    return "layer";
}

// Writes one line per layer, depth first, in list order. Each line begins with its own break, so
// the caller must have put a heading into text already. Two spaces are added per level: a layer at
// depth 2 is indented by four.
void appendLayerLines(std::string& text, const std::vector<Layer>& layers, int depth,
                      const ProjectBundleIO::Contents& contents) {
    for (const auto& layer : layers) {
        const LayerTransform& t = layer.transform;
        text += "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ') + layer.id + " " +
                kindText(layer, contents) + " \"" + layer.name + "\" frame=(" + truncatedText(t.x) + "," +
                truncatedText(t.y) + "," + truncatedText(t.width) + "," + truncatedText(t.height) + ")";
        // Children follow directly under their group, one level deeper. The marks further down are
        // written only for layers that are not groups.
        if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            appendLayerLines(text, *children, depth + 1, contents);
            continue;
        }
        // From here on only departures from the normal state are printed, which keeps ordinary
        // lines short.
        if (t.rotation != 0) text += " rot=" + rotationText(t.rotation);
        if (layer.opacity < 1) text += " opacity=" + opacityText(layer.opacity);
        if (!layer.visible) text += " HIDDEN";
        // The null test comes first in the condition, so textFits is asked only about text layers.
        // It measures against the layer's own frame.
        if (const auto* content = std::get_if<TextContent>(&layer.content);
            content && !TemplateInstantiator::textFits(*content, t.width, t.height))
            text += " OVERFLOWS";
    }
}

// Builds the line piece by piece and returns what it has as soon as a step fails, so one bad
// bundle costs its own details and not the whole listing.
std::string documentListLine(const fs::path& workspace, const std::string& name) {
    const fs::path bundle = workspace / name;
    std::string line = name;
    try {
        // Reads the manifest alone and leaves the assets out, which is enough for canvas size and
        // layer count.
        const Project project = ProjectBundleIO::readManifest(bundle);
        // The count covers top-level layers; a group counts as one whatever it holds.
        line += " \u2014 " + std::to_string(project.canvas.width) + "x" + std::to_string(project.canvas.height) + ", " +
                std::to_string(project.layers.size()) + " layers";
    } catch (const std::exception&) {
        // The details are appended only once they are complete, so after an exception the line
        // still holds just the name.
        return line + " (unreadable manifest)";
    }
    std::error_code error;
    // The overload with an error code does not throw; on failure the line simply goes without a
    // date.
    const auto modified = fs::last_write_time(bundle, error);
    if (error) return line;
    // The file clock may count from a different epoch than the system clock, so the time has to be
    // converted before it can become a time_t.
    const auto systemTime =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(systemTime);
    std::tm local{};
    char date[32];
    // Shown in the server's local time zone. When strftime returns 0 the buffer contents are
    // unspecified, so the date is dropped. With a four-digit year the text takes 16 characters
    // plus the terminator and fits into the 32 bytes.
    if (localtime_r(&seconds, &local) == nullptr || std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local) == 0)
        return line;
    return line + ", modified " + date;
}

// Starts the desktop opener on the bundle without a shell and without waiting
// for it; its streams go to /dev/null so that nothing reaches our replies.
// False when no opener could be started at all.
bool startDesktopOpener(const fs::path& bundle) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The file actions already exist at this point and have to be released on this early way out.
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // These opens are only recorded here and are carried out in the child, so the server's own
    // streams stay as they are. The final 0 is a creation mode, which has no effect without
    // O_CREAT.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // Its own process group: a signal meant for the server leaves the opener alone.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means that the child's own pid becomes its group id. It takes effect only together
    // with the flag set above.
    posix_spawnattr_setpgroup(&attributes, 0);

    // The argument array needs pointers to writable characters, hence named strings that live
    // until the spawn call. The path travels as a single argument, so spaces and quotes in it need
    // no escaping.
    std::string program = "xdg-open";
    std::string path = bundle.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = -1;
    // Searches PATH for the program and returns the error number directly instead of setting
    // errno. Zero means the child was started, not that the document was opened.
    const int status = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    // Both objects are released before the status is looked at, so success and failure share the
    // same cleanup.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return false;
    // Reaped in the background so it never lingers as a zombie.
    std::thread([pid] {
        // The pid is captured by value because the function returns long before the opener may
        // end. An interrupted wait is repeated; any other error ends the loop and the thread.
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

} // namespace

// Starts from empty contents and not from openDocument, which needs an existing bundle, so the
// handler resolves the path and takes the lock itself. The arguments it requires are checked
// before the lock is taken.
static ContentList handleCreateDocument(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string document = args.requiredText("document");
    const CanvasSize size = checkedCanvasSize(args);

    ProjectBundleIO::Contents contents;
    Project& project = contents.project;
    project.version = "1.0";
    project.canvas.width = size.width;
    project.canvas.height = size.height;
    project.canvas.dpi = 72;
    project.canvas.colorProfile = ColorProfileType::sRGB;
    // Opaque white stands unless a background is given.
    project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    if (auto background = args.text("background"))
        project.canvas.backgroundColor = *parseColor(*background);

    const fs::path bundle = context.store().resolveDocument(document);
    // The lock is a named local so that it is held until the function returns and covers the
    // write; an unnamed temporary would be released at once.
    const FileLock lock = lockDocument(bundle, document);
    ProjectBundleIO::write(contents, bundle);
    return textContent("Created " + bundleName(document) + " (" + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + ")");
}

// Changes the canvas fields and, for the centre anchor, shifts all layers so that the old middle
// lands on the new one. No layer is scaled.
static ContentList handleSetCanvasSize(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const CanvasSize size = checkedCanvasSize(args);
    Project& project = opened.contents.project;

    const std::string anchor = choiceArgument(arguments, "anchor", {"top-left", "center"}).value_or("center");
    if (anchor != "top-left") {
        // Needs the old canvas size, so it must run before the fields are overwritten below. Going
        // from 1000x800 to 1200x600 gives dx = 100 and dy = -100. Halving in floating point keeps
        // an odd difference exact: 5 becomes 2.5.
        const double dx = static_cast<double>(size.width - project.canvas.width) * 0.5;
        const double dy = static_cast<double>(size.height - project.canvas.height) * 0.5;
        if (dx != 0 || dy != 0) moveLayers(project.layers, dx, dy);
    }
    project.canvas.width = size.width;
    project.canvas.height = size.height;

    std::string text = "Canvas is now " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                       " (anchor: " + anchor + ")";
    // Without this argument the stored colour stays and the reply does not mention it.
    if (auto background = args.text("background")) {
        project.canvas.backgroundColor = *parseColor(*background);
        text += ", background: " + *background;
    }
    opened.save();
    return textContent(std::move(text));
}

// Only reads, so it takes a shared lock and lets other readers hold theirs at the same time.
static ContentList handleGetDocument(ToolContext& context, const Json& arguments) {
    const OpenedDocument opened = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const Project& project = opened.contents.project;
    std::string text = "canvas " + std::to_string(project.canvas.width) + "x" + std::to_string(project.canvas.height) +
                       " dpi=" + std::to_string(project.canvas.dpi) + " \u2014 " +
                       std::to_string(project.layers.size()) + " top-level layers (bottom\u2192top):";
    // The heading counts top-level layers only; nested ones appear in these lines, starting from
    // depth 0.
    appendLayerLines(text, project.layers, 0, opened.contents);
    return textContent(std::move(text));
}

static ContentList handleListDocuments(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    std::vector<std::string> names = context.store().listDocumentNames();
    // Returns before the thumbnail part, so no contact sheet is attempted without documents.
    if (names.empty()) return textContent("workspace is empty (" + context.store().workspace().string() + ")");
    // Sorted so that the listing is stable and "the first documents" on the sheet means the first
    // lines of the text.
    std::sort(names.begin(), names.end());

    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += "\n";
        text += documentListLine(context.store().workspace(), name);
    }
    if (args.flag("thumbnails", false)) {
        // Values out of range are pulled to the nearest bound and not refused: 1000 becomes 512,
        // 10 becomes 64, and a missing value becomes 256.
        const std::int64_t cell = std::clamp<std::int64_t>(args.integer("thumb_size").value_or(256), 64, 512);
        const std::int64_t count = std::clamp<std::int64_t>(args.integer("limit").value_or(12), 1, 12);
        std::vector<std::string> shown;
        for (const auto& name : names) {
            if (static_cast<std::int64_t>(shown.size()) == count) break;
            // Relies on every listed name ending in the bundle extension. For a name shorter than
            // the extension the unsigned subtraction would wrap around.
            shown.push_back(name.substr(0, name.size() - McpDocumentStore::bundleExtension.size()));
        }
        const ContactSheet sheet = renderContactSheet(context, shown, {}, 0, true, true, cell);
        // Needed only when documents are left out: with 20 documents and a count of 12 the note
        // appears, with 12 or fewer it does not.
        if (count < static_cast<std::int64_t>(names.size()))
            text += "\nThumbnails show the first " + std::to_string(count) + " of " + std::to_string(names.size()) +
                    " documents.";
        if (!sheet.skipped.empty()) {
            text += "\nSkipped unreadable: ";
            for (std::size_t i = 0; i < sheet.skipped.size(); ++i) text += (i ? ", " : "") + sheet.skipped[i];
            text += ".";
        }
        // Tells the caller about clamped values, but only for arguments that were actually given.
        // The bounds repeat those of the two clamps above and have to be changed with them.
        for (auto [key, low, high] : {std::tuple{"thumb_size", 64, 512}, std::tuple{"limit", 1, 12}})
            if (auto given = args.integer(key))
                if (auto note = clampNote(key, static_cast<double>(*given), low, high)) text += "\n" + *note;
        return {textItem(std::move(text)), imageItem(sheet.png)};
    }
    return textContent(std::move(text));
}

// Confirms that the opener was started. What it does afterwards is not observed, so a later
// failure of its own does not reach this reply.
static ContentList handleOpenInApp(ToolContext& context, const Json& arguments) {
    const std::string document = ToolArguments(arguments).requiredText("document");
    const fs::path bundle = context.store().resolveDocument(document);
    const std::string fileName = bundle.filename().string();
    std::error_code error;
    // With an error code, exists() does not throw; a path that cannot be examined counts as absent
    // and gets the same refusal.
    if (!fs::exists(bundle, error))
        throw McpToolError("No document at " + document + ". " + context.store().notFoundHint(document));
    if (!startDesktopOpener(bundle))
        throw McpToolError("Could not open " + document + ": no desktop opener (xdg-open) is installed.");
    return textContent("Opened " + fileName + " in Corvane");
}

namespace catalog {

std::vector<ToolDefinition> documentToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The bounds are told in the descriptions only; the handler clamps values beyond them.
    tools.push_back(toolDefinition(handleListDocuments,
        "list_documents",
        "List .corvane documents in the workspace with canvas size, layer count, and modification date. Set "
        "thumbnails:true to also get one contact-sheet image of the first documents.",
        {
            {"thumbnails", withDefault(booleanProp("append a visual grid of the documents (default false)"), false)},
            {"thumb_size", withDefault(integerProp("grid cell width px, 64–512, default 256"), 256)},
            {"limit", withDefault(integerProp("max documents in the grid (≤12, default 12); the text listing always shows all"), 12)},
        },
        {}));

    tools.push_back(toolDefinition(handleCreateDocument, "create_document", "Create a new empty document.",
                                   {
                                       {"document", f.document},
                                       {"width", integerProp()},
                                       {"height", integerProp()},
                                       {"background", stringProp(kColor)},
                                   },
                                   {"document", "width", "height"}));
    // Applies to the entry pushed just before, so it must stay directly behind create_document. It
    // goes with checkedCanvasSize, which answers a fraction with the allowed range.
    tools.back().fractionsTaken = {"width", "height"};

    tools.push_back(toolDefinition(handleGetDocument,
        "get_document", "Get the document's canvas + full layer tree (ids, names, types, frames) — the agent's DOM.",
        {{"document", f.document}}, {"document"}));

    tools.push_back(toolDefinition(handleOpenInApp,
        "open_in_app", "Open the document in the Corvane app for the human to see.",
                                   {{"document", f.document}}, {"document"}));

    tools.push_back(toolDefinition(handleSetCanvasSize,
        "set_canvas_size", "Change the canvas size; layers keep their pixel positions relative to the chosen anchor.",
        {
            {"document", f.document},
            {"width", integerProp()},
            {"height", integerProp()},
            {"anchor", withDefault(stringEnum({"top-left", "center"}, "default center"), "center")},
            {"background", stringProp("Color as #RRGGBB or #RRGGBBAA — repaints the canvas's own background color "
                                      "(same field create_document sets). Applies only when given; omit to keep the "
                                      "current color. Not a layer, so it never covers existing content — the canvas "
                                      "fill sits BELOW every layer.")},
        },
        {"document", "width", "height"}));
    // The same exception for set_canvas_size, which shares that size check.
    tools.back().fractionsTaken = {"width", "height"};

    return tools;
}

} // namespace catalog

} // namespace corvane
