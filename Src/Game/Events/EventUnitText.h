#pragma once  // Src/Game/Events/EventUnitText.h
#include "Events/EventSubjects.h"

#include <cstdint>

// How the log texts write a unit that may be none: its name ("" for none) and its warband index (-1 for none;
// the texts that print a unit without one say what they print instead).
inline const char* UnitName(const IEventUnit* unit)
{
    return unit != nullptr ? unit->GetEventName() : "";
}

inline std::int32_t UnitWarband(const IEventUnit* unit)
{
    return unit != nullptr ? unit->GetEventWarbandIndex() : -1;
}

// Writes " Unit <name> <warband><word>", the whole text of the events that only name their subject; returns the
// characters written, cut to the buffer as DescribeText cuts.
std::int32_t DescribeUnitLine(char* buffer, std::int32_t size, const IEventUnit* unit, const char* word);
