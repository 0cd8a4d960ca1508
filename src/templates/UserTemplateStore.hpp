#pragma once
// The templates users save from their own designs, in a per-user folder that
// the design application's template gallery reads too. One bundle folder per
// template: "<id>/template.json" and "<id>/assets/<asset id>.png". Flat
// "<name>.json" files directly in the folder are read and deleted but never
// written. Every call reads the disk afresh; nothing is cached.
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class UserTemplateStore {
public:
    // Writes one whole file; throws on failure. The store writes every file
    // through it, so a test can make a write fail.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    // Asset id → the PNG bytes, stored and returned unchanged.
    using Images = std::map<std::string, std::string>;

    // One template brought in by importTemplates: its name, the id it was
    // stored under and the id it carried in the imported folder.
    struct ImportRecord {
        std::string name;
        std::string id;
        std::string originalId;
        bool operator==(const ImportRecord&) const = default;
    };

    // A listed template with the folder entry it was read from (a bundle
    // folder or a flat file).
    struct Entry {
        Template templ;
        std::filesystem::path path;
    };

    // The store on `directory`, or on the default folder without one, with
    // the catalogue's ids as built-in ids. Creates the folder and its parents;
    // a failure is ignored (reads then find nothing, writes fail on their own).
    explicit UserTemplateStore(std::optional<std::filesystem::path> directory = std::nullopt);
    // The same with a set of built-in ids of its own and, optionally, the
    // writer of its files (atomic writes when empty).
    UserTemplateStore(std::optional<std::filesystem::path> directory, std::set<std::string> builtInIds,
                      FileWriter writer = {});

    // The store over <Corvane library>/Templates, made on first use.
    static const UserTemplateStore& shared();
    // The ids of the built-in catalogue, built once.
    static const std::set<std::string>& builtInTemplateIDs();
    // "user_" + the first 8 characters of a fresh UUID (upper-case hex).
    static std::string makeTemplateID();

    const std::filesystem::path& directory() const { return directory_; }

    // Every stored template that does not carry a built-in id, sorted stably
    // by name in code-point order. An unreadable folder gives an empty list.
    std::vector<Template> listTemplates() const;
    // The same list, each template with the entry it was read from.
    std::vector<Entry> listTemplateEntries() const;

    // The ".png" files (exact extension) of "<id>/assets", keyed by file name
    // without the extension. Empty when the folder cannot be listed or the id
    // is not one path component; unreadable files are skipped.
    Images loadAssets(const std::string& id) const;

    // Stores the template as a bundle and returns the bundle folder. The id is
    // kept unless it is empty, built-in or not one path component (then it is
    // a fresh makeTemplateID()); an existing template of that id is replaced.
    // Only asset references with an image (and an id that is one path
    // component) are kept, and only their images are written; with none left
    // `assets` is absent. The bundle is built whole beside the old one and
    // swapped in, so a failure leaves the previous bundle as it was; other
    // files the application keeps in the bundle are carried over. A flat
    // "<id>.json" is removed after the swap. File and encoding errors pass on.
    std::filesystem::path saveTemplate(Template templ, const Images& images) const;

    // Removes exactly the entries listed under `id` (bundle folders first,
    // then flat files; a symbolic link is unlinked, never followed). Throws
    // std::filesystem::filesystem_error no_such_file_or_directory when none
    // is listed, and the removal's own error when one fails.
    void deleteTemplate(const std::string& id) const;

    // Writes the listed templates, in list order, as bundle folders into
    // `destination` (created with its parents): only those whose id is in
    // `ids` when given, then only those whose folder equals `folder` when
    // given. Returns the exported ids. The first failure is thrown; what was
    // written before it stays.
    std::vector<std::string> exportTemplates(const std::optional<std::vector<std::string>>& ids,
                                             const std::optional<std::string>& folder,
                                             const std::filesystem::path& destination) const;

    // Stores every bundle folder and flat file of `source`, in listing order,
    // all of them read before the first is stored. A template whose id is
    // already taken (by a stored template, by the name of a stored entry, by
    // one stored earlier in this import, or by the catalogue), or is not one
    // path component, gets a fresh id. `folderOverride` replaces each one's folder.
    // Throws filesystem_error no_such_file_or_directory when `source` cannot
    // be listed, and the first failed save (what was stored before stays).
    std::vector<ImportRecord> importTemplates(const std::filesystem::path& source,
                                              const std::optional<std::string>& folderOverride) const;

    // A new document from the template: every layer at every depth gets a
    // fresh id, the template's canvas and asset references, and the images of
    // its bundle. Never fails.
    ProjectBundleIO::Contents makeDocument(const Template& templ) const;

    // One folder entry as a template: a "*.json" file, or a folder (not a
    // link to one) holding "template.json". Nothing when it is neither or
    // does not decode.
    std::optional<Template> loadTemplateFile(const std::filesystem::path& entry) const;

private:
    void writeFile(const std::filesystem::path& path, std::string_view bytes) const;

    std::filesystem::path directory_;
    std::set<std::string> builtInIds_;
    FileWriter writer_;
};

} // namespace corvane
