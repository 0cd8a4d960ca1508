#include "codecs/PngEncoder.hpp"

#include "imagecore/RenderContext.hpp"

#include "imagecore/ThreadPool.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace corvane {
namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t length) {
    putU32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0) out.insert(out.end(), data, data + length);
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(4));
    if (length > 0) crc = crc32_z(crc, data, length);
    putU32(out, static_cast<std::uint32_t>(crc));
}

// Rows [first, last) with the profile's filter, compressed as raw deflate.
// Every strip but the last ends on a byte boundary (sync flush), so the
// strips concatenate into one valid stream.
struct Strip {
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    std::size_t rawLength = 0;
    bool ok = false;
};

// The sub filter: each byte less the same channel of the pixel to its left.
void subRow(const std::uint8_t* row, std::size_t rowBytes, std::uint8_t* q) {
    for (std::size_t i = 0; i < 4 && i < rowBytes; ++i) q[i] = row[i];
    for (std::size_t i = 4; i < rowBytes; ++i) q[i] = static_cast<std::uint8_t>(row[i] - row[i - 4]);
}

// The Paeth filter: each byte less whichever of left, up and upper-left is
// closest to left + up - upper-left; the first pixel has only its upper
// neighbour. Kept to selects on 16-bit integers (every difference fits),
// which the compiler turns into vector code eight bytes at a time.
std::int16_t magnitude(std::int16_t v) { return v < 0 ? static_cast<std::int16_t>(-v) : v; }

void paethRow(const std::uint8_t* __restrict row, const std::uint8_t* __restrict up, std::size_t rowBytes,
              std::uint8_t* __restrict q) {
    for (std::size_t i = 0; i < 4 && i < rowBytes; ++i) q[i] = static_cast<std::uint8_t>(row[i] - up[i]);
    for (std::size_t i = 4; i < rowBytes; ++i) {
        const std::int16_t a = row[i - 4], b = up[i], c = up[i - 4];
        const std::int16_t pa = magnitude(static_cast<std::int16_t>(b - c));
        const std::int16_t pb = magnitude(static_cast<std::int16_t>(a - c));
        const std::int16_t pc = magnitude(static_cast<std::int16_t>(a + b - 2 * c));
        const std::int16_t predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        q[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

void deflateStrip(const Bitmap& image, int first, int last, bool final, int level, PngProfile profile,
                  Strip& strip) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const std::size_t rows = last > first ? static_cast<std::size_t>(last - first) : 0;
    const bool paeth = profile == PngProfile::smoothShades;
    std::vector<std::uint8_t> raw(rows * (rowBytes + 1));
    // Above the first row lies a row of zeros.
    const std::vector<std::uint8_t> zeros(paeth && first == 0 ? rowBytes : 0, 0);
    std::uint8_t* q = raw.data();
    for (int y = first; y < last; ++y) {
        const std::uint8_t* row = image.row(y);
        if (paeth) {
            *q++ = 4;
            paethRow(row, y == 0 ? zeros.data() : image.row(y - 1), rowBytes, q);
        } else {
            *q++ = 1;
            subRow(row, rowBytes, q);
        }
        q += rowBytes;
    }
    strip.rawLength = raw.size();
    strip.adler = adler32_z(1L, raw.data(), raw.size());
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, paeth ? Z_RLE : Z_FILTERED) != Z_OK) return;
    strip.deflated.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = strip.deflated.data();
    z.avail_out = static_cast<uInt>(strip.deflated.size());
    const int result = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    strip.ok = final ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    // Only ever shrinks; erase says so to the compiler, which otherwise warns
    // about the growing branch of resize.
    const std::size_t produced = strip.deflated.size() - std::min<std::size_t>(z.avail_out, strip.deflated.size());
    strip.deflated.erase(strip.deflated.begin() + static_cast<std::ptrdiff_t>(produced), strip.deflated.end());
    deflateEnd(&z);
}

// A whole PNG (RGBA, 8 bits, sRGB chunks) from straight pixels. Compression
// runs on strips of rows in parallel: deflate is by far the slowest step.
std::optional<std::vector<std::uint8_t>> writePng(const Bitmap& image, int level, PngProfile profile) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    // Strips of at least ~1 MB of pixels keep the compression ratio close to one stream's.
    const int rowsPerStrip = std::max(1, static_cast<int>((std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1)));
    const int strips = (image.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<Strip> parts(static_cast<std::size_t>(strips));
    ThreadPool::shared().parallelFor(parts.size(), [&](std::size_t i) {
        const int first = static_cast<int>(i) * rowsPerStrip;
        const int last = std::min(image.height, first + rowsPerStrip);
        deflateStrip(image, first, last, i + 1 == parts.size(), level, profile, parts[i]);
    });
    uLong adler = 1;
    std::size_t total = 2 + 4;
    for (const Strip& part : parts) {
        if (!part.ok) return std::nullopt;
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.rawLength));
        total += part.deflated.size();
    }
    std::vector<std::uint8_t> stream;
    stream.reserve(total);
    stream.push_back(0x78);  // deflate, 32K window
    stream.push_back(level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA);
    for (const Strip& part : parts) stream.insert(stream.end(), part.deflated.begin(), part.deflated.end());
    putU32(stream, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(stream.size() + 256);
    std::vector<std::uint8_t> header;
    putU32(header, static_cast<std::uint32_t>(image.width));
    putU32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
    putChunk(out, "IHDR", header.data(), header.size());
    const std::uint8_t intent = 0;  // perceptual
    putChunk(out, "sRGB", &intent, 1);
    std::vector<std::uint8_t> gama;
    putU32(gama, 45455);
    putChunk(out, "gAMA", gama.data(), gama.size());
    std::vector<std::uint8_t> chrm;
    for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) putU32(chrm, v);
    putChunk(out, "cHRM", chrm.data(), chrm.size());
    constexpr std::size_t kIdatLength = std::size_t{1} << 23;
    for (std::size_t at = 0; at < stream.size(); at += kIdatLength)
        putChunk(out, "IDAT", stream.data() + at, std::min(kIdatLength, stream.size() - at));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, AlphaMode alpha, int compressionLevel,
                                                   PngProfile profile) {
    if (bitmap.empty() || bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4)
        return std::nullopt;
    const Bitmap* source = &bitmap;
    Bitmap straight;
    if (alpha == AlphaMode::premultiplied) {
        straight = bitmap;
        for (std::size_t i = 0; i < straight.pixels.size(); i += 4) {
            std::uint8_t* p = straight.pixels.data() + i;
            const int a = p[3];
            if (a == 255) continue;
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
        }
        source = &straight;
    }
    return writePng(*source, std::clamp(compressionLevel, 0, 9), profile);
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image, const RenderContext& context,
                                                 PngProfile profile) {
    PixelRect area = RenderContext::integralExtent(image);
    if (area.isEmpty() || area.width > 16384 || area.height > 16384 || area.area() > 300'000'000) return std::nullopt;
    try {
        Bitmap bitmap = context.render(image, area, AlphaMode::straight);
        return encodePng(bitmap, AlphaMode::straight, 6, profile);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image) { return pngData(image, RenderContext()); }

} // namespace corvane
