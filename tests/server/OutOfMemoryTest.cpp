/*
 * Hands outOfMemoryText a range of stored exceptions and checks that only failures to get memory
 * or a thread yield a text, while other errors yield an empty optional.
 */
#include "server/OutOfMemory.hpp"

#include "base/McpToolError.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace corvane {
namespace {

TEST(OutOfMemoryTest, AllocationAndThreadFailuresBecomeTheToolsError) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        bool outOfMemory;
    };
    // bad_array_new_length derives from bad_alloc. Starting a std::thread reports EAGAIN as a
    // system_error when resources run out. The full disk is a system_error as well, so the type
    // alone does not decide; the error code must be looked at.
    const Case cases[] = {
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), true},
        {"array new length", std::make_exception_ptr(std::bad_array_new_length()), true},
        {"no thread (EAGAIN)",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))), true},
        {"ENOMEM", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::not_enough_memory))), true},
        {"disk full", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         false},
        {"a tool error", std::make_exception_ptr(McpToolError("Not a readable image")), false},
        {"a runtime error", std::make_exception_ptr(std::runtime_error("boom")), false},
        {"not an exception", std::make_exception_ptr(42), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> text = outOfMemoryText("export_image", c.error);
        ASSERT_EQ(text.has_value(), c.outOfMemory);
        if (text) {
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(text->rfind("export_image ran out of memory: ", 0), 0u) << *text;
        }
    }
}

} // namespace
} // namespace corvane
