/*
 * Wires a cursor image to its tooltip. The constructor hands a TooltipUpdater to the base as an
 * early updater, attaching or detaching the child named by TOOLTIP tells that updater which
 * tooltip to drive, and a position change marks it as out of date. The default look state is kept
 * in a fixed buffer that is filled by copying, by the setter or from XML.
 */
#include "QelGui/Widgets/PointerObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Updaters/TooltipUpdater.h"
#include "QelGui/Widgets/TooltipObj.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace QelGui
{
const char* const PointerObj::TOOLTIP = "Tooltip__auto__";

PointerObj::PointerObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : ImageObj(name, parent, lookName, prototypeName), m_tooltipUpdater(std::make_unique<TooltipUpdater>(this))
{
    AddEarlyUpdater(m_tooltipUpdater.get());
    RegisterAutoChild(TOOLTIP);
}

PointerObj::~PointerObj()
{
    // The base holds a raw pointer to the updater, so it is removed here, before the unique_ptr
    // member is destroyed after this body.
    RemoveUpdater(m_tooltipUpdater.get());
}

PointerObj* PointerObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<PointerObj>(parent, name, registry, "PointerObj::Create");
}

void PointerObj::CopyFrom(const BaseObj* source)
{
    ImageObj::CopyFrom(source);
    if (const auto* pointerObj = dynamic_cast<const PointerObj*>(source))
    {
        // Both buffers have the same fixed size, so the whole array is copied, terminator
        // included.
        std::memcpy(m_defaultPointerState, pointerObj->m_defaultPointerState, DEFAULT_POINTER_STATE_SIZE);
        return;
    }
    if (source == nullptr)
    {
        ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
        TooltipObj::Create(this, TOOLTIP, registry);
    }
}

void PointerObj::InvalidatePosition()
{
    ImageObj::InvalidatePosition();
    m_tooltipUpdater->Invalidate();
}

void PointerObj::AttachChild(BaseObj* child)
{
    ImageObj::AttachChild(child);
    // The parent is tested after the base call, so a child that the base did not take is left
    // alone.
    if (child == nullptr || child->GetParent() != this || std::strcmp(child->GetName(), TOOLTIP) != 0)
        return;
    m_tooltip = dynamic_cast<TooltipObj*>(child);
    m_tooltipUpdater->SetTooltip(m_tooltip);
    m_tooltipUpdater->ResetTooltip();
}

void PointerObj::DetachChild(BaseObj* child)
{
    if (child != nullptr && child == m_tooltip && child->GetParent() == this)
    {
        // Must come before the base detaches, as the test above needs the parent link; the updater
        // then no longer holds the departing tooltip.
        m_tooltip = nullptr;
        m_tooltipUpdater->SetTooltip(nullptr);
    }
    ImageObj::DetachChild(child);
}

void PointerObj::SetDefaultPointerState(const char* name)
{
    if (name == nullptr)
        return;
    // One byte is kept for the terminator: 63 characters fit, 64 are refused and the earlier state
    // stays.
    if (std::strlen(name) >= DEFAULT_POINTER_STATE_SIZE)
    {
        Common::DebugPrint("QelGui: the \"DefaultPointerState\" of %s has over %u characters; refused\n",
                           GetFullPath(), DEFAULT_POINTER_STATE_SIZE - 1);
        return;
    }
    std::snprintf(m_defaultPointerState, sizeof(m_defaultPointerState), "%s", name);
}

bool PointerObj::SerializeProperties(TiXmlElement* element, bool save)
{
    ImageObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (save)
    {
        TiXmlElement state("DefaultPointerState");
        state.SetAttribute("name", m_defaultPointerState);
        element->InsertEndChild(state);
    }
    else if (const TiXmlElement* state = element->FirstChildElement("DefaultPointerState"))
    {
        // TinyXML returns null for a missing attribute, which the setter ignores, so the present
        // state stays.
        SetDefaultPointerState(state->Attribute("name"));
    }
    return true;
}
}
