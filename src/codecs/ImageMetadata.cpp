/*
 * Carries metadata between image files as plain blobs: the readers turn a file's Exif, IPTC and
 * XMP into strings, metadataForExport filters them for a new render, and embedMetadata merges the
 * result into the encoded file. Changes made through exiv2 share rewriteMetadata, which reads,
 * edits and writes back a file in memory. PNG colour and resolution chunks are built by hand
 * instead, byte by byte, without exiv2. The one shared state is exiv2's log level, muted before
 * the library opens or parses anything here.
 */
#include "codecs/ImageMetadata.hpp"

#include "base/BoundedFile.hpp"
#include "codecs/Exiv2Library.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

// exiv2 prints its warnings to stderr by default; callers see failures as exceptions.
void quietExiv2() {
    // The static initialiser runs once, on the first call, even when several threads arrive
    // together. The level holds for the whole process.
    static const bool done = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)done;
}

// No tags give an empty string rather than an encoded empty block, so callers can test for "none"
// with empty().
std::string exifBlob(const Exiv2::ExifData& exif) {
    if (exif.empty()) return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::string(blob.begin(), blob.end());
}

// The reverse of exifBlob. An empty blob gives an empty tag set without reaching the parser.
Exiv2::ExifData exifFromBlob(const std::string& blob) {
    Exiv2::ExifData exif;
    if (!blob.empty()) Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(blob.data()), blob.size());
    return exif;
}

std::string iptcBlob(const Exiv2::IptcData& iptc) {
    if (iptc.empty()) return {};
    Exiv2::DataBuf buf = Exiv2::IptcParser::encode(iptc);
    return std::string(reinterpret_cast<const char*>(buf.pData_), buf.size_);
}

ImageMetadata fromImage(Exiv2::Image& image) {
    image.readMetadata();
    ImageMetadata out;
    out.exif = exifBlob(image.exifData());
    out.iptc = iptcBlob(image.iptcData());
    // Parsed properties are encoded afresh. The raw packet is only the fallback for a file that
    // has one but yielded no properties.
    if (!image.xmpData().empty()) {
        std::string packet;
        Exiv2::XmpParser::encode(packet, image.xmpData());
        out.xmp = packet;
    } else if (!image.xmpPacket().empty()) {
        out.xmp = image.xmpPacket();
    }
    // A missing unit tag counts as inches. With unit 3 the value is per centimetre, so 118.11
    // becomes about 300 dpi. A result that is not finite and positive leaves dpi unset.
    auto it = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    if (it != image.exifData().end() && it->count() > 0) {
        double value = it->toFloat();
        auto unit = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (unit != image.exifData().end() && unit->toLong() == 3) value *= 2.54;  // per centimetre
        if (std::isfinite(value) && value > 0) out.dpi = value;
    }
    return out;
}

// Removes repeated entries of a key too. The search starts again after each erase because the
// erased iterator can no longer be used.
void eraseKey(Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    while (it != exif.end()) {
        exif.erase(it);
        it = exif.findKey(Exiv2::ExifKey(key));
    }
}

template <class Data, class Pred>
void eraseIf(Data& data, Pred pred) {
    for (auto it = data.begin(); it != data.end();) {
        // erase gives the element after the removed one, so the iterator moves on by itself only
        // when nothing was erased.
        if (pred(*it)) it = data.erase(it);
        else ++it;
    }
}

// Tags that describe how the encoded file stores its pixels: they belong to
// the file just written and never come from a source.
bool describesPixelLayout(const std::string& key) {
    static const char* const kKeys[] = {
        "Exif.Image.ImageWidth", "Exif.Image.ImageLength", "Exif.Image.BitsPerSample", "Exif.Image.Compression",
        "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel",
        "Exif.Image.RowsPerStrip", "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration",
        "Exif.Image.Predictor", "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat", "Exif.Image.TileWidth",
        "Exif.Image.TileLength", "Exif.Image.TileOffsets", "Exif.Image.TileByteCounts", "Exif.Image.JPEGTables",
        "Exif.Image.InterColorProfile", "Exif.Image.YCbCrSubSampling", "Exif.Image.YCbCrPositioning",
        "Exif.Image.YCbCrCoefficients", "Exif.Image.JPEGInterchangeFormat",
        "Exif.Image.JPEGInterchangeFormatLength", "Exif.Image.NewSubfileType", "Exif.Image.FillOrder",
        "Exif.Image.Orientation"};
    for (const char* k : kKeys)
        if (key == k) return true;
    return false;
}

} // namespace

ImageMetadata ImageMetadata::fromFile(const std::filesystem::path& path) {
    // Through the bounded reader, so a device or a pipe never reaches the library.
    try {
        return fromBytes(readBoundedFile(path, FileSizeCap::imageInput));
    } catch (const std::exception&) {
        return {};
    }
}

ImageMetadata ImageMetadata::fromBytes(std::string_view bytes) {
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        if (!image.get()) return {};
        return fromImage(*image);
    } catch (const std::exception&) {
        return {};
    }
}

