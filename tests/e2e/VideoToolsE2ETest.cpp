// export_slideshow and export_animated_post driven through the built server;
// the MP4 files it writes are probed and decoded with ffprobe and ffmpeg.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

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
using test::decodedImageItem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs one shell command and returns its standard output. Error text goes to /dev/null and the
// exit status is dropped, so a failed command may show only as empty output, and callers must
// check the text or the file it should have made. The deleter is pclose, which waits for the
// child, so a file the command writes is finished when this returns.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    return output;
}

// Single quotes make the shell take spaces and dollar signs in a path literally.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Sets only the id, name, frame and fill; the shape type and everything else keep their defaults.
// Each call makes a fresh id, so several cards can share a document.
Layer rectangle(LayerTransform frame, ColorValue fill) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Card";
    layer.transform = frame;
    ShapeContent shape;
    shape.fillColor = fill;
    layer.content = shape;
    return layer;
}

class VideoToolsE2E : public test::ServerFixture {
protected:
    // A 1080 x 1080 document on `background` with a square card in its middle.
    void writeDocument(const std::string& name, ColorValue background, ColorValue card) {
        Project project;
        project.canvas.width = 1080;
        project.canvas.height = 1080;
        project.canvas.backgroundColor = background;
        // 340 + 400 + 340 = 1080, so the card covers 340 to 740 on both axes. The tests rely on
        // this: (540, 540) is card and (100, 100) is background.
        project.layers.push_back(rectangle({340, 340, 400, 400, 0, false, false}, card));
        // The base class must be named here, because this method hides the inherited one of the
        // same name.
        ServerFixture::writeDocument(name, {project, {}});
    }

    // The video frame at `seconds`, decoded to PNG by ffmpeg.
    DecodedImage frameAt(const fs::path& video, double seconds) {
        const fs::path png = home / "frame.png";
        // Without this, a failed extraction would leave the previous call's picture in place and
        // the test would judge the wrong frame.
        fs::remove(png);
        // With -ss ahead of -i, ffmpeg seeks in the input and decodes up to the requested time, so
        // the picture does not have to fall on a keyframe.
        run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + quoted(video) + " -frames:v 1 " + quoted(png));
        return decodedFile(png);
    }
};

