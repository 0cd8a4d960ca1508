#pragma once
#include <cstdint>

namespace corvane {

// a % d for a fixed divisor by two multiplications instead of a division
// (exact for every 64-bit a; the remainder by direct computation with a
// 128-bit reciprocal). For hot loops that draw many indexes below one bound.
class FastModulo {
public:
    explicit FastModulo(std::uint64_t divisor) : divisor_(divisor == 0 ? 1 : divisor) {
        reciprocal_ = ~static_cast<unsigned __int128>(0) / divisor_ + 1;
    }
    std::uint64_t divisor() const { return divisor_; }
    std::uint64_t operator()(std::uint64_t a) const {
        unsigned __int128 low = reciprocal_ * a;
        unsigned __int128 bottom = (static_cast<unsigned __int128>(static_cast<std::uint64_t>(low)) * divisor_) >> 64;
        unsigned __int128 top = (low >> 64) * divisor_;
        return static_cast<std::uint64_t>((bottom + top) >> 64);
    }

private:
    std::uint64_t divisor_;
    unsigned __int128 reciprocal_;
};

} // namespace corvane
