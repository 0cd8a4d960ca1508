#pragma once
// One way to run expat over SVG text for every reader of SVG files here:
// no DTD or external entity is ever loaded, a declaration of an external
// entity stops the parse, and entity expansion is held to a small
// amplification, so an entity bomb ends in an error instead of gigabytes.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class GuardedXmlHandler {
public:
    virtual ~GuardedXmlHandler() = default;
    // `attributes` alternates names and values and ends with a null.
    virtual void startElement(const char* name, const char** attributes) = 0;
    virtual void endElement(const char* name) = 0;
    virtual void characters(std::string_view) {}
    virtual void cdataSection(bool /*inside*/) {}
    // The file has a document type declaration (with or without entities).
    virtual void doctype() {}

    // Ends the parse with this reason; the first reason given holds.
    void stop(std::string reason);
    const std::optional<std::string>& stopReason() const { return stopReason_; }

private:
    friend std::optional<std::string> parseGuardedXml(std::string_view bytes, GuardedXmlHandler& handler);
    std::optional<std::string> stopReason_;
    void* parser_ = nullptr;
};

// Parses the whole text; the failure (a stop reason, or expat's error with
// its line and column) when there is one.
std::optional<std::string> parseGuardedXml(std::string_view bytes, GuardedXmlHandler& handler);

} // namespace corvane
