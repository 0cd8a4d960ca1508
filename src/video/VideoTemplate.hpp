#pragma once
// Saved video templates: scenes that each show a layer template with its
// entrance animations and hold, joined by a transition, in one output preset,
// optionally on a beat grid with default music. One JSON file per template in
// a per-user folder shared with the design application. Keys a record does
// not know are kept and written back, so a file saved by another program
// loses nothing when it passes through here.
#include "base/Record.hpp"
#include "video/SceneTransition.hpp"
#include "video/SocialVideoPreset.hpp"

#include <nlohmann/json.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct VideoScene {
    std::string templateId;
    std::optional<double> hold;
    std::optional<std::string> effect;  // a LayerAnimationEffect case name
    std::optional<double> stagger;
    std::optional<double> animationDuration;
    Json animations;  // per-layer overrides by layer name, or null
    Json outro;       // true / false / an effect name, or null
    std::optional<double> outroDuration;
    Json unknownKeys = Json::object();

    Json encode() const;
    static VideoScene decode(const RecordReader& reader);
    bool operator==(const VideoScene&) const = default;
};

struct VideoTemplate {
    std::string id;
    std::string name;
    SocialVideoPreset preset = SocialVideoPreset::instagramReel;
    std::vector<VideoScene> scenes;
    std::optional<SceneTransition> transition;
    std::optional<double> transitionDuration;
    std::optional<double> bpm;
    std::optional<double> beatOffset;
    std::optional<std::string> quantize;  // "beat" or "bar"
    std::optional<std::string> musicPath;
    std::optional<std::string> folder;
    std::optional<std::string> createdAt;  // ISO 8601, UTC
    std::optional<std::string> updatedAt;
    Json unknownKeys = Json::object();

    Json encode() const;
    static VideoTemplate decode(const RecordReader& reader);
    bool operator==(const VideoTemplate&) const = default;
};

class VideoTemplateStore {
public:
    // A listed template with the file it was read from.
    struct Entry {
        VideoTemplate templ;
        std::filesystem::path path;
    };

    // Creates the folder (and its parents); a failure is ignored: reads then
    // find nothing and writes fail with the file system's error.
    explicit VideoTemplateStore(std::filesystem::path directory);
    // The store over <Corvane library>/VideoTemplates, made on first use.
    static const VideoTemplateStore& shared();

    const std::filesystem::path& directory() const { return directory_; }

    // "vt_" + the first 8 characters of a fresh UUID's text.
    static std::string makeTemplateID();

    // Every "*.json" file that decodes, sorted stably by name (code-point
    // order); files that do not decode are left out. An unreadable folder
    // gives an empty list.
    std::vector<VideoTemplate> listTemplates() const;
    std::vector<Entry> listEntries() const;

    // Writes "<id>.json" atomically, replacing a template of that id, and
    // returns the template as saved. An empty id becomes makeTemplateID().
    // Throws McpToolError for an id that is not one path component; file
    // errors pass on unchanged.
    VideoTemplate saveTemplate(VideoTemplate templ) const;

    // Removes the file a listing read `entry` from (never a path made from
    // outside text). File errors pass on unchanged.
    void deleteEntry(const Entry& entry) const;

private:
    std::filesystem::path directory_;
};

} // namespace corvane
