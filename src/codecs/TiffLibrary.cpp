// libtiff is loaded on first use rather than linked: it brings five libraries
// of its own (LERC, libdeflate, JBIG, LZMA, Zstandard) that nothing else
// needs, all mapped and relocated at every start of the server, and most
// sessions never read or write a TIFF file. These definitions of its entry
// points forward to the library opened here; when it cannot be opened, each
// answers as libtiff answers a file it cannot open, so TIFF files are refused
// like any other file the decoders cannot read, and the encoder says which
// library is missing.
#include "base/SharedLibrary.hpp"
#include "codecs/CodecSupport.hpp"

#include <tiffio.h>

#include <cstdarg>

namespace {

const corvane::SharedLibrary& tiffLibrary() {
    static const corvane::SharedLibrary library("libtiff.so.6");
    return library;
}

template <typename Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(tiffLibrary().symbol(name));
}

} // namespace

void corvane::codec::requireTiffLibrary(std::string_view what) { tiffLibrary().require(what); }

#define CORVANE_TIFF_ENTRY(ret, name, params, args, fallback)                 \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = resolve<Fn>(#name);                              \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }
#define CORVANE_TIFF_VOID_ENTRY(name, params, args)                           \
    extern "C" void name params {                                             \
        using Fn = void(*) params;                                            \
        static const Fn fn = resolve<Fn>(#name);                              \
        if (fn) fn args;                                                      \
    }
// The functions that take their values as "..." forward through the
// library's va_list form of the same function.
#define CORVANE_TIFF_VARIADIC_ENTRY(name, vname)                              \
    extern "C" int name(TIFF* tif, uint32_t tag, ...) {                       \
        using Fn = int (*)(TIFF*, uint32_t, va_list);                         \
        static const Fn fn = resolve<Fn>(#vname);                             \
        if (!fn) return 0;                                                    \
        va_list values;                                                       \
        va_start(values, tag);                                                \
        const int result = fn(tif, tag, values);                              \
        va_end(values);                                                       \
        return result;                                                        \
    }

CORVANE_TIFF_ENTRY(TIFF*, TIFFClientOpen,
                   (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                    TIFFMapFileProc map, TIFFUnmapFileProc unmap),
                   (name, mode, handle, read, write, seek, close, size, map, unmap), nullptr)
CORVANE_TIFF_ENTRY(TIFF*, TIFFClientOpenExt,
                   (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                    TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options),
                   (name, mode, handle, read, write, seek, close, size, map, unmap, options), nullptr)
CORVANE_TIFF_VOID_ENTRY(TIFFClose, (TIFF* tif), (tif))
CORVANE_TIFF_ENTRY(TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), (), nullptr)
CORVANE_TIFF_VOID_ENTRY(TIFFOpenOptionsFree, (TIFFOpenOptions* options), (options))
CORVANE_TIFF_VOID_ENTRY(TIFFOpenOptionsSetErrorHandlerExtR,
                        (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
CORVANE_TIFF_VOID_ENTRY(TIFFOpenOptionsSetWarningHandlerExtR,
                        (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
CORVANE_TIFF_ENTRY(TIFFErrorHandler, TIFFSetErrorHandler, (TIFFErrorHandler handler), (handler), nullptr)
CORVANE_TIFF_ENTRY(TIFFErrorHandler, TIFFSetWarningHandler, (TIFFErrorHandler handler), (handler), nullptr)
CORVANE_TIFF_VARIADIC_ENTRY(TIFFGetField, TIFFVGetField)
CORVANE_TIFF_VARIADIC_ENTRY(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)
CORVANE_TIFF_VARIADIC_ENTRY(TIFFSetField, TIFFVSetField)
CORVANE_TIFF_ENTRY(uint32_t, TIFFDefaultStripSize, (TIFF* tif, uint32_t request), (tif, request), 0)
CORVANE_TIFF_ENTRY(int, TIFFWriteScanline, (TIFF* tif, void* row, uint32_t index, uint16_t sample),
                   (tif, row, index, sample), -1)
CORVANE_TIFF_ENTRY(int, TIFFWriteDirectory, (TIFF* tif), (tif), 0)
CORVANE_TIFF_ENTRY(int, TIFFRGBAImageOK, (TIFF* tif, char message[1024]), (tif, message), 0)
CORVANE_TIFF_ENTRY(int, TIFFRGBAImageBegin, (TIFFRGBAImage* image, TIFF* tif, int stop, char message[1024]),
                   (image, tif, stop, message), 0)
CORVANE_TIFF_ENTRY(int, TIFFRGBAImageGet, (TIFFRGBAImage* image, uint32_t* raster, uint32_t width, uint32_t height),
                   (image, raster, width, height), 0)
CORVANE_TIFF_VOID_ENTRY(TIFFRGBAImageEnd, (TIFFRGBAImage* image), (image))

#undef CORVANE_TIFF_ENTRY
#undef CORVANE_TIFF_VOID_ENTRY
#undef CORVANE_TIFF_VARIADIC_ENTRY
