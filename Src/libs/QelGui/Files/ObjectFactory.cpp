/*
 * Turns the type names found in layout and look files into new GUI objects and sub-objects. Each
 * of the two functions compares the name with the types it knows and constructs the match; a
 * missing or unknown name gives one log line and null, and the callers then skip that entry. The
 * objects are only constructed here: copying content, entering them in the registry and attaching
 * sub-objects are left to the caller, in that caller's own order.
 */
#include "QelGui/Files/ObjectFactory.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/Node.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/SoundSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/CheckboxObj.h"
#include "QelGui/Widgets/ComboboxObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"
#include "QelGui/Widgets/SliderObj.h"
#include "QelGui/Widgets/TooltipObj.h"

#include "Common/DebugOutput.h"

#include <cstring>

namespace QelGui
{
namespace
{
// Null strings are replaced by empty ones because "%s" must not be given a null pointer; the type
// is null when an element has no "type" attribute.
void LogSkipped(const char* type, const char* name, const char* context)
{
    Common::DebugPrint("QelGui: %s: type \"%s\" of \"%s\" is unknown; skipped\n", context != nullptr ? context : "",
                       type != nullptr ? type : "", name != nullptr ? name : "");
}
}

// The comparison is exact and case-sensitive. CloneObject passes the prototype's GetType() here,
// so a widget class can be cloned only if the string it reports has a branch in this list. A new
// widget type needs a branch too, or files that name it lose those objects. The caller owns the
// result until it has handed it on.
BaseObj* ConstructObject(const char* type, const char* name, BaseObj* parent, const char* lookName,
                         const char* prototypeName, const char* context)
{
    if (type != nullptr)
    {
        if (std::strcmp(type, "BaseObj") == 0)
            return new BaseObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ButtonObj") == 0)
            return new ButtonObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "CheckboxObj") == 0)
            return new CheckboxObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ComboboxObj") == 0)
            return new ComboboxObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "EditboxObj") == 0)
            return new EditboxObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ImageObj") == 0)
            return new ImageObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ItemListboxObj") == 0)
            return new ItemListboxObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "LabelObj") == 0)
            return new LabelObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ListboxObj") == 0)
            return new ListboxObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "Node") == 0)
            return new Node(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "PointerObj") == 0)
            return new PointerObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "ScrollbarObj") == 0)
            return new ScrollbarObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "SliderObj") == 0)
            return new SliderObj(name, parent, lookName, prototypeName);
        if (std::strcmp(type, "TooltipObj") == 0)
            return new TooltipObj(name, parent, lookName, prototypeName);
    }
    // Reached both for a null type and for one that matched no branch.
    LogSkipped(type, name, context);
    return nullptr;
}

// The owner is passed to the constructor, but the sub-object is not yet in the owner's list:
// SerializeSubObjs attaches it afterwards and deletes it if it is not taken. Saving writes
// GetType() as the "type" attribute, so that string has to match a branch here for the sub-object
// to be read back.
SubObj* ConstructSubObj(const char* type, const char* name, BaseObj* owner, const char* context)
{
    if (type != nullptr)
    {
        if (std::strcmp(type, "ImgSubObj") == 0)
            return new ImgSubObj(name, owner);
        if (std::strcmp(type, "SoundSubObj") == 0)
            return new SoundSubObj(name, owner);
        if (std::strcmp(type, "TextSubObj") == 0)
            return new TextSubObj(name, owner);
    }
    LogSkipped(type, name, context);
    return nullptr;
}
}
