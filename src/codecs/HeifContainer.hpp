#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane::codec {

// What makes the box structure of a HEIF file impossible, or nothing when it
// is sound: a box that runs past its parent or the file, an item whose data
// (its location extents) lies past the file or the `idat` box, a table that
// declares more entries than its box holds, a grid or overlay whose canvas is
// not the size the item declares or exceeds the decode limit. The HEIF library
// allocates what such declarations say before it reads a byte of pixel data,
// so a file of a few hundred bytes could ask for gigabytes; the decoder
// refuses these files before handing them over.
std::optional<std::string> heifContainerProblem(std::span<const std::uint8_t> bytes);

} // namespace corvane::codec
