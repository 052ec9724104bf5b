#include "QelGui/Widgets/ButtonObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Key.h"
#include "QelGui/SubObjects/SoundSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Widgets/AutoParts.h"

#include <cstring>

namespace QelGui
{
const char* const ButtonObj::SOUND_PART = "SoundSubObj__auto__";
const char* const ButtonObj::PUSHED_STATE = "PushedState";
const char* const ButtonObj::CLICKED_EVENT = "ClickedEvent";

ButtonObj::ButtonObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : LabelObj(name, parent, lookName, prototypeName)
{
    SetInteractEnabled(true);
    SetFocusable(true);
    RegisterKnownState(PUSHED_STATE);
    RegisterKnownEvent(CLICKED_EVENT);
    RegisterAutoSubObj(SOUND_PART);
}

ButtonObj* ButtonObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ButtonObj>(parent, name, registry, "ButtonObj::Create");
}

void ButtonObj::CopyFrom(const BaseObj* source)
{
    LabelObj::CopyFrom(source);
    if (source == nullptr)
        AttachOwnPart(*this, new SoundSubObj(SOUND_PART, this));
}

void ButtonObj::AttachSubObj(SubObj* subObj)
{
    LabelObj::AttachSubObj(subObj);
    TakeSubObjPart(*this, subObj, SOUND_PART, m_soundPart);
}

void ButtonObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    if (subObj != nullptr && FindSubObj(subObj->GetName()) == subObj)
        ReleasePart(subObj, m_soundPart);
    LabelObj::DetachSubObj(subObj, deleteIt);
}

bool ButtonObj::OnPointerEntered(PointerEventArgs& args)
{
    return PointerCrossed(true, args);
}

bool ButtonObj::OnPointerLeft(PointerEventArgs& args)
{
    return PointerCrossed(false, args);
}

// The push outlives the pointer's leaving and coming back: the looks taken on the way do not end it.
bool ButtonObj::PointerCrossed(bool entered, PointerEventArgs& args)
{
    const bool pushed = m_pushed;
    if (entered)
        BaseObj::OnPointerEntered(args);
    else
        BaseObj::OnPointerLeft(args);
    m_pushed = pushed;
    if (m_pushed)
        GetAutoRepeatUpdater().Resume();
    SetState(GetStateName());
    m_pushed = pushed;
    return false;
}

bool ButtonObj::OnButtonPressed(PointerEventArgs& args)
{
    if (args.m_key == KeyImmediateClick)
        FireEvent(CLICKED_EVENT, args);
    if (args.m_key != KeyImmediateClick && args.m_key != KeyClick)
        return BaseObj::OnButtonPressed(args);
    m_pushed = true;
    SetState(GetStateName());
    BaseObj::OnButtonPressed(args);
    return true;
}

bool ButtonObj::OnButtonReleased(PointerEventArgs& args)
{
    bool handled = false;
    if (args.m_key == KeyImmediateClick || args.m_key == KeyClick)
    {
        if (args.m_object == this && args.m_key == KeyClick && m_pushed && m_pointed)
            FireEvent(CLICKED_EVENT, args);
        m_pushed = false;
        SetState(GetStateName());
        handled = true;
    }
    const bool fired = BaseObj::OnButtonReleased(args);
    return handled || fired;
}

void ButtonObj::SetState(const char* name)
{
    BaseObj::SetState(name);
    if (!IsPushedStateName(name))
        m_pushed = false;
}

bool ButtonObj::IsPushedStateName(const char* name) const
{
    return name != nullptr && std::strcmp(name, PUSHED_STATE) == 0;
}

const char* ButtonObj::GetStateName()
{
    if (!IsEnabled())
        return DISABLED_STATE;
    if (m_pointed)
        return m_pushed ? PUSHED_STATE : POINTED_STATE;
    return ENABLED_STATE;
}

void ButtonObj::SetFont(const char* name)
{
    TextSubObj* text = GetTextPart();
    GuiSystem* system = GuiSystem::Current();
    if (text == nullptr || system == nullptr)
        return;
    for (const char* stateName : {ENABLED_STATE, DISABLED_STATE, POINTED_STATE, FOCUSED_STATE, PUSHED_STATE})
    {
        if (auto* state = dynamic_cast<StateTextSubObj*>(text->FindState(stateName)))
            state->SetFont(system->FindFont(name));
    }
    text->Invalidate();
}
}
