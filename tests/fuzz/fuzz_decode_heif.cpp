// The heif decoder on arbitrary bytes: probe, then decode.
#include "FuzzDecode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvane::fuzz::decodeWith(corvane::codec::heifCodec(), data, size);
}
