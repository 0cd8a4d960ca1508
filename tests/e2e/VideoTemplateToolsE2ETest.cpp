// save_video_template, list_video_templates, render_video_template and
// delete_video_template driven through the built server, on user templates
// placed in the library of a throw-away home; the MP4 files are probed and
// decoded with ffprobe and ffmpeg.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodedFile;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads raw blocks, so zero bytes in the output are kept. Error output is discarded here, which
// means a failed command is noticed only through missing text or a missing file. The redirection
// is added at the end, so it applies to the last command of a pipeline.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    return output;
}

// Single quotes keep spaces and shell characters in the path literal. The path itself must not
// contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Each layer gets a new id; fields not set here keep their defaults, so palette and slot roles are
// added by the caller.
Layer layerOf(std::string name, LayerTransform frame, LayerContent content) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = frame;
    l.content = std::move(content);
    return l;
}

// "card": 1080 x 1080, a grey background that palettes repaint, a photo slot
// in the middle square (340...740) and a headline slot along the top.
Template cardTemplate() {
    // The grey of 0.5 is what the tests later look for as 128 in a frame, as long as no palette is
    // applied.
    ShapeContent shape;
    shape.fillColor = ColorValue{0.5f, 0.5f, 0.5f, 1};
    Layer background = layerOf("Background", {0, 0, 1080, 1080, 0, false, false}, shape);
    // With the paint role, a palette's paint colour replaces the grey fill. The two empty entries
    // leave the layer's other roles unset.
    background.paletteRole = LayerPaletteRoles{TemplatePaletteRole::paint, std::nullopt, std::nullopt};
    Layer photo = layerOf("Photo", {340, 340, 400, 400, 0, false, false}, ImageContent{});
    // The slot role makes the layer fillable. Fills can address it by the layer's name, "Photo",
    // so renaming a layer here breaks the tests that fill it.
    photo.slotRole = TemplateSlotRole::image;
    TextContent text;
    text.text = "Default headline";
    text.fontFamily = "DejaVu Sans";
    text.fontSize = 60;
    text.color = ColorValue{1, 1, 1, 1};
    Layer headline = layerOf("Headline", {40, 40, 1000, 120, 0, false, false}, text);
    headline.slotRole = TemplateSlotRole::text;
    Template t;
    t.id = "card";
    t.name = "Card";
    t.category = TemplateCategory::marketing;
    t.canvas.width = 1080;
    t.canvas.height = 1080;
    t.layers = {background, photo, headline};
    return t;
}

// Each of red, green and blue has to be within the tolerance by itself; alpha is not looked at.
// Exact equality is out of reach because the frames have been through lossy video coding.
bool near(const std::uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

class VideoTemplateToolsE2E : public test::ServerFixture {
protected:
    // Must be declared before videoStore, which is built from it: members are initialised in the
    // order of declaration.
    fs::path library = dataHome / "Corvane";
    fs::path videoStore = library / "VideoTemplates";

    // The template is put in place before the base set-up runs, so it is already in the library
    // for the first call.
    void SetUp() override {
        placeTemplate(cardTemplate());
        ServerFixture::SetUp();
    }

    // The id the save reply names.
    std::string save(const json& arguments) {
        // The reply carries the id in brackets. Eleven characters are taken after the bracket:
        // "vt_" and eight more. If the reply has no such id the result is an empty string, which
        // callers check for.
        const std::string reply = ok("save_video_template", arguments);
        const auto open = reply.find("(vt_");
        return open == std::string::npos ? "" : reply.substr(open + 1, 11);
    }
    json oneScene(const std::string& name) {
        return {{"name", name}, {"preset", "instagramSquare"}, {"scenes", {{{"template_id", "card"}}}}};
    }

    void writePng(const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Bitmap bitmap(64, 64);
        // Pixels are stored as four bytes each, hence the step of 4. Alpha is 255, so the picture
        // is opaque.
        for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4)
            bitmap.pixels[i] = r, bitmap.pixels[i + 1] = g, bitmap.pixels[i + 2] = b, bitmap.pixels[i + 3] = 255;
        const auto png = encodePng(bitmap, AlphaMode::straight);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }

    DecodedImage frameAt(const fs::path& video, double seconds) {
        const fs::path png = home / "frame.png";
        // The file name is the same for every call. Removing the old picture first means that a
        // failed extraction cannot pass off the previous frame as the new one.
        fs::remove(png);
        run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + quoted(video) + " -frames:v 1 " + quoted(png));
        return decodedFile(png);
    }
};

