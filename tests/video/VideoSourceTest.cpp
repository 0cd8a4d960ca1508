// The bounded probe and frame reader of source videos, the audio copy and
// frame rates of the encoder, and the libavfilter chains.
#include "SyntheticClip.hpp"
#include "TestSupport.hpp"
#include "base/SplitMix64.hpp"
#include "video/VideoFilterGraph.hpp"
#include "video/VideoSource.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and an unchanged clip description.
class VideoSourceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ClipSpec spec;
};

TEST_F(VideoSourceTest, ProbeReportsTheStreamsAndTheReaderEveryFrame) {
    const fs::path path = dir / "clip.mp4";
    test::writeClip(path, spec);
    const VideoProbe probe = probeVideo(path);
    EXPECT_EQ(probe.width, 160);
    EXPECT_EQ(probe.height, 120);
    EXPECT_EQ(probe.fpsNumerator, 10);
    EXPECT_EQ(probe.fpsDenominator, 1);
    EXPECT_NEAR(probe.duration, 2.0, 0.05);
    // Two seconds at 10 frames per second.
    EXPECT_EQ(probe.frameEstimate, 20);
    EXPECT_TRUE(probe.audio);
    EXPECT_EQ(probe.codec, VideoCodec::h264);

    VideoFrameReader reader(path, probe);
    int frames = 0;
    while (auto frame = reader.next()) {
        // The drawn frame with the same index is the reference, so the comparison follows the
        // order of the frames too.
        const Bitmap expected = test::clipFrame(spec, frames);
        // Far from the logo the decoded picture is the drawn one, within the codec's loss.
        EXPECT_NEAR(frame->at(10, 10)[0], expected.at(10, 10)[0], 4) << frames;
        // H.264 as used here carries no transparency, so decoded pixels must come out opaque.
        EXPECT_EQ(frame->at(10, 10)[3], 255);
        ++frames;
    }
    EXPECT_EQ(frames, 20);
}

