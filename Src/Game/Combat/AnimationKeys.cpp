/*
 * Produces the numeric keys that animations are looked up by, either from a fixed index table or
 * by hashing a name joined from pieces. Both ways hash through the same function, so equal names
 * give equal keys.
 */
#include "Combat/AnimationKeys.h"

#include "Common/Crc32.h"

#include <array>
#include <cstdio>

namespace AnimationKeys
{
namespace
{
std::uint32_t Key(const char* name)
{
    return Crc32Strings(name, nullptr, 0);
}

// Named keys are hashed once; the ones known only by their value are kept as they are.
const std::array<std::uint32_t, INDEX_COUNT>& IndexTable()
{
    // The position in this list is the index callers pass, so entries must not be reordered;
    // RELAX_WARBAND is 31 and HEAL_SECOND is 32.
    static const std::array<std::uint32_t, INDEX_COUNT> table = {
        Key("Relax"),   Key("Idle1"),    Key("Idle2"),     Key("Idle3"),    Key("Run"),         Key("Walk"),
        Key("Fear"),    Key("Heal"),     0x244778B5u,      0xB31EE292u,     Key("KnockOut"),    Key("Agony"),
        Key("Death"),   Key("StandUp"),  0x2B00442Au,      0xB2091590u,     Key("Charge"),      Key("ChargeStrike"),
        Key("Cast"),    0xB4133B5Au,     0x35D38727u,      0xD518720Cu,     0x21B4BC89u,        0x25E0A744u,
        0x69D8D2BDu,    0x5B57F338u,     0x684FDABDu,      0xE50EE563u,     0xD9495EF7u,        0x3C143C04u,
        Key("Activating"), RELAX_WARBAND, HEAL_SECOND,
    };
    return table;
}
}

std::int32_t GetKeyByIndex(std::int32_t index)
{
    // Keys with the top bit set also come back negative, so compare with -1 rather than testing
    // for less than zero.
    if (index < 0 || index >= INDEX_COUNT)
        return -1;
    return static_cast<std::int32_t>(IndexTable()[static_cast<std::size_t>(index)]);
}

std::uint32_t MakeAnimationKey(const char* prefix, const char* set, const char* suffix)
{
    char name[32];
    // Joining "Re", "la" and "x" gives the key of "Relax". Names that differ only after 31
    // characters share a key.
    std::snprintf(name, sizeof(name), "%s%s%s", prefix != nullptr ? prefix : "", set != nullptr ? set : "",
                  suffix != nullptr ? suffix : "");
    return Crc32Strings(name, nullptr, 0);
}
}