TEST_F(VideoTemplateToolsE2E, SavedTemplateListsRendersTwiceWithOtherCopyAndIsDeleted) {
    writePng(home / "red.png", 255, 0, 0);
    writePng(home / "blue.png", 0, 0, 255);
    // Five seconds of tone against a video of 2.4 seconds, so the music is longer than the
    // picture.
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=5 " + quoted(home / "tone.wav"));
    // A palette with pure green as its paint colour, which cannot be confused with the template's
    // grey or with the red and blue photos.
    TemplatePalette green;
    green.id = "user_green";
    green.name = "Green";
    green.family = "My palettes";
    green.paintColor = ColorValue{0, 1, 0, 1};
    fs::create_directories(library / "Palettes");
    test::writeFile(library / "Palettes" / "user_green.json", storedJsonText(green.encode()));

    // One scene lasts 0.2 s of animation plus 0.6 s of hold, 0.8 s in all, and no stagger is
    // added. Three of them joined by cuts make 2.4 s, which at 30 frames a second is the 72 frames
    // expected below.
    const json scene = {{"template_id", "card"}, {"effect", "fadeIn"}, {"animation_duration", 0.2},
                        {"stagger", 0}, {"hold", 0.6}};
    const std::string id = save({{"name", "Launch short"},
                                 {"preset", "instagramSquare"},
                                 {"scenes", {scene, scene, scene}},
                                 {"transition", "cut"}});
    // Everything below builds file names and calls from this id, so the test stops here if the
    // reply held none.
    ASSERT_EQ(id.size(), 11u);
    EXPECT_TRUE(fs::exists(videoStore / (id + ".json")));

    const std::string listing = ok("list_video_templates", json::object());
    EXPECT_THAT(listing, HasSubstr(id + " — Launch short (instagramSquare, 3 scene(s)"));
    EXPECT_THAT(listing, HasSubstr("1. card 'Card' — text: Headline; image: Photo"));

    // First render: a red photo in scene 1 (addressed by the canonical field
    // names, as fill_template takes them), blue in scene 3, scene 2 left to
    // its default copy.
    const std::string first = ok("render_video_template",
                                      {{"video_template_id", id},
                                       {"fills", {{{"image_paths", {{"image", (home / "red.png").string()}}},
                                                   {"texts", {{"headline", "Out now"}}}},
                                                  nullptr,
                                                  {{"image_paths", {{"Photo", (home / "blue.png").string()}}}}}},
                                       {"output", "shorts/first"}});
    // The output was given without an extension and in a folder that the test did not create; both
    // are expected to be filled in.
    const fs::path firstVideo = workspace / "shorts" / "first.mp4";
    EXPECT_THAT(first, HasSubstr("1080x1080, 30 fps, 2.4 s, 72 frames, H.264, audio: no"));
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,width,height "
                                  "-of default=nw=1 " + quoted(firstVideo));
    EXPECT_THAT(probe, HasSubstr("codec_name=h264"));
    EXPECT_THAT(probe, HasSubstr("width=1080"));
    // At 0.5 s the first scene is past its fade of 0.2 s and ends only at 0.8 s. The point (540,
    // 540) is the middle of the photo slot, and (100, 540) lies left of it, where only the
    // background shows.
    const DecodedImage sceneOne = frameAt(firstVideo, 0.5);
    EXPECT_TRUE(near(sceneOne.pixels.at(540, 540), 255, 0, 0, 12));
    EXPECT_TRUE(near(sceneOne.pixels.at(100, 540), 128, 128, 128, 12));
    // The third scene runs from 1.6 s to 2.4 s, so 2.1 s is again half a second into it.
    const DecodedImage sceneThree = frameAt(firstVideo, 2.1);
    EXPECT_TRUE(near(sceneThree.pixels.at(540, 540), 0, 0, 255, 12));

    // Second render, by name: other copy, the green palette and music.
    const std::string second = ok("render_video_template",
                                       {{"video_template_id", "Launch short"},
                                        {"fills", {{{"image_paths", {{"Photo", (home / "blue.png").string()}}}}}},
                                        {"palette", "user_green"},
                                        {"music_path", (home / "tone.wav").string()},
                                        {"output", "shorts/second.mp4"}});
    EXPECT_THAT(second, HasSubstr("audio: yes"));
    // A new file beside the first, made from the same saved template.
    const fs::path secondVideo = workspace / "shorts" / "second.mp4";
    EXPECT_THAT(run("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + quoted(secondVideo)),
                HasSubstr("codec_name=aac"));
    // The same two points as in the first render now show blue on green. The red photo of the
    // first render must not have stayed in the saved template.
    const DecodedImage repainted = frameAt(secondVideo, 0.5);
    EXPECT_TRUE(near(repainted.pixels.at(540, 540), 0, 0, 255, 12));
    EXPECT_TRUE(near(repainted.pixels.at(100, 540), 0, 255, 0, 12));

    EXPECT_THAT(ok("delete_video_template", {{"video_template_id", "Launch short"}}),
                HasSubstr("Deleted video template 'Launch short' (" + id + ")"));
    // The reply alone is not enough: the stored file has to be gone, and the listing below must be
    // empty.
    EXPECT_FALSE(fs::exists(videoStore / (id + ".json")));
    EXPECT_THAT(ok("list_video_templates", json::object()), HasSubstr("No video templates saved yet"));
}

