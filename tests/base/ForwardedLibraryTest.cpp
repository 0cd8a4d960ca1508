/*
 * Looks up functions through a ForwardedLibrary and checks the McpToolError raised when something
 * is absent. One case names a library that cannot be opened; the other opens zlib and asks it for
 * an OpenCV function, whose mangled name must appear demangled in the message.
 */
#include "base/ForwardedLibrary.hpp"
#include "base/McpToolError.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ForwardedLibrary, AMissingLibraryOrFunctionIsAToolError) {
    struct Case {
        const char* soname;
        const char* message;
    } cases[] = {
        {"libcorvane-absent.so.0", "Image processing needs libcorvane-absent.so.0, which could not be loaded"},
        {"libz.so.1", "Image processing needs cv::Mat::clone() const from libz.so.1, which that library does not define"},
    };
    for (const Case& c : cases) {
        const ForwardedLibrary library{"Image processing", SharedLibrary(c.soname)};
        // The second round shows that a repeated lookup fails again with the same message.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                library.function("_ZNK2cv3Mat5cloneEv");
                ADD_FAILURE() << c.soname;
            } catch (const McpToolError& e) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
    }
    const ForwardedLibrary zlib{"Compressing", SharedLibrary("libz.so.1")};
    EXPECT_NE(zlib.function("zlibVersion"), nullptr);
}

} // namespace
} // namespace corvane
