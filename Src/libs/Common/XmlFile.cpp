#include "Common/XmlFile.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <tinyxml.h>

namespace Common
{
namespace
{
// Position just past the first occurrence of terminator at or after from, or the end of the text.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view terminator)
{
    const std::size_t at = text.find(terminator, from);
    return at == std::string_view::npos ? text.size() : at + terminator.size();
}

constexpr std::size_t STOPS = std::string_view::npos;  // TinyXML gives up reading at this point

// TinyXML's white space: the C library's (the game keeps the "C" locale).
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// TinyXML takes a '<' followed by one of these for an element: an ASCII letter, '_' or any byte from 127 up.
bool StartsName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || byte == '_' || std::isalpha(byte) != 0;
}

bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k])
            return false;
    return true;
}

// Skips white space and the three byte-order marks TinyXML skips along with it.
std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size())
    {
        if (text.substr(at, 3) == "\xEF\xBB\xBF" || text.substr(at, 3) == "\xEF\xBF\xBE" ||
            text.substr(at, 3) == "\xEF\xBF\xBF")
            at += 3;
        else if (IsSpace(text[at]))
            ++at;
        else
            break;
    }
    return at;
}

// TinyXML reads a declaration as words up to a '>', where only "version", "encoding" and "standalone" take a
// quoted value, which may hold a '>'. Walks it the same way from just past "<?xml"; STOPS where TinyXML would
// stop reading the document.
std::size_t SkipDeclaration(std::string_view text, std::size_t at)
{
    while (at < text.size())
    {
        if (text[at] == '>')
            return at + 1;
        at = SkipSpace(text, at);
        if (at >= text.size())
            return STOPS;
        if (StartsWithIgnoringCase(text, at, "version") || StartsWithIgnoringCase(text, at, "encoding") ||
            StartsWithIgnoringCase(text, at, "standalone"))
        {
            while (at < text.size() && (StartsName(text[at]) || std::isdigit(static_cast<unsigned char>(text[at])) ||
                                        text[at] == '-' || text[at] == '.' || text[at] == ':'))
                ++at;
            at = SkipSpace(text, at);
            if (at >= text.size() || text[at] != '=')
                return STOPS;
            at = SkipSpace(text, at + 1);
            if (at >= text.size())
                return STOPS;
            if (text[at] == '"' || text[at] == '\'')
            {
                const std::size_t close = text.find(text[at], at + 1);
                if (close == std::string_view::npos)
                    return STOPS;
                at = close + 1;
                continue;
            }
            for (; at < text.size() && !IsSpace(text[at]) && text[at] != '/' && text[at] != '>'; ++at)
                if (text[at] == '"' || text[at] == '\'')
                    return STOPS;
            continue;
        }
        while (at < text.size() && text[at] != '>' && !IsSpace(text[at]))
            ++at;
    }
    return STOPS;
}

// True when TinyXML reads every text and value of the document byte for byte, as the measure does. It does
// not otherwise: a UTF-8 lead byte takes the next one to three bytes with it whatever they are (a quote, a
// '<'), and a character reference "&#...;" runs to the first ';' after it and checks only the digits next to
// that ';', so either can hide markup from TinyXML that the bytes show.
bool ReadsByteForByte(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto length = static_cast<std::size_t>(TiXmlBase::utf8ByteTable[byte]);
        if (length > 1)
        {
            if (text.size() - i < length)
                return false;
            for (std::size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                    return false;
            i += length - 1;
        }
        else if (byte == '&' && i + 2 < text.size() && text[i + 1] == '#')
        {
            std::size_t j = i + 2;
            const bool hex = text[j] == 'x';
            if (hex)
                ++j;
            while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                                           : std::isdigit(static_cast<unsigned char>(text[j]))) != 0)
                ++j;
            if (j < text.size() && text[j] != ';')
                return false;
        }
    }
    return true;
}

// Every element TinyXML builds starts at a '<' followed by a name's first byte, so their count bounds the
// nesting whatever the rest of the text does to the parser.
int CountElementOpenings(std::string_view text, int stopAbove)
{
    int openings = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && openings <= stopAbove;
         at = text.find('<', at + 1))
        if (at + 1 < text.size() && StartsName(text[at + 1]))
            ++openings;
    return openings;
}
}

