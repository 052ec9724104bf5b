#pragma once  // Src/libs/QelGui/Files/ObjectFactory.h

namespace QelGui
{
class BaseObj;
class SubObj;

// The object class of a type name (every type of the look files), constructed and not yet attached or entered;
// null, logged as unknown (context names what asked), for any other name.
BaseObj* ConstructObject(const char* type, const char* name, BaseObj* parent, const char* lookName,
                         const char* prototypeName, const char* context);
// The sub-object kind of a type name ("ImgSubObj", "SoundSubObj", "TextSubObj") for owner; null, logged, for any
// other.
SubObj* ConstructSubObj(const char* type, const char* name, BaseObj* owner, const char* context);
}
