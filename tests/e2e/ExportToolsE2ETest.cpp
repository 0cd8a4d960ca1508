// render_preview, export_image, render_contact_sheet and duplicate_document
// driven through the built server. Documents are written straight into the
// workspace, so each test shows exactly the layers it depends on; the files
// the server writes are read back with independent tools.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBase64;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Hands back the command's stdout and stderr as one string. The exit status is dropped when pclose
// runs as the deleter, so callers judge a command only by its text: a tool that isn't installed
// gives a shell error message, which then fails the caller's match. If popen itself fails the
// result is empty.
std::string run(const std::string& command) {
    std::string output;
    // The redirection is added at the very end, so in a pipeline or a list it would cover only the
    // last command. Callers pass one simple command each. unique_ptr doesn't call pclose on a null
    // pointer, which makes the early return below correct.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    return output;
}

// Single quotes keep spaces and shell characters in a path literal. The path must not contain a
// single quote itself, as that would end the quoting.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// A wrong type is therefore reported and decoding is still tried.
DecodedImage decodeItem(const json& item) {
    EXPECT_EQ(item["type"], "image");
    EXPECT_EQ(item["mimeType"], "image/png");
    // The decoded bytes need a named local: the span passed on only views them, so they must stay
    // alive until decodeImage is done.
    const std::string bytes = decodeBase64(item["data"].get<std::string>());
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Components run from 0 to 1, and alpha is fixed at 1, so the colours built here are opaque.
ColorValue rgb(float r, float g, float b) { return ColorValue{r, g, b, 1}; }

// Sets only the fill and leaves the other ShapeContent fields at their defaults, so the layer is a
// rectangle only as long as that is the default shape. Each call makes a new id, which means that
// two layers with equal arguments still differ.
Layer rectangleLayer(std::string name, LayerTransform frame, ColorValue fill) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = frame;
    ShapeContent shape;
    shape.fillColor = fill;
    layer.content = shape;
    return layer;
}

// The text is always black. Font size and frame together decide whether the text fits, so the
// duplicate_document tests choose them to force shrinking, growing or overflow.
Layer textLayer(std::string name, std::string text, LayerTransform frame, float fontSize = 40) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = frame;
    TextContent content;
    content.text = std::move(text);
    content.fontFamily = "Inter";
    content.fontSize = fontSize;
    content.color = rgb(0, 0, 0);
    layer.content = content;
    return layer;
}

// An image layer showing `assetId`, and the project's reference to that asset.
Layer imageLayer(Project& project, const std::string& assetId, LayerTransform frame) {
    // Only the reference is registered here. The image bytes must be handed to writeDocument under
    // the same assetId, as the photo tests do with their payload maps.
    AssetReference asset;
    asset.id = assetId;
    asset.filename = assetId + ".png";
    // Callers run this as the argument of project.layers.push_back(...). That works because it
    // changes project.assets, a different vector from the one being appended to.
    project.assets.push_back(asset);
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Photo";
    layer.transform = frame;
    ImageContent image;
    image.assetId = assetId;
    layer.content = image;
    return layer;
}

// Adds document builders to the shared server fixture. A typical test builds a Project in memory,
// writes it into the workspace, calls a tool and then inspects the reply or the written files.
class ExportToolsE2E : public test::ServerFixture {
protected:
    // Hides the base class function of the same name and packs both parts into the bundle it
    // takes. The payload map is keyed by asset id, and documents without images leave it empty.
    // Project is taken by value, so a test can keep its own copy to compare with later.
    void writeDocument(const std::string& name, Project project, std::map<std::string, std::string> payloads = {}) {
        ServerFixture::writeDocument(name, {std::move(project), std::move(payloads)});
    }
    static Project canvas(std::int64_t width, std::int64_t height, ColorValue background = rgb(1, 1, 1)) {
        Project project;
        project.canvas.width = width;
        project.canvas.height = height;
        project.canvas.backgroundColor = background;
        return project;
    }
};

// ---- render_preview -----------------------------------------------------------

TEST_F(ExportToolsE2E, PreviewIsScaledToTheLongSideLimitAndNeverEnlarged) {
    // Both sources are larger than nothing but one of the limits below, which separates the two
    // rules: 2048x1536 is above the default limit and must shrink, while 600x400 is below it and
    // must keep its size.
    writeDocument("wide", canvas(2048, 1536));
    writeDocument("small", canvas(600, 400));
    struct Case {
        std::string document;
        // Null means the argument is left out, so the server's default applies. The type is json
        // so that a case can also pass a number as a string.
        json maxDimension;
        int width, height;
    } cases[] = {
        {"wide", nullptr, 1024, 768},
        {"small", nullptr, 600, 400},
        {"wide", 512, 512, 384},
        {"wide", "300", 300, 225},    // the number the agent meant
        {"small", 5000, 600, 400},
    };
    // The long side is brought to the limit and the other follows in proportion: with 512 the
    // factor is 512 / 2048 = 0.25, so 1536 becomes 384. With 5000 the factor would exceed 1, and
    // the 600x400 document stays as it is.
    for (const Case& c : cases) {
        json arguments = {{"document", c.document}};
        if (!c.maxDimension.is_null()) arguments["max_dimension"] = c.maxDimension;
        const Reply result = okReply("render_preview", arguments);
        // Fatal, because the next line indexes content[0].
        ASSERT_EQ(result.content.size(), 1u) << arguments.dump();
        DecodedImage image = decodeItem(result.content[0]);
        EXPECT_EQ(image.pixels.width, c.width) << arguments.dump();
        EXPECT_EQ(image.pixels.height, c.height) << arguments.dump();
    }
}

