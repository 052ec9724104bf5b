/*
 * Packs a unit's warband and position into one byte for commands, and resolves such a byte against
 * the running battle.
 */
#include "Battle/UnitRef.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/ICommandUnit.h"

namespace
{
constexpr std::int32_t MAX_REF_WARBAND = 6;  // warband 7 would reach 0xFF with its unit 31
constexpr std::int32_t MAX_REF_UNIT = static_cast<std::int32_t>(UNIT_REF_UNITS) - 1;
}

UnitRef MakeUnitRef(const ICommandUnit* unit)
{
    // Warband 2, unit 5 gives 2 * 32 + 5 = 69, which FindUnitByRef splits back into 2 and 5.
    if (unit == nullptr)
        return NO_UNIT_REF;
    const std::int32_t warband = unit->GetCommandWarbandIndex();
    const std::int32_t position = unit->GetCommandUnitIndex();
    if (warband < 0 || warband > MAX_REF_WARBAND || position < 0 || position > MAX_REF_UNIT)
        return NO_UNIT_REF;
    return WrappedUnitBits(*unit);
}

UnitRef WrappedUnitBits(const ICommandUnit& unit)
{
    // The masks wrap silently, so different units can share a value: warband 9, unit 33 gives 33,
    // as does warband 1, unit 1.
    const std::uint32_t warband = static_cast<std::uint32_t>(unit.GetCommandWarbandIndex()) & 7u;
    const std::uint32_t position = static_cast<std::uint32_t>(unit.GetCommandUnitIndex()) & 31u;
    return static_cast<UnitRef>((warband << 5) | position);
}

ICommandUnit* FindUnitByRef(UnitRef ref)
{
    if (ref == NO_UNIT_REF)
        return nullptr;
    const CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
        return nullptr;
    // Three bits can reach 7, so the index is checked against the battle's own count first.
    const std::int32_t warband = ref >> 5;
    if (warband >= battle->GetWarbandCount())
        return nullptr;
    return battle->FindUnit(warband, ref & 31u);
}
