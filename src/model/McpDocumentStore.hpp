#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Owns the workspace folder and turns the names and paths an agent passes into
// paths inside it: document names into bundle paths, output paths into file and
// folder paths, and a missing document name into a hint listing similar names.
// Every path that would lead outside the workspace is refused with an
// McpToolError. Immutable once made; the only shared state is the file system.
class McpDocumentStore {
public:
    static constexpr std::string_view bundleExtension = ".corvane";

    // `workspace` empty means the default folder (see defaultWorkspace). The
    // folder is created when missing (a failure is left for later operations to
    // report) and kept with every symbolic link resolved.
    explicit McpDocumentStore(std::filesystem::path workspace);

    // ${XDG_DATA_HOME:-$HOME/.local/share}/Corvane/AgentWorkspace; the home
    // folder comes from the password database when HOME is unset.
    static std::filesystem::path defaultWorkspace();

    const std::filesystem::path& workspace() const { return workspace_; }

    // The bundle path for a document name: ".corvane" appended unless present,
    // joined under the workspace ("/a" is not absolute, "a/b" is b.corvane in
    // folder a) and standardised. Neither checks nor creates anything.
    // Throws McpToolError "Path escapes the workspace: <name>".
    std::filesystem::path resolveDocument(std::string_view name) const;

    // A workspace-relative output file; its parent folder is created.
    // Throws McpToolError "Output path escapes the workspace: <path>" (also for
    // the workspace itself), McpToolError for a path inside a document bundle,
    // std::filesystem::filesystem_error when the folder cannot be made.
    std::filesystem::path resolveOutputFile(std::string_view path) const;

    // An output folder, workspace-relative or absolute, a leading "~" expanded.
    // Returned with symbolic links resolved, created when missing. The workspace
    // itself is accepted. Throws like resolveOutputFile.
    std::filesystem::path resolveOutputDirectory(std::string_view path) const;

    // The path standardised, with every symbolic link of its deepest existing
    // ancestor resolved and the missing components appended. Existence is tested
    // without following links, so a dangling link is resolved to where it points.
    static std::filesystem::path canonicalPath(const std::filesystem::path& path);

    // Names of the workspace entries ending in ".corvane", in directory order;
    // empty when the workspace cannot be listed.
    std::vector<std::string> listDocumentNames() const;

    // The text that follows "No document at <name>. " in a not-found error.
    std::string notFoundHint(std::string_view name) const;

private:
    bool isInside(const std::filesystem::path& canonical, bool acceptWorkspace) const;
    // Throws when the canonical path lies in a document bundle of the workspace.
    void refuseBundleInterior(const std::filesystem::path& canonical, std::string_view given) const;

    std::filesystem::path workspace_;
};

} // namespace corvane
