#pragma once
// Decoded asset pixels kept between renders. An agent previews a document
// after nearly every edit while its photos stay the same, and decoding a
// 12 MP photo costs more than compositing the whole canvas; the cache turns
// that into one decode per photo and size.
#include "imagecore/Bitmap.hpp"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace corvane {

class DecodedAssetCache {
public:
    // Pixels (width x height) the cache holds at most; the least recently
    // used entries go first. An entry larger than the whole budget is not kept.
    explicit DecodedAssetCache(std::int64_t maxPixels = kDefaultMaxPixels);

    using Digest = std::array<unsigned char, 32>;
    // SHA-256 of encoded bytes: the key of their decoded pixels.
    static Digest digestOf(std::span<const std::uint8_t> bytes);

    // The pixels decoded from the bytes of `digest` at `scale` (as asked of
    // the decoder), absent when not kept.
    std::shared_ptr<const Bitmap> find(const Digest& digest, double scale);
    void insert(const Digest& digest, double scale, std::shared_ptr<const Bitmap> pixels);

    std::int64_t pixelCount() const;

    static constexpr std::int64_t kDefaultMaxPixels = 64'000'000;

private:
    struct Entry {
        Digest digest;
        double scale;
        std::shared_ptr<const Bitmap> pixels;
    };
    static std::int64_t pixelsOf(const Bitmap& bitmap);

    mutable std::mutex mutex_;
    std::int64_t maxPixels_;
    std::int64_t pixels_ = 0;
    std::list<Entry> entries_;  // most recently used first
};

} // namespace corvane
