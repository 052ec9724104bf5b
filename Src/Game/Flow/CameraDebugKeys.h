#pragma once  // Src/Game/Flow/CameraDebugKeys.h
#include <cstdint>

// The renderer's debug keys the free cameras share, on their release: 1, 2 and 3 the shadow pass's flicker modes
// (with a debug line each), F1 the shadow camera moved to the game camera's position and target, F11 and F12 the
// renderer's two debug views (each toggled, the other cleared). True when the key is one of them; nothing happens
// without a running renderer. Main thread.
bool ApplyCameraDebugKey(std::uint32_t keyCode);
