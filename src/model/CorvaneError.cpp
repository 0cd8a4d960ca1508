/*
 * Builds the program's domain errors and words them in two ways. Each factory sets the case, puts
 * its payload into a few general-purpose slots (a path, two texts, three integers, an underlying
 * error) and ends with finish, which stores the long description for what(). message gives the
 * sentence for the user and description the case name with its payload; both switch on the case to
 * know what a slot holds, so a factory and its branches in these two must agree on the slots.
 */
#include "model/CorvaneError.hpp"

namespace corvane {

namespace {

// Spelled as UTF-8 bytes, so the text does not depend on the encoding the source is compiled with.
const char* kTimes = "\xC3\x97";  // U+00D7 MULTIPLICATION SIGN

// Wraps the text in double quotes and puts a backslash before each inner quote or backslash, so
// say "hi" becomes "say \"hi\"". Other characters, line breaks included, pass unchanged.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Gives the file or folder name to show for a path. For /photos/ the file name is empty, so one
// step up to /photos yields photos. The root is its own parent, which is what ends the loop there.
std::string lastComponent(const std::filesystem::path& p) {
    std::filesystem::path q = p;
    // A location ending in a folder ("…/photos/") shows that folder's name.
    while (!q.empty() && q.filename().empty() && q.has_parent_path() && q != q.parent_path()) q = q.parent_path();
    std::string name = q.filename().string();
    // The root has no file name, so the whole path is shown instead; an empty path gives an empty
    // text.
    return name.empty() ? q.string() : name;
}

} // namespace

std::string UnderlyingError::text() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " " + quoted(description);
}

// Must be the last step of a factory, once the payload is in place: the description is built here
// a single time and does not follow later changes. what() is noexcept and returns a pointer, so it
// needs a string that is already made and lives as long as the error. Since this returns a
// reference, the factories return a copy of their local error.
CorvaneError& CorvaneError::finish() {
    description_ = description();
    return *this;
}

