#pragma once  // Src/libs/Common/XmlFile.h
#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace Common
{
// The one way the game reads XML. TinyXML parses recursively and slows down with the square of the nesting depth,
// so a hostile or damaged file could hang the game and then overflow the stack: the loader bounds the file's size
// and its element nesting before TinyXML sees a byte, and reports the line of a parse error.
struct XmlLimits
{
    static constexpr std::size_t DEFAULT_MAX_BYTES = 16u * 1024u * 1024u;
    static constexpr int DEFAULT_MAX_DEPTH = 256;

    std::size_t maxBytes = DEFAULT_MAX_BYTES;
    int maxDepth = DEFAULT_MAX_DEPTH;
};

enum class XmlLoadResult
{
    Ok,
    NotFound,    // the file does not exist or cannot be opened
    ReadError,   // it opened but could not be read to its end
    TooLarge,    // more than XmlLimits::maxBytes
    TooDeep,     // elements nested deeper than XmlLimits::maxDepth (or, in text TinyXML would misread, more
                 // elements than that)
    ParseError,  // TinyXML refused it
};

// Reads the file through the path resolver and parses it into document (cleared first). Every result but Ok and
// NotFound logs one line naming the file, prefixed by who (e.g. "Config"); NotFound is left to the caller, for
// which a missing file is often normal. Any thread, one document per call.
XmlLoadResult LoadXmlFile(const std::string& path, TiXmlDocument& document, const char* who,
    const XmlLimits& limits = {});

// The same checks and parse on bytes already in memory; name is what the log line calls them.
XmlLoadResult ParseXmlText(std::string_view text, TiXmlDocument& document, const char* who, const char* name,
    const XmlLimits& limits = {});

// An upper bound of the element nesting TinyXML builds from the text, counted without parsing: comments, CDATA
// sections, declarations, processing instructions and quoted attribute values are skipped where TinyXML skips
// them, an unclosed element counts as open. Text that TinyXML would not read byte for byte (a UTF-8 lead byte
// without its continuation bytes, a character reference that is not digits up to a ';') gives the number of
// element openings instead. Stops counting once the depth passes stopAbove and returns that depth.
int MeasureXmlDepth(std::string_view text, int stopAbove);

// "ok", "not found", ... for log lines.
const char* ToString(XmlLoadResult result);
}
