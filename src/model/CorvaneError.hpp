#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace corvane {

// The error that caused a failure: shown in a default description, never in a message.
struct UnderlyingError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::string text() const;  // Error Domain=<domain> Code=<code> "<description>"
};

// The program's domain errors. Each case has one user-facing message
// (`message`) and a default textual description (`description`, what the
// server sends when such an error reaches it unwrapped).
class CorvaneError : public std::exception {
public:
    enum class Case {
        imageLoadFailed,
        filterFailed,
        imageTooLarge,
        unsupportedFormat,
        exportFailed,
        insufficientDiskSpace,
        metadataWriteFailed,
        documentCorrupted,
        assetMissing,
        versionMismatch,
        batchItemFailed,
        batchCancelled,
        importFailed,
        modelLoadFailed,
        inferenceFailed,
        inputTooSmall,
        wouldOverwriteOriginalFile,
    };

    static CorvaneError imageLoadFailed(std::filesystem::path url, UnderlyingError underlying);
    static CorvaneError filterFailed(std::string filterName, UnderlyingError underlying);
    static CorvaneError imageTooLarge(std::int64_t width, std::int64_t height, std::int64_t maxDimension);
    // `extension` is the type's preferred file-name extension, empty when it has none.
    static CorvaneError unsupportedFormat(std::string typeIdentifier, std::string extension);
    static CorvaneError exportFailed(std::string format, UnderlyingError underlying);
    static CorvaneError insufficientDiskSpace(std::int64_t required, std::int64_t available);
    static CorvaneError metadataWriteFailed(UnderlyingError underlying);
    static CorvaneError documentCorrupted(std::string reason);
    static CorvaneError assetMissing(std::string assetId);
    static CorvaneError versionMismatch(std::string found, std::string supported);
    static CorvaneError batchItemFailed(std::filesystem::path url, UnderlyingError underlying);
    static CorvaneError batchCancelled(std::int64_t completed, std::int64_t total);
    static CorvaneError importFailed(std::string text);
    static CorvaneError modelLoadFailed(std::string modelName, UnderlyingError underlying);
    static CorvaneError inferenceFailed(std::int64_t tileIndex, UnderlyingError underlying);
    static CorvaneError inputTooSmall(std::int64_t width, std::int64_t height, std::int64_t minimum);
    static CorvaneError wouldOverwriteOriginalFile();

    Case kind() const { return kind_; }
    std::string caseName() const;
    // The user-facing description.
    std::string message() const;
    // The case name with its payload, e.g. versionMismatch(found: "2.0", supported: "1.0").
    std::string description() const;
    const char* what() const noexcept override { return description_.c_str(); }
    const UnderlyingError& underlying() const { return underlying_; }

private:
    explicit CorvaneError(Case kind) : kind_(kind) {}
    CorvaneError& finish();

    Case kind_;
    std::filesystem::path url_;
    std::string text1_, text2_;
    std::int64_t int1_ = 0, int2_ = 0, int3_ = 0;
    UnderlyingError underlying_;
    std::string description_;
};

} // namespace corvane