TEST_F(ExportToolsE2E, PreviewShowsTheLayersWhereTheyAre) {
    Project project = canvas(400, 200, rgb(1, 1, 1));
    // The rectangle covers x 200 to 400 and y 0 to 100 of a 400x200 canvas. At max_dimension 200
    // everything is halved, so it should appear at x 100 to 200 and y 0 to 50.
    project.layers.push_back(rectangleLayer("Red", {200, 0, 200, 100, 0, false, false}, rgb(1, 0, 0)));
    writeDocument("shapes", project);
    DecodedImage image =
        decodeItem(okReply("render_preview", {{"document", "shapes"}, {"max_dimension", 200}}).content[0]);
    ASSERT_EQ(image.pixels.width, 200);
    ASSERT_EQ(image.pixels.height, 100);
    // Both sample points lie in the middle of a plain area, away from edges where scaling may
    // blend colours. (150, 25) is the centre of the scaled rectangle and (50, 75) is in the white
    // quarter diagonally opposite, so a flipped or misplaced layer fails.
    const std::uint8_t* red = image.pixels.at(150, 25);  // the top-right quarter
    EXPECT_GT(red[0], 240);
    EXPECT_LT(red[1], 15);
    const std::uint8_t* white = image.pixels.at(50, 75);
    // Green is the channel that tells white from red here, since red is high in both.
    EXPECT_GT(white[1], 240);
}

TEST_F(ExportToolsE2E, PreviewRefusesALimitBelowOneAndAMissingDocument) {
    writeDocument("wide", canvas(2048, 1536));
    // Zero is the value just below the smallest one allowed, and -5 stands for the negatives. The
    // message must repeat the value received.
    for (int limit : {0, -5})
        EXPECT_EQ(refused("render_preview", {{"document", "wide"}, {"max_dimension", limit}}),
                  "max_dimension must be at least 1 (got " + std::to_string(limit) + ")");
    // Only the start is compared, because more text follows the first sentence.
    EXPECT_THAT(refused("render_preview", {{"document", "nope"}}), StartsWith("No document at nope. "));
    EXPECT_EQ(refused("render_preview", json::object()), "document is required");
}

// ---- export_image -------------------------------------------------------------

TEST_F(ExportToolsE2E, FullCanvasShapeLeavesNoHairlineAndStrokesKeepTheirWidth) {
    // The canvas is white under a dark rectangle of exactly the same size, so a gap or a
    // half-covered pixel along the edge would let white through.
    ok("create_document", {{"document", "dark"}, {"width", 200}, {"height", 200}, {"background", "#FFFFFF"}});
    ok("add_shape_layer", {{"document", "dark"}, {"shape", "rectangle"}, {"name", "Background"},
                                {"fill", "#111114"}, {"frame", {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 200}}}});
    // The frame spans x 50 to 149. The expected stroke lies wholly inside it, at 50 to 59 and 140
    // to 149. A stroke centred on the edge would cover about 45 to 54 instead and fail at x = 49
    // and x = 59.
    ok("add_shape_layer", {{"document", "dark"}, {"shape", "rectangle"}, {"fill", "#0000FF"}, {"stroke", "#FF0000"},
                                {"stroke_width", 10}, {"frame", {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}}}});
    ok("export_image", {{"document", "dark"}, {"output", "dark.png"}, {"format", "png"}});
    const std::string bytes = test::readFile(workspace / "dark.png");
    const DecodedImage image = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(image.pixels.width, 200);
    // Red and green must both be high for a pixel to count, so the pure red stroke and the blue
    // fill are never taken for white.
    int white = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.pixels.at(x, y)[0] > 200 && image.pixels.at(x, y)[1] > 200) ++white;
    EXPECT_EQ(white, 0);
    // An exact comparison is possible because PNG is lossless and the fill is opaque; 0x11 is the
    // red part of #111114. Columns 0 and 199 also catch an edge only slightly mixed with white,
    // which the count above would miss. Columns 49 and 150 are the last ones outside the stroked
    // frame.
    for (int x : {0, 49, 150, 199}) EXPECT_EQ(image.pixels.at(x, 100)[0], 0x11) << x;  // the dark background
    for (int x : {50, 59, 140, 149}) {  // ten pixels of stroke on each side
        EXPECT_GT(image.pixels.at(x, 100)[0], 250) << x;
        EXPECT_LT(image.pixels.at(x, 100)[2], 5) << x;
    }
    for (int x : {60, 139}) EXPECT_GT(image.pixels.at(x, 100)[2], 250) << x;  // the fill right after it
}

