// inpaint_video and enhance_video driven through the built server over stdio,
// on small clips made with the program's own encoder; outputs are read back
// with the program's decoder and checked with ffprobe.
#include "ServerFixture.hpp"
#include "SyntheticClip.hpp"
#include "video/VideoSource.hpp"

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
using test::ClipSpec;
using test::Reply;
using ::testing::HasSubstr;

// Whether model.json exists here decides if the super-resolution parts run.
const fs::path installedModel = fs::path(CORVANE_SOURCE_DIR) / "resources" / "models" / "RealESRGAN_x2";

// Returns what the command writes to standard output. Standard error is included only if the
// command itself ends in 2>&1. The exit status is not looked at, so callers judge by the text; an
// empty string also results when the pipe cannot be opened.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// "codec_type,duration" per stream, one a line.
std::string streams(const fs::path& file) {
    // Gives one csv line per stream. ffprobe writes the fields in its own order and not in the
    // order asked for, with the codec name before the type, which is why tests look for text such
    // as "ac3,audio" or "160,120".
    return run("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,duration -of csv=p=0 '" +
               file.string() + "'");
}

// The first letter of the type is ffprobe's stream selector: "audio" becomes "a" and "video"
// becomes "v". The result is in seconds, or -1 when ffprobe prints nothing, as for a file with no
// such stream.
double streamDuration(const fs::path& file, const std::string& type) {
    const std::string out = run("ffprobe -v error -select_streams " + type.substr(0, 1) +
                                " -show_entries stream=duration -of csv=p=0 '" + file.string() + "'");
    return out.empty() ? -1 : std::stod(out);
}

// Holds every frame in memory at once, which suits only short, small clips. The probe has to come
// first because the reader is built from it.
std::vector<Bitmap> decodeAll(const fs::path& file) {
    const VideoProbe probe = probeVideo(file);
    VideoFrameReader reader(file, probe);
    std::vector<Bitmap> frames;
    while (auto frame = reader.next()) frames.push_back(std::move(*frame));
    return frames;
}

// Mean absolute channel difference over the pixels `keep` selects.
template <class Keep>
double meanDifference(const Bitmap& a, const Bitmap& b, Keep keep) {
    // The sum and the count both go by channel, so the result is on the 0 to 255 scale: a pixel
    // that differs by 6 in red alone gives 2. Alpha is left out. The bounds come from the first
    // bitmap, so the second must be at least as large. If no pixel is selected the result is 0.
    double sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!keep(x, y)) continue;
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
            count += 3;
        }
    return count ? sum / count : 0;
}

// Lists folders as well as files, at any depth, so an empty result means that not even a leftover
// temporary folder remains.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

class VideoRestorationE2E : public test::ServerFixture {
protected:
    // Source clips are kept out of the workspace, so that a test can require the workspace to be
    // empty after a refused call or a preview.
    fs::path clips = home / "clips";
    // The tests' literals rely on the default clip: 160x120, 20 frames, and a logo that the box at
    // (60, 40) of 40x24 covers.
    ClipSpec spec;

    void SetUp() override {
        fs::create_directories(clips);
        ServerFixture::SetUp();
    }

    // The file name matters to callers: without an output argument the tools name the result after
    // it, so promo.mp4 leads to promo_inpainted.mp4.
    fs::path clip(const std::string& name, const ClipSpec& s) {
        const fs::path path = clips / name;
        test::writeClip(path, s);
        return path;
    }

    // Reads standard error until 300 ms pass without a line, and uses up what it reads, so a
    // second call after the same tool run finds nothing. Lines of the enhancer are kept whichever
    // tool is asked for; all others are dropped.
    std::vector<std::string> progressLines(const std::string& tool) {
        std::vector<std::string> lines;
        while (auto line = server->readErrorLine(std::chrono::milliseconds(300)))
            if (line->rfind(tool + ": ", 0) == 0 || line->rfind("[VideoEnhancer] ", 0) == 0) lines.push_back(*line);
        return lines;
    }
};

