/*
 * Turns clicks on a list item into selection and picks the state name that gives the item its
 * look. Press and release handlers call Select, which, like Unselect, passes the shared selected
 * flag to ApplySelection with the two event names. GetStateName derives the look from the enabled,
 * selected, pointed, pushed and focused conditions each time it is asked. The label, content and
 * image pointers are filled and cleared by the attach and detach methods, so they can be null.
 */
#include "QelGui/Widgets/ItemListboxObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Key.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Widgets/AutoParts.h"
#include "QelGui/Widgets/LabelObj.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
const char* const ItemListboxObj::LABEL_PART = "Label__auto__";
const char* const ItemListboxObj::CONTENT_PART = "Item__auto__";
const char* const ItemListboxObj::IMAGE_PART = "ImgSubObj__auto__";
const char* const ItemListboxObj::SELECTED_STATE = "SelectedState";
const char* const ItemListboxObj::PUSHED_STATE = "PushedState";
const char* const ItemListboxObj::SELECTED_EVENT = "SelectedEvent";
const char* const ItemListboxObj::UNSELECTED_EVENT = "UnselectedEvent";

// A new item takes part in interaction but is not selectable, so clicks get only the base's
// handling until a copy, a loaded property or SetSelectable turns the flag on.
ItemListboxObj::ItemListboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName)
{
    SetInteractEnabled(true);
    RegisterKnownState(SELECTED_STATE);
    RegisterKnownState(PUSHED_STATE);
    RegisterKnownEvent(SELECTED_EVENT);
    RegisterKnownEvent(UNSELECTED_EVENT);
    RegisterAutoChild(LABEL_PART);
    RegisterAutoChild(CONTENT_PART);
    RegisterAutoSubObj(IMAGE_PART);
}

ItemListboxObj* ItemListboxObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ItemListboxObj>(parent, name, registry, "ItemListboxObj::Create");
}

void ItemListboxObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (const auto* item = dynamic_cast<const ItemListboxObj*>(source))
    {
        // Deselecting comes first because SetSelected does nothing once the flag is off, and the
        // item would stay selected. The source's selection itself is not copied.
        if (!item->m_selectable)
            SetSelected(false);
        m_selectable = item->m_selectable;
        return;
    }
    // A source of another type gives only what the base copies; the parts below are for an item
    // made from nothing.
    if (source != nullptr)
        return;
    ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
    LabelObj::Create(this, LABEL_PART, registry);
    BaseObj::Create(this, CONTENT_PART, registry);
    AttachOwnPart(*this, new ImgSubObj(IMAGE_PART, this));
}

void ItemListboxObj::AttachChild(BaseObj* child)
{
    BaseObj::AttachChild(child);
    // The base may not have taken the child, so the parent is checked before a part pointer is set
    // to it.
    if (child == nullptr || child->GetParent() != this)
        return;
    // The label is a plain label, not a widget built on one.
    if (std::strcmp(child->GetType(), "LabelObj") == 0)
        TakePart(child, LABEL_PART, m_label);
    TakePart(child, CONTENT_PART, m_content);
}

void ItemListboxObj::DetachChild(BaseObj* child)
{
    // Released while the child still has this parent; after the base's call the test could no
    // longer hold.
    if (child != nullptr && child->GetParent() == this)
        ReleasePart(child, m_label, m_content);
    BaseObj::DetachChild(child);
}

void ItemListboxObj::AttachSubObj(SubObj* subObj)
{
    BaseObj::AttachSubObj(subObj);
    TakeSubObjPart(*this, subObj, IMAGE_PART, m_imagePart);
}

void ItemListboxObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    // Comes before the base's call, which may delete the sub-object.
    if (subObj != nullptr && FindSubObj(subObj->GetName()) == subObj)
        ReleasePart(subObj, m_imagePart);
    BaseObj::DetachSubObj(subObj, deleteIt);
}

// An immediate click selects at the press, an ordinary click only at the release; both mark the
// item as pushed. Other keys, and items that are not selectable, get the base's handling alone.
bool ItemListboxObj::OnButtonPressed(PointerEventArgs& args)
{
    if (!m_selectable || (args.m_key != KeyImmediateClick && args.m_key != KeyClick))
        return BaseObj::OnButtonPressed(args);
    if (args.m_key == KeyImmediateClick)
        Select(args);
    // The pushed look shows at the next change of state, not at the press.
    m_pushed = true;
    BaseObj::OnButtonPressed(args);
    return true;
}

bool ItemListboxObj::OnButtonReleased(PointerEventArgs& args)
{
    bool handled = false;
    if (m_selectable && (args.m_key == KeyImmediateClick || args.m_key == KeyClick))
    {
        // An ordinary click counts only if the event's object is this item, so a press here that
        // is released over another object selects nothing. An immediate click was already selected
        // at the press.
        if (args.m_object == this && args.m_key == KeyClick)
            Select(args);
        handled = true;
    }
    // Cleared whatever the key or the Selectable flag, so an item made unselectable between press
    // and release does not stay pushed.
    m_pushed = false;
    const bool fired = BaseObj::OnButtonReleased(args);
    return handled || fired;
}

// Does not look at Selectable itself; the click handlers and SetSelected test it before they call.
bool ItemListboxObj::Select(ObjEventArgs& args)
{
    return ApplySelection(*this, m_selected, true, args, SELECTED_EVENT, UNSELECTED_EVENT);
}

bool ItemListboxObj::Unselect(ObjEventArgs& args)
{
    return ApplySelection(*this, m_selected, false, args, SELECTED_EVENT, UNSELECTED_EVENT);
}

void ItemListboxObj::SetSelected(bool value)
{
    if (!m_selectable || value == m_selected)
        return;
    ObjEventArgs args(this);
    if (value)
        Select(args);
    else
        Unselect(args);
}

void ItemListboxObj::SetSelectable(bool value)
{
    // The flag must still be on for SetSelected to act, so it is changed only afterwards.
    if (!value && m_selected)
        SetSelected(false);
    m_selectable = value;
}

// The first match wins. A selected item keeps "SelectedState" even while pointed at and pushed,
// and a pushed item whose pointer has moved off shows "FocusedState" or "EnabledState", because
// pushed counts only while pointed.
const char* ItemListboxObj::GetStateName()
{
    if (!IsEnabled())
        return DISABLED_STATE;
    if (m_selected)
        return SELECTED_STATE;
    if (m_pointed)
        return m_pushed ? PUSHED_STATE : POINTED_STATE;
    return IsEffectivelyFocused() ? FOCUSED_STATE : ENABLED_STATE;
}

bool ItemListboxObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (save)
    {
        TiXmlElement selectable("Selectable");
        selectable.SetAttribute("value", m_selectable ? 1 : 0);
        // TinyXML stores a copy of the local element.
        element->InsertEndChild(selectable);
        return true;
    }
    int value = 0;
    // A missing element or a value that is not an integer leaves the flag as it was. Any nonzero
    // number turns it on, so 5 is read as on and saved again as 1. Going through SetSelectable
    // deselects the item when the loaded value is 0.
    if (const TiXmlElement* selectable = element->FirstChildElement("Selectable");
        selectable != nullptr && selectable->QueryIntAttribute("value", &value) == TIXML_SUCCESS)
        SetSelectable(value != 0);
    return true;
}
}