TEST_F(VideoTemplateToolsE2E, IdsAndNamesResolveOnlyWhenTheyNameOneTemplate) {
    const std::string twinA = save(oneScene("Twin"));
    const std::string twinB = save(oneScene("Twin"));
    const std::string solo = save(oneScene("Solo"));
    ASSERT_FALSE(twinA.empty());
    // Two saves under one name must give two templates. Without distinct ids the rest of the test
    // could not tell them apart.
    ASSERT_NE(twinA, twinB);

    // A shared name is refused with both ids, and nothing is deleted.
    const std::string ambiguous = refused("delete_video_template", {{"video_template_id", "Twin"}});
    // Both ids must be in the message, because they are the only way for the caller to say which
    // of the two is meant.
    EXPECT_THAT(ambiguous, HasSubstr(twinA));
    EXPECT_THAT(ambiguous, HasSubstr(twinB));
    EXPECT_TRUE(fs::exists(videoStore / (twinA + ".json")));
    EXPECT_TRUE(fs::exists(videoStore / (twinB + ".json")));

    // One reference to delete by, and the id of the template that must disappear as a result.
    struct Case {
        std::string reference;
        std::string removed;  // empty: refused
    };
    for (const Case& c : std::vector<Case>{{"Solo", solo},
                                           {twinA, twinA},
                                           {"Twin", twinB},  // one left of that name now
                                           {"Twin", ""},
                                           {"../VideoTemplates/" + solo, ""},
                                           {"nothing", ""}}) {
        // The rows build on each other and must stay in this order. "Twin" is ambiguous at first;
        // once the first twin is deleted by id it names only the second, and after that nothing.
        const test::Reply result = call("delete_video_template", {{"video_template_id", c.reference}});
        // An error is expected exactly where no removed id is given, so a wrong success fails here
        // as well as a wrong refusal.
        EXPECT_EQ(result.isError, c.removed.empty()) << c.reference << ": " << result.text;
        if (!c.removed.empty()) {
            EXPECT_FALSE(fs::exists(videoStore / (c.removed + ".json"))) << c.reference;
        }
    }

    // Ids that would name another file are refused before anything is written.
    for (const std::string& hostile : std::vector<std::string>{"../escape", "a/b", ".", "..", std::string("nul\0x", 5)}) {
        // The rest of the call is valid, so the id alone can be the reason for the refusal. The
        // last id is built with an explicit length of 5, as otherwise the string would end at its
        // zero byte and be just "nul".
        json arguments = oneScene("Hostile");
        arguments["video_template_id"] = hostile;
        EXPECT_THAT(refused("save_video_template", arguments), HasSubstr("not a valid id")) << hostile;
    }
    // Where "../escape" would have landed: the folder above the store, with the store's .json
    // ending.
    EXPECT_FALSE(fs::exists(home / ".local/share/Corvane/escape.json"));
    // The three templates were deleted above, so nothing but a lock file may be in the store.
    EXPECT_TRUE(fs::is_empty(videoStore) || fs::directory_iterator(videoStore)->path().filename() == ".lock");
}

