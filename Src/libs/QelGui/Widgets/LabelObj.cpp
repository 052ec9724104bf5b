#include "QelGui/Widgets/LabelObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Widgets/AutoParts.h"

#include <tinyxml.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QelGui
{
const char* const LabelObj::BACKGROUND_PART = "ImgBG__auto__";
const char* const LabelObj::TEXT_PART = "PrintableText__auto__";

LabelObj::LabelObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName)
{
    RegisterAutoSubObj(BACKGROUND_PART);
    RegisterAutoSubObj(TEXT_PART);
}

LabelObj* LabelObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<LabelObj>(parent, name, registry, "LabelObj::Create");
}

void LabelObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (source == nullptr)
    {
        AttachOwnPart(*this, new ImgSubObj(BACKGROUND_PART, this));
        AttachOwnPart(*this, new TextSubObj(TEXT_PART, this));
        return;
    }
    if (m_textPart == nullptr)
        return;
    const auto* label = dynamic_cast<const LabelObj*>(source);
    const TextSubObj* sourceText = label != nullptr ? label->m_textPart : nullptr;
    const auto* sourceState =
        sourceText != nullptr ? dynamic_cast<const StateTextSubObj*>(sourceText->GetCurrentState()) : nullptr;
    if (auto* state = dynamic_cast<StateTextSubObj*>(m_textPart->GetCurrentState()))
        state->m_colour = sourceState != nullptr ? sourceState->m_colour : 0xFFFFFFFFu;
    if (sourceState != nullptr && sourceState->GetFont() != nullptr)
        SetFont(sourceState->GetFont()->GetName());
    m_textPart->SetHorizontalAlignment(sourceText != nullptr ? sourceText->GetHorizontalAlignment()
                                                             : TextSubObj::LEFT);
    m_textPart->SetVerticalAlignment(sourceText != nullptr ? sourceText->GetVerticalAlignment() : TextSubObj::TOP);
    if (sourceText != nullptr)
        SetText(sourceText->GetText());
}

void LabelObj::AttachSubObj(SubObj* subObj)
{
    BaseObj::AttachSubObj(subObj);
    if (!TakeSubObjPart(*this, subObj, BACKGROUND_PART, m_backgroundPart))
        TakeSubObjPart(*this, subObj, TEXT_PART, m_textPart);
}

void LabelObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    if (subObj != nullptr && FindSubObj(subObj->GetName()) == subObj)
        ReleasePart(subObj, m_backgroundPart, m_textPart);
    BaseObj::DetachSubObj(subObj, deleteIt);
}

void LabelObj::SetFont(const char* name)
{
    auto* state = m_textPart != nullptr ? dynamic_cast<StateTextSubObj*>(m_textPart->GetCurrentState()) : nullptr;
    GuiSystem* system = GuiSystem::Current();
    if (state == nullptr || system == nullptr)
        return;
    state->SetFont(system->FindFont(name));
    m_textPart->Invalidate();
}

void LabelObj::SetText(const char* text)
{
    if (m_textPart != nullptr)
        m_textPart->SetText(text);
}

void LabelObj::SetTextF(const char* format, ...)
{
    if (m_textPart == nullptr || format == nullptr)
        return;
    static char buffer[FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    SetText(buffer);
}

const char* LabelObj::GetText() const
{
    return m_textPart != nullptr ? m_textPart->GetText() : nullptr;
}

Font* LabelObj::GetFont() const
{
    const auto* state =
        m_textPart != nullptr ? dynamic_cast<const StateTextSubObj*>(m_textPart->GetCurrentState()) : nullptr;
    return state != nullptr ? state->GetFont() : nullptr;
}

bool LabelObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (m_textPart == nullptr)
        return true;
    auto* state = dynamic_cast<StateTextSubObj*>(m_textPart->GetCurrentState());
    if (save)
    {
        if (state != nullptr)
        {
            SerializeColour(element, state->m_colour, true);
            if (state->GetFont() != nullptr)
            {
                TiXmlElement font("Font");
                font.SetAttribute("name", state->GetFont()->GetName());
                element->InsertEndChild(font);
            }
        }
        TiXmlElement horizontal("HorizontalAlignment");
        horizontal.SetAttribute("value", TextSubObj::HorizontalAlignmentName(m_textPart->GetHorizontalAlignment()));
        element->InsertEndChild(horizontal);
        TiXmlElement vertical("VerticalAlignment");
        vertical.SetAttribute("value", TextSubObj::VerticalAlignmentName(m_textPart->GetVerticalAlignment()));
        element->InsertEndChild(vertical);
        TiXmlElement text("Text");
        text.SetAttribute("value", m_textPart->GetText());
        element->InsertEndChild(text);
        return true;
    }
    if (state != nullptr && element->FirstChildElement("Color") != nullptr)
    {
        SerializeColour(element, state->m_colour, false);
        m_textPart->Invalidate();
    }
    if (const TiXmlElement* font = element->FirstChildElement("Font"))
    {
        if (const char* name = font->Attribute("name"))
            SetFont(name);
    }
    if (const TiXmlElement* horizontal = element->FirstChildElement("HorizontalAlignment"))
        m_textPart->SetHorizontalAlignment(TextSubObj::ParseHorizontalAlignment(horizontal->Attribute("value")));
    if (const TiXmlElement* vertical = element->FirstChildElement("VerticalAlignment"))
        m_textPart->SetVerticalAlignment(TextSubObj::ParseVerticalAlignment(vertical->Attribute("value")));
    if (const TiXmlElement* text = element->FirstChildElement("Text"))
        SetText(text->Attribute("value"));
    return true;
}
}