TEST_F(VideoRestorationE2E, InpaintRemovesTheLogoLeavesTheRestAndKeepsStillFramesSteady) {
    const fs::path source = clip("promo.mp4", spec);
    // The region is the logo's own box, and the padding widens what may be repainted by 4 pixels
    // on each side.
    Reply r = call("inpaint_video", {{"video_path", source.string()},
                                     {"regions", json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}})},
                                     {"padding", 4}});
    ASSERT_FALSE(r.isError) << r.text;
    const fs::path output = workspace / "promo_inpainted.mp4";
    ASSERT_TRUE(fs::exists(output)) << r.text;
    EXPECT_THAT(r.text, HasSubstr("20 frames processed"));
    EXPECT_THAT(r.text, HasSubstr("[60,40,40,24]"));
    EXPECT_THAT(r.text, HasSubstr("Took "));

    const std::vector<std::string> progress = progressLines("inpaint_video");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "inpaint_video: 0%");
    EXPECT_EQ(progress.back(), "inpaint_video: 100%");

    const std::vector<Bitmap> before = decodeAll(source), after = decodeAll(output);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(after[0].width, spec.width);
    ASSERT_EQ(after[0].height, spec.height);
    auto inBox = [&](int x, int y) { return test::insideLogo(spec, x, y); };
    // Leaves a margin of 6 pixels around the logo, two more than the padding of 4, so that codec
    // blur at the edge of the fill does not count. For a logo 40 wide at x = 60, columns 54 to 105
    // are left out.
    auto outsidePadded = [&](int x, int y) {
        return x < spec.logoX - 6 || x >= spec.logoX + spec.logoWidth + 6 || y < spec.logoY - 6 ||
               y >= spec.logoY + spec.logoHeight + 6;
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The same frame drawn with a logo of zero width, which gives the background that the fill
        // should come close to.
        const Bitmap clean = test::clipFrame([&] { ClipSpec s = spec; s.logoWidth = 0; return s; }(), int(i));
        // No trace of the black bars, and the box close to the background around it.
        int darkest = 255 * 3;
        for (int y = spec.logoY; y < spec.logoY + spec.logoHeight; ++y)
            for (int x = spec.logoX; x < spec.logoX + spec.logoWidth; ++x) {
                const std::uint8_t* p = after[i].at(x, y);
                // Takes the darkest pixel by the sum of its three channels. The limit of 150 below
                // is therefore an average of 50 per channel, and a single remaining black pixel is
                // enough to fail.
                darkest = std::min(darkest, p[0] + p[1] + p[2]);
            }
        EXPECT_GT(darkest, 3 * 50) << "frame " << i;
        // The reference is drawn directly while the output went through the encoder, so the limit
        // has to leave room for coding loss as well as for an imperfect fill.
        EXPECT_LT(meanDifference(after[i], clean, inBox), 14) << "frame " << i;
        // The box's edge: one pixel inside against one outside differs no more than the background does.
        auto edge = [&](int x, int y) {
            // Selects only the leftmost and rightmost columns of the box. Averaged over the whole
            // box, a visible seam there would hardly show.
            return (y >= spec.logoY && y < spec.logoY + spec.logoHeight &&
                    (x == spec.logoX || x == spec.logoX + spec.logoWidth - 1));
        };
        EXPECT_LT(meanDifference(after[i], clean, edge), 16) << "frame " << i;
        // Compared with the decoded source and not the drawn frame, so the source's own coding
        // loss cancels out and the limit can be much tighter.
        EXPECT_LT(meanDifference(after[i], before[i], outsidePadded), 3) << "frame " << i;
    }
    // The second half stands still: its frames take the previous fill, which
    // must not change from frame to frame.
    const std::size_t reusedAt = r.text.find(" still frame(s) reused the previous fill");
    ASSERT_NE(reusedAt, std::string::npos) << r.text;
    // The count stands at the start of the line that holds the phrase. The search goes back to the
    // line break before it; if there is none, npos + 1 wraps to 0 and reading starts at the top of
    // the text. With 20 frames at least 8 must be reused.
    EXPECT_GE(std::stoi(r.text.substr(r.text.rfind('\n', reusedAt) + 1)), spec.frames / 2 - 2) << r.text;
    // With 20 frames this compares 11 with 12 up to 18 with 19. The first still frame is left out,
    // since its fill may still be settling from the moving half.
    for (std::size_t i = spec.frames / 2 + 1; i + 1 < after.size(); ++i)
        EXPECT_LT(meanDifference(after[i], after[i + 1], inBox), 1.5) << "frames " << i << ", " << i + 1;

    EXPECT_THAT(streams(output), HasSubstr("audio"));
    // Sound and picture are measured separately, so a track that was cut short or padded shows up
    // even if the other one is right.
    EXPECT_NEAR(streamDuration(output, "audio"), streamDuration(source, "audio"), 0.05);
    EXPECT_NEAR(streamDuration(output, "video"), streamDuration(source, "video"), 0.05);
}