// Works on parsed copies of the Exif and XMP blobs and encodes them again at the end; the source
// stays unchanged.
ImageMetadata metadataForExport(const ImageMetadata& source, const MetadataRules& rules) {
    quietExiv2();
    Exiv2::ExifData exif = exifFromBlob(source.exif);
    // The render is already upright and has its own size; the source's values
    // would make viewers rotate it a second time or report the wrong size.
    for (const char* key : {"Exif.Image.Orientation", "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                            "Exif.Image.ImageWidth", "Exif.Image.ImageLength"})
        eraseKey(exif, key);
    // A thumbnail would still show the source picture instead of this render.
    eraseIf(exif, [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
    // The two tags kept in the Image group point to the Exif and GPS sub-directories, whose own
    // tags are not dropped by this rule.
    if (rules.dropSourceTiffTags)
        eraseIf(exif, [](const Exiv2::Exifdatum& d) {
            return d.groupName() == "Image" && d.key() != "Exif.Image.ExifTag" && d.key() != "Exif.Image.GPSTag";
        });
    // The GPS tags go together with the pointer to their directory, so no reference to an absent
    // directory stays behind.
    if (rules.stripLocation) {
        eraseIf(exif, [](const Exiv2::Exifdatum& d) { return d.groupName() == "GPSInfo"; });
        eraseKey(exif, "Exif.Image.GPSTag");
    }
    // With no tags left the block stays empty, so a resolution alone never creates an Exif block.
    if (!exif.empty()) {
        // The resolution is a fraction in hundredths: 72 is written as 7200/100 and 299.72 as
        // 29972/100. Unit 2 below means inches.
        const auto dpi = static_cast<int>(std::lround(rules.dpi * 100));
        exif["Exif.Image.XResolution"] = Exiv2::URational(dpi, 100);
        exif["Exif.Image.YResolution"] = Exiv2::URational(dpi, 100);
        exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
    }

    Exiv2::XmpData xmp;
    // Clears whatever a failed parse may have left, so half-read XMP is not exported.
    if (!source.xmp.empty() && Exiv2::XmpParser::decode(xmp, source.xmp) != 0) xmp.clear();
    eraseIf(xmp, [&](const Exiv2::Xmpdatum& d) {
        const std::string key = d.key();
        if (key == "Xmp.tiff.Orientation" || key == "Xmp.exif.PixelXDimension" || key == "Xmp.exif.PixelYDimension" ||
            key == "Xmp.tiff.ImageWidth" || key == "Xmp.tiff.ImageLength")
            return true;
        // rfind with position 0 is a prefix test, so it matches Xmp.exif.GPSLatitude and its
        // siblings.
        return rules.stripLocation && key.rfind("Xmp.exif.GPS", 0) == 0;
    });

    ImageMetadata out;
    out.exif = exifBlob(exif);
    // IPTC can name places, such as a city or country, among its datasets. The blob is not parsed
    // here, so it is kept or dropped whole.
    if (!rules.stripLocation) out.iptc = source.iptc;
    if (!xmp.empty()) Exiv2::XmpParser::encode(out.xmp, xmp, Exiv2::XmpParser::omitPacketWrapper);
    // Set even when the three blobs are empty; embedMetadata does not look at it.
    out.dpi = rules.dpi;
    return out;
}

namespace {

// `encoded` with its metadata changed by `edit` and written back by exiv2.
// Throws std::runtime_error `unknown` when exiv2 does not know the format,
// and `failure` followed by exiv2's message when it fails.
template <typename Edit>
std::string rewriteMetadata(const std::string& encoded, const char* unknown, const char* failure, Edit edit) {
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                                               static_cast<long>(encoded.size()));
        if (!image.get()) throw std::runtime_error(unknown);
        // Must come before the edit: writeMetadata stores the image object's whole set, so tags
        // that were not read first would be lost from the file.
        image->readMetadata();
        edit(*image);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // The rewritten file lives in the image's own memory stream. Without the rewind the read
        // would start wherever the write left the position.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
        return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<std::size_t>(buf.size_));
    } catch (const std::exception& e) {
        // Only errors that isExiv2Error accepts get the `failure` prefix; others pass on with
        // their own text.
        if (!isExiv2Error(e)) throw;
        throw std::runtime_error(failure + std::string(e.what()));
    }
}

} // namespace

std::string embedMetadata(const std::string& encoded, const ImageMetadata& metadata) {
    // Nothing to embed returns the file byte for byte, without a pass through exiv2.
    if (metadata.exif.empty() && metadata.iptc.empty() && metadata.xmp.empty()) return encoded;
    auto edit = [&](Exiv2::Image& image) {
        Exiv2::ExifData exif = exifFromBlob(metadata.exif);
        // Exif is merged tag by tag rather than replaced as a set, so the tags the encoder wrote
        // about its own pixels survive. This matters most for TIFF, where they are needed to read
        // the picture.
        for (const auto& d : exif)
            if (!describesPixelLayout(d.key())) image.exifData()[d.key()] = d.value();
        if (!metadata.iptc.empty()) {
            Exiv2::IptcData iptc;
            // Unlike Exif, IPTC replaces the file's set as a whole, and only if the blob parses;
            // otherwise the file keeps what it had. XMP below follows the same rule.
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(metadata.iptc.data()),
                                          static_cast<uint32_t>(metadata.iptc.size())) == 0)
                image.setIptcData(iptc);
        }
        if (!metadata.xmp.empty()) {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, metadata.xmp) == 0) image.setXmpData(xmp);
        }
    };
    return rewriteMetadata(encoded, "exiv2 does not know this format", "metadata could not be written: ", edit);
}

