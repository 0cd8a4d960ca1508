/*
 * Serialises the model from the inside out: each nested message is finished in its own Proto and
 * then copied into its parent with its length in front, so a child must be complete before it is
 * added. tinySegmenterOnnx builds nodes, weights and shapes this way and returns the bytes.
 * writeTinySegmenter stores them next to a manifest whose size, scale and output kind have to
 * agree with that graph.
 */
#pragma once
// A tiny ONNX segmenter written byte by byte (the protocol-buffer wire
// format), so the tests need no converter: input 1x3x64x64, a 1x1
// convolution with weights (12, -6, -6) and bias -3 on values scaled by
// 1/255, then a sigmoid. Red reads as subject (σ(9)), blue as background
// (σ(-9)). Also its float16 and truncated variants.
#include "TestSupport.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// Append-only: fields land in the order of the calls, and a repeated field is written by calling
// with the same number again.
class Proto {
public:
    Proto& varint(std::uint32_t field, std::uint64_t v) {
        key(field, 0);
        raw(v);
        return *this;
    }
    Proto& bytes(std::uint32_t field, const std::string& data) {
        key(field, 2);
        raw(data.size());
        out_ += data;
        return *this;
    }
    Proto& message(std::uint32_t field, const Proto& m) { return bytes(field, m.out_); }
    const std::string& str() const { return out_; }

private:
    // The field number sits above three bits of wire type. Field 7 with type 2 gives 58, one byte;
    // from field 16 on the key passes 127 and takes two bytes.
    void key(std::uint32_t field, int type) { raw((static_cast<std::uint64_t>(field) << 3) | static_cast<unsigned>(type)); }
    void raw(std::uint64_t v) {
        // Low seven bits go first, the top bit saying that more follow: 300 becomes AC 02. Zero
        // skips the loop but still gets its one byte.
        while (v >= 0x80) {
            out_ += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        out_ += static_cast<char>(v);
    }
    std::string out_;
};

enum class TinyVariant { float32, float16, truncated };

inline std::string halfBytes(const std::vector<float>& values) {
    std::string out;
    for (float f : values) {
        // Exact for these small whole numbers: sign, exponent and a short mantissa.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
        // Moves the exponent from float's bias of 127 to half's 15. For 12 = 1.5 x 2^3 the stored
        // 130 becomes 18, and with mantissa 512 the half is 0x4A00. The result has to stay within
        // 1 to 30, the range of normal halves.
        const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
        const std::uint16_t mantissa = static_cast<std::uint16_t>((bits >> 13) & 0x3ff);
        const std::uint16_t half = static_cast<std::uint16_t>(sign | (exponent << 10) | mantissa);
        out.append(reinterpret_cast<const char*>(&half), 2);
    }
    return out;
}

inline std::string tinySegmenterOnnx(TinyVariant variant) {
    const bool half = variant == TinyVariant::float16;
    auto tensor = [&](const std::string& name, std::vector<std::int64_t> dims, const std::vector<float>& values) {
        Proto t;
        for (std::int64_t d : dims) t.varint(1, static_cast<std::uint64_t>(d));
        t.varint(2, half ? 10 : 1);
        t.bytes(8, name);
        // Raw tensor data is little-endian in ONNX, and the host's bytes are copied unchanged, so
        // this relies on a little-endian machine.
        t.bytes(9, half ? halfBytes(values)
                        : std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
        return t;
    };
    auto valueInfo = [&](const std::string& name, std::vector<std::int64_t> dims) {
        Proto shape;
        for (std::int64_t d : dims) shape.message(1, Proto().varint(1, static_cast<std::uint64_t>(d)));
        Proto tensorType;
        tensorType.varint(1, 1).message(2, shape);
        Proto type;
        type.message(1, tensorType);
        Proto info;
        info.bytes(1, name).message(2, type);
        return info;
    };
    Proto kernelShape;
    // The two 1s are the kernel's height and width; type 7 marks the attribute as a list of
    // integers.
    kernelShape.bytes(1, "kernel_shape").varint(8, 1).varint(8, 1).varint(20, 7);
    Proto conv;
    conv.bytes(1, "input").bytes(1, "W").bytes(1, "B").bytes(2, "logit").bytes(3, "conv").bytes(4, "Conv").message(5, kernelShape);
    Proto sigmoid;
    sigmoid.bytes(1, "logit").bytes(2, "mask").bytes(3, "sigmoid").bytes(4, "Sigmoid");
    Proto graph;
    // ONNX wants nodes in dependency order: the sigmoid reads "logit", so the convolution that
    // produces it comes first.
    graph.message(1, conv)
        .message(1, sigmoid)
        .bytes(2, "tiny")
        .message(5, tensor("W", {1, 3, 1, 1}, {12, -6, -6}))
        .message(5, tensor("B", {1}, {-3}))
        .message(11, valueInfo("input", {1, 3, 64, 64}))
        .message(12, valueInfo("mask", {1, 1, 64, 64}));
    Proto opset;
    opset.bytes(1, "").varint(2, 11);
    Proto model;
    model.varint(1, 7).bytes(2, "corvane-tests").message(7, graph).message(8, opset);
    std::string bytes = model.str();
    // The middle of the bytes lies inside the graph message, so its length prefix promises more
    // than is left.
    if (variant == TinyVariant::truncated) bytes.resize(bytes.size() / 2);
    return bytes;
}

inline const char* tinySegmenterManifest() {
    return R"({"name": "Tiny red-subject segmenter", "file": "model.onnx", "input": {"width": 64, "height": 64},
 "channelOrder": "RGB", "scale": 0.00392156862745098, "mean": [0, 0, 0], "std": [1, 1, 1],
 "output": "probability", "licence": "made by the tests"})";
}

// Writes the model and its manifest into `folder` (created).
inline void writeTinySegmenter(const std::filesystem::path& folder, TinyVariant variant = TinyVariant::float32) {
    std::filesystem::create_directories(folder);
    writeFile(folder / "model.onnx", tinySegmenterOnnx(variant));
    writeFile(folder / "manifest.json", tinySegmenterManifest());
}

} // namespace corvane::test
