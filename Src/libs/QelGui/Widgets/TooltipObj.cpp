/*
 * Carries a tooltip's delay, fade times, wrap width and pointer offsets through copying and
 * through XML, each on top of the label's own state. Both paths run the label's part first and
 * then handle the tooltip's fields, so a new field has to be added to both, or it is lost in
 * copies or in saved layouts.
 */
#include "QelGui/Widgets/TooltipObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Files/XmlValues.h"

#include <tinyxml.h>

namespace QelGui
{
namespace
{
// One function serves both directions, which keeps the element name and the attribute the same for
// saving and loading: 750 is written as a child with value="750" and read back from it.
void SerializeMs(TiXmlElement* element, const char* name, std::uint32_t& value, bool save)
{
    if (save)
    {
        TiXmlElement child(name);
        child.SetAttribute("value", static_cast<int>(value));
        element->InsertEndChild(child);
        return;
    }
    // Read into a local first, so a missing child or a value that is not an integer leaves the
    // caller's number as it was.
    int read = 0;
    if (const TiXmlElement* child = element->FirstChildElement(name);
        child != nullptr && child->QueryIntAttribute("value", &read) == TIXML_SUCCESS)
        value = static_cast<std::uint32_t>(read);
}
}

TooltipObj::TooltipObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : LabelObj(name, parent, lookName, prototypeName)
{
}

TooltipObj* TooltipObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<TooltipObj>(parent, name, registry, "TooltipObj::Create");
}

void TooltipObj::CopyFrom(const BaseObj* source)
{
    LabelObj::CopyFrom(source);
    // The cast gives null for a null source and for a source that is no tooltip; this object then
    // keeps its own timing, width and offsets.
    if (const auto* tooltip = dynamic_cast<const TooltipObj*>(source))
    {
        m_delayToDisplay = tooltip->m_delayToDisplay;
        m_timeFadeIn = tooltip->m_timeFadeIn;
        m_timeFadeOut = tooltip->m_timeFadeOut;
        m_maxWidth = tooltip->m_maxWidth;
        m_trackRect = tooltip->m_trackRect;
    }
}

bool TooltipObj::SerializeProperties(TiXmlElement* element, bool save)
{
    if (!LabelObj::SerializeProperties(element, save))
        return false;
    SerializeMs(element, "DelayToDisplay", m_delayToDisplay, save);
    SerializeMs(element, "TimeFadeIn", m_timeFadeIn, save);
    SerializeMs(element, "TimeFadeOut", m_timeFadeOut, save);
    SerializeUDim(element, "MaxWidth", m_maxWidth, save);
    // On loading, an element without a "TrackRect" child leaves all four offsets unchanged.
    if (save)
    {
        TiXmlElement track("TrackRect");
        WriteReal(track, "left", m_trackRect.left);
        WriteReal(track, "top", m_trackRect.top);
        WriteReal(track, "right", m_trackRect.right);
        WriteReal(track, "bottom", m_trackRect.bottom);
        element->InsertEndChild(track);
    }
    else if (const TiXmlElement* track = element->FirstChildElement("TrackRect"))
    {
        ReadReal(*track, "left", m_trackRect.left);
        ReadReal(*track, "top", m_trackRect.top);
        ReadReal(*track, "right", m_trackRect.right);
        ReadReal(*track, "bottom", m_trackRect.bottom);
    }
    return true;
}
}