// The two files are compared byte for byte, so the encoder and the container must be repeatable
// too: a time stamp or a thread-dependent result in the output would fail this test even if the
// filled pixels were equal.
TEST_F(VideoRestorationE2E, InpaintIsDeterministic) {
    const fs::path source = clip("logo.mp4", spec);
    json arguments = {{"video_path", source.string()},
                      {"regions", json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}})}};
    arguments["output"] = "one.mp4";
    ASSERT_FALSE(call("inpaint_video", arguments).isError);
    arguments["output"] = "two.mp4";
    ASSERT_FALSE(call("inpaint_video", arguments).isError);
    EXPECT_EQ(test::readFile(workspace / "one.mp4"), test::readFile(workspace / "two.mp4"));
}

TEST_F(VideoRestorationE2E, PreviewReturnsOneFilledFrameAndWritesNothing) {
    const fs::path source = clip("preview.mp4", spec);
    Reply r = call("inpaint_video", {{"video_path", source.string()},
                                     {"regions", json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}})},
                                     {"preview", true}});
    ASSERT_FALSE(r.isError) << r.text;
    // The picture comes first in the reply's content, and the text with the note that nothing was
    // written is checked separately.
    ASSERT_EQ(r.content[0]["type"], "image");
    EXPECT_EQ(r.content[0]["mimeType"], "image/png");
    EXPECT_THAT(r.text, HasSubstr("nothing was written"));
    EXPECT_TRUE(filesIn(workspace).empty());
}

TEST_F(VideoRestorationE2E, BadCallsAreRefusedWithoutOutputAndTheServerGoesOn) {
    const fs::path source = clip("bad.mp4", spec);
    // Doubling a width of 2100 gives 4200, just over the limit of 4096, while the height stays far
    // below it. Two frames and no sound keep the clip quick to make.
    ClipSpec wideSpec;
    wideSpec.width = 2100;
    wideSpec.frames = 2;
    wideSpec.audio = false;
    const fs::path wide = clip("wide.mp4", wideSpec);
    // Has the right extension but no video in it, so the refusal has to come from reading the
    // content.
    test::writeFile(clips / "notes.mp4", "not a video at all");
    const json box = json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}});
    struct Case {
        std::string tool;
        json arguments;
        std::string message;
    };
    // Each row has one thing wrong, and its message is a fragment the error must contain.
    // /dev/zero exists but is not a regular file; reading it would never end. The box at (500,
    // 500) lies wholly outside the 160x120 picture, and text_contains is refused without
    // auto_text.
    const std::vector<Case> cases = {
        {"inpaint_video", {{"video_path", (clips / "notes.mp4").string()}, {"regions", box}}, "notes.mp4"},
        {"inpaint_video", {{"video_path", clips.string()}, {"regions", box}}, "is not a file"},
        {"inpaint_video", {{"video_path", "/dev/zero"}, {"regions", box}}, "is not a file"},
        {"inpaint_video", {{"video_path", source.string()}}, "nothing to remove"},
        {"inpaint_video",
         {{"video_path", source.string()}, {"regions", json::array({{{"x", 500}, {"y", 500}, {"width", 20}, {"height", 20}}})}},
         "outside the 160x120"},
        {"inpaint_video", {{"video_path", source.string()}, {"regions", box}, {"output", "../escape.mp4"}}, "escapes"},
        {"inpaint_video", {{"video_path", source.string()}, {"regions", box}, {"text_contains", "x"}}, "auto_text"},
        {"enhance_video", {{"video_path", source.string()}, {"upscale", 3}}, "upscale must be 1, 1.5 or 2"},
        {"enhance_video", {{"video_path", source.string()}, {"denoise", 2}}, "denoise must be between 0 and 1"},
        {"enhance_video", {{"video_path", source.string()}, {"output", "/tmp/../../etc/x"}}, "escapes"},
        {"enhance_video", {{"video_path", (clips / "notes.mp4").string()}}, "notes.mp4"},
        {"enhance_video", {{"video_path", wide.string()}, {"upscale", 2}}, "4200x240 px — over the 4096 px a side limit"},
    };
    for (const Case& c : cases) {
        Reply r = call(c.tool, c.arguments);
        EXPECT_TRUE(r.isError) << c.tool << " " << c.arguments.dump() << ": " << r.text;
        EXPECT_THAT(r.text, HasSubstr(c.message)) << c.arguments.dump();
    }
    // Checked once after all the rows, so that no refused call may have left a partial or
    // temporary file behind.
    EXPECT_TRUE(filesIn(workspace).empty());
    EXPECT_FALSE(fs::exists(home / "escape.mp4"));
    // The same server then handles a good call, which shows that none of the refusals upset it.
    EXPECT_FALSE(call("inpaint_video", {{"video_path", source.string()}, {"regions", box}}).isError);
}

