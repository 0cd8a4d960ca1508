// generate_social_asset driven through the built server: a kit saved in the
// test, the document written, the export and the lint line.
#include "GeneratorE2ESupport.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/TextFitting.hpp"
#include "render/TextShrink.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "templates/Template.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::decodedFile;
using test::filesBelow;
using test::decodedImageItem;
using test::isRed;
using test::near;
using test::solidPng;

// Each call draws a new id from makeUuid, so building the same template twice gives layers with
// different ids. The role defaults to nullopt, which makes a layer plain decoration; passing
// TemplateSlotRole::text or image is what turns it into a slot that texts or image_paths can fill
// by name.
Layer layerAt(std::string name, LayerContent content, double x, double y, double w, double h,
              std::optional<TemplateSlotRole> role = std::nullopt) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    l.content = std::move(content);
    l.slotRole = role;
    return l;
}

// A user template without palette roles: a grey card with a title slot well
// inside the safe area and a photo slot.
Template plainCard() {
    // The grey background shape covers the whole 1080 x 1080 canvas and hides the white canvas
    // colour. A white corner in a rendered result therefore has to come from a recoloured shape,
    // which KitPaintReachesSwappableAndPlainTemplates relies on.
    ShapeContent background;
    background.fillColor = ColorValue{0.5f, 0.5f, 0.5f, 1};
    TextContent title;
    title.text = "Title";
    title.fontFamily = "DejaVu Sans";
    title.fontSize = 60;
    Template t;
    t.id = "plain_card";
    t.name = "Plain Card";
    t.category = TemplateCategory::socialMedia;
    t.canvas.width = 1080;
    t.canvas.height = 1080;
    t.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    // Title spans x 200 to 880 and y 300 to 420, and Photo spans x 340 to 740 and y 500 to 800, so
    // the two slots do not overlap and both stay clear of the edges. The clean-document case below
    // depends on this, because it expects a reply without a lint line.
    t.layers = {layerAt("Background", background, 0, 0, 1080, 1080),
                layerAt("Title", title, 200, 300, 680, 120, TemplateSlotRole::text),
                layerAt("Photo", ImageContent{}, 340, 500, 400, 300, TemplateSlotRole::image)};
    return t;
}

// Every test starts with the plain_card template in place, a kit saved under the id "acme" and two
// pictures on disk. The tests then call generate_social_asset and judge it by its reply text and
// by the bundle or image files it leaves.
class SocialAssetE2E : public test::GeneratorToolsE2E {
protected:
    std::string logoPng = solidPng(40, 20, 200, 10, 10);
    fs::path photo;

    // The base set-up has to come first, because the lines after it place files and call a tool
    // through the fixture. The logo must also be on disk before save_brand_kit is called with its
    // path.
    void SetUp() override {
        test::GeneratorToolsE2E::SetUp();
        placeTemplate(plainCard());
        test::writeFile(home / "logo.png", logoPng);
        photo = picture("photo.png", 80, 60, 0, 0, 255);
        ok("save_brand_kit", {{"name", "Acme Brand"}, {"brand_kit_id", "acme"}, {"paint", "#FFFFFF"},
                              {"ink", "#000000"}, {"sub", "#333333"}, {"accent", "#FF0000"},
                              {"logo_path", (home / "logo.png").string()}});
    }

    // Looks at top-level layers only and returns the first match, or nullptr if there is none. The
    // pointer refers into the caller's contents, so that object must be kept in a variable for as
    // long as the layer is used.
    static const Layer* named(const ProjectBundleIO::Contents& contents, const std::string& name) {
        for (const Layer& layer : contents.project.layers)
            if (layer.name == name) return &layer;
        return nullptr;
    }
};