TEST_F(VideoSourceTest, ProbeRefusesWhatIsNotABoundedVideo) {
    const fs::path clipPath = dir / "clip.mp4";
    test::writeClip(clipPath, spec);
    const fs::path tone = dir / "tone.wav";
    test::writeTone(tone, 0.5);
    const fs::path text = dir / "text.mp4";
    test::writeFile(text, "plain words, no frames");
    // Playlists that would pull in another file, here a real clip beside them.
    const fs::path concat = dir / "concat.mp4";
    // FFmpeg recognises such scripts by their content, even under an .mp4 name. The clip they name
    // does exist, so the refusal cannot come from a missing file.
    test::writeFile(concat, "ffconcat version 1.0\nfile 'clip.mp4'\n");
    const fs::path playlist = dir / "playlist.mp4";
    test::writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nclip.mp4\n#EXT-X-ENDLIST\n");
    struct Case {
        fs::path path;
        VideoLimits limits;
        std::string message;
    };
    // The limits are pixels a side, seconds and frames per second. In the first three cases just
    // one is too tight for the clip: 160 over 100, 2.0 over 1.5, and 10 over 5.
    const std::vector<Case> cases = {
        {clipPath, {100, 600, 240}, "clip.mp4 is 160x120 px — over the 100 px a side limit"},
        {clipPath, {4096, 1.5, 240}, "clip.mp4 lasts 2.0 s — over the"},
        {clipPath, {4096, 600, 5}, "frames per second"},
        {tone, {}, "tone.wav has no video stream"},
        {text, {}, "text.mp4 is not a video this server can open"},
        {concat, {}, "concat.mp4 is not a video this server can open"},
        {playlist, {}, "playlist.mp4 is not a video this server can open"},
    };
    for (const Case& c : cases) {
        try {
            probeVideo(c.path, c.limits);
            ADD_FAILURE() << "accepted " << c.path << " (" << c.message << ")";
        } catch (const VideoError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST_F(VideoSourceTest, ReaderStopsAStreamThatRunsPastTheLengthLimit) {
    const fs::path path = dir / "clip.mp4";
    test::writeClip(path, spec);
    VideoProbe probe = probeVideo(path);
    // The probe was made under the default limits, so the one-second limit is first applied by the
    // reader. Its construction stands outside the expectation, which means the error has to come
    // from next() part way through the two-second clip.
    VideoFrameReader reader(path, probe, {4096, 1.0, 240});
    EXPECT_THROW(
        {
            while (reader.next()) {
            }
        },
        VideoError);
}

TEST_F(VideoSourceTest, EncoderCopiesTheSourceAudioAndKeepsAFractionalRate) {
    const fs::path source = dir / "source.mp4";
    test::writeClip(source, spec);
    const fs::path copy = dir / "copy.mp4";
    VideoSettings settings;
    settings.width = 160;
    settings.height = 120;
    settings.fps = 30000;
    settings.fpsDenominator = 1001;
    settings.audioFrom = source;
    VideoEncoder encoder(copy, settings);
    // The 20 drawn frames are repeated three times to make 60.
    for (int i = 0; i < 60; ++i) encoder.addFrame(test::clipFrame(spec, i % 20));
    const VideoSummary summary = encoder.finish();
    EXPECT_TRUE(summary.audio);
    // 60 frames of 1001/30000 s each last 2.002 s. A rate rounded to 30 would give 2.0 and fail
    // the tolerance.
    EXPECT_NEAR(summary.duration, 60 * 1001.0 / 30000, 1e-9);
    const VideoProbe probe = probeVideo(copy);
    EXPECT_EQ(probe.fpsNumerator, 30000);
    EXPECT_EQ(probe.fpsDenominator, 1001);
    EXPECT_TRUE(probe.audio);
}

TEST(VideoFilterGraphTest, DenoiseSmoothsNoiseAndSharpenKeepsSizeAndOpacity) {
    // The fixed seed gives the same grain on every run, so the thresholds below are compared
    // against constant input.
    SplitMix64 random{7};
    auto noisy = [&] {
        Bitmap frame(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint8_t* p = frame.at(x, y);
                // Grain of a few levels, as a camera sensor leaves it.
                const int v = 128 + static_cast<int>(random.next() % 17) - 8;
                // The value lies between 120 and 136, so it fits a byte, and the three equal
                // channels make the pixel grey.
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v);
                p[3] = 255;
            }
        return frame;
    };
    // Adds up the green steps between horizontal neighbours: a row of 128, 133, 130 counts 5 + 3 =
    // 8. Green alone is enough because the input is grey.
    auto roughness = [](const Bitmap& b) {
        double sum = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 1; x < b.width; ++x) sum += std::abs(int(b.at(x, y)[1]) - int(b.at(x - 1, y)[1]));
        return sum;
    };
    VideoFilterGraph denoise(denoiseFilter(1.0), 64, 48, 10, 1);
    std::vector<Bitmap> out;
    std::vector<Bitmap> in;
    for (int i = 0; i < 5; ++i) {
        in.push_back(noisy());
        // One push can return any number of frames, since a filter may hold some back to compare
        // them over time. Only the total after the flush is fixed.
        for (Bitmap& b : denoise.push(in.back())) out.push_back(std::move(b));
    }
    for (Bitmap& b : denoise.flush()) out.push_back(std::move(b));
    // This has to stop the test on a mismatch, because back() on an empty vector is undefined.
    ASSERT_EQ(out.size(), 5u);
    // The last output is matched with the last input, when the filter has seen the most earlier
    // frames.
    EXPECT_LT(roughness(out.back()), 0.6 * roughness(in.back()));

    VideoFilterGraph sharpen(sharpenFilter(1.0), 64, 48, 10, 1);
    std::vector<Bitmap> sharp = sharpen.push(in[0]);
    for (Bitmap& b : sharpen.flush()) sharp.push_back(std::move(b));
    ASSERT_EQ(sharp.size(), 1u);
    EXPECT_EQ(sharp[0].width, 64);
    EXPECT_EQ(sharp[0].at(5, 5)[3], 255);
    EXPECT_GT(roughness(sharp[0]), roughness(in[0]));

    EXPECT_EQ(denoiseFilter(0), "");
    // An unknown filter name has to fail in the constructor, before any frame is pushed.
    EXPECT_THROW(VideoFilterGraph("nosuchfilter=1", 64, 48, 10, 1), VideoError);
}

} // namespace
} // namespace corvane
