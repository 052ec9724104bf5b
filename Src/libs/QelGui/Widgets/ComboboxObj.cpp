#include "QelGui/Widgets/ComboboxObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"

#include <cstring>

namespace QelGui
{
const char* const ComboboxObj::FIELD = "Editbox__auto__";
const char* const ComboboxObj::DROP_LIST = "DropList__auto__";
const char* const ComboboxObj::DROP_BUTTON = "Button__auto__";
const char* const ComboboxObj::TEXT_ACCEPTED_EVENT = "TextAcceptedEvent";
const char* const ComboboxObj::SELECTION_CHANGED_EVENT = "SelectionChangedEvent";
const char* const ComboboxObj::DROP_LIST_DISPLAYED_EVENT = "DropListDisplayedEvent";
const char* const ComboboxObj::DROP_LIST_HIDDEN_EVENT = "DropListHiddenEvent";

ComboboxObj::ComboboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName)
{
    SetInteractEnabled(true);
    m_focusKept = true;
    SetFocusable(true);
    for (const char* event : {TEXT_ACCEPTED_EVENT, SELECTION_CHANGED_EVENT, DROP_LIST_DISPLAYED_EVENT,
             DROP_LIST_HIDDEN_EVENT})
        RegisterKnownEvent(event);
    for (const char* part : {FIELD, DROP_LIST, DROP_BUTTON})
        RegisterAutoChild(part);
}

ComboboxObj* ComboboxObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ComboboxObj>(parent, name, registry, "ComboboxObj::Create");
}

void ComboboxObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (source != nullptr)
        return;
    ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
    LabelObj::Create(this, FIELD, registry);
    ListboxObj::Create(this, DROP_LIST, registry);
    ButtonObj::Create(this, DROP_BUTTON, registry);
}

void ComboboxObj::AttachChild(BaseObj* child)
{
    BaseObj::AttachChild(child);
    if (child == nullptr || child->GetParent() != this)
        return;
    const char* name = child->GetName();
    if (std::strcmp(name, FIELD) == 0)
    {
        if (auto* field = dynamic_cast<LabelObj*>(child))
        {
            m_field = field;
            field->SetFocusable(false);
            field->SubscribeEvent(BUTTON_PRESSED_EVENT, &m_fieldCallback);
        }
    }
    else if (std::strcmp(name, DROP_LIST) == 0)
    {
        if (auto* list = dynamic_cast<ListboxObj*>(child))
        {
            m_dropList = list;
            list->m_focusKept = false;
            list->SetFocusable(false);
            list->m_visible = false;
            list->SubscribeEvent(ListboxObj::SELECTION_CHANGED_EVENT, &m_selectionCallback);
        }
    }
    else if (std::strcmp(name, DROP_BUTTON) == 0)
    {
        if (auto* button = dynamic_cast<ButtonObj*>(child))
        {
            m_dropButton = button;
            button->SetFocusable(false);
            button->SubscribeEvent(ButtonObj::CLICKED_EVENT, &m_buttonCallback);
        }
    }
}

void ComboboxObj::DetachChild(BaseObj* child)
{
    if (child != nullptr && child->GetParent() == this)
    {
        if (child == m_field)
            m_field = nullptr;
        if (child == m_dropList)
            m_dropList = nullptr;
        if (child == m_dropButton)
            m_dropButton = nullptr;
        Unsubscribe(child);
    }
    BaseObj::DetachChild(child);
}

void ComboboxObj::Unsubscribe(BaseObj* child)
{
    for (const char* event : {BUTTON_PRESSED_EVENT, ListboxObj::SELECTION_CHANGED_EVENT, ButtonObj::CLICKED_EVENT})
    {
        if (Callbacks* callbacks = child->FindEvent(event))
        {
            callbacks->Remove(&m_fieldCallback);
            callbacks->Remove(&m_selectionCallback);
            callbacks->Remove(&m_buttonCallback);
        }
    }
}

bool ComboboxObj::IsDropListVisible() const
{
    return m_dropList != nullptr && m_dropList->m_visible;
}

void ComboboxObj::SetDropListVisible(bool visible, EventArgs* args)
{
    if (m_dropList == nullptr || m_dropList->m_visible == visible)
        return;
    m_dropList->m_visible = visible;
    if (visible)
        m_dropList->Reveal();
    ObjEventArgs own(this);
    FireEvent(visible ? DROP_LIST_DISPLAYED_EVENT : DROP_LIST_HIDDEN_EVENT, args != nullptr ? *args : own);
}

bool ComboboxObj::OnFieldPressed(EventArgs& args)
{
    const auto* pointer = dynamic_cast<const PointerEventArgs*>(&args);
    if (pointer == nullptr || (pointer->m_key != KeyImmediateClick && pointer->m_key != KeyClick) ||
        m_field == nullptr)
        return false;
    SetDropListVisible(!IsDropListVisible(), &args);
    return true;
}

bool ComboboxObj::OnDropButtonClicked(EventArgs& args)
{
    if (m_dropButton == nullptr)
        return false;
    SetDropListVisible(!IsDropListVisible(), &args);
    return true;
}

bool ComboboxObj::AcceptSelection(EventArgs& args)
{
    if (m_dropList == nullptr)
        return false;
    ItemListboxObj* selected = m_dropList->GetItem(m_dropList->GetSelectedIndex());
    if (selected == nullptr)
        return true;
    if (selected->GetLabel() != nullptr && m_field != nullptr)
        m_field->SetText(selected->GetLabel()->GetText());
    const auto* pointer = dynamic_cast<const PointerEventArgs*>(&args);
    if (pointer != nullptr &&
        (pointer->m_key == KeyImmediateClick || pointer->m_key == KeyClick || pointer->m_key == KeyAccept))
    {
        SetDropListVisible(false, &args);
        FireEvent(SELECTION_CHANGED_EVENT, args);
    }
    return true;
}

bool ComboboxObj::IsPointedByEventPointer(const PointerEventArgs& args, const BaseObj* object) const
{
    return args.m_pointer != nullptr && args.m_pointer->GetPointed() == object;
}

bool ComboboxObj::OnButtonPressed(PointerEventArgs& args)
{
    if (args.m_pointer == nullptr)
        return false;
    bool result = false;
    if (IsDropListVisible())
    {
        if (args.m_key == KeyAccept)
            result = AcceptSelection(args);
        else if (!IsPointedByEventPointer(args, m_dropList))
            result = m_dropList->OnButtonPressed(args);
    }
    const bool base = BaseObj::OnButtonPressed(args);
    return result || base;
}

bool ComboboxObj::OnButtonReleased(PointerEventArgs& args)
{
    if (args.m_pointer == nullptr)
        return false;
    bool passed = false;
    if (IsDropListVisible() && !IsPointedByEventPointer(args, m_dropList))
        passed = m_dropList->OnButtonReleased(args);
    GetAutoRepeatUpdater().Disarm();
    const bool fired = FireEvent(BUTTON_RELEASED_EVENT, args);
    return passed || fired;
}

bool ComboboxObj::OnPointerScrolled(PointerEventArgs& args)
{
    if (IsDropListVisible())
        m_dropList->OnPointerScrolled(args);
    FireEvent(POINTER_SCROLLED_EVENT, args);
    return true;
}

bool ComboboxObj::OnFocusLost(ObjEventArgs& args)
{
    if (IsDropListVisible())
    {
        m_dropList->m_visible = false;
        FireEvent(DROP_LIST_HIDDEN_EVENT, args);
    }
    return BaseObj::OnFocusLost(args);
}
}
