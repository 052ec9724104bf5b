#include "QelGui/Widgets/CheckboxObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Widgets/AutoParts.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
const char* const CheckboxObj::SELECTED_ENABLED_STATE = "SelectedEnabledState";
const char* const CheckboxObj::SELECTED_DISABLED_STATE = "SelectedDisabledState";
const char* const CheckboxObj::SELECTED_POINTED_STATE = "SelectedPointedState";
const char* const CheckboxObj::SELECTED_FOCUSED_STATE = "SelectedFocusedState";
const char* const CheckboxObj::SELECTED_PUSHED_STATE = "SelectedPushedState";
const char* const CheckboxObj::SELECTED_EVENT = "SelectedEvent";
const char* const CheckboxObj::UNSELECTED_EVENT = "UnselectedEvent";

CheckboxObj::CheckboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : ButtonObj(name, parent, lookName, prototypeName)
{
    for (const char* state : {SELECTED_ENABLED_STATE, SELECTED_DISABLED_STATE, SELECTED_POINTED_STATE,
             SELECTED_FOCUSED_STATE, SELECTED_PUSHED_STATE})
        RegisterKnownState(state);
    RegisterKnownEvent(SELECTED_EVENT);
    RegisterKnownEvent(UNSELECTED_EVENT);
}

CheckboxObj* CheckboxObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<CheckboxObj>(parent, name, registry, "CheckboxObj::Create");
}

void CheckboxObj::CopyFrom(const BaseObj* source)
{
    ButtonObj::CopyFrom(source);
    if (const auto* checkbox = dynamic_cast<const CheckboxObj*>(source))
        SetSelected(checkbox->m_selected);
}

bool CheckboxObj::OnButtonPressed(PointerEventArgs& args)
{
    if (!ButtonObj::OnButtonPressed(args))
        return false;
    if (args.m_key == KeyImmediateClick)
        Toggle(args);
    return true;
}

bool CheckboxObj::OnButtonReleased(PointerEventArgs& args)
{
    if (!ButtonObj::OnButtonReleased(args))
        return false;
    if (args.m_object == this && args.m_key == KeyClick)
        Toggle(args);
    return true;
}

bool CheckboxObj::Select(ObjEventArgs& args)
{
    return ApplySelection(*this, m_selected, true, args, SELECTED_EVENT, UNSELECTED_EVENT);
}

bool CheckboxObj::Unselect(ObjEventArgs& args)
{
    return ApplySelection(*this, m_selected, false, args, SELECTED_EVENT, UNSELECTED_EVENT);
}

void CheckboxObj::SetSelected(bool value)
{
    if (value == m_selected)
        return;
    ObjEventArgs args(this);
    if (value)
        Select(args);
    else
        Unselect(args);
}

const char* CheckboxObj::GetStateName()
{
    if (!IsEnabled())
        return m_selected ? SELECTED_DISABLED_STATE : DISABLED_STATE;
    if (m_pointed && m_pushed)
        return m_selected ? SELECTED_PUSHED_STATE : PUSHED_STATE;
    if (m_pointed)
        return m_selected ? SELECTED_POINTED_STATE : POINTED_STATE;
    if (IsEffectivelyFocused())
        return m_selected ? SELECTED_FOCUSED_STATE : FOCUSED_STATE;
    return m_selected ? SELECTED_ENABLED_STATE : ENABLED_STATE;
}

bool CheckboxObj::IsPushedStateName(const char* name) const
{
    return ButtonObj::IsPushedStateName(name) || (name != nullptr && std::strcmp(name, SELECTED_PUSHED_STATE) == 0);
}

bool CheckboxObj::SerializeProperties(TiXmlElement* element, bool save)
{
    if (!LabelObj::SerializeProperties(element, save))
        return false;
    if (save)
    {
        TiXmlElement selected("Selected");
        selected.SetAttribute("value", m_selected ? 1 : 0);
        element->InsertEndChild(selected);
        return true;
    }
    int value = 0;
    if (const TiXmlElement* selected = element->FirstChildElement("Selected");
        selected != nullptr && selected->QueryIntAttribute("value", &value) == TIXML_SUCCESS)
        SetSelected(value != 0);
    return true;
}
}
