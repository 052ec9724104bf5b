// Src/libs/QelRenderer/Scene/ObjectFactory.cpp
#include "QelRenderer/Scene/ObjectFactory.h"

#include <new>

#include "Common/DebugOutput.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Particles/ParticleSystem.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Clipmap.h"
#include "QelRenderer/Scene/LineDrawer.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "QelRenderer/Scene/TimeModifier.h"
#include "QelRenderer/Scene/UserInstanced.h"

namespace QelRenderer
{
namespace
{
// Makes and destroys scene objects from a numeric type id, through a process-wide table of creator
// pairs. The table is built on first use, so registering works at any point of start-up. Lookups
// go through Find, which first has SerializationManager register the built-in classes; Create and
// Destroy then call the pair found. An object must be destroyed with the type id and count it was
// made with, since the count selects both the pointer type and the form of delete.
TMap<std::uint32_t, ObjectFactory::Creator>& Creators()
{
    static TMap<std::uint32_t, ObjectFactory::Creator> creators;
    return creators;
}

const ObjectFactory::Creator* Find(std::uint32_t typeId)
{
    // Called for its side effect: the first call fills the table. Register must not come through
    // here, because the manager's constructor calls it and would re-enter its own initialisation.
    SerializationManager::Get();
    return Creators().Find(typeId);
}
}

template <typename T>
void* ObjectFactory::CreateOf(std::int32_t count)
{
    static_assert(alignof(T) >= 16, "scene objects are allocated 16-byte aligned");
    // A single object travels as a PropertyModifier pointer inside the void pointer, an array as a
    // T pointer. DestroyOf and CreateModifier cast back to exactly these types; a mismatch would
    // give a wrong address wherever the base does not lie at the start of T.
    if (count == ONE)
        return static_cast<void*>(static_cast<PropertyModifier*>(new (std::nothrow) T()));
    // ONE is tested before this, so it is never turned down as negative. A count of 0 yields a
    // non-null empty array that still has to be destroyed.
    if (count < 0)
        return nullptr;
    // The nothrow form turns a failed allocation into null, which Create reports and hands on.
    return static_cast<void*>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

template <typename T>
void ObjectFactory::DestroyOf(void* objects, std::int32_t count)
{
    if (count == ONE)
    {
        // A modifier someone still holds (a load in flight) goes with its last reference instead.
        PropertyModifier* modifier = static_cast<PropertyModifier*>(objects);
        if (modifier->GetReferences() == 0)
            delete static_cast<T*>(modifier);
    }
    else
        delete[] static_cast<T*>(objects);
}

SerializationManager::SerializationManager()
{
    // A class missing from this list, and not registered elsewhere, cannot be made from its id:
    // Create prints a message and returns null.
    ObjectFactory::Register(Camera::GetClassTypeId(), ObjectFactory::CreatorOf<Camera>());
    ObjectFactory::Register(Hierarchy::GetClassTypeId(), ObjectFactory::CreatorOf<Hierarchy>());
    ObjectFactory::Register(TextureHolder::GetClassTypeId(), ObjectFactory::CreatorOf<TextureHolder>());
    ObjectFactory::Register(Material::GetClassTypeId(), ObjectFactory::CreatorOf<Material>());
    ObjectFactory::Register(Clipmap::GetClassTypeId(), ObjectFactory::CreatorOf<Clipmap>());
    ObjectFactory::Register(ParticleSystem::GetClassTypeId(), ObjectFactory::CreatorOf<ParticleSystem>());
    ObjectFactory::Register(TimeModifier::GetClassTypeId(), ObjectFactory::CreatorOf<TimeModifier>());
    ObjectFactory::Register(UserInstanced::GetClassTypeId(), ObjectFactory::CreatorOf<UserInstanced>());
    ObjectFactory::Register(ParticleSystemLayout::GetClassTypeId(), ObjectFactory::CreatorOf<ParticleSystemLayout>());
    ObjectFactory::Register(LineDrawer::GetClassTypeId(), ObjectFactory::CreatorOf<LineDrawer>());
}

SerializationManager& SerializationManager::Get()
{
    static SerializationManager manager;
    return manager;
}

void ObjectFactory::Register(std::uint32_t typeId, const Creator& creator)
{
    Creators().Set(typeId, creator);
}

bool ObjectFactory::HasCreator(std::uint32_t typeId)
{
    return Find(typeId) != nullptr;
}

void* ObjectFactory::Create(std::uint32_t typeId, std::int32_t count)
{
    const Creator* creator = Find(typeId);
    if (creator == nullptr)
    {
        Common::DebugPrint("ObjectFactory: no class has type id 0x%08X\n", static_cast<unsigned>(typeId));
        return nullptr;
    }
    void* objects = creator->create(count);
    if (objects == nullptr)
        Common::DebugPrint("ObjectFactory: %d objects of type id 0x%08X cannot be made\n", static_cast<int>(count),
                           static_cast<unsigned>(typeId));
    return objects;
}

PropertyModifier* ObjectFactory::CreateModifier(std::uint32_t typeId)
{
    // The cast is valid only because ONE makes CreateOf store a PropertyModifier pointer; with an
    // array count it would not be.
    return static_cast<PropertyModifier*>(Create(typeId, ONE));
}

bool ObjectFactory::Destroy(std::uint32_t typeId, void* objects, std::int32_t count)
{
    const Creator* creator = Find(typeId);
    if (creator == nullptr)
        return false;
    // Null objects are skipped but still count as success: false means only that the type id is
    // unknown.
    if (objects != nullptr)
        creator->destroy(objects, count);
    return true;
}
}
