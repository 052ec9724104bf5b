#include "Common/XmlFile.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"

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
}

int MeasureXmlDepth(std::string_view text, int stopAbove)
{
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos)
            break;
        const std::string_view rest = text.substr(open);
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
        if (rest.starts_with("<?"))
        {
            i = SkipPast(text, open + 2, ">");
            continue;
        }
        if (rest.starts_with("<!"))
        {
            i = SkipPast(text, open + 2, ">");
            continue;
        }
        if (rest.starts_with("</"))
        {
            if (depth > 0)
                --depth;
            i = SkipPast(text, open + 2, ">");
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
    const int depth = MeasureXmlDepth(text, limits.maxDepth);
    if (depth > limits.maxDepth)
    {
        DebugPrint("%s: %s nests elements deeper than %d; not read\n", who, name, limits.maxDepth);
        return XmlLoadResult::TooDeep;
    }
    // TinyXML wants a terminated string; the view may not be one.
    const std::string terminated(text);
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