namespace
{
int MeasureByteForByte(std::string_view text, int stopAbove)
{
    // From here on the scan follows TinyXML's choices at each '<' (in the order it makes them), so that it
    // skips exactly the bytes TinyXML skips and never counts less nesting than TinyXML builds.
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos)
            break;
        const std::string_view rest = text.substr(open);
        if (StartsWithIgnoringCase(text, open, "<?xml"))
        {
            i = SkipDeclaration(text, open + 5);
            if (i == STOPS)
                break;
            continue;
        }
        if (rest.starts_with("<!--"))
        {
            i = SkipPast(text, open + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA["))
        {
            i = SkipPast(text, open + 9, "]]>");
            continue;
        }
        if (rest.starts_with("</"))
        {
            if (depth > 0)
                --depth;
            i = SkipPast(text, open + 2, ">");
            continue;
        }
        if (rest.size() < 2 || !StartsName(rest[1]))
        {
            // Declarations of other kinds, processing instructions and stray '<': read up to the first '>'.
            i = SkipPast(text, open + 1, ">");
            continue;
        }
        // An element's start tag: find its end outside quoted attribute values, and whether it closes itself.
        std::size_t j = open + 1;
        char quote = '\0';
        bool selfClosing = false;
        for (; j < text.size(); ++j)
        {
            const char c = text[j];
            if (quote != '\0')
            {
                if (c == quote)
                    quote = '\0';
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = text[j - 1] == '/';
                break;
            }
        }
        // An element that closes itself is still one level for the parser; it just leaves nothing open.
        if (depth + 1 > deepest)
            deepest = depth + 1;
        if (deepest > stopAbove)
            return deepest;
        if (!selfClosing)
            ++depth;
        i = j + 1;
    }
    return deepest;
}
}

int MeasureXmlDepth(std::string_view text, int stopAbove)
{
    return ReadsByteForByte(text) ? MeasureByteForByte(text, stopAbove) : CountElementOpenings(text, stopAbove);
}

XmlLoadResult ParseXmlText(std::string_view text, TiXmlDocument& document, const char* who, const char* name,
    const XmlLimits& limits)
{
    document.Clear();
    document.ClearError();
    if (text.size() > limits.maxBytes)
    {
        DebugPrint("%s: %s is %zu bytes, over the limit of %zu; not read\n", who, name, text.size(), limits.maxBytes);
        return XmlLoadResult::TooLarge;
    }
    const bool byteForByte = ReadsByteForByte(text);
    if (!byteForByte && CountElementOpenings(text, limits.maxDepth) > limits.maxDepth)
    {
        DebugPrint("%s: %s has a broken UTF-8 sequence or character reference and more than %d elements; not "
                   "read\n",
                   who, name, limits.maxDepth);
        return XmlLoadResult::TooDeep;
    }
    if (byteForByte && MeasureByteForByte(text, limits.maxDepth) > limits.maxDepth)
    {
        DebugPrint("%s: %s nests elements deeper than %d; not read\n", who, name, limits.maxDepth);
        return XmlLoadResult::TooDeep;
    }
    // TinyXML wants a terminated string, and a UTF-8 lead byte at the very end sends it up to three bytes past the
    // terminator before it looks again: give it four.
    std::string terminated;
    terminated.reserve(text.size() + 4);
    terminated.append(text).append(3, '\0');
    document.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);  // every text of the game is UTF-8
    if (document.Error())
    {
        DebugPrint("%s: %s does not parse: %s (line %d)\n", who, name, document.ErrorDesc(), document.ErrorRow());
        document.Clear();  // TinyXML keeps what it read before the error; nobody may use half a file
        return XmlLoadResult::ParseError;
    }
    return XmlLoadResult::Ok;
}

XmlLoadResult LoadXmlFile(const std::string& path, TiXmlDocument& document, const char* who,
    const XmlLimits& limits)
{
    document.Clear();
    document.ClearError();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
        return XmlLoadResult::NotFound;
    std::string bytes;
    char chunk[16384];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
    {
        // Stop reading at the limit: a huge file is refused without being held in memory.
        if (bytes.size() + got > limits.maxBytes)
        {
            DebugPrint("%s: %s is over the limit of %zu bytes; not read\n", who, path.c_str(), limits.maxBytes);
            return XmlLoadResult::TooLarge;
        }
        bytes.append(chunk, got);
    }
    if (std::ferror(file.get()))
    {
        DebugPrint("%s: read error in %s\n", who, path.c_str());
        return XmlLoadResult::ReadError;
    }
    return ParseXmlText(bytes, document, who, path.c_str(), limits);
}

const char* ToString(XmlLoadResult result)
{
    switch (result)
    {
    case XmlLoadResult::Ok: return "ok";
    case XmlLoadResult::NotFound: return "not found";
    case XmlLoadResult::ReadError: return "read error";
    case XmlLoadResult::TooLarge: return "too large";
    case XmlLoadResult::TooDeep: return "nested too deep";
    case XmlLoadResult::ParseError: return "parse error";
    }
    return "unknown";
}
}
