/*
 * Checks the GUI look files and copies them unchanged to the output. CopyDemoLooks goes through
 * the files in order; for each prototype, CheckPrototype compares its parts with what the
 * constructed widget asks for, and CheckNames then walks its whole tree for names the demo lacks.
 * The map of looks to prototypes grows as files are read, so file order and prototype order decide
 * what may be cloned. File contents are held in memory and handed to WriteFiles only after the
 * last check has passed.
 */
#include "DemoGuiLooks.h"

#include "BuilderSupport.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Files/ObjectFactory.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>

namespace DataBuilder
{
namespace
{
using Prototypes = std::map<std::string, std::set<std::string>>;  // look -> its prototypes so far

// Every name an element and what lies under it give to imagesets, fonts, sounds and looks.
bool CheckNames(const TiXmlElement& element, const GuiNames& names, const Prototypes& prototypes,
                const std::string& where)
{
    // The tag selects at most one check, and the walk then goes on into the children whatever the
    // tag was. An Image without a set, or a Font, Sound or Child without its naming attribute,
    // passes unchecked.
    const std::string tag = element.Value();
    if (tag == "Image" && element.Attribute("set") != nullptr)
    {
        const char* image = element.Attribute("image");
        const auto set = names.imagesets.find(element.Attribute("set"));
        if (set == names.imagesets.end())
            return Fail(where, "names an imageset the demo lacks:", element.Attribute("set"));
        if (image == nullptr || set->second.count(image) == 0)
            return Fail(where, "names an image its imageset lacks:", image != nullptr ? image : "(none)");
    }
    else if (tag == "Font" && element.Attribute("name") != nullptr &&
             names.fonts.count(element.Attribute("name")) == 0)
    {
        return Fail(where, "names a font the game does not register:", element.Attribute("name"));
    }
    else if (tag == "Sound" && element.Attribute("name") != nullptr &&
             names.sounds.count(element.Attribute("name")) == 0)
    {
        return Fail(where, "names a sound without record:", element.Attribute("name"));
    }
    else if (tag == "Child" && element.Attribute("look") != nullptr)
    {
        // Clones resolve only against what the caller has recorded so far. A Child with a look but
        // no proto is refused, even when that look exists.
        const char* proto = element.Attribute("proto");
        const auto look = prototypes.find(element.Attribute("look"));
        if (look == prototypes.end() || proto == nullptr || look->second.count(proto) == 0)
            return Fail(where, "clones a prototype not defined above it:",
                        std::string(element.Attribute("look")) + "/" + (proto != nullptr ? proto : "(none)"));
    }
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        if (!CheckNames(*child, names, prototypes, where))
            return false;
    }
    return true;
}

// Whether the element has a direct child element of that tag and name.
bool HasPart(const TiXmlElement& element, const char* tag, const char* name)
{
    for (const TiXmlElement* child = element.FirstChildElement(tag); child != nullptr;
         child = child->NextSiblingElement(tag))
    {
        if (const char* own = child->Attribute("name"); own != nullptr && std::strcmp(own, name) == 0)
            return true;
    }
    return false;
}

// The widget's own list of the parts it looks for, from the GUI library's class of the type.
bool CheckPrototype(const TiXmlElement& prototype, const std::string& where)
{
    const char* type = prototype.Attribute("type");
    // A throwaway widget is built without parents just to ask it for its part lists; the
    // unique_ptr frees it on each return. The caller must already have checked that the prototype
    // has a name, because the messages below build a string from it.
    std::unique_ptr<QelGui::BaseObj> widget(
        QelGui::ConstructObject(type, prototype.Attribute("name"), nullptr, nullptr, nullptr, where.c_str()));
    if (widget == nullptr)
        return Fail(where, "has a prototype of a type the GUI does not make:", type != nullptr ? type : "(none)");
    // Only direct children count as parts: one nested deeper in the prototype does not satisfy the
    // widget.
    const auto check = [&](const QelGui::BaseObj::KnownNames& parts, const char* tag)
    {
        for (std::uint32_t i = 0; i < parts.Count(); ++i)
        {
            if (!HasPart(prototype, tag, parts.At(i)))
                return Fail(where, "has a prototype without an automatic part:",
                            std::string(prototype.Attribute("name")) + "/" + parts.At(i));
        }
        return true;
    };
    return check(widget->GetAutoChildren(), "Child") && check(widget->GetAutoSubObjs(), "SubObj");
}
}

bool CopyDemoLooks(const std::filesystem::path& sources, const std::filesystem::path& output, const GuiNames& names)
{
    Prototypes prototypes;
    FileBytes files;
    for (const std::filesystem::path& path : ListFiles(sources / "Gui" / "Looknfeel", ".look"))
    {
        TiXmlDocument document;
        const TiXmlElement* root = LoadManifest(path, "Look", document);
        if (root == nullptr)
            return false;
        const std::string where = path.filename().string();
        const char* lookName = root->Attribute("name");
        if (lookName == nullptr || path.stem().string() != lookName || prototypes.count(lookName) != 0)
            return Fail(where, "needs a look name of its own, that of its file");
        // The look is entered before its prototypes are checked, so that a later prototype can
        // clone an earlier one of the same look. The reference stays valid, as a std::map does not
        // move its elements.
        std::set<std::string>& own = prototypes[lookName];
        for (const TiXmlElement* prototype = root->FirstChildElement("Prototype"); prototype != nullptr;
             prototype = prototype->NextSiblingElement("Prototype"))
        {
            const char* name = prototype->Attribute("name");
            if (name == nullptr || own.count(name) != 0)
                return Fail(where, "has a prototype without a name of its own:", name != nullptr ? name : "");
            if (!CheckPrototype(*prototype, where) || !CheckNames(*prototype, names, prototypes, where))
                return false;
            // Recorded only after CheckNames, so a prototype that clones itself is refused.
            own.insert(name);
        }
        // Queued, not written: a fault in a later file must leave the output without any look.
        files.emplace_back(output / "Gui" / "Looknfeel" / path.filename(), ReadWholeFile(path));
    }
    return WriteFiles(files);
}
}