TEST_F(VideoRestorationE2E, EnhanceDenoisesAndSharpensKeepingSizeDurationAndAudio) {
    const fs::path source = clip("noisy.mp4", spec);
    Reply r = call("enhance_video", {{"video_path", source.string()}, {"denoise", 0.7}, {"sharpen", 0.5}});
    ASSERT_FALSE(r.isError) << r.text;
    const fs::path output = workspace / "noisy_enhanced.mp4";
    ASSERT_TRUE(fs::exists(output));
    // Neither upscale nor a size was asked for, so the picture has to stay at 160x120.
    EXPECT_THAT(streams(output), HasSubstr("160,120"));
    EXPECT_THAT(streams(output), HasSubstr("audio"));
    EXPECT_NEAR(streamDuration(output, "video"), streamDuration(source, "video"), 0.05);
    EXPECT_NEAR(streamDuration(output, "audio"), streamDuration(source, "audio"), 0.05);
    // Read once into a list, because reading uses up the lines and both checks below need them.
    const std::vector<std::string> lines = progressLines("enhance_video");
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("[VideoEnhancer] denoise: hqdn3d")));
    EXPECT_THAT(lines, ::testing::Contains("enhance_video: 100%"));
}

TEST_F(VideoRestorationE2E, EnhanceUpscalesTwiceWithTheModel) {
    ClipSpec small = spec;
    // Four frames keep the run through the network short.
    small.frames = 4;
    const fs::path source = clip("small.mp4", small);
    // Both branches test something: without the model, the failure itself is checked before the
    // test is marked as skipped.
    if (!fs::exists(installedModel / "model.json")) {
        // Without the model the run fails before any frame, and leaves nothing.
        Reply r = call("enhance_video", {{"video_path", source.string()}, {"upscale", 2}});
        EXPECT_TRUE(r.isError);
        EXPECT_THAT(r.text, ::testing::StartsWith("enhance_video failed: "));
        EXPECT_TRUE(filesIn(workspace).empty());
        GTEST_SKIP() << "no model in resources/models (scripts/setup installs it)";
    }
    // The output is given as "big" without an extension; the file is expected as big.mp4.
    Reply r = call("enhance_video", {{"video_path", source.string()}, {"upscale", 2}, {"output", "big"}});
    ASSERT_FALSE(r.isError) << r.text;
    EXPECT_THAT(r.text, HasSubstr("Super-resolution network: RealESRGAN_x2"));
    EXPECT_THAT(r.text, HasSubstr("4 frames processed, 320x240"));
    const fs::path output = workspace / "big.mp4";
    EXPECT_THAT(streams(output), HasSubstr("320,240"));
    EXPECT_NEAR(streamDuration(output, "video"), streamDuration(source, "video"), 0.05);
    EXPECT_NEAR(streamDuration(output, "audio"), streamDuration(source, "audio"), 0.05);
    // Every frame decodes without a complaint, and looks like the source's enlarged.
    EXPECT_EQ(run("ffmpeg -v error -i '" + output.string() + "' -f null - 2>&1"), "");
    const std::vector<Bitmap> in = decodeAll(source), out = decodeAll(output);
    ASSERT_EQ(out.size(), in.size());
    double difference = 0;
    // Compares pixel (x, y) of the source with (2x, 2y) of the output, the top left of each
    // enlarged 2x2 block. The mean is taken over 160 x 120 x 3 = 57600 values. This catches a
    // shifted, mirrored or discoloured picture, not a lack of sharpness.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c) difference += std::abs(int(in[1].at(x, y)[c]) - int(out[1].at(2 * x, 2 * y)[c]));
    EXPECT_LT(difference / (160 * 120 * 3), 12);
}

