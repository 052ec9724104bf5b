#pragma once  // Src/Game/Battle/UnitRef.h
#include <cstdint>

class ICommandUnit;

// A unit named in a command payload: (warband index << 5) | unit index; 0xFF names no unit.
using UnitRef = std::uint8_t;
constexpr UnitRef NO_UNIT_REF = 0xFF;
// Unit positions a reference can name (its five low bits).
constexpr std::uint32_t UNIT_REF_UNITS = 32;

// The reference of a unit; NO_UNIT_REF for none, and for a unit a byte cannot name (unit index above 31, warband
// index above 6): a wrapped index would name another unit on the peer and in a replay.
UnitRef MakeUnitRef(const ICommandUnit* unit);
// The low bits of the warband and unit indices packed as a reference, for any unit; a per-unit seed, not a name.
UnitRef WrappedUnitBits(const ICommandUnit& unit);
// The unit at position ref & 31 of warband ref >> 5 of the running battle; none for NO_UNIT_REF, without a
// running battle, or for a warband or position the battle does not have.
ICommandUnit* FindUnitByRef(UnitRef ref);