CorvaneError CorvaneError::imageLoadFailed(std::filesystem::path url, UnderlyingError underlying) {
    CorvaneError e(Case::imageLoadFailed);
    e.url_ = std::move(url);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::filterFailed(std::string filterName, UnderlyingError underlying) {
    CorvaneError e(Case::filterFailed);
    e.text1_ = std::move(filterName);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::imageTooLarge(std::int64_t width, std::int64_t height, std::int64_t maxDimension) {
    CorvaneError e(Case::imageTooLarge);
    // The slots carry no names, so their order is the contract: width, height, then the limit, as
    // message and description read them back.
    e.int1_ = width, e.int2_ = height, e.int3_ = maxDimension;
    return e.finish();
}
CorvaneError CorvaneError::unsupportedFormat(std::string typeIdentifier, std::string extension) {
    CorvaneError e(Case::unsupportedFormat);
    // The identifier and the extension are both kept because the two texts differ in which one
    // they show: message prefers the extension, description gives the identifier.
    e.text1_ = std::move(typeIdentifier);
    e.text2_ = std::move(extension);
    return e.finish();
}
CorvaneError CorvaneError::exportFailed(std::string format, UnderlyingError underlying) {
    CorvaneError e(Case::exportFailed);
    e.text1_ = std::move(format);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::insufficientDiskSpace(std::int64_t required, std::int64_t available) {
    CorvaneError e(Case::insufficientDiskSpace);
    // Both amounts are in bytes; message turns them into megabytes, description prints them as
    // they are.
    e.int1_ = required, e.int2_ = available;
    return e.finish();
}
CorvaneError CorvaneError::metadataWriteFailed(UnderlyingError underlying) {
    CorvaneError e(Case::metadataWriteFailed);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::documentCorrupted(std::string reason) {
    CorvaneError e(Case::documentCorrupted);
    e.text1_ = std::move(reason);
    return e.finish();
}
CorvaneError CorvaneError::assetMissing(std::string assetId) {
    CorvaneError e(Case::assetMissing);
    e.text1_ = std::move(assetId);
    return e.finish();
}
CorvaneError CorvaneError::versionMismatch(std::string found, std::string supported) {
    CorvaneError e(Case::versionMismatch);
    e.text1_ = std::move(found);
    e.text2_ = std::move(supported);
    return e.finish();
}
CorvaneError CorvaneError::batchItemFailed(std::filesystem::path url, UnderlyingError underlying) {
    CorvaneError e(Case::batchItemFailed);
    e.url_ = std::move(url);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::batchCancelled(std::int64_t completed, std::int64_t total) {
    CorvaneError e(Case::batchCancelled);
    e.int1_ = completed, e.int2_ = total;
    return e.finish();
}
CorvaneError CorvaneError::importFailed(std::string text) {
    CorvaneError e(Case::importFailed);
    e.text1_ = std::move(text);
    return e.finish();
}
CorvaneError CorvaneError::modelLoadFailed(std::string modelName, UnderlyingError underlying) {
    CorvaneError e(Case::modelLoadFailed);
    e.text1_ = std::move(modelName);
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::inferenceFailed(std::int64_t tileIndex, UnderlyingError underlying) {
    CorvaneError e(Case::inferenceFailed);
    e.int1_ = tileIndex;
    e.underlying_ = std::move(underlying);
    return e.finish();
}
CorvaneError CorvaneError::inputTooSmall(std::int64_t width, std::int64_t height, std::int64_t minimum) {
    CorvaneError e(Case::inputTooSmall);
    e.int1_ = width, e.int2_ = height, e.int3_ = minimum;
    return e.finish();
}
// finish returns a reference to the temporary, which lives until the end of the full expression,
// so the copy is made in time.
CorvaneError CorvaneError::wouldOverwriteOriginalFile() { return CorvaneError(Case::wouldOverwriteOriginalFile).finish(); }

// These names open every description, so renaming one changes the text that what() returns. A new
// case needs a branch here as well as in message and description.
std::string CorvaneError::caseName() const {
    switch (kind_) {
    case Case::imageLoadFailed: return "imageLoadFailed";
    case Case::filterFailed: return "filterFailed";
    case Case::imageTooLarge: return "imageTooLarge";
    case Case::unsupportedFormat: return "unsupportedFormat";
    case Case::exportFailed: return "exportFailed";
    case Case::insufficientDiskSpace: return "insufficientDiskSpace";
    case Case::metadataWriteFailed: return "metadataWriteFailed";
    case Case::documentCorrupted: return "documentCorrupted";
    case Case::assetMissing: return "assetMissing";
    case Case::versionMismatch: return "versionMismatch";
    case Case::batchItemFailed: return "batchItemFailed";
    case Case::batchCancelled: return "batchCancelled";
    case Case::importFailed: return "importFailed";
    case Case::modelLoadFailed: return "modelLoadFailed";
    case Case::inferenceFailed: return "inferenceFailed";
    case Case::inputTooSmall: return "inputTooSmall";
    case Case::wouldOverwriteOriginalFile: return "wouldOverwriteOriginalFile";
    }
    // Only a kind outside the enumerators gets here, since each case above returns.
    return "unknown";
}

// The underlying error is left out of every sentence here; it appears in description only.
std::string CorvaneError::message() const {
    using std::to_string;
    switch (kind_) {
    case Case::imageLoadFailed: return "Failed to load image at " + lastComponent(url_);
    case Case::filterFailed: return "Image filter '" + text1_ + "' failed to apply";
    case Case::imageTooLarge:
        // The limit is one number for both sides, so it is printed twice: 20000 by 15000 with a
        // limit of 16384 ends in "exceed maximum 16384×16384".
        return "Image dimensions " + to_string(int1_) + kTimes + to_string(int2_) + " exceed maximum " +
               to_string(int3_) + kTimes + to_string(int3_);
    // An empty extension means the type has none, and the raw type identifier stands in for it.
    case Case::unsupportedFormat: return "Unsupported image format: " + (text2_.empty() ? text1_ : text2_);
    case Case::exportFailed: return "Failed to export as " + text1_;
    case Case::insufficientDiskSpace:
        // Decimal megabytes, cut by integer division: 2,750,000 bytes shows as 2MB.
        return "Not enough disk space. Need " + to_string(int1_ / 1000000) + "MB, have " + to_string(int2_ / 1000000) +
               "MB";
    case Case::metadataWriteFailed: return "Failed to write image metadata";
    case Case::documentCorrupted: return "Project file is corrupted: " + text1_;
    case Case::assetMissing: return "Missing asset: " + text1_;
    case Case::versionMismatch:
        return "Project version " + text1_ + " is not supported (max: " + text2_ + ")";
    case Case::batchItemFailed: return "Batch processing failed for " + lastComponent(url_);
    case Case::batchCancelled:
        return "Batch cancelled after " + to_string(int1_) + " of " + to_string(int2_) + " items";
    case Case::importFailed: return "Import failed: " + text1_;
    case Case::modelLoadFailed: return "Failed to load ML model '" + text1_ + "'";
    case Case::inferenceFailed: return "ML inference failed on tile " + to_string(int1_);
    case Case::inputTooSmall:
        return "Image " + to_string(int1_) + kTimes + to_string(int2_) + " is below the minimum " + to_string(int3_) +
               kTimes + to_string(int3_) + " required for ML processing";
    case Case::wouldOverwriteOriginalFile:
        // The escaped bytes are the UTF-8 ellipsis. A hex escape takes in every hex digit that
        // follows it, so the space after it matters: a letter from a to f there would become part
        // of the last byte.
        return "Saving here would replace your original image file. Use File > Save As\xE2\x80\xA6 to save the project "
               "as a .corvane document.";
    }
    return caseName();
}

// Runs from finish while the error is being built, so it may use the payload slots but not
// description_, which is still empty then.
std::string CorvaneError::description() const {
    using std::to_string;
    const std::string name = caseName();
    const std::string url = "file://" + url_.string();
    const std::string under = underlying_.text();
    switch (kind_) {
    // These two cases carry the same payload and differ only in the name, which is already in
    // front.
    case Case::imageLoadFailed:
    case Case::batchItemFailed: return name + "(url: " + url + ", underlying: " + under + ")";
    case Case::filterFailed: return name + "(filterName: " + quoted(text1_) + ", underlying: " + under + ")";
    case Case::imageTooLarge:
        return name + "(width: " + to_string(int1_) + ", height: " + to_string(int2_) +
               ", maxDimension: " + to_string(int3_) + ")";
    // The identifier stands alone, without label or quotes, and the extension is not shown.
    case Case::unsupportedFormat: return name + "(" + text1_ + ")";
    case Case::exportFailed: return name + "(format: " + quoted(text1_) + ", underlying: " + under + ")";
    case Case::insufficientDiskSpace:
        return name + "(required: " + to_string(int1_) + ", available: " + to_string(int2_) + ")";
    case Case::metadataWriteFailed: return name + "(underlying: " + under + ")";
    case Case::documentCorrupted: return name + "(reason: " + quoted(text1_) + ")";
    case Case::assetMissing: return name + "(assetId: " + quoted(text1_) + ")";
    case Case::versionMismatch: return name + "(found: " + quoted(text1_) + ", supported: " + quoted(text2_) + ")";
    // For 3 of 10 items this gives batchCancelled(completed: 3, total: 10).
    case Case::batchCancelled: return name + "(completed: " + to_string(int1_) + ", total: " + to_string(int2_) + ")";
    case Case::importFailed: return name + "(" + quoted(text1_) + ")";
    case Case::modelLoadFailed: return name + "(modelName: " + quoted(text1_) + ", underlying: " + under + ")";
    case Case::inferenceFailed: return name + "(tileIndex: " + to_string(int1_) + ", underlying: " + under + ")";
    case Case::inputTooSmall:
        return name + "(width: " + to_string(int1_) + ", height: " + to_string(int2_) +
               ", minimum: " + to_string(int3_) + ")";
    case Case::wouldOverwriteOriginalFile: return name;
    }
    return name;
}

} // namespace corvane