// Sound that many phones play silent in an MP4 is re-encoded to AAC at its
// own length, and the reply says so; AAC is copied as it is.
TEST_F(VideoRestorationE2E, AudioMp4PlayersHandlePoorlyIsReencodedToAac) {
    const fs::path ac3 = clips / "film.mp4";
    run("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=10:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 "
        "-pix_fmt yuv420p -c:a ac3 '" + ac3.string() + "' 2>&1");
    // Makes sure ffmpeg really produced an AC-3 track; without it the checks on re-encoding would
    // mean nothing.
    ASSERT_THAT(streams(ac3), HasSubstr("ac3,audio"));
    const json box = json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}});
    Reply r = call("inpaint_video", {{"video_path", ac3.string()}, {"regions", box}});
    ASSERT_FALSE(r.isError) << r.text;
    EXPECT_THAT(r.text, HasSubstr("source audio re-encoded to AAC"));
    EXPECT_THAT(r.text, HasSubstr("NOTE: the source's ac3 sound was re-encoded to AAC"));
    const fs::path output = workspace / "film_inpainted.mp4";
    EXPECT_THAT(streams(output), HasSubstr("aac,audio"));
    EXPECT_NEAR(streamDuration(output, "audio"), streamDuration(ac3, "audio"), 0.05);
    EXPECT_EQ(run("ffmpeg -v error -i '" + output.string() + "' -f null - 2>&1"), "");

    // The counterpart: this clip's sound is copied, so the reply must not contain the note about
    // re-encoding.
    const fs::path aac = clip("plain.mp4", spec);
    r = call("enhance_video", {{"video_path", aac.string()}});
    ASSERT_FALSE(r.isError) << r.text;
    EXPECT_THAT(r.text, HasSubstr("source audio copied"));
    EXPECT_THAT(r.text, ::testing::Not(HasSubstr("NOTE")));
}

// Standard error carries the server's own lines only: the libraries'
// banners and statistics (the encoder's, the muxer's) and the model
// loader's notes stay off it, with and without a source file.
TEST_F(VideoRestorationE2E, StandardErrorHoldsNoLibraryLines) {
    // First a slideshow: an encode with no source file opened before it.
    const fs::path picture = clips / "slide.png";
    run("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + picture.string() + "' 2>&1");
    ASSERT_FALSE(call("export_slideshow", {{"image_paths", {picture.string()}}, {"preset", "instagramSquare"},
                                            {"slide_duration", 0.2}, {"output", "show.mp4"}})
                     .isError);
    const fs::path source = clip("quiet.mp4", spec);
    const json box = json::array({{{"x", 60}, {"y", 40}, {"width", 40}, {"height", 24}}});
    ASSERT_FALSE(call("inpaint_video", {{"video_path", source.string()}, {"regions", box}}).isError);
    // Adds the lines of a model load to the check where the model is installed; the rest of the
    // test does not depend on it.
    if (fs::exists(installedModel / "model.json")) {
        ASSERT_FALSE(call("enhance_video", {{"video_path", source.string()}, {"upscale", 2}, {"sharpen", 0.4}}).isError);
    }
    // Standard error has not been read since the start, so this collects the lines of all the
    // calls above together.
    std::vector<std::string> lines;
    while (auto line = server->readErrorLine(std::chrono::milliseconds(300))) lines.push_back(*line);
    ASSERT_FALSE(lines.empty());
    // "<tool>: NN%" or "[VideoEnhancer] ...".
    auto own = [](const std::string& line) {
        // The text after the enhancer's prefix is free, while progress lines must match exactly.
        if (line.rfind("[VideoEnhancer] ", 0) == 0) return true;
        for (const std::string tool : {"inpaint_video", "enhance_video", "export_slideshow"}) {
            const std::string prefix = tool + ": ";
            // After the prefix there must be at least two characters, one digit and the percent
            // sign. The size is tested here so that the substring below cannot be empty:
            // "inpaint_video: 40%" leaves "40", while "inpaint_video: %" is rejected.
            if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2 || line.back() != '%') continue;
            const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            if (digits.find_first_not_of("0123456789") == std::string::npos) return true;
        }
        return false;
    };
    for (const std::string& line : lines) EXPECT_TRUE(own(line)) << line;
}

} // namespace
} // namespace corvane
