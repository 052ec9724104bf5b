#pragma once  // Src/libs/QelGui/Input/PointerManager.h
#include "Common/Containers/CList.h"

#include <cstdint>

namespace QelGui
{
class BaseObj;
class Pointer;

// The input pointers, the ones that moved since their pointed object was last settled, and the root over which a
// pointer counts as over nothing. Owned by the GUI system. Main thread.
class PointerManager
{
public:
    static constexpr std::uint32_t CAPACITY = 4;
    static const char* const WIN32_POINTER_NAME;
    using Pointers = CList<Pointer*, CAPACITY>;

    // Destroys every listed pointer.
    ~PointerManager();

    // A new pointer named "Pointer Win32", listed here; null when one of that name is listed already (or the list
    // is full). Its controller destroys it.
    Pointer* CreateWin32Pointer();
    Pointer* FindWin32Pointer() const;
    // Lists the pointer as moved, once.
    void MarkMoved(Pointer* pointer);
    // Whether the pointer moved since its pointed object was last settled.
    bool IsMoved(const Pointer* pointer) const;
    // Destroys every listed pointer and empties both lists.
    void Clear();

    // The renderer owner's frame copies the pointer list into the moved list when there is no root.
    Pointers& GetPointers() { return m_pointers; }
    Pointers& GetMovedPointers() { return m_moved; }
    BaseObj* GetRoot() const { return m_root; }
    void SetRoot(BaseObj* root) { m_root = root; }

private:
    Pointers m_pointers;
    Pointers m_moved;
    BaseObj* m_root = nullptr;
};
}