TEST_F(ExportToolsE2E, ExportsEveryFormatReadableByIndependentTools) {
    Project project = canvas(320, 240, rgb(0.2f, 0.4f, 0.8f));
    project.layers.push_back(rectangleLayer("Box", {20, 20, 100, 80, 0, false, false}, rgb(1, 1, 0)));
    writeDocument("post", project);
    // `written` is the name the server reports in its reply and manifest. It can differ from the
    // extension: .JPG gives jpeg, which also shows that case is ignored, and .tif gives tiff.
    struct Case {
        std::string output;
        std::string format;  // argument; empty: from the extension
        std::string written;
        std::string probe;   // command prefix; the file path is appended
        std::string expect;  // in the probe's output
    } cases[] = {
        {"out/post.png", "", "png", "identify -format '%m %wx%h'", "PNG 320x240"},
        {"out/post.JPG", "", "jpeg", "identify -format '%m %wx%h'", "JPEG 320x240"},
        {"out/post.webp", "", "webp", "webpinfo", "Width: 320"},
        {"out/post.heic", "", "heic", "heif-info", "320x240"},
        {"out/post.tif", "", "tiff", "identify -format '%m %wx%h'", "TIFF 320x240"},
        {"out/post.gif", "", "gif", "identify -format '%m %wx%h'", "GIF 320x240"},
        {"out/post.bmp", "", "bmp", "identify -format '%m %wx%h'", "BMP 320x240"},
        {"out/post.pdf", "", "pdf", "pdfinfo", "320 x 240 pts"},
        {"out/really-webp.png", "webp", "webp", "file", "Web/P image"},  // an explicit format wins
    };
    for (const Case& c : cases) {
        json arguments = {{"document", "post"}, {"output", c.output}};
        if (!c.format.empty()) arguments["format"] = c.format;
        const std::string reply = ok("export_image", arguments);
        // The reply prints the resolved path, so the workspace is made canonical first; a
        // temporary directory reached through a symbolic link would otherwise not match.
        const fs::path file = fs::canonical(workspace) / c.output;
        EXPECT_THAT(reply, StartsWith("Exported " + file.string() + " (" + c.written + ", ")) << c.output;
        EXPECT_THAT(reply, HasSubstr(" KB) + manifest")) << c.output;
        // The probe reads the file's content and not its name, which is what proves the last case:
        // a .png file that really holds WebP. For the PDF, one canvas pixel becomes one point.
        EXPECT_THAT(run(c.probe + " " + quoted(file)), HasSubstr(c.expect)) << c.output;
        // The manifest's name is the whole file name plus a suffix, so post.png and post.pdf in
        // one directory get separate manifests.
        const json manifest = json::parse(test::readFile(file.string() + ".manifest.json"));
        EXPECT_EQ(manifest["format"], c.written);
        // file_size returns an unsigned type; the cast gives the comparison a signed 64-bit
        // number. Checking against the disk ties the recorded size to the finished file.
        EXPECT_EQ(manifest["bytes"], static_cast<std::int64_t>(fs::file_size(file)));
    }
    // The pixels survive the trip: the yellow box and the blue ground.
    const std::string box = run("convert " + quoted(fs::canonical(workspace) / "out/post.png") +
                                " -format '%[fx:int(255*p{60,60}.r)],%[fx:int(255*p{60,60}.b)]' info:");
    // Pixel (60, 60) lies inside the box, which starts at 20,20 and is 100x80. Yellow has full red
    // and no blue, giving 255,0, while the ground has little red and much blue.
    EXPECT_EQ(box, "255,0");
}

TEST_F(ExportToolsE2E, ManifestRecordsTextsInTreeOrderAndTheArgumentsAsPassed) {
    // The tree is a text, then a group holding a hidden text and a shape, then another text. The
    // manifest should list texts depth first, so the group's text comes between its neighbours.
    Project project = canvas(300, 300);
    project.layers.push_back(textLayer("Bottom", "first", {0, 0, 300, 60}));
    Layer group;
    group.id = makeUuid();
    group.name = "Group";
    group.transform = {0, 100, 300, 100, 0, false, false};
    Layer hidden = textLayer("Inner", "second", {0, 100, 300, 60});
    // Must be set before the layer is copied into the group's list below. The expected result
    // still has "second", so hidden texts are recorded too, while the shape adds nothing.
    hidden.visible = false;
    group.content = LayerList{hidden, rectangleLayer("Dot", {0, 0, 10, 10}, rgb(0, 0, 0))};
    project.layers.push_back(group);
    project.layers.push_back(textLayer("Top", "third", {0, 200, 300, 60}));
    writeDocument("texts", project);

    // The directories a/b don't exist yet, so the export has to create them.
    ok("export_image", {{"document", "texts"}, {"output", "a/b/texts.png"}, {"source_url", "https://example.org/a"}});
    json manifest = json::parse(test::readFile(workspace / "a/b/texts.png.manifest.json"));
    EXPECT_EQ(manifest["tool"], "export_image");
    EXPECT_EQ(manifest["document"], "texts");
    // The path is kept as it was passed, relative to the workspace, unlike in the reply, which
    // shows the resolved one.
    EXPECT_EQ(manifest["output"], "a/b/texts.png");
    EXPECT_EQ(manifest["texts"], (json{"first", "second", "third"}));
    EXPECT_EQ(manifest["source_url"], "https://example.org/a");
    // MatchesRegex must match the whole string, so this fixes the length and the separators of a
    // UTC timestamp. The dots accept any character; the digits themselves aren't checked.
    EXPECT_THAT(manifest["created"].get<std::string>(), ::testing::MatchesRegex("....-..-..T..:..:..Z"));

    writeDocument("empty", canvas(50, 50));
    // A source_url of the wrong type is left out of the manifest and doesn't make the export fail.
    ok("export_image", {{"document", "empty"}, {"output", "empty.png"}, {"source_url", 7}});
    manifest = json::parse(test::readFile(workspace / "empty.png.manifest.json"));
    // A document without text gives an empty array, not null or a missing key, so readers can loop
    // over it without a check.
    EXPECT_EQ(manifest["texts"], json::array());
    EXPECT_FALSE(manifest.contains("source_url"));
}

