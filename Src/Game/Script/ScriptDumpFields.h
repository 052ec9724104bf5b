#pragma once  // Src/Game/Script/ScriptDumpFields.h
#include <cstdint>
#include <string>

struct lua_State;

// The fields of the tables that script objects dump into a saved game and are restored from. The restores read
// with raw reads (a saved table may carry any metatable) and take what a crafted save could hold without fault.
// Main thread only; what may raise says so.
namespace ScriptDumpFields
{
constexpr std::int32_t NO_REFERENCE = -2;

// Sets the field of the table on top of the stack. May raise for memory.
void SetNumber(lua_State* state, const char* field, double value);
void SetBoolean(lua_State* state, const char* field, bool value);
// Sets field = the registry value of the reference in the table on top of the stack; nothing for none. May raise
// for memory.
void SetReferenced(lua_State* state, std::int32_t reference, const char* field);
// A restore's arguments as its body reads them: the stack cut to two, old at 1 and new at 2, each made an empty
// table when it is not one (scripts can call the restore globals with anything).
void TakeRestoreArguments(lua_State* state);
// A new registry reference on the field's value, none for nil. May raise for memory.
std::int32_t ReferenceOf(lua_State* state, int table, const char* field);
// The field's number as a float (a numeric string converts); 0 for anything else and for what is not finite as a
// float. With nonNegative a negative number is 0 too.
float FloatOf(lua_State* state, int table, const char* field, bool nonNegative = false);
// The field's number truncated toward zero; 0 for anything else and for what is not finite.
std::int32_t IntegerOf(lua_State* state, int table, const char* field);
// The field's text: a string, or a number as text; empty for anything else.
std::string StringOf(lua_State* state, int table, const char* field);
// The field's truth: anything but nil and false.
bool BooleanOf(lua_State* state, int table, const char* field);
}
