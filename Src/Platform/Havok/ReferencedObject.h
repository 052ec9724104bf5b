#pragma once  // Src/Platform/Havok/ReferencedObject.h
#include <atomic>

// The kit's reference-counted objects: made with one reference, the creator's; each holder adds one and removes it
// when done; the last removal deletes the object. Counts may change on any thread; the objects themselves say who
// may use them.
namespace Havok
{
class ReferencedObject
{
public:
    ReferencedObject(const ReferencedObject&) = delete;
    ReferencedObject& operator=(const ReferencedObject&) = delete;

    void AddReference() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    void RemoveReference() const
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetReferenceCount() const { return m_references.load(std::memory_order_relaxed); }

protected:
    ReferencedObject() = default;
    virtual ~ReferencedObject() = default;

private:
    mutable std::atomic<int> m_references{1};
};
}
