/*
 * Moves the value forms of the GUI's files between TinyXML elements and floats, flags, UDim, UDim2
 * and ARGB colours. In the Serialize functions one save flag picks the direction: saving fills a
 * local element and appends it to the parent, loading finds the first child of the name and passes
 * its attributes to the readers. Loading writes only what it could read, so the value passed in
 * must already hold its default.
 */
#include "QelGui/Files/XmlValues.h"

#include "QelGui/Core/GuiSystem.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace QelGui
{
void WriteReal(TiXmlElement& element, const char* name, double value)
{
    // The largest float prints as 39 digits, a point and six decimals, 47 characters with a sign,
    // so any float fits. Six decimals also mean that 0.0000001 is saved as 0.000000.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    element.SetAttribute(name, text);
}

const char* LoadingFile()
{
    GuiSystem* system = GuiSystem::Current();
    const char* file = system != nullptr ? system->GetLoadingFile() : nullptr;
    return file != nullptr ? file : "(no file)";
}

void ReadReal(const TiXmlElement& element, const char* name, float& value)
{
    double read = 0.0;
    if (element.QueryDoubleAttribute(name, &read) != TIXML_SUCCESS)
        return;
    // The layout's arithmetic and its casts to integers hold finite floats only.
    if (!std::isfinite(read) || std::fabs(read) > static_cast<double>(std::numeric_limits<float>::max()))
    {
        // The query above succeeded, so the attribute exists and its text can go to "%s".
        Common::DebugPrint("QelGui: %s: \"%s\" of \"%s\" is \"%s\", not a finite number; refused\n", LoadingFile(),
                           name, element.Value(), element.Attribute(name));
        return;
    }
    value = static_cast<float>(read);
}

void ReadFlag(const TiXmlElement& element, const char* name, bool& value)
{
    int read = 0;
    if (element.QueryIntAttribute(name, &read) == TIXML_SUCCESS)
        value = read != 0;
}

bool SerializeUDim(TiXmlElement* parent, const char* name, UDim& value, bool save)
{
    if (save)
    {
        TiXmlElement element(name);
        WriteReal(element, "scale", value.scale);
        WriteReal(element, "offset", value.offset);
        // InsertEndChild stores a copy, so the local element may go out of scope here.
        parent->InsertEndChild(element);
        return true;
    }
    const TiXmlElement* element = parent->FirstChildElement(name);
    if (element == nullptr)
        return false;
    ReadReal(*element, "scale", value.scale);
    ReadReal(*element, "offset", value.offset);
    return true;
}

void SerializeUDim2(TiXmlElement* parent, const char* name, UDim2& value, bool save)
{
    if (save)
    {
        TiXmlElement element(name);
        WriteReal(element, "scale_x", value.xScale);
        WriteReal(element, "offset_x", value.xOffset);
        WriteReal(element, "scale_y", value.yScale);
        WriteReal(element, "offset_y", value.yOffset);
        parent->InsertEndChild(element);
        return;
    }
    if (const TiXmlElement* element = parent->FirstChildElement(name))
    {
        ReadReal(*element, "scale_x", value.xScale);
        ReadReal(*element, "offset_x", value.xOffset);
        ReadReal(*element, "scale_y", value.yScale);
        ReadReal(*element, "offset_y", value.yOffset);
    }
}

void SerializeColour(TiXmlElement* parent, std::uint32_t& colour, bool save)
{
    // Both tables are read with the same index and must keep the same order. The colour 0x80FF4020
    // gives r 255, g 64, b 32 and a 128.
    static const char* const CHANNELS[4] = {"r", "g", "b", "a"};
    static const int SHIFTS[4] = {16, 8, 0, 24};
    if (save)
    {
        TiXmlElement element("Color");
        for (int i = 0; i < 4; ++i)
            element.SetAttribute(CHANNELS[i], static_cast<int>((colour >> SHIFTS[i]) & 0xFFu));
        parent->InsertEndChild(element);
        return;
    }
    const TiXmlElement* element = parent->FirstChildElement("Color");
    if (element == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
    {
        int value = 0;
        if (element->QueryIntAttribute(CHANNELS[i], &value) != TIXML_SUCCESS)
            continue;
        // Only the low eight bits count: 256 reads as 0 and -1 as 255, so a value out of range
        // cannot spill into the neighbouring channels.
        const auto byte = static_cast<std::uint32_t>(value) & 0xFFu;
        colour = (colour & ~(0xFFu << SHIFTS[i])) | (byte << SHIFTS[i]);
    }
}
}
