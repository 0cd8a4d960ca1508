/*
 * Feeds XML text to expat and passes what it finds to a GuardedXmlHandler. parseGuardedXml sets up
 * the parser and its limits, then pushes the bytes through in chunks, while small C callbacks turn
 * expat's events into calls on the handler. The handler can end the run through stop, which works
 * because parser_ points at the live parser for the length of the parse. The result is empty on
 * success and otherwise holds the reason.
 */
#include "svg/GuardedXml.hpp"

// Debian's expat is built with DTD support; the header declares the entity
// amplification guard only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>

namespace corvane {

void GuardedXmlHandler::stop(std::string reason) {
    // Callbacks may still arrive after a stop, so later reasons are dropped and the first cause is
    // the one reported.
    if (stopReason_) return;
    stopReason_ = std::move(reason);
    // XML_FALSE makes the stop final, not a pause. Outside a parse parser_ is null and the reason
    // is merely recorded.
    if (parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

namespace {

// The pointer is the one given to XML_SetUserData, so it must be set before parsing starts.
GuardedXmlHandler& handlerOf(void* data) { return *static_cast<GuardedXmlHandler*>(data); }

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    handlerOf(data).startElement(name, attributes);
}
void XMLCALL onEnd(void* data, const XML_Char* name) { handlerOf(data).endElement(name); }
void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    handlerOf(data).characters(std::string_view(text, static_cast<std::size_t>(length)));
}
void XMLCALL onCDataStart(void* data) { handlerOf(data).cdataSection(true); }
void XMLCALL onCDataEnd(void* data) { handlerOf(data).cdataSection(false); }
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { handlerOf(data).doctype(); }

// An entity whose text lives in another file or at a URL is never loaded:
// naming one stops the parse.
void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char* systemId, const XML_Char* publicId, const XML_Char*) {
    if (systemId || publicId) handlerOf(data).stop("external entities are not allowed");
}

} // namespace

std::optional<std::string> parseGuardedXml(std::string_view bytes, GuardedXmlHandler& handler) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return std::string("unknown");
    handler.parser_ = parser;
    XML_SetUserData(parser, &handler);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetCdataSectionHandler(parser, onCDataStart, onCDataEnd);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetEntityDeclHandler(parser, onEntityDeclaration);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Entity bombs and quadratic blow-ups stop long before they cost memory.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 3.0f);
    // The amplification limit takes effect once 1 MiB has been processed, so small files with a
    // few entities aren't refused.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1024ull * 1024ull);

    bool ok = true;
    // Chunks of 1 MiB keep the length within the int that XML_Parse takes, however long the text
    // is.
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t offset = 0;
    // The body runs once even for empty input, so expat gets its final call and reports the
    // missing root element.
    do {
        const std::size_t n = std::min(kChunk, bytes.size() - offset);
        const bool last = offset + n == bytes.size();
        if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(n), last ? 1 : 0) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        offset += n;
    } while (offset < bytes.size());

    std::optional<std::string> failure;
    // A stopped parse also makes XML_Parse fail, so the handler's reason is looked at before
    // expat's generic message.
    if (handler.stopReason()) {
        failure = *handler.stopReason();
    } else if (!ok) {
        const char* text = XML_ErrorString(XML_GetErrorCode(parser));
        failure = std::string(text ? text : "unknown") + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                  ", column " + std::to_string(XML_GetCurrentColumnNumber(parser)) + ")";
    }
    // Cleared before the parser is freed, so a later stop can't reach a dead parser.
    handler.parser_ = nullptr;
    XML_ParserFree(parser);
    return failure;
}

} // namespace corvane
