/*
 * Turns names and paths given by a caller into locations under one workspace folder, and lists or
 * suggests the documents found there. The constructor stores the workspace with its links
 * resolved, because later checks compare paths as text. Each resolve method joins the given text
 * to the workspace, resolves links with canonicalPath and tests the outcome with isInside; the two
 * output methods also turn away bundle folders, and only then create folders. The hint for a
 * missing document is built from a fresh directory listing on each call.
 */
#include "model/McpDocumentStore.hpp"

#include "base/UserFolders.hpp"

#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The kernel gives up after this many links in one lookup; so do we.
constexpr int kMaxSymlinks = 40;

// Empty pieces are skipped, so "/a//b/" gives a and b, and "/" or an empty text gives no
// components.
std::vector<std::string> splitComponents(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "." dropped, ".." removes the component before it (and stays at the root).
void appendStandardised(std::vector<std::string>& into, const std::string& component) {
    if (component == ".") return;
    if (component == "..") {
        if (!into.empty()) into.pop_back();
        return;
    }
    into.push_back(component);
}

// No components stand for the root, which needs its own case because the loop would give an empty
// text.
std::string joinAbsolute(const std::vector<std::string>& components) {
    if (components.empty()) return "/";
    std::string out;
    for (const auto& c : components) out += "/" + c;
    return out;
}

std::vector<std::string> standardisedComponents(const fs::path& path) {
    std::string text = path.is_absolute() ? path.string() : fs::absolute(path).string();
    std::vector<std::string> out;
    for (const auto& c : splitComponents(text)) appendStandardised(out, c);
    return out;
}

// Joins `relative` under `base` as a relative path (a leading "/" does not make
// it absolute) and standardises the result.
fs::path joinUnder(const fs::path& base, std::string_view relative) {
    // The result can lie outside `base`: "/w" with "../x" gives "/x". Callers therefore have to
    // check it with isInside.
    auto components = standardisedComponents(base);
    for (const auto& c : splitComponents(relative)) appendStandardised(components, c);
    return joinAbsolute(components);
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The search goes on from the cut, so a match that forms across it is left: removing "ab" from
// "aabb" gives "ab".
std::string removeAll(std::string text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// Containment between non-empty texts: an empty text neither contains nor is contained.
bool eitherContains(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

} // namespace

McpDocumentStore::McpDocumentStore(fs::path workspace) {
    if (workspace.empty()) workspace = defaultWorkspace();
    std::error_code ec;
    fs::create_directories(workspace, ec);  // later operations report their own errors
    workspace_ = canonicalPath(workspace);
}

fs::path McpDocumentStore::defaultWorkspace() { return corvaneLibraryFolder() / "AgentWorkspace"; }

fs::path McpDocumentStore::canonicalPath(const fs::path& path) {
    // Walk the path one component at a time. A symbolic link is replaced by its
    // target, so a dangling link still resolves to the place it names: a fresh
    // output file must not be written through a link that points elsewhere.
    std::deque<std::string> pending;
    // A ".." in the given path is taken out here as text, before any link is read. One that comes
    // from a link's target stays pending and acts on the path resolved so far.
    for (auto& c : standardisedComponents(path)) pending.push_back(std::move(c));
    std::vector<std::string> resolved;
    int links = 0;
    while (!pending.empty()) {
        std::string component = std::move(pending.front());
        pending.pop_front();
        if (component == "." || component == "..") {
            appendStandardised(resolved, component);
            continue;
        }
        resolved.push_back(component);
        std::string candidate = joinAbsolute(resolved);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            // Nothing exists here: the rest is appended as it stands.
            while (!pending.empty()) {
                appendStandardised(resolved, pending.front());
                pending.pop_front();
            }
            break;
        }
        // Once 40 links have been replaced, further ones are kept as plain components, so a loop
        // of links still comes to an end.
        if (!S_ISLNK(st.st_mode) || links >= kMaxSymlinks) continue;
        ++links;
        // The reported size can be 0 on some file systems, hence the spare 256 bytes. readlink
        // cuts a long target without an error, so a completely filled buffer is treated as
        // unreadable below.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) continue;  // unreadable: keep the link itself
        target.resize(static_cast<std::size_t>(n));
        // A relative target starts from the folder holding the link: for /w/a/l pointing to
        // "../b", dropping l leaves /w/a, and the pending ".." and "b" then lead to /w/b. An
        // absolute target starts again from the root.
        resolved.pop_back();
        if (!target.empty() && target.front() == '/') resolved.clear();
        auto parts = splitComponents(target);
        // The target goes in front of what is still pending and is walked like the rest, so links
        // within it are resolved too.
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return joinAbsolute(resolved);
}

bool McpDocumentStore::isInside(const fs::path& canonical, bool acceptWorkspace) const {
    const std::string& root = workspace_.native();
    const std::string& candidate = canonical.native();
    if (candidate == root) return acceptWorkspace;
    // The closing slash keeps a sibling out: "/work2" begins with "/work" but not with "/work/". A
    // root of "/" already ends in one.
    std::string prefix = root == "/" ? root : root + "/";
    return candidate.size() > prefix.size() && candidate.compare(0, prefix.size(), prefix) == 0;
}

void McpDocumentStore::refuseBundleInterior(const fs::path& canonical, std::string_view given) const {
    // Exports must never land in (or replace) a document bundle: a folder named
    // like a document would otherwise have its manifest overwritten.
    std::string rest = canonical.native().substr(std::min(canonical.native().size(), workspace_.native().size()));
    for (const auto& component : splitComponents(rest))
        if (endsWith(component, bundleExtension))
            throw McpToolError("Output path lies inside a document bundle: " + std::string(given) +
                               ". Choose a path outside the " + std::string(bundleExtension) + " folders.");
}

fs::path McpDocumentStore::resolveDocument(std::string_view name) const {
    // A NUL would cut the path short at the system call; refuse it as an escape.
    if (hasNul(name)) throw McpToolError("Path escapes the workspace: " + std::string(name));
    std::string file(name);
    if (!endsWith(file, bundleExtension)) file += bundleExtension;
    fs::path bundle = joinUnder(workspace_, file);
    // The check uses the resolved path, but the joined one is returned, so a link at the bundle's
    // name is still a link for the caller.
    if (!isInside(canonicalPath(bundle), true)) throw McpToolError("Path escapes the workspace: " + std::string(name));
    return bundle;
}

fs::path McpDocumentStore::resolveOutputFile(std::string_view path) const {
    const std::string refusal = "Output path escapes the workspace: " + std::string(path);
    if (hasNul(path)) throw McpToolError(refusal);
    fs::path file = joinUnder(workspace_, path);
    fs::path canonical = canonicalPath(file);
    // The workspace itself is refused here because a folder cannot be the output file.
    if (!isInside(canonical, false)) throw McpToolError(refusal);
    refuseBundleInterior(canonical, path);
    // Comes after both checks, so a refused path leaves no new folders behind.
    fs::create_directories(file.parent_path());
    return file;
}

fs::path McpDocumentStore::resolveOutputDirectory(std::string_view path) const {
    const std::string refusal = "Output path escapes the workspace: " + std::string(path);
    if (hasNul(path)) throw McpToolError(refusal);
    std::string expanded(path);
    // Only "~" alone or before a slash is expanded; "~name" stays an ordinary relative name.
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = homeFolder().string() + expanded.substr(1);
    // Unlike in resolveOutputFile, a leading slash makes the path absolute here, so it must
    // already name a place inside the workspace. An empty path gives the workspace itself.
    fs::path directory = !expanded.empty() && expanded.front() == '/' ? fs::path(expanded) : joinUnder(workspace_, expanded);
    fs::path canonical = canonicalPath(directory);
    if (!isInside(canonical, true)) throw McpToolError(refusal);
    refuseBundleInterior(canonical, path);
    fs::create_directories(canonical);
    return canonical;
}

std::vector<std::string> McpDocumentStore::listDocumentNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(workspace_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (endsWith(name, bundleExtension)) names.push_back(std::move(name));
    }
    // An error part way through discards the names gathered so far, so a partial list is not
    // returned as if it were whole.
    if (ec) return {};
    return names;
}

std::string McpDocumentStore::notFoundHint(std::string_view name) const {
    auto names = listDocumentNames();
    if (names.empty()) return "The workspace is empty (" + workspace_.string() + ").";

    std::string query = lowercased(removeAll(std::string(name), bundleExtension));
    std::size_t n = graphemeCount(query);
    // The tolerance grows with the length of the query: up to 7 graphemes allow 3 edits, 8 allow 4
    // and 12 allow 6.
    std::size_t allowed = n < 6 ? 3 : n / 2;

    struct Candidate {
        std::size_t distance;
        std::string name;
    };
    std::vector<Candidate> candidates;
    for (const auto& documentName : names) {
        std::string key = lowercased(removeAll(documentName, bundleExtension));
        // Containment counts as distance 0, so "poster" finds "summer poster" however many edits
        // separate them.
        std::size_t distance = eitherContains(query, key) ? 0 : editDistance(query, key);
        if (distance <= allowed) candidates.push_back({distance, documentName});
    }
    // Ties are ordered by name, which keeps the directory's own order out of the hint.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.name < b.name;
    });

    std::string hint;
    if (candidates.empty()) {
        hint = "No similarly named document.";
    } else {
        hint = "Closest: ";
        for (std::size_t i = 0; i < candidates.size() && i < 5; ++i) hint += (i ? ", " : "") + candidates[i].name;
        hint += ".";
    }
    hint += " " + std::to_string(names.size()) + " document" + (names.size() == 1 ? "" : "s") +
            " in the workspace \xE2\x80\x94 list_documents shows them all.";
    return hint;
}

} // namespace corvane
