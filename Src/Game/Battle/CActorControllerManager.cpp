/*
 * Keeps a bounded list of borrowed controller pointers; one controller may be listed twice, and
 * removal drops every copy.
 */
#include "Battle/CActorControllerManager.h"

#include <algorithm>

bool CActorControllerManager::Add(CActorController* controller)
{
    if (controller == nullptr || m_controllers.size() >= CAPACITY)
        return false;
    m_controllers.push_back(controller);
    return true;
}

void CActorControllerManager::Remove(CActorController* controller)
{
    std::erase(m_controllers, controller);
}
