/*
 * Holds a non-owning pointer to the current world, null until set.
 */
#include "World/WorldContext.h"

namespace
{
CWorld* g_currentWorld = nullptr;
}

CWorld* GetCurrentWorld()
{
    return g_currentWorld;
}

void SetCurrentWorld(CWorld* world)
{
    g_currentWorld = world;
}
