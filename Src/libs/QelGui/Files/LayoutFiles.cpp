// The GUI system's layout and look files, and the cloning of prototypes they and the game use.
#include "QelGui/Core/GuiSystem.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/Creator.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Files/ObjectFactory.h"
#include "QelGui/SubObjects/SoundSubObj.h"

#include "Common/DebugOutput.h"
#include "Common/XmlFile.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
namespace
{
// Marks the file being read for the log lines of what its reading skips.
class LoadingFileScope
{
public:
    // Keeps the caller's pointer and not a copy, so the string must outlive the scope. The
    // previous value is taken before the slot is overwritten, which lets a load started inside
    // another one put the outer file's name back when it ends.
    LoadingFileScope(const char*& slot, const char* file) : m_slot(slot), m_previous(slot) { m_slot = file; }
    ~LoadingFileScope() { m_slot = m_previous; }
    LoadingFileScope(const LoadingFileScope&) = delete;
    LoadingFileScope& operator=(const LoadingFileScope&) = delete;

private:
    const char*& m_slot;
    const char* m_previous;
};

// The document of a GUI file; false, with one log line naming it, when it is refused.
bool LoadGuiFile(const char* file, TiXmlDocument& document, const char* kind)
{
    // Checked before the file is opened, so a refused path never reaches the loader.
    if (!HasNoParentComponent(file))
    {
        Common::DebugPrint("QelGui: %s file \"%s\" is refused: its path holds \"..\"\n", kind, file);
        return false;
    }
    const Common::XmlLoadResult result = Common::LoadXmlFile(file, document, "Gui");
    // Just the missing file is reported here; every other failure returns false without a line
    // from this function.
    if (result == Common::XmlLoadResult::NotFound)
        Common::DebugPrint("QelGui: %s file \"%s\" is not found\n", kind, file);
    return result == Common::XmlLoadResult::Ok;
}
}

Node* GuiSystem::NewNode(BaseObj* parent, ObjectRegistry* registry, const char* name)
{
    return CreateObject<Node>(parent, name, registry, "GuiSystem::NewNode");
}

// Returns the new node with the file's content below it, or null when an argument is missing, the
// name is taken, the file is refused or the node can't be made. Entries skipped inside the file
// don't make the load fail: the node is returned with what could be read.
Node* GuiSystem::LoadLayout(const char* file, ObjectRegistry* registry, const char* name, BaseObj* parent)
{
    if (file == nullptr || registry == nullptr || name == nullptr || parent == nullptr)
        return nullptr;
    // Tested before the file is read, so a taken name costs no parsing.
    if (parent->FindChild(name) != nullptr)
    {
        Common::DebugPrint("QelGui: layout file \"%s\": %s has a child \"%s\" already\n", file,
                           parent->GetFullPath(), name);
        return nullptr;
    }
    TiXmlDocument document;
    if (!LoadGuiFile(file, document, "layout"))
        return nullptr;
    TiXmlElement* root = document.FirstChildElement("Layout");
    if (root == nullptr)
    {
        Common::DebugPrint("QelGui: layout file \"%s\" has no \"Layout\" element\n", file);
        return nullptr;
    }
    // Must be in place before ReadXml, whose log lines and those of CloneObject take the file name
    // from m_loadingFile. It is cleared or restored on return.
    LoadingFileScope scope(m_loadingFile, file);
    Node* node = NewNode(parent, registry, name);
    if (node != nullptr)
        node->ReadXml(root, false);
    return node;
}

// A missing look or prototype gives null without a log line, so the caller has to report it. The
// registry and the parent are checked in CloneObject.
BaseObj* GuiSystem::CreateFromLook(const char* lookName, ObjectRegistry* registry, const char* newName,
                                   BaseObj* parent, const char* prototypeName)
{
    if (lookName == nullptr || newName == nullptr || prototypeName == nullptr)
        return nullptr;
    Look* look = FindLook(lookName);
    const BaseObj* prototype = look != nullptr ? look->m_node->FindChild(prototypeName) : nullptr;
    if (prototype == nullptr)
        return nullptr;
    return CloneObject(newName, registry, parent, prototype);
}