TEST_F(ExportToolsE2E, ExportRefusesBadFormatsProfilesAndPathsWithoutWriting) {
    writeDocument("post", canvas(64, 64));
    const std::string formats = "format must be one of png/jpeg/webp/heic/tiff/gif/bmp/pdf";
    // "jpg" is accepted as a file extension but not as a format argument, where only the listed
    // names count.
    EXPECT_EQ(refused("export_image", {{"document", "post"}, {"output", "x.png"}, {"format", "jpg"}}), formats);
    EXPECT_EQ(refused("export_image", {{"document", "post"}, {"output", "x.png"}, {"format", "ico"}}), formats);
    // With no extension at all the message shows the whole name, here poster; with an unknown one
    // it shows just the extension, as for .svg below.
    EXPECT_EQ(refused("export_image", {{"document", "post"}, {"output", "poster"}}),
              "can't derive format from output's extension (poster) — pass format explicitly, or give output one of "
              "these extensions: .png/.jpg/.jpeg/.webp/.heic/.heif/.tif/.tiff/.gif/.bmp/.pdf");
    EXPECT_THAT(refused("export_image", {{"document", "post"}, {"output", "poster.svg"}}),
                HasSubstr("extension (.svg)"));
    // Profile names are case-sensitive: srgb is refused although sRGB is valid.
    EXPECT_EQ(refused("export_image", {{"document", "post"}, {"output", "x.png"}, {"color_profile", "srgb"}}),
              "color_profile must be sRGB/adobeRGB/displayP3");
    EXPECT_EQ(refused("export_image", {{"document", "post"}, {"output", "../outside.png"}}),
              "Output path escapes the workspace: ../outside.png");
    EXPECT_EQ(refused("export_image", {{"document", "post"}}), "output is required");
    // The refused calls above named x.png several times. It must not exist, since arguments are to
    // be checked before anything is written. The successful exports below use other names so as
    // not to disturb this.
    EXPECT_FALSE(fs::exists(workspace / "x.png"));
    EXPECT_FALSE(fs::exists(home / "outside.png"));
    // "system" is a profile too; a quality outside 1...100 is clamped, not refused.
    ok("export_image", {{"document", "post"}, {"output", "x.jpg"}, {"color_profile", "system"}, {"quality", 250}});
    ok("export_image", {{"document", "post"}, {"output", "y.jpg"}, {"quality", 0}, {"target_size_kb", 0}});
}

