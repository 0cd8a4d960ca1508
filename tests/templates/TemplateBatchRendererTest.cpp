/*
 * Renders batches of template fills to PNG files in temporary folders and checks the file names,
 * the pixels, how long pictures are held and the errors. The tests pass renderBatch a template,
 * the fills, an output folder, an optional list of names and the template's own pictures by asset
 * id, and get back the written paths in fill order. What was written is then checked through those
 * paths, by decoding the files or by listing the folder. Tests whose fills carry text register the
 * test fonts before they render.
 */
#include "templates/TemplateBatchRenderer.hpp"
#include "TemplateTestSupport.hpp"
#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <span>
#include <system_error>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::TemplateInstantiator;
namespace fs = std::filesystem;

namespace {

// The names are sorted because directory_iterator gives no fixed order. Folders are listed as well
// as files, which the "taken.png" check further down relies on.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Unlike filesIn this keeps the order of the paths, so comparing the result also checks that each
// path stands at the place of its fill.
std::vector<std::string> fileNames(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.filename().string());
    return names;
}

// A small promo card: a text slot over a plain background.
Template promo() {
    Template t = templateOf({textSlot("Headline", "Hello", 24, frameAt(10, 10, 180, 60))}, 200, 80);
    // The id is the stem of the default file names, such as promo_1.png, and it appears in the
    // canvas limit messages. Changing it breaks those expected strings.
    t.id = "promo";
    return t;
}

// The key must match the name of the text slot in promo(), since fills find their slots by layer
// name.
TemplateFill textFill(std::string text) {
    TemplateFill fill;
    fill.texts["Headline"] = std::move(text);
    return fill;
}

// A failed decode is recorded as a test failure and gives a default Bitmap, because EXPECT_TRUE
// does not end the function.
Bitmap decodedPng(const fs::path& file) {
    const std::string bytes = readFile(file);
    // The span only borrows the string's memory, so bytes has to stay alive until the decode call
    // returns.
    std::optional<DecodedImage> decoded =
        tryDecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(decoded) << file;
    return decoded ? decoded->pixels : Bitmap{};
}

// Channels run from 0 to 255 and each may be off by 2. Alpha is expected to be 255, so this fits
// opaque pixels only.
void expectColorAt(const Bitmap& b, int x, int y, int r, int g, int bl, const char* what) {
    const std::uint8_t* p = b.at(x, y);
    EXPECT_NEAR(p[0], r, 2) << what;
    EXPECT_NEAR(p[1], g, 2) << what;
    EXPECT_NEAR(p[2], bl, 2) << what;
    EXPECT_NEAR(p[3], 255, 2) << what;
}

} // namespace

