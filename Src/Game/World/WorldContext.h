#pragma once  // Src/Game/World/WorldContext.h

class CWorld;

// The one running world, or none: set by the game object at start-up, and by the tests and the data builder
// around the worlds they make. Main thread only.
CWorld* GetCurrentWorld();
void SetCurrentWorld(CWorld* world);