// A full disk, played by a limit on the size of any file the server writes
// (writes past it fail with EFBIG): whichever file does not fit, the export
// fails and neither the picture, its manifest nor a temporary file is left.
TEST_F(ExportToolsE2E, ExportThatCannotBeWrittenLeavesNothingBehind) {
    // The test process writes both documents itself, so the size limit, which applies only to the
    // server launched below, doesn't touch them.
    writeDocument("small", canvas(64, 64, rgb(0.2f, 0.4f, 0.8f)));
    writeDocument("large", canvas(400, 400, rgb(0.2f, 0.4f, 0.8f)));  // 640 KB as BMP
    // An ignored signal stays ignored across exec, so an oversized write returns an error instead
    // of killing the server with SIGXFSZ. POSIX counts ulimit -f in 512-byte blocks, so 256 means
    // 131,072 bytes, less than both the BMP and the long URL. With sh -c the first argument after
    // the script becomes $0, here the server binary, and exec replaces the shell with it.
    const auto limited = launch({"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" \"$@\"", CORVANE_SERVER_BINARY,
                                 "--workspace", workspace.string()},
                                {}, "/bin/sh");
    ASSERT_FALSE(readyLine.empty());
    // The manifest repeats source_url: past the limit it is the file that fails.
    const std::string longUrl = "https://example.com/?" + std::string(200'000, 'q');
    struct Case {
        const char* what;
        json arguments;
    };
    // The first case fails on the picture. In the other two the small picture fits and the
    // manifest doesn't, so a picture already written has to be taken away again.
    const Case cases[] = {
        {"the picture", {{"document", "large"}, {"output", "out/big.bmp"}}},
        {"a PDF's manifest", {{"document", "small"}, {"output", "out/page.pdf"}, {"source_url", longUrl}}},
        {"a PNG's manifest", {{"document", "small"}, {"output", "out/post.png"}, {"source_url", longUrl}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json reply = limited->callTool("export_image", c.arguments);
        // A missing isError counts as success. The reply is cut to 400 characters to keep a
        // failure message readable, given the very long argument.
        EXPECT_TRUE(reply["result"].value("isError", false)) << reply.dump().substr(0, 400);
        std::vector<std::string> left;
        // The directory may be absent or present but empty; either is accepted. All cases share
        // it, so a leftover from one would also show up in the next.
        if (fs::exists(workspace / "out"))
            for (const auto& entry : fs::directory_iterator(workspace / "out")) left.push_back(entry.path().filename());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
    // The server goes on, and what fits is written whole.
    const json reply = limited->callTool("export_image", {{"document", "small"}, {"output", "out/page.pdf"}});
    // The same small PDF that failed with the long URL now succeeds in the same process, so the
    // earlier failures left neither a broken server nor a blocked path.
    EXPECT_FALSE(reply["result"].value("isError", false)) << reply.dump();
    EXPECT_TRUE(fs::exists(workspace / "out/page.pdf"));
    EXPECT_TRUE(fs::exists(workspace / "out/page.pdf.manifest.json"));
}

TEST_F(ExportToolsE2E, PreservedMetadataComesFromTheLargestAssetWithoutOrientation) {
    const fs::path scratch = home / "scratch";
    fs::create_directories(scratch);
    // Two photos with Exif: the larger one is the source whatever the ids say.
    auto photo = [&](const std::string& name, const std::string& size, const std::string& artist) {
        // Returns the photo's bytes, ready to be used as an asset payload. The file stays in
        // scratch so that its tags can be checked too.
        const fs::path file = scratch / (name + ".jpg");
        run("convert -size " + size + " xc:orange " + quoted(file));
        // The # makes exiftool take 6 as the raw number instead of a description. The pixel size
        // tags are written on purpose: they describe the source, so they would be wrong if copied
        // into the export.
        run("exiftool -q -overwrite_original -Artist=" + artist + " -Orientation#=6 -ExifImageWidth=120 -ExifImageHeight=80 -ImageDescription=" + artist +
            " " + quoted(file));
        return test::readFile(file);
    };
    const std::string small = photo("small", "40x30", "SmallOne");
    const std::string large = photo("large", "120x80", "LargeOne");
    // Proves that the tag was really written. Without it, a failed exiftool call would let the
    // later checks for an absent LargeOne pass for the wrong reason.
    ASSERT_THAT(run("exiftool -Artist " + quoted(scratch / "large.jpg")), HasSubstr("LargeOne"));

    Project project = canvas(200, 200);
    // The small photo comes first both in the layer order and in the order of the ids, so choosing
    // the first asset instead of the largest would carry SmallOne.
    project.layers.push_back(imageLayer(project, "AAA-SMALL", {0, 0, 100, 100}));
    project.layers.push_back(imageLayer(project, "ZZZ-LARGE", {100, 100, 100, 100}));
    writeDocument("photos", project, {{"AAA-SMALL", small}, {"ZZZ-LARGE", large}});

    const std::string reply = ok("export_image", {{"document", "photos"}, {"output", "keep.jpg"}, {"preserve_metadata", true}});
    // The photo stands on its side (orientation 6), so its upright size is 80x120.
    EXPECT_THAT(reply, HasSubstr("\nMetadata carried from asset ZZZ-LARGE (the largest image, 80x120)"));
    const fs::path kept = workspace / "keep.jpg";
    // Three -s options make exiftool print just the value, without the tag name, which allows
    // exact comparisons.
    auto tag = [&](const std::string& name) { return run("exiftool -s -s -s -" + name + " " + quoted(kept)); };
    EXPECT_EQ(tag("Artist"), "LargeOne\n");
    // A rotation tag kept from the source would make viewers turn the exported canvas on its side.
    EXPECT_THAT(tag("Orientation"), Not(HasSubstr("Rotate")));
    EXPECT_THAT(tag("ExifImageWidth"), Not(HasSubstr("120")));
    // This is the real width of the written image, 200 as the canvas, and not the 120 of the
    // source photo.
    EXPECT_EQ(tag("ImageWidth"), "200\n");

    const std::string plain = ok("export_image", {{"document", "photos"}, {"output", "plain.jpg"}});
    EXPECT_THAT(plain, Not(HasSubstr("Metadata")));
    EXPECT_THAT(run("exiftool -s -Artist " + quoted(workspace / "plain.jpg")), Not(HasSubstr("LargeOne")));

    writeDocument("bare", canvas(20, 20));
    // Asking for metadata when there is none to carry is not an error: the export succeeds and the
    // reply says why nothing was carried.
    EXPECT_THAT(ok("export_image", {{"document", "bare"}, {"output", "bare.png"}, {"preserve_metadata", true}}),
                HasSubstr("\nNo metadata carried: the document has no image asset."));
}

// ---- render_contact_sheet -------------------------------------------------------

TEST_F(ExportToolsE2E, ContactSheetLaysOutTheGridAndLabelsEveryItem) {
    writeDocument("red", [] {
        Project p = canvas(200, 100, rgb(1, 0, 0));
        return p;
    }());
    for (const char* name : {"b", "c", "d"}) writeDocument(name, canvas(100, 100, rgb(0, 0, 1)));
    // The picture is passed by its full path and is not a workspace document, so the sheet mixes
    // both kinds of source.
    const fs::path picture = home / "pictures" / "shot.png";
    fs::create_directories(picture.parent_path());
    run("convert -size 100x50 xc:lime " + quoted(picture));

    const Reply result = okReply("render_contact_sheet", {{"documents", {"red", "b", "c", "d"}}, {"images", {picture.string()}}});
    ASSERT_EQ(result.content.size(), 1u);
    DecodedImage sheet = decodeItem(result.content[0]);
    // Five items give 3 columns and 2 rows. A cell of 512 plus a gap of 8 makes 520 across, and
    // 512 plus a 24 px label and the gap makes 544 down. With the outer margin of 8 that is 3 *
    // 520 + 8 = 1568 by 2 * 544 + 8 = 1096.
    EXPECT_EQ(sheet.pixels.width, 1568);
    EXPECT_EQ(sheet.pixels.height, 1096);
    // The 200x100 red document fills the first square's width, centred vertically.
    EXPECT_GT(sheet.pixels.at(8 + 256, 8 + 256)[0], 240);
    EXPECT_LT(sheet.pixels.at(8 + 256, 8 + 256)[1], 20);
    EXPECT_LT(sheet.pixels.at(8 + 256, 8 + 100)[0], 60);  // above the picture: the grey ground
    // The image file is item 5: column 1 of row 1, drawn 512x256.
    const std::uint8_t* lime = sheet.pixels.at(8 + 520 + 256, 8 + 544 + 256);
    EXPECT_GT(lime[1], 240);
    EXPECT_LT(lime[0], 20);
    // Each label strip holds white text; an empty cell holds none.
    auto hasLabel = [&](int column, int row) {
        // Scans the 24 px strip under a square, over its first 200 px only. The ground is dark
        // grey, so a red value above 200 there can only come from the text.
        for (int y = 8 + 544 * row + 512; y < 8 + 544 * row + 536; ++y)
            for (int x = 8 + 520 * column; x < 8 + 520 * column + 200; ++x)
                if (sheet.pixels.at(x, y)[0] > 200) return true;
        return false;
    };
    EXPECT_TRUE(hasLabel(0, 0));
    EXPECT_TRUE(hasLabel(1, 1));
    // Five items in a grid of six leave the last cell empty.
    EXPECT_FALSE(hasLabel(2, 1));

    const Reply wideSheet =
        okReply("render_contact_sheet", {{"documents", {"b", "c", "d"}}, {"columns", 10}, {"cell_width", 64}});
    DecodedImage wide = decodeItem(wideSheet.content[0]);
    // The requested 10 columns are kept although only three are filled: 10 * 72 + 8 = 728 wide,
    // and one row of 64 + 32 + 8 = 104 high.
    EXPECT_EQ(wide.pixels.width, (64 + 8) * 10 + 8);
    EXPECT_EQ(wide.pixels.height, 64 + 32 + 8);
}

TEST_F(ExportToolsE2E, ContactSheetRefusesBadRequests) {
    writeDocument("a", canvas(100, 100));
    EXPECT_EQ(refused("render_contact_sheet", json::object()),
              "provide documents (workspace document names) and/or images (file paths) — both were empty");
    // A plain string is not taken as a list of one. In the next case a single wrong element makes
    // the whole list count as empty, so "a" isn't rendered alone.
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", "a"}}),
              "provide documents (workspace document names) and/or images (file paths) — both were empty");
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", json::array({"a", 3})}}),
              "provide documents (workspace document names) and/or images (file paths) — both were empty");
    // Repeated names count each time: the limit is on cells, not on different documents.
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", std::vector<std::string>(21, "a")}}),
              "Maximum 20 documents+images per contact sheet, got 21");
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", {"a"}}, {"cell_width", 63}}),
              "cell_width must be at least 64 (got 63)");
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", {"a"}}, {"columns", 0}}),
              "columns must be at least 1 (got 0)");
    // 64 is the smallest width allowed, so together with the refusal of 63 this fixes the
    // boundary.
    ok("render_contact_sheet", {{"documents", {"a"}}, {"cell_width", 64}});
    // One missing document refuses the whole sheet, even though "a" could be drawn.
    EXPECT_THAT(refused("render_contact_sheet", {{"documents", {"a", "gone"}}}), StartsWith("No document at gone. "));
    // Checks only that there is some message, without fixing its wording.
    EXPECT_EQ(refused("render_contact_sheet", {{"images", {(home / "missing.png").string()}}}).empty(), false);

    // Sizes beyond the canvas limits are refused with the bounds that would fit.
    EXPECT_EQ(refused("render_contact_sheet", {{"documents", {"a", "a", "a", "a", "a"}}, {"cell_width", 6000}}),
              "contact sheet would be 18032x12072 px — over the canvas limits (16384 px a side, 100 MP). "
              "With 3 columns cell_width can be at most 4059. With cell_width 6000 no column count fits 5 items.");
    // The column count is beyond 32 bits, so the size has to be worked out in a wider type. The
    // bound of 31 follows from the side limit: 31 * 520 + 8 = 16128 fits in 16384, and 32 columns
    // would need 16648.
    EXPECT_THAT(refused("render_contact_sheet", {{"documents", {"a"}}, {"columns", 1000000000000}}),
                HasSubstr("1000000000000 columns leave no room for a 64 px cell. With cell_width 512 columns can be at most 31."));
    EXPECT_THAT(refused("render_contact_sheet", {{"documents", {"a"}}, {"cell_width", 20000}}),
                HasSubstr("With cell_width 20000 no column count fits 1 item."));
}

