/*
 * Sorts a caught exception into shortage or not by rethrowing it and matching its type, so the
 * caller can fall back to its usual error text on nullopt. The pointer must hold an exception,
 * because rethrowing a null one is undefined.
 */
#include "server/OutOfMemory.hpp"

#include <new>
#include <stdexcept>
#include <system_error>

namespace corvane {

std::optional<std::string> outOfMemoryText(std::string_view tool, std::exception_ptr error) {
    std::string what;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        what = "an allocation failed \u2014 try a smaller canvas, fewer or smaller images, or close other work";
    } catch (const std::system_error& e) {
        // Other system errors, such as a missing file, are not shortages.
        if (e.code() != std::errc::not_enough_memory && e.code() != std::errc::resource_unavailable_try_again)
            return std::nullopt;
        what = std::string("could not start a thread or take a resource (") + e.what() +
               ") \u2014 try again with less work at once";
    } catch (...) {
        return std::nullopt;
    }
    return std::string(tool) + " ran out of memory: " + what;
}

} // namespace corvane
