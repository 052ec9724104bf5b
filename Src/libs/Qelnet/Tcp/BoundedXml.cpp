#include "BoundedXml.h"

#include "Common/XmlFile.h"

#include <tinyxml.h>

namespace QelNet
{
bool ParseBoundedXml(const std::string& text, TiXmlDocument& outDocument)
{
    // A frame header nests two elements and lobby messages a handful; the frame reader has bounded the length.
    Common::XmlLimits limits;
    limits.maxDepth = 32;
    return Common::ParseXmlText(text, outDocument, "QelNet", "a received XML text", limits) ==
           Common::XmlLoadResult::Ok;
}
}