TEST_F(ExportToolsE2E, ListDocumentsThumbnailsAreAContactSheetOfTheFirstDocuments) {
    // Starting at 10 keeps every number at two digits, so sorting by name gives the same order as
    // sorting by number.
    for (int i = 0; i < 12; ++i) writeDocument("doc" + std::to_string(10 + i), canvas(100, 60, rgb(0, 0.5f, 0)));
    fs::create_directories(workspace / "aaa-broken.corvane");  // sorts first; no manifest
    // Sizes follow the contact sheet's geometry. They show the limits applied to the arguments:
    // thumb_size 10 becomes 64 and 900 becomes 512, limit 30 becomes 12 and 0 becomes 1. Twelve
    // items take 4 columns, three take 2 and one takes 1.
    struct Case {
        json arguments;
        int width, height;
        std::string note;
    } cases[] = {
        // 12 of 13 in 4 columns of 256.
        {{{"thumbnails", true}}, 264 * 4 + 8, 288 * 3 + 8, "\nThumbnails show the first 12 of 13 documents."},
        {{{"thumbnails", true}, {"limit", 30}, {"thumb_size", 10}}, 72 * 4 + 8, 96 * 3 + 8,
         "\nThumbnails show the first 12 of 13 documents."},
        {{{"thumbnails", true}, {"limit", 0}, {"thumb_size", 900}}, 520 + 8, 544 + 8,
         "\nThumbnails show the first 1 of 13 documents."},
        {{{"thumbnails", true}, {"limit", 3}, {"thumb_size", 100}}, 108 * 2 + 8, 132 * 2 + 8,
         "\nThumbnails show the first 3 of 13 documents."},
    };
    for (const Case& c : cases) {
        const Reply result = okReply("list_documents", c.arguments);
        // The listing comes first and the sheet second. The unreadable document still appears in
        // the listing and in the total of 13, and is named as skipped in the note.
        ASSERT_EQ(result.content.size(), 2u) << c.arguments.dump();
        const std::string listing = result.text;
        EXPECT_THAT(listing, StartsWith("aaa-broken.corvane (unreadable manifest)\ndoc10.corvane"));
        EXPECT_THAT(listing, HasSubstr(c.note + "\nSkipped unreadable: aaa-broken.")) << c.arguments.dump();
        DecodedImage sheet = decodeItem(result.content[1]);
        EXPECT_EQ(sheet.pixels.width, c.width) << c.arguments.dump();
        EXPECT_EQ(sheet.pixels.height, c.height) << c.arguments.dump();
    }
    // "true" is the flag the agent meant.
    EXPECT_EQ(okReply("list_documents", {{"thumbnails", "true"}}).content.size(), 2u);
}

