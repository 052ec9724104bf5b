#include "QelGui/Updaters/PointerUpdater.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"

namespace QelGui
{
void PointerUpdater::Update()
{
    const GuiSystem* system = GuiSystem::Current();
    if (!m_owner->m_visible || system == nullptr || system->GetPointerManager() == nullptr)
        return;
    // A hit takes the pointer off the manager's list, so the copy is walked.
    const PointerManager::Pointers moved = system->GetPointerManager()->GetMovedPointers();
    for (std::uint32_t i = 0; i < moved.Count(); ++i)
        moved.At(i)->HitTest(m_owner);
}
}
