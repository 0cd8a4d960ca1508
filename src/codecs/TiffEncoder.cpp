/*
 * Encodes a raster view as a TIFF file in a string, with libtiff writing through callbacks into a
 * growable buffer. encodeTiff checks the view, opens the handle, sets the tags, writes the rows
 * one at a time, then writes the directory and closes. A single ok flag carries the first failure
 * past the remaining steps to the close, and only then is the exception thrown.
 */
#include "codecs/TiffEncoder.hpp"

#include "codecs/CodecSupport.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

namespace corvane {

namespace {

// A growable in-memory file for TIFFClientOpen.
struct MemoryFile {
    // Grows as writeProc needs; position may lie anywhere, even past the end.
    std::string bytes;
    toff_t position = 0;
};

tsize_t readProc(thandle_t h, tdata_t data, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position >= f->bytes.size()) return 0;
    const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->bytes.size() - f->position));
    std::memcpy(data, f->bytes.data() + f->position, static_cast<std::size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}

tsize_t writeProc(thandle_t h, tdata_t data, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const std::size_t end = static_cast<std::size_t>(f->position) + static_cast<std::size_t>(size);
    // Grows only when the write passes the end, since libtiff also seeks back to patch offsets it
    // wrote earlier. With 8 bytes held, position 6 and size 4, the buffer grows to 10; a gap left
    // by a forward seek is filled with zeros.
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->position, data, static_cast<std::size_t>(size));
    f->position = end;
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
    f->position = base + offset;
    return f->position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

// Problems surface as a failed call; libtiff's own messages would go to stderr.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

std::string encodeTiff(const RasterView& image, const TiffOptions& options) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("TIFF cannot hold an empty image");
    if (image.premultiplied) throw std::runtime_error("TIFF takes straight alpha");
    // Must precede the libtiff calls: without the library they return null, and the error would no
    // longer name what is missing.
    codec::requireTiffLibrary("Writing TIFF files");
    MemoryFile file;
    TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
    // The handler's non-zero return marks a message as dealt with, so libtiff does not pass it on
    // to the process-wide handlers. These settings hold for this handle alone.
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(openOptions, quietHandler, nullptr);
    TIFF* tif = TIFFClientOpenExt("memory", "w", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, openOptions);
    TIFFOpenOptionsFree(openOptions);
    if (!tif) throw std::runtime_error("TIFF writer could not be opened");
    const bool alpha = !image.opaque;
    const int samples = alpha ? 4 : 3;
    const int compression = options.compression.value_or(COMPRESSION_NONE);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (ok && alpha) {
        // Unassociated means straight alpha, which the premultiplied check above guarantees.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The predictor tag belongs to the LZW codec, so it can be set only once the compression is
    // chosen. It stores differences between neighbouring pixels: a channel running 100, 101, 102
    // becomes 100, 1, 1.
    if (ok && compression == COMPRESSION_LZW) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (ok) {
        const float dpi = static_cast<float>(image.dpi);
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (ok && !image.icc.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()), image.icc.data());
    // A request of 0 lets libtiff choose the strip height from the row size, so the dimension and
    // sample tags must already be set.
    if (ok) ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(samples));
    for (int y = 0; ok && y < image.height; ++y) {
        const std::uint8_t* src = image.row(y);
        if (alpha) {
            // The copy keeps the caller's pixels intact, because libtiff may do the predictor's
            // differencing inside the buffer it is given.
            std::memcpy(line.data(), src, line.size());
        } else {
            for (int x = 0; x < image.width; ++x) {
                // Drops the fourth byte of each source pixel: pixel 2 moves from bytes 8 to 10 to
                // bytes 6 to 8.
                line[3 * x] = src[4 * x];
                line[3 * x + 1] = src[4 * x + 1];
                line[3 * x + 2] = src[4 * x + 2];
            }
        }
        ok = TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    if (ok) ok = TIFFWriteDirectory(tif) != 0;
    // Closing can still write through the callbacks, so it comes before file.bytes is moved out,
    // and it runs after a failure too.
    TIFFClose(tif);
    if (!ok) throw std::runtime_error("TIFF encoding failed");
    return std::move(file.bytes);
}

} // namespace corvane
