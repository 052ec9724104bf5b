#pragma once  // Src/libs/Qelnet/include/QelNet/ClassInfo.h
#include <cstdint>
#include <string>

namespace QelNet
{
// The run-time class descriptor of the library's messages, processors, staged processors and tasks: a printable
// name and the parent's descriptor. Each class owns exactly one, built on the first call of its static getter
// and kept until process exit. `id` is the descriptor's own address: unique within a run, different between
// runs, so it never goes on the wire or into a file.
struct ClassInfo
{
    ClassInfo(const char* className, const ClassInfo* parentInfo)
        : name(className), parent(parentInfo), id(reinterpret_cast<std::uintptr_t>(this))
    {
    }
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    const std::string name;
    const ClassInfo* const parent;  // null for a root
    const std::uint64_t id;
};

// The four class operations every described class offers, in the order the descriptor scheme fixes them.
// GetClassInfo is overridden by each class; the other three share one implementation.
class Described
{
public:
    virtual const ClassInfo& GetClassInfo() const = 0;
    const ClassInfo& GetRuntimeClassInfo() const { return GetClassInfo(); }
    std::string GetClassName() const { return GetClassInfo().name; }
    std::uint64_t GetClassId() const { return GetClassInfo().id; }

protected:
    ~Described() = default;
};

// True when the object's run-time descriptor is T's, or T's is reached by following `parent` from it. Compares
// descriptors by identity, never by name.
template <typename T, typename TObject>
bool IsA(const TObject& object)
{
    const ClassInfo* wanted = &T::GetStaticClassInfo();
    for (const ClassInfo* info = &object.GetRuntimeClassInfo(); info != nullptr; info = info->parent)
    {
        if (info == wanted)
            return true;
    }
    return false;
}

// A null object is of no class.
template <typename T, typename TObject>
bool IsA(const TObject* object)
{
    return object != nullptr && IsA<T>(*object);
}
}

// Declares the class's static descriptor getter and its override of GetClassInfo. Put it in the public part.
#define QELNET_DECLARE_CLASS()                                                                                     \
    static const ::QelNet::ClassInfo& GetStaticClassInfo();                                                        \
    const ::QelNet::ClassInfo& GetClassInfo() const override { return GetStaticClassInfo(); }

// Defines the getter of a class with a parent: the parent's descriptor is built first, so a chain is built from
// the root down.
#define QELNET_DEFINE_CLASS(Class, nameText, Parent)                                                               \
    const ::QelNet::ClassInfo& Class::GetStaticClassInfo()                                                         \
    {                                                                                                              \
        static const ::QelNet::ClassInfo info(nameText, &Parent::GetStaticClassInfo());                            \
        return info;                                                                                               \
    }

#define QELNET_DEFINE_ROOT_CLASS(Class, nameText)                                                                  \
    const ::QelNet::ClassInfo& Class::GetStaticClassInfo()                                                         \
    {                                                                                                              \
        static const ::QelNet::ClassInfo info(nameText, nullptr);                                                  \
        return info;                                                                                               \
    }
