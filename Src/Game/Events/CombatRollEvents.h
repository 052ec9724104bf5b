#pragma once  // Src/Game/Events/CombatRollEvents.h
#include "Events/CEventPool.h"

// The rolls and outcomes of fighting. A unit in a log text is "<name> <warband index>".

// A unit died. Subject: that unit.
class CEventDeath : public CUnitEventInfo<CEventDeath>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Death;
    static constexpr const char* TYPE_NAME = "Death";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};