// ---- duplicate_document ---------------------------------------------------------

TEST_F(ExportToolsE2E, DuplicateSwapsTextsKeepsIdsAndReportsFits) {
    // Two layers share the name Headline, and Body has a frame too small for the long replacement,
    // so one call covers duplicate names and fitting.
    Project project = canvas(1080, 1080);
    project.layers.push_back(textLayer("Headline", "Slide one", {40, 40, 1000, 200}, 60));
    project.layers.push_back(textLayer("Headline", "Slide one again", {40, 300, 1000, 200}, 60));
    project.layers.push_back(textLayer("Body", "Short body", {40, 600, 400, 60}, 40));
    project.layers.push_back(rectangleLayer("Bar", {0, 1000, 1080, 80}, rgb(0, 0, 0)));
    writeDocument("slide1", project);

    // Keys are layer names. The reply counts matched keys, so it says 2 although three layers
    // change. "Ignored" has a value that isn't a string and is passed over, without an error about
    // an unknown layer.
    const std::string reply = ok("duplicate_document", {
        {"source", "slide1"}, {"document", "slide2"},
        {"texts", {{"Headline", "Slide two"}, {"Body", "A much longer body text that will never fit in one short line"}, {"Ignored", 5}}}});
    EXPECT_THAT(reply, StartsWith("Duplicated slide1 → slide2.corvane (4 layers, 0 assets), 2 text slot(s) replaced"));
    EXPECT_THAT(reply, HasSubstr("\nBody:Font auto-shrunk 40 → "));
    EXPECT_THAT(reply, HasSubstr("\n\"Headline\" matched 2 text layers — all were replaced."));

    const auto copy = ProjectBundleIO::read(workspace / "slide2.corvane");
    ASSERT_EQ(copy.project.layers.size(), 4u);
    // The copy keeps the layer ids, so an id known from the source also finds the layer in the
    // copy.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(copy.project.layers[i].id, project.layers[i].id);
    EXPECT_EQ(std::get<TextContent>(copy.project.layers[0].content).text, "Slide two");
    EXPECT_EQ(std::get<TextContent>(copy.project.layers[1].content).text, "Slide two");
    EXPECT_LT(std::get<TextContent>(copy.project.layers[2].content).fontSize, 40.0f);
    // The source is untouched.
    EXPECT_EQ(ProjectBundleIO::read(workspace / "slide1.corvane").project, project);

    // Growing keeps the font and makes the frame taller.
    const std::string grown = ok("duplicate_document", {
        {"source", "slide1"}, {"document", "slide3"}, {"text_fit", "grow"},
        {"texts", {{"Body", "A much longer body text that will never fit in one short line"}}}});
    EXPECT_THAT(grown, HasSubstr("\nBody:Frame grown 60 → "));
    const auto slide3 = ProjectBundleIO::read(workspace / "slide3.corvane");
    // The opposite of shrinking: the height exceeds the original 60 while the font stays at
    // exactly 40.
    EXPECT_GT(slide3.project.layers[2].transform.height, 60);
    EXPECT_EQ(std::get<TextContent>(slide3.project.layers[2].content).fontSize, 40.0f);
}

