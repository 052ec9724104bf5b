/*
 * Creates, finds and destroys the pointers, and keeps the list of those whose pointed object is
 * out of date. Both lists hold plain addresses, so a destroyed pointer has to leave both.
 */
#include "QelGui/Input/PointerManager.h"

#include "QelGui/Core/ListSearch.h"
#include "QelGui/Input/Pointer.h"

namespace QelGui
{
const char* const PointerManager::WIN32_POINTER_NAME = "Pointer Win32";

PointerManager::~PointerManager()
{
    Clear();
}

Pointer* PointerManager::CreateWin32Pointer()
{
    if (FindWin32Pointer() != nullptr || m_pointers.Count() >= CAPACITY)
        return nullptr;
    auto* pointer = new Pointer(this);
    m_pointers.InsertAt(m_pointers.Count(), pointer);
    return pointer;
}

Pointer* PointerManager::FindWin32Pointer() const
{
    return m_pointers.FindByName(WIN32_POINTER_NAME);
}

void PointerManager::MarkMoved(Pointer* pointer)
{
    AppendOnce(m_moved, pointer);
}

bool PointerManager::IsMoved(const Pointer* pointer) const
{
    for (std::uint32_t i = 0; i < m_moved.Count(); ++i)
    {
        if (m_moved.At(i) == pointer)
            return true;
    }
    return false;
}

void PointerManager::Clear()
{
    // Destroy leaves the lists alone, so the index stays valid during the loop; the freed
    // addresses go when both lists are emptied below.
    for (std::uint32_t i = 0; i < m_pointers.Count(); ++i)
        m_pointers.At(i)->Destroy();
    m_pointers.Clear();
    m_moved.Clear();
}
}
