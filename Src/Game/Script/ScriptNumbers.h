#pragma once  // Src/Game/Script/ScriptNumbers.h
#include <cstdint>

struct lua_State;

// How script numbers become 32-bit integers, the same on every machine. The interpreter's own conversion is a
// plain cast on this platform, which truncates where scripts expect rounding and is undefined for a NaN or a
// number past 64 bits; every binding uses these two instead.
namespace ScriptNumbers
{
// What the x87 conversion of a 32-bit build gives: a NaN, an infinity or a value outside the 32-bit range.
constexpr std::int32_t INVALID_INTEGER = INT32_MIN;

// "The integer of a value": the nearest integer, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
std::int32_t NearestInteger(double value);
// Truncation toward zero (-1.7 gives -1).
std::int32_t TruncatedInteger(double value);

// The value at the stack index read with lua_tonumber (0 for a non-number; numeric strings convert), then
// converted. Never raises.
std::int32_t ToNearestInteger(lua_State* state, int index);
std::int32_t ToTruncatedInteger(lua_State* state, int index);
// The value at the stack index read with lua_tonumber, as a float; 0 for a non-number and for what is NaN or
// infinite as a float (a saved game may hold any bits). Never raises.
float ToFiniteFloat(lua_State* state, int index);
}
