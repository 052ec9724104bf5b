// The layout files' content of an object: its sub-objects, children and properties, read and written in one
// grammar (BaseObj's slots 41 to 44).
#include "QelGui/Core/BaseObj.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Files/ObjectFactory.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/SubObjects/SubObj.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace QelGui
{
namespace
{
// InsertEndChild stores a copy of the element, so the local one may go out of scope, but its
// attributes must be set before the insertion.
void WriteInt(TiXmlElement* parent, const char* name, int value)
{
    TiXmlElement element(name);
    element.SetAttribute("value", value);
    parent->InsertEndChild(element);
}

// The first element of that name with a readable integer "value".
bool ReadInt(const TiXmlElement* parent, const char* name, int& value)
{
    const TiXmlElement* element = parent->FirstChildElement(name);
    return element != nullptr && element->QueryIntAttribute("value", &value) == TIXML_SUCCESS;
}

// Any non-zero number counts as true. When the element is missing or unreadable, value is left
// alone and the caller skips its setter.
bool ReadBool(const TiXmlElement* parent, const char* name, bool& value)
{
    int read = 0;
    if (!ReadInt(parent, name, read))
        return false;
    value = read != 0;
    return true;
}
}

// Runs the three parts in one fixed order, so that on reading the properties are applied last, to
// an object whose sub-objects and children are already there. The results of the parts are not
// passed on: true means just that there was an element to work with.
bool BaseObj::ReadXml(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    SerializeSubObjs(element, save);
    SerializeChildren(element, save);
    SerializeProperties(element, save);
    return true;
}

// Saving writes one "SubObj" element per sub-object in list order, and reading makes them in file
// order, so the order survives a round trip. An entry that can't be made is skipped and the rest
// are still read.
bool BaseObj::SerializeSubObjs(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (save)
    {
        for (std::uint32_t i = 0; i < m_subObjs.Count(); ++i)
        {
            SubObj* subObj = m_subObjs.At(i);
            TiXmlElement subElement("SubObj");
            subElement.SetAttribute("type", subObj->GetType());
            subElement.SetAttribute("name", subObj->GetName());
            // Has to come before InsertEndChild, which copies subElement as it is at that moment.
            subObj->ReadProperties(&subElement, true);
            element->InsertEndChild(subElement);
        }
        return true;
    }
    for (TiXmlElement* subElement = element->FirstChildElement("SubObj"); subElement != nullptr;
         subElement = subElement->NextSiblingElement("SubObj"))
    {
        const char* name = subElement->Attribute("name");
        if (name == nullptr)
        {
            Common::DebugPrint("QelGui: %s: a \"SubObj\" of %s without \"name\" is skipped\n", LoadingFile(),
                               GetFullPath());
            continue;
        }
        SubObj* subObj = ConstructSubObj(subElement->Attribute("type"), name, this, LoadingFile());
        // ConstructSubObj has already logged the unknown or missing type.
        if (subObj == nullptr)
            continue;
        AttachSubObj(subObj);
        // The lookup by name tells whether the sub-object was taken. If it was not, it still
        // belongs to this loop, which deletes it, and its properties are never read.
        if (FindSubObj(name) != subObj)
        {
            Common::DebugPrint("QelGui: %s: sub-object \"%s\" of %s is not taken; skipped\n", LoadingFile(), name,
                               GetFullPath());
            delete subObj;
            continue;
        }
        subObj->ReadProperties(subElement, false);
    }
    return true;
}

// Walks the tree depth first: each child handles its own element through ReadXml, which comes back
// here for the grandchildren. Unlike the other two parts it needs the GUI system, even for saving,
// because looks, the registry and object creation are reached through it.
bool BaseObj::SerializeChildren(TiXmlElement* element, bool save)
{
    GuiSystem* system = GuiSystem::Current();
    if (element == nullptr || system == nullptr)
        return false;
    if (save)
    {
        for (std::uint32_t i = 0; i < m_children.Count(); ++i)
        {
            BaseObj* child = m_children.At(i);
            TiXmlElement childElement("Child");
            childElement.SetAttribute("name", child->GetName());
            // A plain node has no prototype to be cloned from. Leaving out both attributes is what
            // sends it to the NewNode branch when the file is read.
            if (std::strcmp(child->GetType(), "Node") != 0)
            {
                childElement.SetAttribute("look", child->GetLookName());
                childElement.SetAttribute("proto", child->GetPrototypeName());
            }
            // Fills the child's element with its whole subtree before the copy is inserted into
            // the parent.
            child->ReadXml(&childElement, true);
            element->InsertEndChild(childElement);
        }
        return true;
    }
    for (TiXmlElement* childElement = element->FirstChildElement("Child"); childElement != nullptr;
         childElement = childElement->NextSiblingElement("Child"))
    {
        const char* name = childElement->Attribute("name");
        if (name == nullptr)
        {
            Common::DebugPrint("QelGui: %s: a \"Child\" of %s without \"name\" is skipped\n", LoadingFile(),
                               GetFullPath());
            continue;
        }
        const char* lookName = childElement->Attribute("look");
        const char* prototypeName = childElement->Attribute("proto");
        BaseObj* child = nullptr;
        // Both names are needed to find a prototype; with just one of them the child becomes a
        // plain node.
        if (lookName != nullptr && prototypeName != nullptr)
        {
            // The creators log their own refusals; a missing prototype is told here.
            const Look* look = system->FindLook(lookName);
            // Prototypes are direct children of the look's node, so the look has to be loaded
            // before a layout that uses it.
            const BaseObj* prototype = look != nullptr ? look->m_node->FindChild(prototypeName) : nullptr;
            if (prototype == nullptr)
                Common::DebugPrint("QelGui: %s: child \"%s\" of %s names no prototype \"%s\" of look \"%s\"; "
                                   "skipped\n", LoadingFile(), name, GetFullPath(), prototypeName, lookName);
            else
                child = system->CloneObject(name, system->GetRegistry(), this, prototype);
        }
        else
            child = system->NewNode(this, system->GetRegistry(), name);
        // Applied on top of what the prototype gave: a property the element doesn't mention keeps
        // the clone's value. When creation was refused, the whole subtree below this element is
        // skipped with it.
        if (child != nullptr)
            child->ReadXml(childElement, false);
    }
    return true;
}

// Saving writes a fixed set of elements; reading treats each of them as optional and leaves the
// current value where one is missing. Of several elements with the same name the first one counts.
// A new property needs a line in both halves, under the same element name.
bool BaseObj::SerializeProperties(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (save)
    {
        SerializeUDim2(element, "Position", m_position, true);
        SerializeUDim2(element, "Size", m_size, true);
        const BaseObj* drawnRoot =
            GuiSystem::Current() != nullptr
                ? GuiSystem::Current()->GetRegistry()->GetRoot(ObjectRegistry::DRAWN_ROOT)
                : nullptr;
        // An object directly below the drawn root is saved with its position and size alone, so
        // its other properties keep their values when it is read. Without a GUI system drawnRoot
        // is null, and then an object without a parent stops here too.
        if (m_parent == drawnRoot)
            return true;
        WriteInt(element, "Rotation", m_rotation);
        WriteInt(element, "InheritOrientation", m_inheritOrientation ? 1 : 0);
        WriteInt(element, "InheritPosition", m_inheritPosition ? 1 : 0);
        WriteInt(element, "InheritSize", m_inheritSize ? 1 : 0);
        WriteInt(element, "Visible", m_visible ? 1 : 0);
        WriteInt(element, "Enabled", m_enabled ? 1 : 0);
        TiXmlElement alpha("Alpha");
        WriteReal(alpha, "value", m_alpha);
        element->InsertEndChild(alpha);
        WriteInt(element, "InheritAlpha", m_inheritAlpha ? 1 : 0);
        WriteInt(element, "ClippedByParent", m_clippedByParent ? 1 : 0);
        WriteInt(element, "InteractEnabled", m_interactEnabled ? 1 : 0);
        WriteInt(element, "InteractTransparent", m_interactTransparent ? 1 : 0);
        WriteInt(element, "FocusKept", m_focusKept ? 1 : 0);
        WriteInt(element, "Focusable", m_focusable ? 1 : 0);
        WriteInt(element, "InheritFocus", m_inheritFocus ? 1 : 0);
        WriteInt(element, "AutoRepeatPressEnabled", m_autoRepeatPressEnabled ? 1 : 0);
        WriteInt(element, "AutoRepeatPressRate", static_cast<int>(m_autoRepeatPressRate));
        WriteInt(element, "AutoRepeatPressDelay", static_cast<int>(m_autoRepeatPressDelay));
        WriteInt(element, "ChangePointerEnabled", m_changePointerEnabled ? 1 : 0);
        TiXmlElement pointerState("ChangePointerState");
        pointerState.SetAttribute("name", m_changePointerState);
        element->InsertEndChild(pointerState);
        TiXmlElement tooltip("TooltipText");
        // An object without a tooltip is written with an empty value, because the attribute needs
        // a string.
        tooltip.SetAttribute("value", GetTooltipText() != nullptr ? GetTooltipText() : "");
        element->InsertEndChild(tooltip);
        WriteInt(element, "AlwaysOnTop", m_alwaysOnTop ? 1 : 0);
        return true;
    }
    int number = 0;
    bool flag = false;
    if (ReadInt(element, "Rotation", number))
        SetRotation(static_cast<std::int16_t>(number));
    if (element->FirstChildElement("Position") != nullptr)
    {
        // Reads into a copy that starts from the current value and hands the result to the setter,
        // so the member is changed by SetPosition and not by the parser. Size is handled the same
        // way.
        UDim2 position = m_position;
        SerializeUDim2(element, "Position", position, false);
        SetPosition(position, 0);
    }
    if (element->FirstChildElement("Size") != nullptr)
    {
        UDim2 size = m_size;
        SerializeUDim2(element, "Size", size, false);
        SetSize(size, 0);
    }
    if (ReadBool(element, "InheritOrientation", flag))
        SetInheritOrientation(flag);
    if (ReadBool(element, "InheritPosition", flag))
        SetInheritPosition(flag);
    if (ReadBool(element, "InheritSize", flag))
        SetInheritSize(flag);
    // Set directly, without a setter call, as are FocusKept, the auto-repeat rate and delay, and
    // the pointer fields below. The other properties go through their setters.
    if (ReadBool(element, "Visible", flag))
        m_visible = flag;
    if (ReadBool(element, "Enabled", flag))
        SetEnabled(flag);
    if (const TiXmlElement* alpha = element->FirstChildElement("Alpha"))
    {
        // Starts from the current alpha, which is the value passed to the setter if the attribute
        // can't be read.
        float value = m_alpha;
        ReadReal(*alpha, "value", value);
        SetAlpha(value);
    }
    if (ReadBool(element, "InheritAlpha", flag))
        SetInheritAlpha(flag);
    if (ReadBool(element, "ClippedByParent", flag))
        SetClippedByParent(flag);
    if (ReadBool(element, "InteractEnabled", flag))
        SetInteractEnabled(flag);
    if (ReadBool(element, "InteractTransparent", flag))
        SetInteractTransparent(flag);
    if (ReadBool(element, "FocusKept", flag))
        m_focusKept = flag;
    if (ReadBool(element, "Focusable", flag))
        SetFocusable(flag);
    if (ReadBool(element, "InheritFocus", flag))
        SetInheritFocus(flag);
    if (ReadBool(element, "AutoRepeatPressEnabled", flag))
        SetAutoRepeatPressEnabled(flag);
    if (ReadInt(element, "AutoRepeatPressRate", number))
        m_autoRepeatPressRate = static_cast<std::uint32_t>(number);
    if (ReadInt(element, "AutoRepeatPressDelay", number))
        m_autoRepeatPressDelay = static_cast<std::uint32_t>(number);
    if (ReadBool(element, "ChangePointerEnabled", flag))
        m_changePointerEnabled = flag;
    if (const TiXmlElement* pointerState = element->FirstChildElement("ChangePointerState"))
    {
        const char* name = pointerState->Attribute("name");
        // STATE_SIZE counts the terminating zero, so a name may have at most STATE_SIZE - 1
        // characters. A longer one is refused and not cut, since a shortened name would be a
        // different state; the previous state stays.
        if (name != nullptr && std::strlen(name) < STATE_SIZE)
            std::snprintf(m_changePointerState, sizeof(m_changePointerState), "%s", name);
        else if (name != nullptr)
            Common::DebugPrint("QelGui: %s: the \"ChangePointerState\" of %s has over %u characters; refused\n",
                               LoadingFile(), GetFullPath(), STATE_SIZE - 1);
    }
    if (const TiXmlElement* tooltip = element->FirstChildElement("TooltipText"))
        SetTooltipText(tooltip->Attribute("value"));
    if (ReadBool(element, "AlwaysOnTop", flag))
        SetAlwaysOnTop(flag);
    return true;
}
}