std::string writeExifResolution(const std::string& encoded, std::int64_t dpi) {
    auto edit = [&](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        // Whole dots per inch over 1, so 300 is stored as 300/1, with unit 2 for inches.
        exif["Exif.Image.XResolution"] = Exiv2::URational(static_cast<std::uint32_t>(dpi), 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(static_cast<std::uint32_t>(dpi), 1);
        exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
    };
    return rewriteMetadata(encoded, "the metadata of this file cannot be read", "the resolution could not be written: ",
                           edit);
}

namespace {

// The CRC-32 that PNG uses, over the bytes from `from` to the end of the string. The table holds
// the effect of each byte value and is built once. Starting from all ones and inverting at the end
// are part of the standard; readers would reject the chunk without them.
std::uint32_t crc32Of(const std::string& data, std::size_t from) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i) c = table[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG and zlib's checksum need: 2835 becomes 00 00 0B 13.
void putBig32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The caller must make sure that four bytes exist at `at`. The casts to unsigned keep bytes of
// 0x80 and above from being sign-extended into the higher bits.
std::uint32_t big32(const std::string& s, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) | (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}

// A zlib stream of stored (uncompressed) blocks: profiles are a few hundred
// bytes, so compressing them is not worth a dependency.
std::string zlibStored(std::string_view data) {
    std::string out;
    out.push_back(0x78);
    out.push_back(0x01);
    std::size_t at = 0;
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465, the
    // second flagged as last. The loop runs at least once because even empty data needs a final
    // block. Each length is followed by its complement, both low byte first.
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(data.substr(at, n));
        at += n;
    } while (at < data.size());
    // Adler-32 of the uncompressed data, which ends a zlib stream. It is stored high byte first,
    // unlike the block lengths above.
    std::uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(out, (b << 16) | a);
    return out;
}

void putChunk(std::string& out, const char* type, const std::string& payload) {
    // The length counts the payload alone, while the checksum covers the type and the payload.
    // That is why `start` is taken after the length is written.
    putBig32(out, static_cast<std::uint32_t>(payload.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += payload;
    putBig32(out, crc32Of(out, start));
}

} // namespace

std::string pngColourChunks(std::string_view icc, double dpi) {
    std::string out;
    if (!icc.empty()) {
        // An iCCP payload is a profile name ended by a zero byte, one byte for the compression
        // method, then the zlib stream.
        std::string payload = "ICC Profile";
        payload.push_back('\0');
        payload.push_back('\0');  // deflate
        payload += zlibStored(icc);
        putChunk(out, "iCCP", payload);
    }
    std::string phys;
    // pHYs counts pixels per metre and an inch is 0.0254 m: 72 dpi gives 2835 and 300 dpi gives
    // 11811.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    putBig32(phys, perMetre);
    putBig32(phys, perMetre);
    phys.push_back(1);  // unit: metre
    putChunk(out, "pHYs", phys);
    return out;
}

std::string tagPng(const std::string& png, std::string_view icc, double dpi) {
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    // The least size is the 8-byte signature plus a whole IHDR chunk of 25 bytes: length 4, type
    // 4, data 13 and checksum 4.
    if (png.size() < 8 + 25 || png.compare(0, 8, kSignature) != 0) throw std::runtime_error("not a PNG file");
    std::string out = kSignature;
    std::size_t at = 8;
    bool first = true;
    // A chunk takes 12 bytes besides its data: length, type and checksum. Fewer bytes than that at
    // the end are not copied.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = big32(png, at);
        if (at + 12 + length > png.size()) throw std::runtime_error("truncated PNG chunk");
        const std::string type = png.substr(at + 4, 4);
        const std::size_t end = at + 12 + length;
        // Other chunks are copied whole with their old checksum, which still holds because their
        // bytes do not change.
        if (type != "sRGB" && type != "gAMA" && type != "cHRM" && type != "iCCP" && type != "pHYs")
            out.append(png, at, end - at);
        // PNG requires IHDR first, and wants iCCP before the palette and both new chunks before
        // the image data, so the place right after IHDR suits every file.
        if (first) {
            if (type != "IHDR") throw std::runtime_error("PNG without IHDR");
            out += pngColourChunks(icc, dpi);
            first = false;
        }
        at = end;
    }
    return out;
}

} // namespace corvane