// Makes an object of the prototype's type below parent, copies the prototype into it and enters it
// in the registry. All refusals come before the construction, so a refused clone leaves nothing to
// undo.
BaseObj* GuiSystem::CloneObject(const char* newName, ObjectRegistry* registry, BaseObj* parent,
                                const BaseObj* prototype)
{
    if (newName == nullptr || registry == nullptr || parent == nullptr || prototype == nullptr ||
        !BaseObj::MayCreateChild(parent, newName, "GuiSystem::CloneObject"))
        return nullptr;
    // Walks from the parent up to the root. Cloning a panel into its own child meets the panel on
    // the second step and is refused, because the copy would become part of the very object it is
    // copied from.
    for (const BaseObj* above = parent; above != nullptr; above = above->GetParent())
    {
        if (above == prototype)
        {
            Common::DebugPrint("QelGui: %s: \"%s\" would clone %s into itself; refused\n",
                               m_loadingFile != nullptr ? m_loadingFile : "GuiSystem::CloneObject", newName,
                               prototype->GetFullPath());
            return nullptr;
        }
    }
    // Decides which look and prototype names the clone carries, and SerializeChildren later saves
    // those names. A prototype "Button" below the node "Default" gives look "Default" and
    // prototype "Button". One with "auto" anywhere in its name, matched case-sensitively, hands on
    // the names it carries itself.
    const bool automatic = std::strstr(prototype->GetName(), "auto") != nullptr;
    const BaseObj* prototypeParent = prototype->GetParent();
    const char* lookName = automatic ? prototype->GetLookName()
                                     : (prototypeParent != nullptr ? prototypeParent->GetName() : "");
    const char* prototypeName = automatic ? prototype->GetPrototypeName() : prototype->GetName();
    BaseObj* object = ConstructObject(prototype->GetType(), newName, parent, lookName, prototypeName,
                                      m_loadingFile != nullptr ? m_loadingFile : "GuiSystem::CloneObject");
    if (object == nullptr)
        return nullptr;
    object->CopyFrom(prototype);
    // Comes after the copy, so the registry receives an object that already has its content.
    registry->Enter(object);
    return object;
}

// The look is named by the "name" attribute of the root element, not by the file. Once it is
// created it is returned even if some of its prototypes were skipped.
Look* GuiSystem::LoadLook(const char* file)
{
    if (file == nullptr)
        return nullptr;
    TiXmlDocument document;
    if (!LoadGuiFile(file, document, "look"))
        return nullptr;
    TiXmlElement* root = document.FirstChildElement("Look");
    const char* name = root != nullptr ? root->Attribute("name") : nullptr;
    if (name == nullptr)
    {
        Common::DebugPrint("QelGui: look file \"%s\" has no \"Look\" element with \"name\"\n", file);
        return nullptr;
    }
    Look* look = CreateLook(name);
    if (look == nullptr)
    {
        Common::DebugPrint("QelGui: look file \"%s\": look \"%s\" is not made\n", file, name);
        return nullptr;
    }
    LoadingFileScope scope(m_loadingFile, file);
    look->ReadPrototypes(root);
    return look;
}

StateSoundSubObj* GuiSystem::AddStateSound(SoundSubObj* subObj, const char* name,
                                           const StateSoundSubObj* prototype)
{
    // State names are unique within a sound sub-object; a second one of the same name is refused
    // with null.
    if (subObj == nullptr || name == nullptr || subObj->FindState(name) != nullptr)
        return nullptr;
    auto* state = new StateSoundSubObj(name, prototype);
    // On success the sub-object holds the state and the caller gets just a pointer to it; on
    // refusal it is still owned here and deleted.
    if (!subObj->AddState(state))
    {
        delete state;
        return nullptr;
    }
    return state;
}

// Builds the prototypes in file order as children of the look's node. A prototype whose "Child"
// uses another prototype of the same look must therefore stand after it, since the lookup finds
// just those already made.
void Look::ReadPrototypes(TiXmlElement* element)
{
    GuiSystem* system = GuiSystem::Current();
    if (element == nullptr || system == nullptr || m_node == nullptr)
        return;
    // Names the source in log lines; the method's own name stands in when no file is being loaded.
    const char* file = system->GetLoadingFile() != nullptr ? system->GetLoadingFile() : "Look::ReadPrototypes";
    for (TiXmlElement* prototype = element->FirstChildElement("Prototype"); prototype != nullptr;
         prototype = prototype->NextSiblingElement("Prototype"))
    {
        const char* name = prototype->Attribute("name");
        if (name == nullptr || !BaseObj::MayCreateChild(m_node, name, file))
            continue;
        BaseObj* object =
            ConstructObject(prototype->Attribute("type"), name, m_node, m_node->GetLookName(),
                            m_node->GetPrototypeName(), file);
        if (object == nullptr)
            continue;
        // There is no prototype to copy from here, so the copy is made from null; the content
        // comes from the element further down.
        object->CopyFrom(nullptr);
        system->GetRegistry()->Enter(object);
        // Empties the object before its element is read, so that its sub-objects and children come
        // from the file and the names used there are free. Both loops take the first item until
        // the list is empty, and so depend on each call removing it from the list.
        while (object->GetSubObjs().Count() > 0)
            object->DetachSubObj(object->GetSubObjs().At(0), true);
        while (object->GetChildren().Count() > 0)
            system->DestroyObject(object->GetChildren().At(0));
        object->ReadXml(prototype, false);
    }
}
}
