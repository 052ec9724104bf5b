#pragma once  // Src/Game/Script/LuaXml.h
#include <cstddef>
#include <string>

struct lua_State;

// The script library "xml": parses XML text or files into nested script tables (the tag at key 0, attributes by
// name, children from 1), and encodes and decodes XML's special characters through a process-wide table of
// entity codes that scripts may extend. It is its own small parser, not the loader of the game's XML files. Main
// thread only.
namespace LuaXml
{
constexpr const char* LIBRARY_NAME = "xml";
// Deepest document parsed: past it eval and load raise a script error.
constexpr int MAX_DEPTH = 256;
// Largest file load reads.
constexpr std::size_t MAX_FILE_SIZE = 16u * 1024u * 1024u;

// Registers the library table "xml" in the state (and makes the code table on the first call of the process).
// Leaves the table on the stack and returns 1, as a library opener.
int Open(lua_State* state);

// The text with numeric references (exactly three digits) and the registered codes resolved; cut before the
// first numeric reference of another form.
std::string Decode(const std::string& text);
// The text with every registered code applied and every byte of 128 or more written as "&#<value>;".
std::string Encode(const std::string& text);
}
