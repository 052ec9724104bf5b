#pragma once  // Src/Game/Combat/CombatChance.h

// A combat chance in percent as every roll compares it: 95 or more counts as 95, 5 or less as 5.
inline float ClampCombatChance(float chance)
{
    if (chance >= 95.0f)
        return 95.0f;
    if (chance <= 5.0f)
        return 5.0f;
    return chance;
}