// Compares red, green and blue, each within the tolerance, and ignores alpha. The bytes are
// promoted to int before the subtraction, so a negative difference does not wrap.
bool near(const std::uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

TEST_F(VideoToolsE2E, AnimatedPostSettlesOnTheStillDocumentAndCutsToTheBeat) {
    writeDocument("one", {0.1f, 0.2f, 0.6f, 1}, {1, 0.8f, 0, 1});
    writeDocument("two", {0.7f, 0.1f, 0.1f, 1}, {1, 1, 1, 1});
    // Nothing in this test creates the posts folder, and the output name has no extension; the
    // export has to supply both.
    const std::string reply = ok("export_animated_post", {{"documents", {"one", "two"}},
                                                               {"preset", "instagramSquare"},
                                                               {"output", "posts/reel"},
                                                               {"animation_duration", 0.3},
                                                               {"stagger", 0},
                                                               {"hold", 0.4},
                                                               {"bpm", 120}});
    const fs::path video = workspace / "posts" / "reel.mp4";  // .mp4 appended
    EXPECT_THAT(reply, StartsWith("Exported " + video.string()));
    EXPECT_THAT(reply, HasSubstr("1080x1080, 30 fps"));
    EXPECT_THAT(reply, HasSubstr("audio: no"));
    // Each segment lasts 0.7 s, snapped to the half-second beat: 1.0 and 1.0.
    EXPECT_THAT(reply, HasSubstr(", 2 s, 60 frames, H.264"));
    // nw=1 drops the section headers and leaves plain key=value lines, which the substring checks
    // below match.
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,pix_fmt "
                                  "-show_entries format=duration -of default=nw=1 " + quoted(video));
    EXPECT_THAT(probe, HasSubstr("codec_name=h264"));
    EXPECT_THAT(probe, HasSubstr("width=1080"));
    EXPECT_THAT(probe, HasSubstr("r_frame_rate=30/1"));
    EXPECT_THAT(probe, HasSubstr("pix_fmt=yuv420p"));
    // ffprobe prints the duration with six decimals, so this prefix accepts 2.000000 and a small
    // excess below 2.1.
    EXPECT_THAT(probe, HasSubstr("duration=2.0"));

    // At hold time the frame is the document as render_preview shows it.
    const DecodedImage still =
        decodedImageItem(call("render_preview", {{"document", "one"}, {"max_dimension", 1080}}).content);
    // 0.6 s lies after the 0.3 s entrance and before the cut at 1.0 s, so nothing is moving. The
    // three points are background, card and background; the tolerance of 3 allows for lossy H.264
    // and the conversion to yuv420p and back.
    const DecodedImage frame = frameAt(video, 0.6);
    for (auto [x, y] : {std::pair{100, 100}, std::pair{540, 540}, std::pair{1000, 900}}) {
        const std::uint8_t* a = frame.pixels.at(x, y);
        const std::uint8_t* b = still.pixels.at(x, y);
        EXPECT_TRUE(near(a, b[0], b[1], b[2], 3)) << x << "," << y << ": " << int(a[0]) << " " << int(a[1]) << " "
                                                   << int(a[2]) << " vs " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
    }
    // Early in the entrance the card is still below its place: its top edge shows background.
    const DecodedImage early = frameAt(video, 0.1);
    // y = 350 is only 10 pixels inside the card's top edge at 340, so a card still shifted down by
    // more than that leaves it uncovered. 255, 204, 0 is the card's fill, 1, 0.8, 0, in bytes.
    EXPECT_FALSE(near(early.pixels.at(540, 350), 255, 204, 0, 40));
    // After the cut the second document shows.
    const DecodedImage second = frameAt(video, 1.7);
    // The second segment starts at 1.0 s and its entrance ends at 1.3 s, so 1.7 s is at rest. The
    // background 0.7, 0.1, 0.1 comes to 179, 26, 26 in bytes.
    EXPECT_TRUE(near(second.pixels.at(100, 100), 179, 26, 26, 12));
}

TEST_F(VideoToolsE2E, SlideshowCrossfadesPicturesWithMusic) {
    // Two flat pictures written as PNG, and a second of tone as WAV.
    auto writePng = [&](const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> rgba(64 * 64 * 4);
        // Alpha is 255 throughout, so straight and premultiplied values are the same here.
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
        Bitmap bitmap(64, 64);
        bitmap.pixels = rgba;
        const auto png = encodePng(bitmap, AlphaMode::straight);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    };
    writePng(home / "red.png", 255, 0, 0);
    writePng(home / "blue.png", 0, 0, 255);
    // The tone lasts 5 s, longer than the 2 s the two slide durations add up to, so the music does
    // not run out.
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=5 " + quoted(home / "tone.wav"));
    // run() does not report a failure, so a missing tone has to stop the test here and not surface
    // later as an export error.
    ASSERT_TRUE(fs::exists(home / "tone.wav"));
    const std::string reply = ok("export_slideshow", {{"image_paths", {(home / "red.png").string(), (home / "blue.png").string()}},
                                                           {"preset", "instagramSquare"},
                                                           {"durations", {1, 1}},
                                                           {"transition_duration", 0.4},
                                                           {"music_path", (home / "tone.wav").string()},
                                                           {"output", "show.mp4"}});
    EXPECT_THAT(reply, HasSubstr("audio: yes"));
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels "
                                  "-of default=nw=1 " + quoted(workspace / "show.mp4"));
    // ffmpeg's sine source is mono at 44100 Hz by default, so 48000 Hz and two channels show that
    // the track was converted and not just copied.
    EXPECT_THAT(probe, HasSubstr("codec_name=aac"));
    EXPECT_THAT(probe, HasSubstr("sample_rate=48000"));
    EXPECT_THAT(probe, HasSubstr("channels=2"));
    // The crossfade's midpoint, at the boundary, is the average of the two
    // slides in linear light, as every blend of the program mixes: half of
    // full red is 188 in sRGB.
    const DecodedImage boundary = frameAt(workspace / "show.mp4", 1.0);
    // The 0.4 s fade is centred on the boundary and runs from 0.8 to 1.2 s. Red comes half from
    // one slide and blue half from the other, hence 188, 0, 188; averaging the sRGB bytes would
    // give about 128, well outside the tolerance of 8.
    const std::uint8_t* mid = boundary.pixels.at(540, 540);
    EXPECT_TRUE(near(mid, 188, 0, 188, 8)) << int(mid[0]) << " " << int(mid[1]) << " " << int(mid[2]);
    // 0.3 s is before the fade starts at 0.8 s, so the first slide must show unmixed.
    const DecodedImage first = frameAt(workspace / "show.mp4", 0.3);
    EXPECT_TRUE(near(first.pixels.at(540, 540), 255, 0, 0, 10));

    // The same track kept in the asset library is found by its name, in any letter case.
    ok("save_asset", {{"name", "Sine Bed"}, {"audio_path", (home / "tone.wav").string()}});
    // Here music_path holds the saved asset's name in lower case and not a file path.
    EXPECT_THAT(ok("export_slideshow", {{"image_paths", {(home / "red.png").string()}},
                                             {"preset", "instagramSquare"},
                                             {"durations", {1}},
                                             {"music_path", "sine bed"},
                                             {"output", "library.mp4"}}),
                HasSubstr("audio: yes"));
}

