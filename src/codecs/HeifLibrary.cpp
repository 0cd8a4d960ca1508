// The HEIF library is loaded on first use rather than linked: loading it
// starts its HEVC decoder, whose tables take a third of the server's start-up,
// and most sessions never read or write a HEIC file. These definitions of its
// entry points forward to the library opened here; when it cannot be opened,
// each answers as libheif answers an unsupported request, so HEIC files are
// refused like any other file the decoders cannot read.
#include "base/SharedLibrary.hpp"
#include "codecs/CodecSupport.hpp"

#include <libheif/heif.h>

namespace {

// Opens the library when first called and keeps that one object for the rest of the process. A
// function-local static is initialised once even when several threads arrive together, so the
// entry points below need no lock of their own.
const corvane::SharedLibrary& heif() {
    static const corvane::SharedLibrary library("libheif.so.1");
    return library;
}

// Looks up one exported function by name. The entry points take a null result as a sign that the
// function is unavailable.
void* heifSymbol(const char* name) { return heif().symbol(name); }

// The error given by entry points that return heif_error when their function is missing. Its code
// differs from heif_error_Ok, so callers that test the code take their normal failure path. The
// message is a string literal, so the pointer inside the returned struct stays valid after the
// call.
heif_error unavailable() {
    return heif_error{heif_error_Unsupported_feature, heif_suberror_Unspecified,
                      "HEIC support is not installed (libheif.so.1 could not be loaded)"};
}

// Casts the looked-up address to the function type Fn. Nothing verifies the type at run time: a
// wrong Fn would compile and then call the function with mismatched arguments, which is why the
// macros derive it from the same parameter list as the definition.
template <typename Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(heifSymbol(name));
}

} // namespace

// Lets a caller insist on the library before it starts work, naming the operation in what, instead
// of meeting the fallbacks one call at a time.
void corvane::codec::requireHeifLibrary(std::string_view what) { heif().require(what); }

// Defines one libheif function under its own name. The first call looks up the address and keeps
// it in a static, null included, so later calls cost only a test and a jump. params and args carry
// their own parentheses, since they are pasted in as a parameter list and a call. For
// heif_image_get_width the body ends in "return fn (image, channel);", or returns 0 when the
// lookup gave null. fallback is evaluated only in that case, and #name supplies the lookup string,
// so the two names cannot drift apart.
#define CORVANE_HEIF_ENTRY(ret, name, params, args, fallback)                 \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = resolve<Fn>(#name);                              \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }
// The same for functions that return nothing. Without the library the call does nothing, which
// suits the release functions: the entry points that create objects then hand none out.
#define CORVANE_HEIF_VOID_ENTRY(name, params, args)                           \
    extern "C" void name params {                                             \
        using Fn = void(*) params;                                            \
        static const Fn fn = resolve<Fn>(#name);                              \
        if (fn) fn args;                                                      \
    }

// One line for each libheif function that is forwarded. A newly used one needs its own line,
// because the library is not linked and nothing else would define it. The parameters must match
// the declaration in heif.h, included above, while args must repeat them in the same order: two
// ints swapped there would still compile. Fallbacks follow the return type: null for pointers, 0
// for sizes and flags, unavailable() for heif_error. The null from heif_context_alloc stops
// callers that test it before they use any other entry.
CORVANE_HEIF_ENTRY(heif_context*, heif_context_alloc, (void), (), nullptr)
CORVANE_HEIF_VOID_ENTRY(heif_context_free, (heif_context* ctx), (ctx))
CORVANE_HEIF_ENTRY(heif_error, heif_context_read_from_memory_without_copy,
                   (heif_context* ctx, const void* mem, size_t size, const heif_reading_options* options),
                   (ctx, mem, size, options), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_get_primary_image_handle, (heif_context* ctx, heif_image_handle** handle),
                   (ctx, handle), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_add_exif_metadata,
                   (heif_context* ctx, const heif_image_handle* handle, const void* data, int size),
                   (ctx, handle, data, size), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_add_XMP_metadata,
                   (heif_context* ctx, const heif_image_handle* handle, const void* data, int size),
                   (ctx, handle, data, size), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_encode_image,
                   (heif_context* ctx, const heif_image* image, heif_encoder* encoder,
                    const heif_encoding_options* options, heif_image_handle** out),
                   (ctx, image, encoder, options, out), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_get_encoder_for_format,
                   (heif_context* ctx, enum heif_compression_format format, heif_encoder** encoder),
                   (ctx, format, encoder), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_context_write, (heif_context* ctx, heif_writer* writer, void* userdata),
                   (ctx, writer, userdata), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_decode_image,
                   (const heif_image_handle* handle, heif_image** out, enum heif_colorspace colorspace,
                    enum heif_chroma chroma, const heif_decoding_options* options),
                   (handle, out, colorspace, chroma, options), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_encoder_set_logging_level, (heif_encoder* encoder, int level), (encoder, level),
                   unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_encoder_set_lossy_quality, (heif_encoder* encoder, int quality),
                   (encoder, quality), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_image_add_plane,
                   (heif_image* image, enum heif_channel channel, int width, int height, int depth),
                   (image, channel, width, height, depth), unavailable())
CORVANE_HEIF_ENTRY(heif_error, heif_image_create,
                   (int width, int height, enum heif_colorspace colorspace, enum heif_chroma chroma, heif_image** out),
                   (width, height, colorspace, chroma, out), unavailable())
CORVANE_HEIF_ENTRY(int, heif_image_get_width, (const heif_image* image, enum heif_channel channel), (image, channel), 0)
CORVANE_HEIF_ENTRY(int, heif_image_get_height, (const heif_image* image, enum heif_channel channel), (image, channel), 0)
CORVANE_HEIF_ENTRY(uint8_t*, heif_image_get_plane, (heif_image* image, enum heif_channel channel, int* stride),
                   (image, channel, stride), nullptr)
CORVANE_HEIF_ENTRY(const uint8_t*, heif_image_get_plane_readonly,
                   (const heif_image* image, enum heif_channel channel, int* stride), (image, channel, stride), nullptr)
CORVANE_HEIF_ENTRY(int, heif_image_handle_get_width, (const heif_image_handle* handle), (handle), 0)
CORVANE_HEIF_ENTRY(int, heif_image_handle_get_height, (const heif_image_handle* handle), (handle), 0)
CORVANE_HEIF_ENTRY(int, heif_image_handle_has_alpha_channel, (const heif_image_handle* handle), (handle), 0)
CORVANE_HEIF_ENTRY(heif_error, heif_image_handle_get_raw_color_profile, (const heif_image_handle* handle, void* out),
                   (handle, out), unavailable())
CORVANE_HEIF_ENTRY(size_t, heif_image_handle_get_raw_color_profile_size, (const heif_image_handle* handle), (handle), 0)
CORVANE_HEIF_VOID_ENTRY(heif_image_handle_release, (const heif_image_handle* handle), (handle))
CORVANE_HEIF_VOID_ENTRY(heif_image_release, (const heif_image* image), (image))
CORVANE_HEIF_VOID_ENTRY(heif_encoder_release, (heif_encoder* encoder), (encoder))
CORVANE_HEIF_ENTRY(heif_error, heif_image_set_raw_color_profile,
                   (heif_image* image, const char* type, const void* data, const size_t size),
                   (image, type, data, size), unavailable())

#undef CORVANE_HEIF_ENTRY
#undef CORVANE_HEIF_VOID_ENTRY
