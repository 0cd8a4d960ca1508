/*
 * Checks the texts that CorvaneError builds from its arguments. Each row creates an error through
 * a factory function, and the loop compares its user-facing message, its description and what().
 */
#include "model/CorvaneError.hpp"

#include <gtest/gtest.h>

using namespace corvane;

TEST(CorvaneErrorTest, MessagesAndDescriptions) {
    struct {
        CorvaneError error;
        // Sizes are cut to whole megabytes, so 1999999 gives 1MB. Paths are reduced to their last
        // component, so /tmp/photos/ gives photos. Literals are split after \x97 because a hex
        // escape would swallow the digits that follow.
        const char* message;
        // nullptr skips this comparison, but what() is still checked against description() for
        // that row.
        const char* description;
    } cases[] = {
        {CorvaneError::insufficientDiskSpace(1999999, 0), "Not enough disk space. Need 1MB, have 0MB",
         "insufficientDiskSpace(required: 1999999, available: 0)"},
        {CorvaneError::imageTooLarge(20000, 300, 16384),
         "Image dimensions 20000\xC3\x97" "300 exceed maximum 16384\xC3\x97" "16384",
         "imageTooLarge(width: 20000, height: 300, maxDimension: 16384)"},
        {CorvaneError::unsupportedFormat("public.data", ""), "Unsupported image format: public.data",
         "unsupportedFormat(public.data)"},
        {CorvaneError::unsupportedFormat("public.png", "png"), "Unsupported image format: png",
         "unsupportedFormat(public.png)"},
        {CorvaneError::imageLoadFailed("/tmp/photos/", {"NSCocoaErrorDomain", 260, "missing"}),
         "Failed to load image at photos", nullptr},
        {CorvaneError::versionMismatch("2.0", "1.0"), "Project version 2.0 is not supported (max: 1.0)",
         "versionMismatch(found: \"2.0\", supported: \"1.0\")"},
        {CorvaneError::documentCorrupted("Missing manifest.json"), "Project file is corrupted: Missing manifest.json",
         "documentCorrupted(reason: \"Missing manifest.json\")"},
        {CorvaneError::inputTooSmall(50, 80, 100),
         "Image 50\xC3\x97" "80 is below the minimum 100\xC3\x97" "100 required for ML processing", nullptr},
        {CorvaneError::batchCancelled(3, 10), "Batch cancelled after 3 of 10 items",
         "batchCancelled(completed: 3, total: 10)"},
        {CorvaneError::wouldOverwriteOriginalFile(),
         "Saving here would replace your original image file. Use File > Save As\xE2\x80\xA6 to save the project as a "
         ".corvane document.",
         "wouldOverwriteOriginalFile"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        if (c.description) {
            EXPECT_EQ(c.error.description(), c.description);
        }
        // what() returns a character pointer, so the contents are compared and not the addresses.
        EXPECT_STREQ(c.error.what(), c.error.description().c_str());
    }
}
