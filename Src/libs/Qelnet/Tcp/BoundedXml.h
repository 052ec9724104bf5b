#pragma once  // Src/libs/Qelnet/Tcp/BoundedXml.h
#include <string>

class TiXmlDocument;

namespace QelNet
{
// The one place the network library hands outside text to the XML parser: refuses a text nested deeper than
// a small limit before parsing, so a hostile peer cannot drive the parser's recursion. False when the text is
// refused or does not parse.
bool ParseBoundedXml(const std::string& text, TiXmlDocument& outDocument);
}