TEST(TemplateBatchRendererTest, FileNamesEndInPng) {
    // A known image extension is swapped for .png, a .png in any letter case stays as it is
    // spelled, and any other ending counts as part of the name, as in "v1.2" to "v1.2.png". Only a
    // dot in the last path part matters: "dir.jpg/x" keeps its folder and gains ".png".
    const std::pair<const char*, const char*> cases[] = {
        {"x", "x.png"},           {"A.PNG", "A.PNG"},         {"a.Png", "a.Png"},     {"x.tiff", "x.png"},
        {"x.JPG", "x.png"},       {"photo.jpeg", "photo.png"}, {"x.webp", "x.png"},   {"x.gif", "x.png"},
        {"x.bmp", "x.png"},       {"x.svg", "x.svg.png"},      {"v1.2", "v1.2.png"},  {"dir.jpg/x", "dir.jpg/x.png"},
        {"a/b.jpg", "a/b.png"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(pngFileName(name, "PNG"), expected) << name;
    // The count pins the list of extensions, so a new one fails here as a reminder to extend the
    // table above.
    EXPECT_EQ(knownImageExtensions().size(), 7u);
}

TEST(TemplateBatchRendererTest, NamesFilesFromTheListOrTheTemplateId) {
    registerTestFonts();
    const std::vector<TemplateFill> three = {textFill("One"), textFill("Two"), textFill("Three")};
    struct Case {
        const char* what;
        // nullopt means that no list is passed at all, which differs from a list whose entries are
        // empty.
        std::optional<std::vector<std::string>> names;
        std::vector<std::string> expected;  // in fill order
    };
    // Names are compared after the folder and the extension have been dealt with, so "a", "x/a"
    // and "a.jpg" all want a.png and become a.png, a_2.png and a_3.png. With "a_2", "a", "a" the
    // third fill finds both a.png and a_2.png in use and moves on to a_3.png. The NUL case passes
    // a length of 3, because a string built from the bare literal would stop at the NUL.
    const Case cases[] = {
        {"default names count from 1", std::nullopt, {"promo_1.png", "promo_2.png", "promo_3.png"}},
        {"a short list leaves the rest to the default", std::vector<std::string>{"first", "second.jpg"},
         {"first.png", "second.png", "promo_3.png"}},
        {"only the part after the last slash is used", std::vector<std::string>{"../x", "a/b.jpg", "/abs/c.PNG"},
         {"x.png", "b.png", "c.PNG"}},
        {"nothing after the slash, or a NUL, takes the default",
         std::vector<std::string>{"", "x/", std::string("a\0b", 3)},
         {"promo_1.png", "promo_2.png", "promo_3.png"}},
        {"names that meet in one file are told apart", std::vector<std::string>{"a", "x/a", "a.jpg"},
         {"a.png", "a_2.png", "a_3.png"}},
        {"a suffix already taken by the batch is skipped", std::vector<std::string>{"a_2", "a", "a"},
         {"a_2.png", "a.png", "a_3.png"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, otherwise files of an earlier case would show up in the
        // listing.
        const TempDir dir;
        // The folder does not exist yet, so each case also checks that renderBatch creates it.
        const fs::path out = dir / "out";
        const std::vector<fs::path> written = renderBatch(promo(), three, out, c.names, {});
        EXPECT_EQ(fileNames(written), c.expected) << c.what;
        for (const fs::path& p : written) EXPECT_EQ(p.parent_path(), out) << c.what;
        std::vector<std::string> sorted = c.expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(filesIn(out), sorted) << c.what;
        // If "../x" were used as given, its file would land here, beside the output folder instead
        // of in it.
        EXPECT_FALSE(fs::exists(dir / "x.png")) << c.what;
    }
}

TEST(TemplateBatchRendererTest, SameNamedFillsKeepTheirOwnPixels) {
    registerTestFonts();
    const TempDir dir;
    // This file is no PNG and has the name the first fill wants. It is replaced, not avoided: only
    // names within the batch lead to a suffix, so the first fill still gets a.png.
    writeFile(dir / "a.png", "left by an earlier run");
    const std::vector<fs::path> written =
        renderBatch(promo(), {textFill("One"), textFill("Two")}, dir.path(), std::vector<std::string>{"a", "a"}, {});
    ASSERT_EQ(fileNames(written), (std::vector<std::string>{"a.png", "a_2.png"}));
    const Bitmap first = decodedPng(written[0]);
    const Bitmap second = decodedPng(written[1]);
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 80);
    // Different pixels show that the second fill neither overwrote the first file nor was drawn
    // with the first fill's text.
    EXPECT_NE(first.pixels, second.pixels);
}

TEST(TemplateBatchRendererTest, ShowsTheFillAndTheTemplatesOwnPicturesOverTheCanvas) {
    Layer embedded = layerOf("Badge", ImageContent{}, frameAt(45, 25, 10, 10));
    // The id must equal the key given with the picture in the last argument of renderBatch, as
    // that is how the layer finds its pixels.
    std::get<ImageContent>(embedded.content).assetId = "embedded";
    // Later layers are drawn over earlier ones. Red covers the whole 60 x 40 canvas, the photo
    // covers x 20 to 40 and y 10 to 30, and the badge covers x 45 to 55 and y 25 to 35, so the
    // three points probed below each hit a different layer.
    Template t = templateOf({shapeLayer("Red", frameAt(0, 0, 60, 40), ColorValue{1, 0, 0, 1}),
                             imageSlot("Photo", frameAt(20, 10, 20, 20)), embedded},
                            60, 40);
    TemplateFill fill;
    fill.images["Photo"] = pictureOf(20, 20, ColorValue{0, 0, 1, 1});
    const TempDir dir;
    const std::vector<fs::path> written =
        renderBatch(t, {fill}, dir.path(), std::nullopt, {{"embedded", pictureOf(10, 10, ColorValue{0, 1, 0, 1})}});
    ASSERT_EQ(written.size(), 1u);
    const Bitmap b = decodedPng(written[0]);
    ASSERT_EQ(b.width, 60);
    ASSERT_EQ(b.height, 40);
    expectColorAt(b, 30, 20, 0, 0, 255, "the slot's centre shows the fill's picture");
    expectColorAt(b, 5, 5, 255, 0, 0, "outside the slot the red shape shows");
    expectColorAt(b, 50, 30, 0, 255, 0, "the template's own picture shows");
}

// A batch names every fill's picture at once, but only the fill being drawn
// holds pixels: each deferred picture is made by its own fill's render, by
// which time every earlier fill's pixels are gone.
TEST(TemplateBatchRendererTest, EachFillsPicturesAreMadeForItsRenderAndReleasedAfter) {
    const Template t = templateOf({imageSlot("Photo", frameAt(0, 0, 40, 30))}, 40, 30);
    // Weak pointers let the test see whether a bitmap is still alive without keeping it alive
    // itself.
    std::vector<std::weak_ptr<const Bitmap>> made;
    // Holds, for each picture made, how many earlier bitmaps were still alive at that moment.
    std::vector<std::size_t> heldWhenMaking;
    std::vector<TemplateFill> fills;
    for (int i = 0; i < 4; ++i) {
        TemplateFill fill;
        // The size is stated up front while the pixels are made later, during the batch. The
        // lambda refers to made and heldWhenMaking, so both must outlive the render, and it copies
        // i because the loop variable will be gone by then.
        fill.images["Photo"] = imageFromDeferredBitmap(40, 30, AlphaMode::straight, [&made, &heldWhenMaking, i] {
            std::size_t held = 0;
            for (const auto& earlier : made) held += earlier.expired() ? 0 : 1;
            heldWhenMaking.push_back(held);
            Bitmap pixels(40, 30);
            // Each pixel takes four bytes. Red becomes 60 * i, giving 0, 60, 120 and 180, so each
            // file can be matched to its fill.
            for (std::size_t k = 0; k < pixels.pixels.size(); k += 4)
                pixels.pixels[k] = static_cast<std::uint8_t>(60 * i), pixels.pixels[k + 3] = 255;
            auto shared = std::make_shared<const Bitmap>(std::move(pixels));
            // Storing the shared pointer adds only a weak reference. Once the lambda returns, the
            // render holds the sole owner.
            made.push_back(shared);
            return shared;
        });
        fills.push_back(std::move(fill));
    }
    const TempDir dir;
    // The fills are moved in, so the test keeps no copy that could hold a picture alive.
    const std::vector<fs::path> written = renderBatch(t, std::move(fills), dir.path(), std::nullopt, {});
    ASSERT_EQ(written.size(), 4u);
    // Four entries also show that each picture was made exactly once.
    EXPECT_EQ(heldWhenMaking, (std::vector<std::size_t>{0, 0, 0, 0}));
    for (int i = 0; i < 4; ++i) expectColorAt(decodedPng(written[i]), 20, 15, 60 * i, 0, 0, "the fill's own picture");
}

TEST(TemplateBatchRendererTest, AnEmptyBatchOnlyMakesTheFolder) {
    const TempDir dir;
    // Neither level exists, so the parent folder has to be created too.
    const fs::path out = dir / "a" / "b";
    EXPECT_TRUE(renderBatch(promo(), {}, out, std::nullopt, {}).empty());
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(filesIn(out).empty());
}

TEST(TemplateBatchRendererTest, OverTheRenderBudgetNothingIsWritten) {
    registerTestFonts();
    struct Case {
        const char* what;
        Template templ;
        std::vector<TemplateFill> fills;
        std::string message;
    };
    // The three canvases separate the two limits. 20000 x 16000 breaks both, 20000 x 10 is only
    // 0.2 MP but too wide, and 12000 x 12000 has allowed sides but comes to 144 MP.
    Template huge = promo();
    huge.canvas.width = 20000;
    huge.canvas.height = 16000;
    Template wide = promo();
    wide.canvas.width = 20000;
    wide.canvas.height = 10;
    Template square = promo();
    square.canvas.width = 12000;
    square.canvas.height = 12000;
    Template withSlot = templateOf({imageSlot("Photo", frameAt(0, 0, 100, 100))}, 1000, 1000);
    TemplateFill bigPhoto;
    // The picture has 304 MP and the canvas 1 MP, which gives the 305 MP in the message. It sits
    // in the second fill, so an empty folder proves that the whole batch is checked before the
    // first file is written.
    bigPhoto.images["Photo"] = pictureOf(16000, 19000);
    const std::string tail = " \u2014 over the 300 MP budget; downscale the source images or the canvas";
    const Case cases[] = {
        // Canvases from user files are refused, naming the template, before
        // anything the size of the canvas is allocated.
        {"a canvas over 16384 a side", huge, {textFill("One")},
         "Template promo has a 20000x16000 canvas \u2014 over the limit of 16384 px a side and 100 MP"},
        {"a canvas too wide to encode", wide, {textFill("One")},
         "Template promo has a 20000x10 canvas \u2014 over the limit of 16384 px a side and 100 MP"},
        {"a canvas over 100 MP", square, {textFill("One")},
         "Template promo has a 12000x12000 canvas \u2014 over the limit of 16384 px a side and 100 MP"},
        {"the second fill's picture", withSlot, {TemplateFill{}, bigPhoto},
         "render working set is ~305 MP (canvas + 1 source images)" + tail},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        try {
            renderBatch(c.templ, c.fills, dir.path(), std::nullopt, {});
            // Reached only when renderBatch does not throw. An exception of another type passes
            // the handler below and fails the test as well.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const McpToolError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what;
    }
}

TEST(TemplateBatchRendererTest, FailuresNameTheFillAndKeepEarlierFiles) {
    registerTestFonts();
    struct Case {
        const char* what;
        std::int64_t width, height;
        std::string message;
    };
    // A 0 x 0 canvas passes the size limits and fails only when it is composited. The message
    // counts fills from 0, although default file names count from 1.
    const Case cases[] = {
        {"nothing to composite on an empty canvas", 0, 0, "Compositing failed for fill #0"},
    };
    for (const Case& c : cases) {
        Template t = promo();
        t.canvas.width = c.width;
        t.canvas.height = c.height;
        const TempDir dir;
        try {
            renderBatch(t, {textFill("One")}, dir.path(), std::nullopt, {});
            ADD_FAILURE() << c.what << ": no error";
        } catch (const InstantiationError& e) {
            EXPECT_EQ(e.message, c.message) << c.what;
            EXPECT_STREQ(e.what(), c.message.c_str()) << c.what;
        }
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what;
    }

    // The second file cannot replace a folder of its name: the error is the
    // file system's own, and the first file stays.
    const TempDir dir;
    // The folder has content, so a file cannot simply take its place.
    fs::create_directories(dir / "taken.png" / "inside");
    EXPECT_THROW(renderBatch(promo(), {textFill("One"), textFill("Two")}, dir.path(),
                             std::vector<std::string>{"first", "taken"}, {}),
                 std::system_error);
    // The exact listing also shows that no temporary file of the failed write is left behind.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"first.png", "taken.png"}));
    EXPECT_TRUE(fs::is_regular_file(dir / "first.png"));
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
}