TEST_F(ExportToolsE2E, DuplicateCopiesAssetsAndWarnsAboutOverflow) {
    const fs::path file = home / "p.png";
    run("convert -size 30x20 xc:red " + quoted(file));
    Project project = canvas(200, 200);
    project.layers.push_back(imageLayer(project, "ASSET-1", {0, 0, 100, 100}));
    // At size 30 the text can't fit a 60x20 frame. No replacement texts are passed below, so the
    // warning comes from copy that was already too long.
    project.layers.push_back(textLayer("Tight", "Far too much copy for this tiny frame", {0, 0, 60, 20}, 30));
    writeDocument("src", project, {{"ASSET-1", test::readFile(file)}});

    // The target is given with its extension, and the reply shows that it isn't added a second
    // time.
    const std::string reply = ok("duplicate_document", {{"source", "src"}, {"document", "dst.corvane"}});
    EXPECT_EQ(reply, "Duplicated src → dst.corvane (2 layers, 1 assets)\nWARNING: still overflowing (lines dropped): "
                     "Tight — shorten the copy or pass text_fit: \"grow\".");
    const auto copy = ProjectBundleIO::read(workspace / "dst.corvane");
    // The asset has to arrive byte for byte, not encoded again. at() throws if the id is missing,
    // which also fails the test.
    EXPECT_EQ(copy.assetPayloads.at("ASSET-1"), test::readFile(file));
}

TEST_F(ExportToolsE2E, DuplicateRefusesWithoutWritingAnything) {
    Project project = canvas(300, 300);
    project.layers.push_back(textLayer("Title", "x", {0, 0, 300, 100}));
    project.layers.push_back(textLayer("Sub", "y", {0, 100, 300, 100}));
    writeDocument("one", project);
    writeDocument("two", canvas(10, 10));

    EXPECT_EQ(refused("duplicate_document", {{"document", "x"}}), "source is required");
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}}), "document is required");
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "one"}}),
              "Document one already exists — pick a new name.");
    // The name with its extension means the same document as "two", so it is refused as well.
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "two.corvane"}}),
              "Document two.corvane already exists — pick a new name.");
    EXPECT_THAT(refused("duplicate_document", {{"source", "ghost"}, {"document", "new"}}),
                ::testing::AllOf(StartsWith("No document to copy: source \"ghost\" does not exist. "),
                                 ::testing::EndsWith(" To start a NEW document use create_document (blank) or "
                                                     "fill_template / create_from_template.")));
    // All unknown names are reported in one go, in alphabetical order, while the existing layers
    // are listed in document order. Title is valid, yet nothing is written: the replacement is all
    // or nothing.
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "new"}, {"texts", {{"Zed", "a"}, {"Body", "b"}, {"Title", "c"}}}}),
              "No text layer named \"Body\", \"Zed\" in one — nothing was written. Text layers: \"Title\", \"Sub\".");
    const std::string lowerId = [&] {
        std::string id = project.layers[0].id;
        // The cast avoids undefined behaviour, as tolower accepts only values of unsigned char or
        // EOF.
        for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return id;
    }();
    // Ids are compared with their case, so the lower-case form is treated as an unknown name.
    EXPECT_THAT(refused("duplicate_document", {{"source", "one"}, {"document", "new"}, {"texts", {{lowerId, "a"}}}}),
                StartsWith("No text layer named \"" + lowerId + "\""));
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "new"}, {"text_fit", "squeeze"}, {"texts", {{"Title", "a"}}}}),
              "fit must be shrink, grow or none");
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "../up"}}), "Path escapes the workspace: ../up");
    // Several refused calls above aimed at "new"; the second check makes sure that looking up a
    // missing source doesn't create it.
    EXPECT_FALSE(fs::exists(workspace / "new.corvane"));
    EXPECT_FALSE(fs::exists(workspace / "ghost.corvane"));

    // An id in upper case matches; a fit word is checked even without texts to fit.
    EXPECT_THAT(ok("duplicate_document", {{"source", "one"}, {"document", "byid"}, {"texts", {{project.layers[1].id, "z"}}}}),
                HasSubstr("1 text slot(s) replaced"));
    EXPECT_EQ(std::get<TextContent>(ProjectBundleIO::read(workspace / "byid.corvane").project.layers[1].content).text, "z");
    EXPECT_EQ(refused("duplicate_document", {{"source", "one"}, {"document", "plain"}, {"text_fit", "squeeze"}, {"texts", {{"Title", 1}}}}),
              "fit must be shrink, grow or none");
    // The same call with a valid fit word succeeds. Since existing names are refused, this also
    // shows that the failed call before it created nothing. With no usable text the reply has no
    // count of replaced slots.
    EXPECT_EQ(ok("duplicate_document", {{"source", "one"}, {"document", "plain"}, {"text_fit", "grow"}, {"texts", {{"Title", 1}}}}),
              "Duplicated one → plain.corvane (2 layers, 0 assets)");
}

} // namespace
} // namespace corvane