TEST_F(SocialAssetE2E, BrandedDocumentWithExportAndLint) {
    // The kit was saved with the id "acme" and the name "Acme Brand", yet it is asked for here as
    // "acme brand". The call thus also covers finding a kit by its name in another letter case,
    // and the reply must show the name as saved.
    const std::string reply = ok("generate_social_asset", {{"document", "launch"},
                                                          {"brand_kit_id", "acme brand"},
                                                          {"template_id", "screenshot_square"},
                                                          {"texts", {{"Headline", "Ship it"}}},
                                                          {"preset", "Social Media"}});
    const std::string head = "Generated launch.corvane from 'Screenshot \u2014 Square' with brand kit 'Acme Brand'.\n";
    EXPECT_EQ(reply.substr(0, head.size()), head) << reply;
    // The search starts right after the head and must succeed at that very position, so no warning
    // or other line may come between the "Generated" line and the "Exported" line.
    const std::size_t exportLine = reply.find("Exported ", head.size());
    EXPECT_EQ(exportLine, head.size()) << reply;
    const std::size_t lint = reply.find("\nLint: ");
    // This has to stop the test: with npos, the lint + 7 below would wrap round to a small index
    // and cut out unrelated text.
    ASSERT_NE(lint, std::string::npos) << reply;
    const std::string hint = "\nUse render_preview to see it.";
    // The marker "\nLint: " is 7 characters long, so the findings begin at lint + 7. The length
    // takes off the hint, everything before the marker and the marker itself, leaving just the
    // text between them.
    const std::string findings = reply.substr(lint + 7, reply.size() - hint.size() - lint - 7);
    EXPECT_EQ(findings.find('\n'), std::string::npos) << findings;
    // Findings share one line and are joined by "; ", so seeing the separator proves that at least
    // two were reported.
    EXPECT_NE(findings.find("; "), std::string::npos) << findings;
    EXPECT_EQ(reply.substr(reply.size() - hint.size()), hint);
    EXPECT_FALSE(filesBelow(workspace / "packs").empty());
    // No output_dir was given, so the pack lands in the default folder "packs", with a manifest
    // beside the images.
    EXPECT_TRUE(fs::exists(workspace / "packs/manifest.json"));

    const ProjectBundleIO::Contents contents = readDocument("launch");
    const Layer* headline = named(contents, "Headline");
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(std::get<TextContent>(headline->content).text, "Ship it");
    // No kit position: the logo goes to the top left.
    const Layer* logo = named(contents, "Brand Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_LT(logo->transform.x, 540);
    EXPECT_LT(logo->transform.y, 540);
}

TEST_F(SocialAssetE2E, KitPaintReachesSwappableAndPlainTemplates) {
    // One built-in template and the test's own card, which has no palette roles, go through the
    // same checks. Each gets its own document name, such as "paint_plain_card".
    for (const char* templateId : {"screenshot_square", "plain_card"}) {
        const std::string name = std::string("paint_") + templateId;
        ok("generate_social_asset",
           {{"document", name}, {"brand_kit_id", "acme"}, {"template_id", templateId}, {"add_logo", false}});
        const ProjectBundleIO::Contents contents = readDocument(name);
        EXPECT_EQ(named(contents, "Brand Logo"), nullptr) << templateId;
        const DecodedImage image =
            decodedImageItem(call("render_preview", {{"document", name}, {"max_dimension", 200}}).content);
        // An empty picture must end the test here, since the lines below index pixels near both
        // corners.
        ASSERT_GT(image.pixels.width, 0) << templateId;
        // Samples sit a little inside two opposite corners, at (2, 2) and, for a 200-pixel square,
        // at (197, 197). The kit's paint is #FFFFFF, and a tolerance of 3 per channel absorbs
        // small rendering differences.
        EXPECT_TRUE(near(image.pixels.at(2, 2), 255, 255, 255, 3)) << templateId;
        EXPECT_TRUE(near(image.pixels.at(image.pixels.width - 3, image.pixels.height - 3), 255, 255, 255, 3))
            << templateId;
    }
}

TEST_F(SocialAssetE2E, SlotsWarningsLintAndExportChoices) {
    // Exact slot names, pictures stored byte for byte, unmatched keys reported
    // after the lint line; a clean document adds no lint line and no export.
    std::string reply = ok("generate_social_asset",
                           {{"document", "card"},
                            {"brand_kit_id", "acme"},
                            {"template_id", "plain_card"},
                            {"add_logo", false},
                            {"texts", {{"Title", "Hello"}, {"headline", "not resolved"}}},
                            {"image_paths", {{"Photo", photo.string()}}}});
    // The whole reply is compared, so an unexpected lint or export line would fail here. The key
    // "headline" matches no slot of this template; it is reported by name while "Title" is still
    // filled.
    EXPECT_EQ(reply, "Generated card.corvane from 'Plain Card' with brand kit 'Acme Brand'.\nWarnings: no slot named "
                     "\"headline\"\nUse render_preview to see it.");
    const ProjectBundleIO::Contents contents = readDocument("card");
    const Layer* photoLayer = named(contents, "Photo");
    ASSERT_NE(photoLayer, nullptr);
    const std::string assetId = std::get<ImageContent>(photoLayer->content).assetId;
    // Payloads are keyed by asset id. at() throws if the id has no payload, so a layer pointing at
    // a picture that was not stored fails the test as well.
    EXPECT_EQ(contents.assetPayloads.at(assetId), test::readFile(photo));
    EXPECT_EQ(std::get<TextContent>(named(contents, "Title")->content).text, "Hello");

    // A name already ending in the extension is kept, and the head adds it again.
    reply = ok("generate_social_asset", {{"document", "twice.corvane"}, {"brand_kit_id", "acme"},
                                         {"template_id", "plain_card"}, {"add_logo", false}});
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The doubled extension belongs to the message alone: the two checks below show
    // that the bundle on disk has it once.
    EXPECT_EQ(reply.rfind("Generated twice.corvane.corvane from 'Plain Card'", 0), 0u) << reply;
    EXPECT_TRUE(fs::exists(workspace / "twice.corvane/manifest.json"));
    EXPECT_FALSE(fs::exists(workspace / "twice.corvane.corvane"));

    // A preset of null still asks for the export, which fails after the save.
    EXPECT_EQ(refused("generate_social_asset",
                      {{"document", "nullpreset"}, {"brand_kit_id", "acme"}, {"template_id", "plain_card"},
                       {"preset", nullptr}}),
              "Provide preset (named pack) or variants (custom size list).");
    // The refusal concerns the export step, so the saved document must remain even though the call
    // as a whole reports an error.
    EXPECT_TRUE(fs::exists(workspace / "nullpreset.corvane/manifest.json"));

    struct Case {
        json arguments;
        std::string message;
    };
    // Apart from the case without a document and the one with "../x", these all ask for the
    // document "x". The check after the loop that x.corvane does not exist therefore covers them
    // too.
    const Case cases[] = {
        {{{"document", "x"}, {"template_id", "plain_card"}}, "brand_kit_id is required"},
        {{{"document", "x"}, {"brand_kit_id", "nobody"}, {"template_id", "plain_card"}},
         "Unknown brand kit. Use list_brand_kits."},
        {{{"brand_kit_id", "acme"}, {"template_id", "plain_card"}}, "document is required"},
        {{{"document", "x"}, {"brand_kit_id", "acme"}}, "template_id is required"},
        {{{"document", "x"}, {"brand_kit_id", "acme"}, {"template_id", "nope"}},
         "Unknown template_id \"nope\". Use list_templates."},
        {{{"document", "../x"}, {"brand_kit_id", "acme"}, {"template_id", "plain_card"}},
         "Path escapes the workspace: ../x"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused("generate_social_asset", c.arguments), c.message) << c.arguments;
    // A picture that cannot be read fails before anything is written.
    refused("generate_social_asset", {{"document", "x"}, {"brand_kit_id", "acme"}, {"template_id", "plain_card"},
                                      {"image_paths", {{"Photo", (home / "missing.png").string()}}}});
    // Checked after all the refusals, so it fails if any of the calls for "x" left a bundle
    // behind.
    EXPECT_FALSE(fs::exists(workspace / "x.corvane"));
}

// Copy is fitted, never silently cut: a one-word name is shrunk to its
// frame's width rather than broken over lines, and copy that still does not
// show leads the reply.
TEST_F(SocialAssetE2E, WordsStayWholeAndDroppedCopyLeadsTheReply) {
    // The headline is a single 16-letter word with no space to break at, so making the type
    // smaller is the way to keep it in one piece.
    std::string reply = ok("generate_social_asset", {{"document", "word"},
                                                    {"brand_kit_id", "acme"},
                                                    {"template_id", "carousel_set"},
                                                    {"texts", {{"Headline", "BRIGHTLOOMINGTON"}}}});
    EXPECT_EQ(reply.rfind("Generated word.corvane", 0), 0u) << reply;
    const ProjectBundleIO::Contents word = readDocument("word");
    const Layer* headline = named(word, "Headline");
    ASSERT_NE(headline, nullptr);
    const auto& content = std::get<TextContent>(headline->content);
    // The saved content holds the text settings after fitting, so the checks run on the stored
    // result with the layer's own frame. One check is about words broken in the middle, the other
    // about the text fitting the box.
    EXPECT_FALSE(breaksInsideWord(content, headline->transform.width, headline->transform.height));
    EXPECT_TRUE(TemplateInstantiator::textFits(content, headline->transform.width, headline->transform.height));

    std::string copy;
    // Forty sentences of 52 characters plus a 15-character ending make 2,095 characters. The
    // ending occurs once, so finding it quoted in the reply shows that the warning names the part
    // that was lost.
    for (int i = 0; i < 40; ++i) copy += "Fewer meetings, faster releases and a calmer inbox. ";
    copy += "The last words.";
    reply = ok("generate_social_asset", {{"document", "long"},
                                         {"brand_kit_id", "acme"},
                                         {"template_id", "carousel_set"},
                                         {"texts", {{"Text", copy}}}});
    // The warning must be the very first text of the reply, ahead of the "Generated" line that
    // opens an ordinary one.
    EXPECT_EQ(reply.rfind("WARNING: text dropped \u2014 \"Text\" does not show \"", 0), 0u) << reply;
    EXPECT_NE(reply.find("The last words.\" even at its smallest readable size"), std::string::npos) << reply;
}

// A preset pack of a social asset lays the template out anew for every
// size: nothing is cropped off, and each file has its size.
TEST_F(SocialAssetE2E, PresetSizesAreLaidOutAnewNotCropped) {
    const std::string reply = ok("generate_social_asset", {{"document", "pack"},
                                                          {"brand_kit_id", "acme"},
                                                          {"template_id", "carousel_set"},
                                                          {"texts", {{"Headline", "Launch week is here"}}},
                                                          {"preset", "Social Media"},
                                                          {"output_dir", "social"}});
    // Both the number of files and the folder given as output_dir are part of the expected text.
    EXPECT_NE(reply.find("\nExported 8 files to social/: "), std::string::npos) << reply;
    EXPECT_EQ(reply.find("Cropped off"), std::string::npos) << reply;
    // The two files checked have very different shapes, 1080 x 1920 upright and 820 x 312 wide.
    // Their sizes are read from the decoded pictures, not from the reply.
    const DecodedImage story = decodedFile(workspace / "social/export-ig-story.jpeg");
    EXPECT_EQ(story.pixels.width, 1080);
    EXPECT_EQ(story.pixels.height, 1920);
    const DecodedImage banner = decodedFile(workspace / "social/export-fb-cover.jpeg");
    EXPECT_EQ(banner.pixels.width, 820);
    EXPECT_EQ(banner.pixels.height, 312);
}

TEST_F(SocialAssetE2E, CopyDrawnOverItsNeighbourIsNamedAfterBranding) {
    // discord_banner's headline box runs into the subtitle's: one line clears
    // it, two lines still cover it at the smallest size and are named.
    const std::string overlap = "\"Headline\" overlaps \"Text\" \u2014 shorten the headline";
    struct Case {
        const char* headline;
        // Says whether the overlap line is expected for this headline. The short headline expects
        // none, so a warning given regardless of length would fail too.
        bool named;
    };
    for (const Case& c : {Case{"Summer sale", false}, Case{"Summer sale: 30% off every plan", true},
                          Case{"Summer sale: 30% off every plan, this week only for members who join our community "
                               "before Sunday night",
                               true}}) {
        // The name "banner" is used in every round, so the second and third calls run while that
        // document is already in the workspace, and ok still expects them to succeed.
        const std::string reply = ok("generate_social_asset", {{"document", "banner"},
                                                                {"brand_kit_id", "acme"},
                                                                {"template_id", "discord_banner"},
                                                                {"texts", {{"Headline", c.headline}}}});
        EXPECT_EQ(reply.find(overlap) != std::string::npos, c.named) << c.headline << "\n" << reply;
    }
}

} // namespace
} // namespace corvane
