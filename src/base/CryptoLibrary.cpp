// libcrypto is opened on first use rather than linked: the server only takes
// SHA-256 digests from it (of decoded assets, for the cache, and of its own
// executable, for diagnostics), yet loading it was among the costliest parts
// of start-up (its thousands of symbol bindings). These definitions of the
// functions the server calls forward to the library opened here; when it
// cannot be opened, each answers as libcrypto answers a failed call, so a
// digest is simply not available (the cache decodes again, diagnostics show
// no hash).
#include "base/SharedLibrary.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

namespace {

#define CORVANE_CRYPTO_TEXT_(x) #x
#define CORVANE_CRYPTO_TEXT(x) CORVANE_CRYPTO_TEXT_(x)

const corvane::SharedLibrary& crypto() {
    // The soname carries the major version the headers describe.
    static const corvane::SharedLibrary library("libcrypto.so." CORVANE_CRYPTO_TEXT(OPENSSL_VERSION_MAJOR));
    return library;
}

template <typename Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(crypto().symbol(name));
}

} // namespace

#define CORVANE_CRYPTO_ENTRY(ret, name, params, args, fallback)               \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = resolve<Fn>(#name);                              \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }

CORVANE_CRYPTO_ENTRY(const EVP_MD*, EVP_sha256, (void), (), nullptr)
CORVANE_CRYPTO_ENTRY(EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
CORVANE_CRYPTO_ENTRY(int, EVP_DigestInit_ex, (EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine),
                     (context, type, engine), 0)
CORVANE_CRYPTO_ENTRY(int, EVP_DigestUpdate, (EVP_MD_CTX* context, const void* data, size_t size),
                     (context, data, size), 0)
CORVANE_CRYPTO_ENTRY(int, EVP_DigestFinal_ex, (EVP_MD_CTX* context, unsigned char* digest, unsigned int* size),
                     (context, digest, size), 0)
CORVANE_CRYPTO_ENTRY(int, EVP_Digest,
                     (const void* data, size_t count, unsigned char* digest, unsigned int* size, const EVP_MD* type,
                      ENGINE* engine),
                     (data, count, digest, size, type, engine), 0)

extern "C" void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    using Fn = void (*)(EVP_MD_CTX*);
    static const Fn fn = resolve<Fn>("EVP_MD_CTX_free");
    if (fn) fn(context);
}

#undef CORVANE_CRYPTO_ENTRY