TEST_F(VideoTemplateToolsE2E, SavesAreCheckedAndUpdatesKeepWhatOtherProgramsStored) {
    struct Refusal {
        json arguments;
        std::string message;
    };
    // Refers to a template that was never placed in the library.
    const json sceneOfNothing = {{"template_id", "gone"}};
    for (const Refusal& r : std::vector<Refusal>{
             {{{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", json::array()}}, "1 to 10 scenes"},
             {{{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", json::array({sceneOfNothing})}},
              "Scene 1: template_id \"gone\""},
             {{{"name", "x"}, {"preset", "cinema"}, {"scenes", {{{"template_id", "card"}}}}}, "Unknown preset"},
             {{{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", {{{"template_id", "card"}, {"effect", "spin"}}}}},
              "Scene 1: Unknown effect \"spin\""},
             {{{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", {{{"template_id", "card"}}}}, {"bpm", 1000}},
              "bpm must be"},
             {{{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", {{{"template_id", "card"}}}},
               {"video_template_id", "vt_missing"}},
              "No video template with id vt_missing"},
         }) {
        // Each call breaks one rule and is otherwise valid, so the message shows which check
        // refused it. For mistakes inside a scene it also has to give the scene's number, counted
        // from 1.
        EXPECT_THAT(refused("save_video_template", r.arguments), HasSubstr(r.message)) << r.arguments.dump();
    }
    // Eleven scenes are one too many, as the empty list above is one too few; both ends of the
    // range give the same message.
    std::vector<json> elevenScenes(11, {{"template_id", "card"}});
    EXPECT_THAT(refused("save_video_template", {{"name", "x"}, {"preset", "instagramSquare"}, {"scenes", elevenScenes}}),
                HasSubstr("1 to 10 scenes"));

    // A record written elsewhere with keys this program does not know, and a
    // scene that shows a template no longer there.
    fs::create_directories(videoStore);
    // Stored records use other key names than the calls do: "templateId" in the file is
    // "template_id" in an argument. The keys appLayout and appTint stand for data that has to
    // survive an update.
    test::writeFile(videoStore / "vt_foreign.json", json{{"id", "vt_foreign"},
                                                         {"name", "Foreign"},
                                                         {"preset", "tiktok"},
                                                         {"createdAt", "2026-01-01T00:00:00Z"},
                                                         {"appLayout", {{"grid", 3}}},
                                                         {"scenes", {{{"templateId", "card"}, {"appTint", "blue"}},
                                                                     {{"templateId", "gone"}}}}}
                                                        .dump());
    // Files that do not decode are left out of the listing.
    test::writeFile(videoStore / "broken.json", "{ not json");
    // Valid JSON, but without the preset and the scenes. Together with the broken file it explains
    // why the listing below counts one template and not three.
    test::writeFile(videoStore / "partial.json", json{{"id", "vt_partial"}, {"name", "Partial"}}.dump());
    const std::string listing = ok("list_video_templates", json::object());
    EXPECT_THAT(listing, HasSubstr("1 video template(s)"));
    EXPECT_THAT(listing, HasSubstr("2. gone — template not found; this scene will not render"));
    EXPECT_THAT(listing, Not(HasSubstr("Partial")));
    // A missing template does not hide the record from the listing, but it does stop the render,
    // and no output file may be started.
    EXPECT_THAT(refused("render_video_template", {{"video_template_id", "vt_foreign"}, {"output", "f.mp4"}}),
                HasSubstr("Scene 2 shows template gone, which no longer exists"));
    EXPECT_FALSE(fs::exists(workspace / "f.mp4"));

    // The new list of scenes replaces the old one, so the scene with the missing template goes
    // away and one is left.
    EXPECT_THAT(ok("save_video_template", {{"video_template_id", "vt_foreign"},
                                                {"name", "Foreign, updated"},
                                                {"preset", "tiktok"},
                                                {"scenes", {{{"template_id", "card"}, {"hold", 1}}}}}),
                HasSubstr("Updated video template 'Foreign, updated' (vt_foreign)"));
    const json stored = json::parse(test::readFile(videoStore / "vt_foreign.json"));
    // Unknown keys are kept on both levels, in the record and inside the scene that was sent
    // again. The creation time stays as well, while the new hold value is added next to the old
    // appTint.
    EXPECT_EQ(stored["appLayout"], json({{"grid", 3}}));
    EXPECT_EQ(stored["createdAt"], "2026-01-01T00:00:00Z");
    EXPECT_EQ(stored["scenes"][0]["appTint"], "blue");
    EXPECT_EQ(stored["scenes"][0]["hold"], 1);
    EXPECT_EQ(stored["scenes"].size(), 1u);
}

TEST_F(VideoTemplateToolsE2E, ClipInAnImageSlotPlaysFromSceneStartAndHoldsItsLastFrame) {
    // Half a second of red, then half a second of lime, with a tone under it.
    run("ffmpeg -v error -y -f lavfi -i color=c=red:s=96x64:d=0.5:r=30 -f lavfi -i color=c=lime:s=96x64:d=0.5:r=30 "
        "-f lavfi -i sine=frequency=440:duration=1 -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' "
        "-map 2:a -pix_fmt yuv420p -shortest " + quoted(home / "clip.mp4"));
    // Error output of ffmpeg is discarded, so a clip that could not be made is caught here and not
    // as a puzzling failure of the render.
    ASSERT_TRUE(fs::exists(home / "clip.mp4"));
    // No animation and a hold of 2 s make the scene twice as long as the clip, which leaves a full
    // second to show what happens after the clip has ended.
    const std::string id = save({{"name", "Clip short"},
                                 {"preset", "instagramSquare"},
                                 {"scenes", {{{"template_id", "card"}, {"effect", "none"}, {"hold", 2}}}}});
    const std::string reply = ok("render_video_template",
                                      {{"video_template_id", id},
                                       {"fills", {{{"clip_paths", {{"Photo", (home / "clip.mp4").string()}}}}}},
                                       {"output", "clip-short.mp4"}});
    EXPECT_THAT(reply, HasSubstr("audio: no"));  // the clip's sound is not mixed
    const fs::path video = workspace / "clip-short.mp4";
    // 0.2 s falls in the clip's red half and 0.8 s in its lime half, so the clip has to start with
    // the scene and run at its own speed. The tolerance is wider than for photos, since these
    // pixels were encoded twice.
    EXPECT_TRUE(near(frameAt(video, 0.2).pixels.at(540, 540), 255, 0, 0, 20));
    EXPECT_TRUE(near(frameAt(video, 0.8).pixels.at(540, 540), 0, 255, 0, 20));
    // Long after the clip ended its last frame still fills the slot.
    const DecodedImage late = frameAt(video, 1.9);
    EXPECT_TRUE(near(late.pixels.at(540, 540), 0, 255, 0, 20));
    EXPECT_TRUE(near(late.pixels.at(100, 540), 128, 128, 128, 12));

    // This file was never made. The message has to name both the scene and the slot, so that the
    // caller can tell which fill is wrong.
    EXPECT_THAT(refused("render_video_template",
                        {{"video_template_id", id},
                         {"fills", {{{"clip_paths", {{"Photo", (home / "tone-less.mp4").string()}}}}}},
                         {"output", "none.mp4"}}),
                HasSubstr("Scene 1 (Photo): Could not read clip"));
}

TEST_F(VideoTemplateToolsE2E, RenderRefusesBadFillsBeforeAnyFrame) {
    // A template with a single scene, so that a list of two fills is already too long.
    const std::string id = save(oneScene("Short"));
    struct Refusal {
        json arguments;
        std::string message;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{{"fills", {json::object(), json::object()}}}, "at most one fill per scene"},
             {{{"fills", {{{"texts", {{"Subtitle", "x"}}}}}}}, "no text slot named \"Subtitle\""},
             {{{"fills", {{{"image_paths", {{"Headline", "/nowhere.png"}}}}}}}, "no image slot named \"Headline\""},
             {{{"fills", {{{"image_paths", {{"Photo", (home / "missing.png").string()}}}}}}}, "Scene 1 (Photo)"},
             {{{"palette", "no_such_palette"}}, "Unknown palette"},
             {{{"music_path", "aud_12345"}}, "music_path aud_12345 is not a file"},
             {{{"codec", "vp9"}}, "codec must be h264 or hevc"},
         }) {
        // A copy, because the rows are constant. The id and the output are added here, which keeps
        // each row down to the one argument that is wrong.
        json arguments = r.arguments;
        arguments["video_template_id"] = id;
        arguments["output"] = "refused.mp4";
        EXPECT_THAT(refused("render_video_template", arguments), HasSubstr(r.message)) << r.arguments.dump();
    }
    // All the rows use the same output name, so this one check covers every refusal above.
    EXPECT_FALSE(fs::exists(workspace / "refused.mp4"));
}

} // namespace
} // namespace corvane
