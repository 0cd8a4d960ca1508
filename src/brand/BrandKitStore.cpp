#include "brand/BrandKitStore.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/FileLock.hpp"
#include "base/PathComponent.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// A kit record is a few kilobytes; anything past this is not one.
constexpr std::uintmax_t kMaxKitRecordBytes = 1u << 20;
// The same cap as any image read from a path.
constexpr std::uintmax_t kMaxLogoBytes = 512u << 20;

} // namespace

BrandKitStore::UnsafeIdError::UnsafeIdError()
    : std::runtime_error(
          "brand_kit_id must be a plain name without path separators (no \"/\", NUL, \".\" or \"..\")") {}

BrandKitStore::BrandKitStore(fs::path directory) : directory_(std::move(directory)) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

const BrandKitStore& BrandKitStore::shared() {
    static const BrandKitStore store(corvaneLibraryFolder() / "BrandKits");
    return store;
}

std::string BrandKitStore::makeKitID() { return "brand_" + makeUuid().substr(0, 8); }

std::vector<BrandKit> BrandKitStore::list() const {
    std::vector<BrandKit> kits;
    std::error_code ec;
    fs::directory_iterator it(directory_, ec);
    if (ec) return kits;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The bounded reader refuses a kit.json that is a FIFO or a device,
        // so a planted one cannot stall the listing.
        std::string bytes;
        try {
            bytes = readBoundedFile(it->path() / "kit.json", kMaxKitRecordBytes);
        } catch (const FileReadError&) {
            continue;
        }
        try {
            BrandKit kit = BrandKit::decode(RecordReader(Json::parse(bytes)));
            if (isSinglePathComponent(kit.id)) kits.push_back(std::move(kit));
        } catch (const std::exception&) {
            // A damaged or foreign record is not a kit.
        }
    }
    // Byte order of UTF-8 is code-point order.
    std::stable_sort(kits.begin(), kits.end(), [](const BrandKit& a, const BrandKit& b) { return a.name < b.name; });
    return kits;
}

std::optional<BrandKit> BrandKitStore::find(std::string_view query) const {
    const std::string q = lowercased(query);
    for (auto& kit : list())
        if (lowercased(kit.id) == q || lowercased(kit.name) == q) return std::move(kit);
    return std::nullopt;
}

BrandKit BrandKitStore::save(BrandKit kit, const std::optional<std::string>& logoPng) const {
    if (kit.id.empty()) kit.id = makeKitID();
    if (!isSinglePathComponent(kit.id)) throw UnsafeIdError();
    // Two servers on one library must not interleave a kit's record and logo.
    const FileLock lock(FileLock::lockFileForStore(directory_), "The brand kit library");
    const fs::path folder = directory_ / kit.id;
    fs::create_directories(folder);
    writeFileAtomically(folder / "kit.json", storedJsonText(kit.encode()));
    if (logoPng) writeFileAtomically(folder / "logo.png", *logoPng);
    return kit;
}

std::optional<std::string> BrandKitStore::readLogo(const std::string& kitId) const {
    if (!isSinglePathComponent(kitId)) return std::nullopt;
    try {
        return readBoundedFile(directory_ / kitId / "logo.png", kMaxLogoBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

} // namespace corvane
