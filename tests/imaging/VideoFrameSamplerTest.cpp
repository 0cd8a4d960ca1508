// The video frame sampler on clips made by the ffmpeg command: the length,
// upright frames of a clip with a rotation tag, and files that are no video.
#include "imaging/VideoFrameSampler.hpp"
#include "model/CorvaneError.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A 2-second 10 fps clip stored as 160x90, red on the left half and blue on
// the right, with a display matrix turning it a quarter (the ffmpeg command
// itself shows it 90x160 with blue on top).
fs::path makeRotatedClip(const fs::path& folder) {
    const fs::path plain = folder / "plain.mp4", tagged = folder / "tagged.mp4";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i color=c=red:s=80x90:r=10:d=2 -f lavfi -i color=c=blue:s=80x90:r=10:d=2 "
        "-filter_complex hstack -c:v libx264 -pix_fmt yuv420p '" + plain.string() + "' && ffmpeg -v error -y -i '" +
        plain.string() + "' -c copy -metadata:s:v:0 rotate=90 '" + tagged.string() + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    return tagged;
}

bool near(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40 && p[3] == 255;
}

TEST(VideoFrameSampler, ReadsTheLengthAndUprightFrames) {
    test::TempDir folder;
    VideoFrameSampler video(makeRotatedClip(folder.path()));
    EXPECT_NEAR(video.duration(), 2.0, 0.05);
    for (double at : {0.05, 1.0, 1.95}) {
        std::optional<Bitmap> frame = video.frameAt(at, 0.1);
        ASSERT_TRUE(frame.has_value()) << at;
        // Turned upright: 90 wide, 160 high, the stored right half on top.
        EXPECT_EQ(frame->width, 90) << at;
        EXPECT_EQ(frame->height, 160) << at;
        EXPECT_TRUE(near(frame->at(45, 20), 0, 0, 255)) << at;
        EXPECT_TRUE(near(frame->at(45, 140), 255, 0, 0)) << at;
    }
}

// A clip whose index comes first, cut after `keep` bytes with some bytes in
// the middle overwritten: the index still opens, most frames are gone or damaged.
TEST(VideoFrameSampler, DamagedClipsGiveFramesOrNothing) {
    test::TempDir folder;
    const fs::path whole = folder.path() / "whole.mp4";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=96x64:r=10:d=3 -c:v libx264 -g 5 -pix_fmt yuv420p "
                             "-movflags +faststart '" + whole.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string bytes = test::readFile(whole);
    for (double keep : {1.0, 0.6, 0.3}) {
        std::string damaged = bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep));
        for (std::size_t i = damaged.size() / 2; i < damaged.size() && i < damaged.size() / 2 + 64; ++i) damaged[i] = '\xFF';
        const fs::path path = folder.path() / "damaged.mp4";
        test::writeFile(path, damaged);
        try {
            VideoFrameSampler video(path);
            int decoded = 0;
            for (double at : {0.2, 1.0, 1.5, 2.5, 2.9})
                if (std::optional<Bitmap> frame = video.frameAt(at, 0.1)) {
                    EXPECT_EQ(frame->width, 96);
                    EXPECT_EQ(frame->height, 64);
                    ++decoded;
                }
            // With the damage past the first group of frames, its start survives.
            if (keep > 0.5) {
                EXPECT_GE(decoded, 1) << keep;
            }
        } catch (const CorvaneError&) {
            ADD_FAILURE() << "an index at the front still opens, cut at " << keep;
        }
    }
}

TEST(VideoFrameSampler, RefusesFilesThatAreNoVideo) {
    test::TempDir folder;
    const fs::path junk = folder.path() / "junk.mp4";
    test::writeFile(junk, "not a video at all");
    EXPECT_THROW(VideoFrameSampler{junk}, CorvaneError);
    EXPECT_THROW(VideoFrameSampler{folder.path() / "missing.mp4"}, CorvaneError);
}

} // namespace
} // namespace corvane
