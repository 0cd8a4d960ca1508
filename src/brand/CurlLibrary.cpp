#include "brand/CurlLibrary.hpp"

#include "base/SharedLibrary.hpp"

#include <curl/curl.h>

#include <cstdarg>

namespace corvane {
namespace {

const SharedLibrary& curl() {
    // The soname's number has stayed 4 across every libcurl 7 and 8 release.
    static const SharedLibrary library("libcurl.so.4");
    return library;
}

template <typename Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(curl().symbol(name));
}

} // namespace

void requireCurl(std::string_view what) { curl().require(what); }

} // namespace corvane

#define CORVANE_CURL_ENTRY(ret, name, params, args, fallback)                 \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = corvane::resolve<Fn>(#name);                     \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }
#define CORVANE_CURL_VOID_ENTRY(name, params, args)                           \
    extern "C" void name params {                                             \
        using Fn = void(*) params;                                            \
        static const Fn fn = corvane::resolve<Fn>(#name);                     \
        if (fn) fn args;                                                      \
    }

CORVANE_CURL_ENTRY(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
CORVANE_CURL_VOID_ENTRY(curl_free, (void* p), (p))
CORVANE_CURL_ENTRY(curl_slist*, curl_slist_append, (curl_slist* list, const char* data), (list, data), nullptr)
CORVANE_CURL_VOID_ENTRY(curl_slist_free_all, (curl_slist* list), (list))
CORVANE_CURL_ENTRY(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl.so.4 could not be loaded")
CORVANE_CURL_ENTRY(CURL*, curl_easy_init, (void), (), nullptr)
CORVANE_CURL_ENTRY(CURLcode, curl_easy_perform, (CURL* handle), (handle), CURLE_FAILED_INIT)
CORVANE_CURL_VOID_ENTRY(curl_easy_cleanup, (CURL* handle), (handle))
CORVANE_CURL_ENTRY(CURLU*, curl_url, (void), (), nullptr)
CORVANE_CURL_VOID_ENTRY(curl_url_cleanup, (CURLU* handle), (handle))
CORVANE_CURL_ENTRY(CURLU*, curl_url_dup, (CURLU* handle), (handle), nullptr)
CORVANE_CURL_ENTRY(CURLUcode, curl_url_get, (CURLU* handle, CURLUPart what, char** part, unsigned int flags),
                   (handle, what, part, flags), CURLUE_OUT_OF_MEMORY)
CORVANE_CURL_ENTRY(CURLUcode, curl_url_set, (CURLU* handle, CURLUPart what, const char* part, unsigned int flags),
                   (handle, what, part, flags), CURLUE_OUT_OF_MEMORY)

// The last named parameters are enums, as curl.h declares them; their
// underlying type is int, which default promotion leaves as it is, so
// va_start is sound here although clang cannot tell.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one variadic argument is read as the type the option's number range
// declares (curl.h: long, object pointer, function pointer, curl_off_t,
// blob), so it reaches libcurl exactly as the caller passed it.
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    static const Fn fn = corvane::resolve<Fn>("curl_easy_setopt");
    if (!fn) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = fn(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = fn(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        result = fn(handle, option, va_arg(args, Callback));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = fn(handle, option, va_arg(args, curl_off_t));
    } else {
        result = fn(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every information item is written through one pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Fn fn = corvane::resolve<Fn>("curl_easy_getinfo");
    if (!fn) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return fn(handle, info, out);
}

#undef CORVANE_CURL_ENTRY
#undef CORVANE_CURL_VOID_ENTRY
