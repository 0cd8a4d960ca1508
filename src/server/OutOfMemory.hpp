#pragma once
// A tool call that runs short of memory fails alone: the allocation or the
// thread it could not get is reported as that tool's error, and the server
// goes on answering.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// "<tool> ran out of memory: <what failed>" when `error` is an allocation
// failure (std::bad_alloc) or a thread or
// resource that could not be created (std::system_error with ENOMEM or
// EAGAIN); absent for any other error.
std::optional<std::string> outOfMemoryText(std::string_view tool, std::exception_ptr error);

} // namespace corvane
