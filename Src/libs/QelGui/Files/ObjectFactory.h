#pragma once  // Src/libs/QelGui/Files/ObjectFactory.h

namespace QelGui
{
class BaseObj;
class SubObj;

// The object class of a type name (every widget type of the look files but "PointerObj" and "TooltipObj"),
// constructed and not yet attached or entered; null for any other name (a widget type not built yet logs that it
// is skipped, an unknown one that it is unknown; context names what asked).
BaseObj* ConstructObject(const char* type, const char* name, BaseObj* parent, const char* lookName,
                         const char* prototypeName, const char* context);
// The sub-object kind of a type name ("ImgSubObj", "SoundSubObj", "TextSubObj") for owner; null, logged, for any
// other.
SubObj* ConstructSubObj(const char* type, const char* name, BaseObj* owner, const char* context);
}
