/*
 * Makes real OpenCV calls, checks their results, and checks that an exception thrown by OpenCV can
 * be told from another std::exception.
 */
#include "base/OpenCvLibrary.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace corvane {
namespace {

TEST(OpenCvLibrary, ForwardedCallsWorkAndTheirErrorsAreKnownAsOpenCvs) {
    cv::Mat grey(cv::Size(4, 3), CV_8U, cv::Scalar(7));
    cv::Mat large;
    cv::resize(grey, large, cv::Size(8, 6), 0, 0, cv::INTER_NEAREST);
    ASSERT_EQ(large.rows, 6);
    ASSERT_EQ(large.cols, 8);
    // Row 5, column 7 is the last element of the 6 x 8 result, whose 6 * 8 elements make the 48
    // below.
    EXPECT_EQ(large.at<std::uint8_t>(5, 7), 7);
    const cv::Mat copy = large.clone();
    EXPECT_EQ(copy.total(), 48u);

    try {
        // An empty source makes cv::resize throw.
        cv::Mat empty, out;
        cv::resize(empty, out, cv::Size(2, 2));
        ADD_FAILURE() << "resizing nothing did not fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(isOpenCvError(e)) << e.what();
        EXPECT_FALSE(openCvMessage(e).empty());
        EXPECT_NE(std::string(e.what()).find(openCvMessage(e)), std::string::npos) << e.what();
    }
    const std::runtime_error other("not OpenCV's");
    EXPECT_FALSE(isOpenCvError(other));
    EXPECT_EQ(openCvMessage(other), "");
}

} // namespace
} // namespace corvane
