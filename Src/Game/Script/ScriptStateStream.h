#pragma once  // Src/Game/Script/ScriptStateStream.h
#include <cstdint>
#include <span>
#include <vector>

struct lua_State;

// The script state inside a saved game: the global table and the data reachable from it, as one value record.
// Little-endian int32 words and doubles, no header. A value record is a first-time flag; flag 0 is followed by a
// reference (0 nil, -1 NaN, else an object written earlier); flag 1 by the object's number (1, 2, 3, ... in order of
// first appearance), a tag and its payload:
//   1 boolean  int32 0 or 1
//   3 number   double
//   4 string   int32 length, the bytes
//   5 table    int32 0, the metatable's record (nil for none), key and value records, a nil record in key place;
//              int32 1 for a script object of a game class: the record of its class name, the record of its dump
//   101 permanent  the record of its key: a number of the permanents table, or the path of a script function
// The stream carries no code: a script function is saved by the path from the globals at which the save finds it
// and comes back as the live function of that path; built-in functions and library tables only as the value of
// their own global (a library's functions are keyed by their qualified names, so none is any global's own), and
// never under a name with a zero byte.
// A saved game comes from anyone, so a stream is checked whole before anything is built from it. Main thread only.
namespace ScriptStateStream
{
constexpr std::int32_t TAG_BOOLEAN = 1;
constexpr std::int32_t TAG_NUMBER = 3;
constexpr std::int32_t TAG_STRING = 4;
constexpr std::int32_t TAG_TABLE = 5;
constexpr std::int32_t TAG_PERMANENT = 101;
constexpr std::int32_t REFERENCE_NIL = 0;
constexpr std::int32_t REFERENCE_NAN = -1;
// First-time records lie at most this deep; the root is at depth 1, what a table holds one deeper.
constexpr int MAX_DEPTH = 200;
// A function's path: at most 8 names of letters, digits and underscores, joined by ".", 255 characters in all.
constexpr std::size_t MAX_PATH_STEPS = 8;
constexpr std::size_t MAX_PATH_LENGTH = 255;

// The permanents tables' key of a global's name (or a library entry's qualified name): its hash up to the first
// zero byte, as a signed 32-bit number.
std::int32_t GlobalNameKey(const char* name);

// Writes the value on top of the stack (the root, a table without metatable) with the permanents table below it
// (value to key) and appends the stream to out. Raises a script error on what it cannot save (a function without
// name, a coroutine, a userdata, a built-in function anywhere but as its own global, nesting past MAX_DEPTH); run it
// in a protected call. The stack is as before when it returns.
void Write(lua_State* state, std::vector<std::uint8_t>& out);

// Whether the bytes are one well-formed root record, checked without a script state; false with one log line
// naming the byte offset and the cause. Empty bytes pass: they hold no state.
bool Check(std::span<const std::uint8_t> bytes);

// Checks the bytes, then merges them into the live state with the restore table on top of the stack (key to
// value): the saved objects are built, the saved script objects restored in the order their records end, then every
// saved global is set with a raw set (the globals the save lacks keep their values). False (one log line) when
// the check fails: nothing changed then. Stops the collector while it builds and restarts it. May raise only for
// memory; run it in a protected call. The stack is as before when it returns.
bool Read(lua_State* state, std::span<const std::uint8_t> bytes);
}
