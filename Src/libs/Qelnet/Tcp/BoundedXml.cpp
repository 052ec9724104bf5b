#include "BoundedXml.h"

#include <tinyxml.h>

namespace QelNet
{
namespace
{
// A frame header nests two elements; lobby messages nest a handful.
constexpr int MAX_DEPTH = 32;

// The deepest element nesting of the text, counted over its tags: "<name" opens unless the tag ends with "/>",
// "</" closes; declarations, comments and processing instructions do not count. A rough count is enough: it
// only has to bound what the parser would recurse into.
int NestingDepth(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    std::size_t nextClose = 0;  // the first '>' after the current '<' (npos: none left), found once per tag
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '<' || i + 1 >= text.size())
            continue;
        const char next = text[i + 1];
        if (next == '/')
        {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        if (next == '!' || next == '?')
            continue;
        if (nextClose != std::string::npos && nextClose <= i)
            nextClose = text.find('>', i + 1);
        if (nextClose != std::string::npos && text[nextClose - 1] == '/')
            continue;
        ++depth;
        if (depth > deepest)
            deepest = depth;
    }
    return deepest;
}
}

bool ParseBoundedXml(const std::string& text, TiXmlDocument& outDocument)
{
    outDocument.Clear();
    if (NestingDepth(text) > MAX_DEPTH)
        return false;
    outDocument.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !outDocument.Error();
}
}
