#include "Battle/UnitRef.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/ICommandUnit.h"

UnitRef MakeUnitRef(const ICommandUnit* unit)
{
    if (unit == nullptr)
        return NO_UNIT_REF;
    // Three bits of warband and five of unit: larger indices wrap, as on the wire.
    const std::uint32_t warband = static_cast<std::uint32_t>(unit->GetCommandWarbandIndex()) & 7u;
    const std::uint32_t position = static_cast<std::uint32_t>(unit->GetCommandUnitIndex()) & 31u;
    return static_cast<UnitRef>((warband << 5) | position);
}

ICommandUnit* FindUnitByRef(UnitRef ref)
{
    if (ref == NO_UNIT_REF)
        return nullptr;
    const CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
        return nullptr;
    const std::int32_t warband = ref >> 5;
    if (warband >= battle->GetWarbandCount())
        return nullptr;
    return battle->FindUnit(warband, ref & 31u);
}
