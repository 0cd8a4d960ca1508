/*
 * Opens zlib and an absent library through SharedLibrary. What is missing shows as false from
 * loaded and null from symbol, while require turns an absent library into an McpToolError that
 * names the purpose and the library. A second test looks up one symbol from eight threads.
 */
#include "base/McpToolError.hpp"
#include "base/SharedLibrary.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane {
namespace {

TEST(SharedLibrary, OpensOnceOnFirstUseAndNamesWhatIsMissing) {
    const SharedLibrary zlib("libz.so.1");
    EXPECT_TRUE(zlib.loaded());
    EXPECT_NE(zlib.symbol("zlibVersion"), nullptr);
    EXPECT_EQ(zlib.symbol("corvane_no_such_function"), nullptr);
    EXPECT_NO_THROW(zlib.require("Compressing"));

    // Constructing the object for an absent library does not throw; the failure shows when it is
    // asked.
    const SharedLibrary absent("libcorvane-absent.so.0");
    EXPECT_FALSE(absent.loaded());
    EXPECT_EQ(absent.symbol("zlibVersion"), nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            absent.require("Reading video");
            ADD_FAILURE() << "no error";
        } catch (const McpToolError& e) {
            EXPECT_EQ(e.message(), "Reading video needs libcorvane-absent.so.0, which could not be loaded");
        }
    }
}

TEST(SharedLibrary, ThreadsAskingAtOnceShareOneHandle) {
    const SharedLibrary zlib("libz.so.1");
    // Sized before the threads start, so each writes its own element without a lock.
    std::vector<void*> found(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = zlib.symbol("zlibVersion"); });
    for (std::thread& t : threads) t.join();
    for (void* address : found) EXPECT_EQ(address, found[0]);
    EXPECT_NE(found[0], nullptr);
}

} // namespace
} // namespace corvane
