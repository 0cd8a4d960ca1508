/*
 * Keeps decoded bitmaps in a recency-ordered list bounded by their total pixel count. A caller
 * hashes the encoded bytes, asks find for that digest and scale, and on a miss decodes them and
 * hands the result to insert. Entries share ownership of their bitmaps, so one already handed out
 * survives its eviction.
 */
#include "render/DecodedAssetCache.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace corvane {

DecodedAssetCache::DecodedAssetCache(std::int64_t maxPixels) : maxPixels_(std::max<std::int64_t>(maxPixels, 0)) {}

DecodedAssetCache::Digest DecodedAssetCache::digestOf(std::span<const std::uint8_t> bytes) {
    Digest digest{};
    unsigned int length = 0;
    // A digest that cannot be computed (no memory) is all zeros, which insert
    // never stores, so such bytes are decoded every time instead of matching.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        digest.fill(0);
    return digest;
}

std::int64_t DecodedAssetCache::pixelsOf(const Bitmap& bitmap) {
    return static_cast<std::int64_t>(std::max(bitmap.width, 0)) * std::max(bitmap.height, 0);
}

std::shared_ptr<const Bitmap> DecodedAssetCache::find(const Digest& digest, double scale) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->digest != digest || it->scale != scale) continue;
        // Relinks the node at the front without copying it, which makes the hit the last candidate
        // for eviction.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().pixels;
    }
    return nullptr;
}

void DecodedAssetCache::insert(const Digest& digest, double scale, std::shared_ptr<const Bitmap> pixels) {
    if (!pixels || digest == Digest{}) return;
    const std::int64_t size = pixelsOf(*pixels);
    if (size > maxPixels_) return;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->digest == digest && it->scale == scale) {
            // The replaced entry leaves the total first, or its key would be counted twice.
            pixels_ -= pixelsOf(*it->pixels);
            entries_.erase(it);
            break;
        }
    entries_.push_front(Entry{digest, scale, std::move(pixels)});
    pixels_ += size;
    // With a budget of 100, adding 50 to a held 60 gives 110, so the older entry goes and 50
    // remain.
    while (pixels_ > maxPixels_ && !entries_.empty()) {
        pixels_ -= pixelsOf(*entries_.back().pixels);
        entries_.pop_back();
    }
}

std::int64_t DecodedAssetCache::pixelCount() const {
    std::lock_guard lock(mutex_);
    return pixels_;
}

} // namespace corvane
