#include "codecs/PngEncoder.hpp"

#include "codecs/ColorProfiles.hpp"
#include "codecs/ImageMetadata.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"
#include "model/SizeLimits.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace corvane {
namespace {

template <class Out>
void putU32(Out& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<typename Out::value_type>((v >> shift) & 0xFF));
}

template <class Out>
void append(Out& out, const void* data, std::size_t length) {
    const auto* p = static_cast<const typename Out::value_type*>(data);
    out.insert(out.end(), p, p + length);
}

struct Piece {
    const void* data;
    std::size_t length;
};

// A chunk whose data is the pieces one after another.
template <class Out>
void putChunk(Out& out, const char (&type)[5], std::initializer_list<Piece> pieces) {
    std::size_t length = 0;
    for (const Piece& p : pieces) length += p.length;
    putU32(out, static_cast<std::uint32_t>(length));
    append(out, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    for (const Piece& p : pieces) {
        if (p.length == 0) continue;
        append(out, p.data, p.length);
        crc = crc32_z(crc, static_cast<const Bytef*>(p.data), p.length);
    }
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

// Row y with straight alpha: the view's own row, or `buffer` filled with it
// un-premultiplied.
const std::uint8_t* straightRow(const RasterView& view, int y, std::uint8_t* buffer) {
    const std::uint8_t* p = view.row(y);
    if (!view.premultiplied) return p;
    for (int x = 0; x < view.width; ++x, p += 4, buffer += 4) {
        const int a = p[3];
        buffer[3] = p[3];
        if (a == 255) {
            buffer[0] = p[0], buffer[1] = p[1], buffer[2] = p[2];
        } else if (a == 0) {
            buffer[0] = buffer[1] = buffer[2] = 0;
        } else {
            for (int c = 0; c < 3; ++c) buffer[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
        }
    }
    return buffer - static_cast<std::size_t>(view.width) * 4;
}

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

void deflateStrip(const RasterView& image, int first, int last, bool final, int level, PngProfile profile,
                  Strip& strip) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const std::size_t rows = last > first ? static_cast<std::size_t>(last - first) : 0;
    const bool paeth = profile == PngProfile::smoothShades;
    std::vector<std::uint8_t> raw(rows * (rowBytes + 1));
    // Un-premultiplied rows: this one and the one above (which Paeth reads).
    std::vector<std::uint8_t> current(image.premultiplied ? rowBytes : 0), above(image.premultiplied && paeth ? rowBytes : 0);
    // Above the first row lies a row of zeros.
    const std::vector<std::uint8_t> zeros(paeth && first == 0 ? rowBytes : 0, 0);
    const std::uint8_t* up = paeth ? (first == 0 ? zeros.data() : straightRow(image, first - 1, above.data())) : nullptr;
    std::uint8_t* q = raw.data();
    for (int y = first; y < last; ++y) {
        const std::uint8_t* row = straightRow(image, y, current.data());
        if (paeth) {
            *q++ = 4;
            paethRow(row, up, rowBytes, q);
            if (image.premultiplied) {
                current.swap(above);
                up = above.data();
            } else {
                up = row;
            }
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

// A whole PNG (RGBA, 8 bits) of the view, with `colourChunks` after IHDR
// (the sRGB set when absent). Compression runs on strips of rows in
// parallel, deflate being by far the slowest step; strips are made a wave at
// a time and appended as soon as their wave is done, so the compressed
// picture is never held twice.
template <class Out>
bool writePng(const RasterView& image, int level, PngProfile profile, unsigned threads,
              const std::optional<std::string>& colourChunks, bool reserveRaw, Out& out) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    // Strips of at least ~1 MB of pixels keep the compression ratio close to one stream's.
    const int rowsPerStrip = std::max(1, static_cast<int>((std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1)));
    const std::size_t strips = static_cast<std::size_t>((image.height + rowsPerStrip - 1) / rowsPerStrip);
    ThreadPool& pool = ThreadPool::shared();
    const unsigned parallel = threads == 0 ? pool.threadCount() + 1 : threads;
    const std::size_t wave = std::max<std::size_t>(1, std::size_t{2} * parallel);

    // The file rarely outgrows its raw pixels; reserving them up front costs
    // address space only (untouched pages stay unmapped), and spares the
    // copies of a growing buffer.
    if (reserveRaw) out.reserve(static_cast<std::size_t>(image.height) * (rowBytes + 1) + strips * 16 + 1024);
    append(out, "\x89PNG\r\n\x1a\n", 8);
    std::vector<std::uint8_t> header;
    putU32(header, static_cast<std::uint32_t>(image.width));
    putU32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
    putChunk(out, "IHDR", {{header.data(), header.size()}});
    if (colourChunks) {
        append(out, colourChunks->data(), colourChunks->size());
    } else {
        const std::uint8_t intent = 0;  // perceptual
        putChunk(out, "sRGB", {{&intent, 1}});
        std::vector<std::uint8_t> gama;
        putU32(gama, 45455);
        putChunk(out, "gAMA", {{gama.data(), gama.size()}});
        std::vector<std::uint8_t> chrm;
        for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) putU32(chrm, v);
        putChunk(out, "cHRM", {{chrm.data(), chrm.size()}});
    }

    const std::uint8_t zlibHeader[2] = {0x78,  // deflate, 32K window
                                        static_cast<std::uint8_t>(level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA)};
    uLong adler = 1;
    std::vector<Strip> parts;
    for (std::size_t begin = 0; begin < strips; begin += wave) {
        const std::size_t count = std::min(wave, strips - begin);
        parts.assign(count, Strip{});
        pool.parallelFor(count, [&](std::size_t k) {
            const std::size_t i = begin + k;
            const int first = static_cast<int>(i) * rowsPerStrip;
            const int last = std::min(image.height, first + rowsPerStrip);
            deflateStrip(image, first, last, i + 1 == strips, level, profile, parts[k]);
        }, parallel);
        for (std::size_t k = 0; k < count; ++k) {
            Strip& part = parts[k];
            if (!part.ok) return false;
            adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.rawLength));
            const bool firstStrip = begin + k == 0, lastStrip = begin + k + 1 == strips;
            std::uint8_t trailer[4];
            for (int b = 0; b < 4; ++b) trailer[b] = static_cast<std::uint8_t>(adler >> (24 - 8 * b));
            putChunk(out, "IDAT", {{zlibHeader, firstStrip ? 2u : 0u},
                                   {part.deflated.data(), part.deflated.size()},
                                   {trailer, lastStrip ? 4u : 0u}});
            std::vector<std::uint8_t>().swap(part.deflated);
        }
    }
    putChunk(out, "IEND", {});
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, AlphaMode alpha, int compressionLevel,
                                                   PngProfile profile) {
    if (bitmap.empty() || bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    const RasterView view = rasterViewOf(bitmap, alpha == AlphaMode::premultiplied);
    if (!writePng(view, std::clamp(compressionLevel, 0, 9), profile, 0, std::nullopt, false, out)) return std::nullopt;
    return out;
}

std::optional<std::string> encodePngFile(const RasterView& view, const PngFileOptions& options) {
    if (view.width <= 0 || view.height <= 0 || view.rgba == nullptr || view.stride < static_cast<std::size_t>(view.width) * 4)
        return std::nullopt;
    std::string out;
    if (!writePng(view, std::clamp(options.compressionLevel, 0, 9), options.profile, options.threads,
                  pngColourChunks(view.icc, view.dpi), true, out))
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image, const RenderContext& context,
                                                 PngProfile profile) {
    PixelRect area = RenderContext::integralExtent(image);
    if (area.isEmpty() || !withinRenderLimits(area.width, area.height)) return std::nullopt;
    try {
        Bitmap bitmap = context.render(image, area, AlphaMode::straight);
        return encodePng(bitmap, AlphaMode::straight, 6, profile);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image) { return pngData(image, RenderContext()); }

} // namespace corvane
