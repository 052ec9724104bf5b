#pragma once  // Src/Game/World/LevelNodeIds.h
#include <cstdint>

// The process-wide set of level-node IDs in use, shared by every level and node class. Main thread only.

// A new ID: 1 when none is in use, otherwise the first value not in use counting up from the number of IDs in
// use (IDs below that count that were freed are not handed out again until the count falls). It is reserved.
std::uint32_t NewLevelNodeId();
// Reserves the ID when it is free and returns it; otherwise reserves and returns a new one.
std::uint32_t ReserveLevelNodeId(std::uint32_t id);
// Frees the ID (nothing when it is not in use).
void ReleaseLevelNodeId(std::uint32_t id);
// How many IDs are in use.
std::uint32_t CountLevelNodeIds();
