/*
 * Probes generated files to check that audio and duration are read from the contents, and that
 * unreadable or missing files raise MediaProbeError.
 */
#include "video/MediaProbe.hpp"
#include "TestSupport.hpp"
#include "video/MediaFixtures.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(MediaProbeTest, AudioTracksAndDuration) {
    TempDir dir;
    // 748000 samples at the default 8000 per second last 93.5 seconds.
    writeWav(dir / "bed.wav", 748000);
    const MediaProbeResult wav = probeMedia(dir / "bed.wav");
    EXPECT_TRUE(wav.hasAudio);
    ASSERT_TRUE(wav.durationSeconds);
    EXPECT_NEAR(*wav.durationSeconds, 93.5, 1e-6);

    // The extension suggests audio, but the file holds only a video stream.
    writeSilentVideo(dir / "silent.m4a");
    const MediaProbeResult video = probeMedia(dir / "silent.m4a");
    EXPECT_FALSE(video.hasAudio);

    writeFile(dir / "garbage.mp3", std::string(300, '\x17'));
    EXPECT_THROW(probeMedia(dir / "garbage.mp3"), MediaProbeError);
    try {
        probeMedia(dir / "missing.wav");
        FAIL() << "a missing file probed";
    } catch (const MediaProbeError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}