TEST_F(VideoToolsE2E, BadRequestsAreRefusedBeforeAnyFrameAndLeaveNoFile) {
    // The document and the text file exist so that each case fails on the argument it is about,
    // not on a missing input.
    writeDocument("one", {0, 0, 0, 1}, {1, 1, 1, 1});
    std::ofstream(home / "notes.txt") << "not a song";
    struct Case {
        std::string tool;
        json arguments;
        std::string message;
    } cases[] = {
        {"export_slideshow", {{"documents", {"one", "one"}}, {"preset", "tiktok"}, {"output", "a"}, {"durations", {1}}},
         "durations has 1 entries for 2 slides; give one per slide"},
        {"export_slideshow", {{"documents", {"one"}}, {"preset", "tiktok"}, {"output", "../x.mp4"}},
         "Output path escapes the workspace: ../x.mp4"},
        {"export_slideshow", {{"preset", "tiktok"}, {"output", "a"}}, "Pass either image_paths or documents (one of the two, not empty)"},
        {"export_animated_post", {{"documents", {"one"}}, {"preset", "tiktok"}, {"output", "a"}, {"bpm", 20}},
         "bpm must be a number from 30 to 300, got 20"},
        {"export_animated_post", {{"documents", {"one"}}, {"preset", "tiktok"}, {"output", "a"}, {"hold", -1}},
         "hold must be a number of seconds from 0 up to 600, got -1"},
        {"export_animated_post", {{"documents", {"one"}}, {"preset", "portrait"}, {"output", "a"}},
         "Unknown preset \"portrait\". Use one of: instagramReel, instagramStory, instagramSquare, tiktok, youtubeShorts, "
         "landscapeHD, appPreviewPortrait, appPreviewLandscape, appPreviewIPad."},
        {"export_animated_post", {{"documents", {"one"}}, {"preset", "tiktok"}, {"output", "a"}, {"music_path", (home / "notes.txt").string()}},
         "Could not read music file " + (home / "notes.txt").string() + ": not an audio file this server can open."},
        {"export_animated_post", {{"documents", {"nowhere"}}, {"preset", "tiktok"}, {"output", "a"}}, "No document at nowhere. "},
    };
    // Messages are matched as prefixes, so text after the quoted part may vary. The dumped
    // arguments identify the failing case.
    for (const Case& c : cases) EXPECT_THAT(refused(c.tool, c.arguments), StartsWith(c.message)) << c.arguments.dump();
    // The iterator does not descend into folders; an accepted output named "a" would land at this
    // top level.
    for (const auto& entry : fs::directory_iterator(workspace)) EXPECT_NE(entry.path().extension(), ".mp4") << entry.path();
    // Looks for .tmp anywhere in the name, so a partly written file is caught whatever follows
    // that marker.
    for (const auto& entry : fs::directory_iterator(workspace))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A slide that would fall in no frame is refused with the shortest duration
// that shows it; that duration then shows every slide.
TEST_F(VideoToolsE2E, SlidesShorterThanAFrameAreRefusedNamingTheShortestThatWorks) {
    writeDocument("red", {1, 0, 0, 1}, {1, 0, 0, 1});
    writeDocument("green", {0, 1, 0, 1}, {0, 1, 0, 1});
    writeDocument("blue", {0, 0, 1, 1}, {0, 0, 1, 1});
    // A plain list of strings becomes a JSON array; an object would need key and value pairs.
    const json slides = {"red", "green", "blue"};
    // Frames fall every 1/30 s, about 0.0333 s. In the first case all three slides end by 0.03 s,
    // so only the frame at 0 is left, for slide 1. In the second, slide 2 covers 1.01 to 1.02 s,
    // between the frames at 1.0 and 1.033 s.
    struct Case {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"slide_duration", 0.01}},
         "At 30 fps, slides 2 and 3 would show in no frame: slide_duration 0.01 s is too short. The shortest "
         "slide_duration that shows every slide is 0.039 s."},
        {{{"durations", {1.01, 0.01, 1}}},
         "At 30 fps, slide 2 would show in no frame: durations[1] 0.01 s is too short. The shortest durations[1] "
         "that shows slide 2 is 0.034 s."},
    };
    for (Case& c : cases) {
        c.arguments["documents"] = slides;
        c.arguments["preset"] = "instagramSquare";
        c.arguments["transition"] = "none";
        c.arguments["output"] = "short.mp4";
        // The whole message is compared, because the suggested duration at its end is part of what
        // is tested.
        EXPECT_EQ(refused("export_slideshow", c.arguments), c.message);
    }
    // Both refused cases name this output, so one check covers them. It has to come before the
    // successful export below, which writes the same file.
    EXPECT_FALSE(fs::exists(workspace / "short.mp4"));
    EXPECT_THAT(refused("export_animated_post", {{"documents", {"red", "green"}}, {"preset", "instagramSquare"},
                                                 {"hold", 0}, {"animation_duration", 0.01}, {"stagger", 0},
                                                 {"outro_duration", 0.01}, {"output", "post.mp4"}}),
                StartsWith("At 30 fps, document 2 (green) would show in no frame: its segment lasts "));

    // Uses the duration suggested above. Slides start at 0, 0.039 and 0.078 s, so the frames at
    // 0.067 and 0.1 s fall in the second and third. With no transition the colours stay unmixed.
    ok("export_slideshow", {{"documents", slides}, {"preset", "instagramSquare"}, {"transition", "none"},
                                 {"slide_duration", 0.039}, {"output", "short.mp4"}});
    const fs::path frames = home / "frames";
    // ffmpeg does not create the folder for a numbered picture sequence.
    fs::create_directories(frames);
    // -vsync 0 passes each frame through once, without repeating or dropping any to keep a steady
    // rate.
    run("ffmpeg -v error -i " + quoted(workspace / "short.mp4") + " -vsync 0 " + quoted(frames / "f%02d.png"));
    // Indexed by colour channel: red, green, blue. Directory order is unspecified, so the test
    // checks that each slide appears, not their sequence.
    bool seen[3] = {false, false, false};
    for (const auto& entry : fs::directory_iterator(frames)) {
        const DecodedImage decoded = decodedFile(entry.path());
        const std::uint8_t* p = decoded.pixels.at(540, 540);
        for (int c = 0; c < 3; ++c)
            if (p[c] > 200 && p[(c + 1) % 3] < 60 && p[(c + 2) % 3] < 60) seen[c] = true;
    }
    // Also fails if ffmpeg wrote no pictures, since the flags then stay false.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

} // namespace
} // namespace corvane
