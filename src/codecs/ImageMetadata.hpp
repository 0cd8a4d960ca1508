#pragma once
// Metadata of an image file as blobs (Exif, IPTC, XMP), read and written with
// exiv2, and the rules for carrying a source's metadata into an export.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct ImageMetadata {
    std::string exif;  // TIFF-structured Exif block (byte-order mark first); empty when none
    std::string iptc;  // IPTC-IIM datasets; empty when none
    std::string xmp;   // XMP packet; empty when none
    std::optional<double> dpi;  // horizontal resolution in pixels per inch, when the file says

    bool empty() const { return exif.empty() && iptc.empty() && xmp.empty() && !dpi; }
    bool operator==(const ImageMetadata&) const = default;

    // Metadata of an image file's first image; empty when it has none or cannot be read.
    static ImageMetadata fromFile(const std::filesystem::path& path);
    static ImageMetadata fromBytes(std::string_view bytes);
};

struct MetadataRules {
    bool stripLocation = false;
    // The format writes its own IFD0 ("TIFF") tags, so the source's are dropped.
    bool dropSourceTiffTags = false;
    double dpi = 72;  // resolution written into the Exif block
};

// The metadata to write with a freshly rendered, upright picture: the source's
// Exif/IPTC/XMP without orientation, pixel dimensions or thumbnail (they
// describe the source file, not this render), location removed on request
// (GPS tags and the whole IPTC block), resolution set to `rules.dpi`.
ImageMetadata metadataForExport(const ImageMetadata& source, const MetadataRules& rules);

// Adds the metadata blocks to an encoded JPEG, PNG, WebP or TIFF file.
// Throws std::runtime_error when exiv2 cannot write them.
std::string embedMetadata(const std::string& encoded, const ImageMetadata& metadata);

// The encoded JPEG, WebP or TIFF file with its Exif resolution set to `dpi`
// pixels per inch, the rest of its metadata kept. Throws std::runtime_error
// when exiv2 cannot read or write it.
std::string writeExifResolution(const std::string& encoded, std::int64_t dpi);

// Rewrites the colour and resolution chunks of a PNG file: any sRGB, gAMA,
// cHRM, iCCP and pHYs chunks go; an iCCP chunk with `icc` (when not empty)
// and a pHYs chunk with `dpi` are placed right after IHDR. Throws
// std::runtime_error when the bytes are not a PNG file.
std::string tagPng(const std::string& png, std::string_view icc, double dpi);
// The chunks tagPng places after IHDR: iCCP with `icc` (when not empty), then pHYs.
std::string pngColourChunks(std::string_view icc, double dpi);

} // namespace corvane
