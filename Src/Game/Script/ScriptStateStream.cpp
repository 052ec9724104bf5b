/*
 * Saves the globals of a Lua state as a byte stream and loads them back. StreamWriter numbers each
 * object when it first meets it and writes later meetings as references to that number, so shared
 * and cyclic tables keep their shape. StreamReader walks the same records twice for a load, once
 * without a state to check them and once with one to build the values, so a stream that fails the
 * check leaves the state alone. Functions are stored only as keys or paths to look up again.
 * Script objects are stored as a class name and a dump table.
 */
#include "Script/ScriptStateStream.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptClasses.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Database/DataSheetSerializer.h"

#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace ScriptStateStream
{
namespace
{
// What a reference number stands for, as far as the rules of the stream need it.
enum class Kind : std::uint8_t
{
    Nil,
    NaN,
    Boolean,
    Number,
    String,
    Table,
    // A table record that holds a class name and a dump instead of entries.
    Special,
    // The table at depth 1, which on loading stands for the live globals.
    Root,
    Permanent,  // its key not read yet
    // Looked up by number in the caller's restore table when loading.
    PermanentNumber,
    // Looked up by walking the live globals along a dotted path when loading.
    PermanentPath,
};

// The negative quiet NaN that a reference -1 stands for.
constexpr std::uint64_t NAN_BITS = 0xFFF8000000000000ull;
constexpr const char* STEP_SEPARATOR = ".";

// Fixed ASCII ranges, so the answer does not depend on the locale. The separator is not among
// them, so a step cannot be mistaken for two.
bool IsPathCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsPathStep(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), IsPathCharacter);
}

// Cuts one step after another off the front. "a.b" counts two steps, while "a..b", ".a" and "a."
// fail on an empty one. NameFunctions keeps to the same length and step limits, so the paths it
// hands out pass here when they are loaded.
bool IsWellFormedPath(std::string_view path)
{
    if (path.empty() || path.size() > MAX_PATH_LENGTH)
        return false;
    std::size_t steps = 0;
    while (true)
    {
        const std::size_t end = path.find(STEP_SEPARATOR);
        if (!IsPathStep(path.substr(0, end)) || ++steps > MAX_PATH_STEPS)
            return false;
        if (end == std::string_view::npos)
            return true;
        path.remove_prefix(end + 1);
    }
}

// ---- Writing

class StreamWriter
{
public:
    StreamWriter(lua_State* state, std::vector<std::uint8_t>& out) : m_state(state), m_out(out) {}

    // Stack: permanents, root.
    void Run()
    {
        lua_State* L = m_state;
        const int root = lua_gettop(L);
        luaL_checkstack(L, 8, "script state");
        // The working tables stay on the Lua stack for the whole run and are named by absolute
        // index, so code below may push and pop above them but must not remove them.
        m_permanents = root - 1;
        lua_newtable(L);  // references, with weak keys
        lua_newtable(L);
        // With weak keys a dump table that nothing else holds can be collected once it is written,
        // and its entry goes with it. Numbers come from m_counter, so a later table does not get
        // the same one.
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        m_references = lua_gettop(L);
        // The class table must exist before NameFunctions, which asks ClassOf where not to walk,
        // and the names must exist before WriteValue meets the first script function.
        BuildClassTable();
        NameFunctions(root);
        lua_pushvalue(L, root);
        // Depth 1 marks the root: WriteTable relies on it to refuse a metatable and to work out
        // the keys of global names.
        WriteValue(1, nullptr);
        lua_settop(L, root);
    }

private:
    void PutInt32(std::int32_t value)
    {
        // The lowest byte goes first: 258 is written as 2, 1, 0, 0.
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            m_out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void PutDouble(double value)
    {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            m_out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }

    // metatable -> index into ScriptClassRestores(), for the classes registered in this state.
    void BuildClassTable()
    {
        lua_State* L = m_state;
        lua_newtable(L);
        m_classes = lua_gettop(L);
        const auto classes = ScriptClassRestores();
        for (std::size_t i = 0; i < classes.size(); ++i)
        {
            // A class that this state has not registered gives nil here and gets no entry.
            lua_getfield(L, LUA_REGISTRYINDEX, classes[i].className);
            if (lua_istable(L, -1))
            {
                // The metatable is already on the stack, so it becomes the key and the index the
                // value.
                lua_pushnumber(L, static_cast<lua_Number>(i));
                lua_rawset(L, m_classes);
            }
            else
                lua_pop(L, 1);
        }
    }

    // The class of the script object at the index (a table whose metatable is a class metatable), or none.
    const char* ClassOf(int index)
    {
        // Nothing is pushed when there is no metatable, so there is nothing to pop on this return.
        if (!lua_getmetatable(m_state, index))
            return nullptr;
        const char* name = ClassOfMetatable(lua_gettop(m_state));
        lua_pop(m_state, 1);
        return name;
    }
    // Looks the metatable up by identity, so a script's table that merely copies a class's fields
    // is not taken for that class. The returned name comes from the fixed class list and not from
    // a Lua string, so it stays valid after the pop.
    const char* ClassOfMetatable(int metatable)
    {
        lua_pushvalue(m_state, metatable);
        lua_rawget(m_state, m_classes);
        const char* name = nullptr;
        if (lua_isnumber(m_state, -1))
            name = ScriptClassRestores()[static_cast<std::size_t>(lua_tonumber(m_state, -1))].className;
        lua_pop(m_state, 1);
        return name;
    }

    // Every script function reachable from the root gets the first path a breadth-first walk finds: string keys
    // in byte order, raw reads, no walk into script objects, at most MAX_PATH_STEPS names.
    void NameFunctions(int root)
    {
        lua_State* L = m_state;
        lua_newtable(L);
        m_names = lua_gettop(L);
        lua_newtable(L);
        const int seen = lua_gettop(L);
        lua_newtable(L);
        const int queue = lua_gettop(L);
        struct Queued
        {
            std::string path;
            std::size_t steps;
        };
        // Runs parallel to the Lua queue: queued[i] holds the path and step count of the table at
        // queue[i + 1]. The two must grow together.
        std::vector<Queued> queued{{std::string(), 0}};
        lua_pushvalue(L, root);
        lua_rawseti(L, queue, 1);
        // The root counts as seen from the start, so the globals' entry for themselves does not
        // lead the walk round again.
        lua_pushvalue(L, root);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < queued.size(); ++i)
        {
            lua_rawgeti(L, queue, static_cast<int>(i) + 1);
            const int table = lua_gettop(L);
            keys.clear();
            lua_pushnil(L);
            while (lua_next(L, table) != 0)
            {
                // Only functions are named and only tables lead further.
                const bool wanted = lua_istable(L, -1) || (lua_isfunction(L, -1) && !lua_iscfunction(L, -1));
                lua_pop(L, 1);
                // The type is tested before lua_tolstring, which would turn a number key into a
                // string in place and break the lua_next traversal.
                if (!wanted || lua_type(L, -1) != LUA_TSTRING)
                    continue;
                std::size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                if (IsPathStep(std::string_view(text, length)))
                    keys.emplace_back(text, length);
            }
            // lua_next gives no defined order. Sorting makes the choice between two names at the
            // same level depend on the names alone.
            std::sort(keys.begin(), keys.end());
            // A copy, because the push_back below may move the elements of queued.
            const std::string parent = queued[i].path;
            const std::size_t steps = queued[i].steps + 1;
            for (const std::string& key : keys)
            {
                lua_pushlstring(L, key.data(), key.size());
                lua_rawget(L, table);
                const int value = lua_gettop(L);
                const bool function = lua_isfunction(L, value) && !lua_iscfunction(L, value);
                std::string path;
                if (function || lua_istable(L, value))
                    path = parent.empty() ? key : parent + STEP_SEPARATOR + key;
                // The path is empty for a value that is neither a script function nor a table. A
                // table whose own path is too long is skipped as well, since the paths below it
                // would be longer still.
                if (path.empty() || path.size() > MAX_PATH_LENGTH)
                {
                    lua_settop(L, table);
                    continue;
                }
                if (function)
                {
                    lua_pushvalue(L, value);
                    lua_rawget(L, m_names);
                    // The first name stays. A function held both as the global Zed and as A.run is
                    // called "Zed", because all the root's keys are handled before the table A is
                    // walked.
                    const bool named = !lua_isnil(L, -1);
                    lua_pop(L, 1);
                    if (!named)
                    {
                        lua_pushvalue(L, value);
                        lua_pushlstring(L, path.data(), path.size());
                        lua_rawset(L, m_names);
                    }
                }
                else if (lua_istable(L, value) && steps < MAX_PATH_STEPS)
                {
                    lua_pushvalue(L, value);
                    lua_rawget(L, seen);
                    const bool walked = !lua_isnil(L, -1);
                    lua_pop(L, 1);
                    if (!walked && ClassOf(value) == nullptr)
                    {
                        // Marked when queued and not when walked, so a table found twice before
                        // its turn comes is queued once.
                        lua_pushvalue(L, value);
                        lua_pushboolean(L, 1);
                        lua_rawset(L, seen);
                        lua_pushvalue(L, value);
                        lua_rawseti(L, queue, static_cast<int>(queued.size()) + 1);
                        queued.push_back({std::move(path), steps});
                    }
                }
                lua_settop(L, table);
            }
            lua_pop(L, 1);
        }
        // Drops the seen and queue tables and leaves the names on top, at the index m_names holds.
        lua_settop(L, m_names);
    }

    // Writes the value on top of the stack and pops it. rootKey [opt]: the value is the root's entry of a global
    // name of that key, the one place a built-in function may be written.
    void WriteValue(int depth, const std::int32_t* rootKey)
    {
        lua_State* L = m_state;
        luaL_checkstack(L, 8, "script state");
        const int value = lua_gettop(L);
        const int type = lua_type(L, value);
        // Neither nil nor NaN can be a key of the references table: setting one would raise. They
        // go out as fixed references and use up no object number.
        if (type == LUA_TNIL || (type == LUA_TNUMBER && std::isnan(lua_tonumber(L, value))))
        {
            PutInt32(0);
            PutInt32(type == LUA_TNIL ? REFERENCE_NIL : REFERENCE_NAN);
            lua_pop(L, 1);
            return;
        }
        // The lookup goes by raw equality, so strings and numbers are shared as well as tables: a
        // second "hp" costs only a flag and a number.
        lua_pushvalue(L, value);
        lua_rawget(L, m_references);
        if (lua_isnumber(L, -1))
        {
            const auto reference = static_cast<std::int32_t>(lua_tonumber(L, -1));
            if (lua_iscfunction(L, value))
                luaL_error(L, "Attempt to persist a C function");  // a second place: its global is the first
            PutInt32(0);
            PutInt32(reference);
            lua_settop(L, value - 1);
            return;
        }
        lua_pop(L, 1);
        // Only a value met for the first time counts against the depth, as in the reader, which
        // also handles references before its own depth test.
        if (depth > MAX_DEPTH)
            luaL_error(L, "Script state nested too deep");
        PutInt32(1);
        ++m_counter;
        // Registered before its contents are written, so a table that contains itself finds its
        // own number and the recursion ends.
        lua_pushvalue(L, value);
        lua_pushnumber(L, m_counter);
        lua_rawset(L, m_references);
        PutInt32(m_counter);
        // m_kinds grows by one whenever m_counter does, so the kind of object n is at n - 1. It is
        // kept as an index because writing nested values may move the vector.
        const std::size_t kind = m_kinds.size();
        m_kinds.push_back(Kind::Permanent);

        lua_pushvalue(L, value);
        lua_rawget(L, m_permanents);
        if (!lua_isnil(L, -1))
        {
            // A built-in function passes only as the global whose name it is registered under. If
            // "x = print" is met before print's own entry, the key of "x" differs from print's
            // number and the write stops. The reader holds a stream to the same rule in
            // ResolveNumber.
            if (lua_iscfunction(L, value) &&
                (rootKey == nullptr || !lua_isnumber(L, -1) || lua_tonumber(L, -1) != *rootKey))
                luaL_error(L, "Attempt to persist a C function");
            m_kinds[kind] = lua_isnumber(L, -1) ? Kind::PermanentNumber : Kind::PermanentPath;
            PutInt32(TAG_PERMANENT);
            // The key on top is written as a full record of its own, with the next object number
            // or as a reference when the same key was written before. The depth stays the same,
            // and ReadPermanent reads it that way.
            WriteValue(depth, nullptr);
            lua_settop(L, value - 1);
            return;
        }
        lua_pop(L, 1);

        switch (type)
        {
        case LUA_TBOOLEAN:
            m_kinds[kind] = Kind::Boolean;
            PutInt32(TAG_BOOLEAN);
            PutInt32(lua_toboolean(L, value) ? 1 : 0);
            break;
        case LUA_TNUMBER:
            m_kinds[kind] = Kind::Number;
            PutInt32(TAG_NUMBER);
            PutDouble(lua_tonumber(L, value));
            break;
        case LUA_TSTRING:
        {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, value, &length);
            // The length field is a signed 32-bit integer.
            if (length > static_cast<std::size_t>(INT32_MAX))
                luaL_error(L, "Script state string too long");
            m_kinds[kind] = Kind::String;
            PutInt32(TAG_STRING);
            PutInt32(static_cast<std::int32_t>(length));
            // Copied by length and not up to a terminator, so zero bytes inside a string survive.
            m_out.insert(m_out.end(), text, text + length);
            break;
        }
        case LUA_TTABLE:
            WriteTable(value, depth, kind);
            break;
        case LUA_TFUNCTION:
            if (lua_iscfunction(L, value))
                luaL_error(L, "Attempt to persist a C function");
            // NameFunctions found a path for each script function it could reach through
            // well-formed names within the limits. One held only as an upvalue, or under a key
            // such as "a-b", has none and cannot be found again when loading.
            lua_pushvalue(L, value);
            lua_rawget(L, m_names);
            if (!lua_isstring(L, -1))
                luaL_error(L, "Attempt to persist an unnamed script function");
            m_kinds[kind] = Kind::PermanentPath;
            PutInt32(TAG_PERMANENT);
            WriteValue(depth, nullptr);
            break;
        case LUA_TTHREAD:
            if (lua_tothread(L, value) == L)
                luaL_error(L, "Can't persist currently running thread");
            luaL_error(L, "Attempt to persist a coroutine");
            break;
        default:  // userdata of both kinds
        {
            bool hook = false;
            if (lua_getmetatable(L, value))
            {
                lua_pushstring(L, "__persist");
                lua_rawget(L, -2);
                hook = !lua_isnil(L, -1);
            }
            luaL_error(L, hook ? "Attempt to persist a userdata" : "Type not literally persistable by default");
            break;
        }
        }
        // Whatever a case left above the value is dropped together with the value, so each call
        // takes exactly one slot off the stack.
        lua_settop(L, value - 1);
    }

    void WriteTable(int table, int depth, std::size_t kind)
    {
        lua_State* L = m_state;
        const char* className = nullptr;
        if (lua_getmetatable(L, table))
        {
            const int metatable = lua_gettop(L);
            // A metatable on the globals would change every global access of the state it is loaded into.
            if (depth == 1)
                luaL_error(L, "Attempt to persist a global table with a metatable");
            lua_pushstring(L, "__persist");
            lua_rawget(L, metatable);
            const int hook = lua_type(L, -1);
            // false forbids saving the table; true, like no hook, lets it be written as a plain
            // table. A function is accepted only from the metatable of a registered class, because
            // the stream can name a class but cannot carry a script's own hook.
            if (hook == LUA_TBOOLEAN && !lua_toboolean(L, -1))
                luaL_error(L, "Metatable forbade persistence");
            if (hook == LUA_TFUNCTION)
            {
                className = ClassOfMetatable(metatable);
                if (className == nullptr)
                    luaL_error(L, "Attempt to persist a script __persist function");
            }
            else if (hook != LUA_TNIL && hook != LUA_TBOOLEAN)
                luaL_error(L, "__persist not nil, boolean, or function");
            lua_settop(L, table);
        }
        PutInt32(TAG_TABLE);
        if (className != nullptr)
        {
            // Set before the contents are written, because WriteScriptObject looks up the kinds of
            // objects already numbered, among them those still being written.
            m_kinds[kind] = Kind::Special;
            WriteScriptObject(table, depth, className);
            return;
        }
        m_kinds[kind] = depth == 1 ? Kind::Root : Kind::Table;
        // 0 introduces a metatable record and key-value pairs; WriteScriptObject writes 1 here,
        // for a class name and a dump.
        PutInt32(0);
        if (lua_getmetatable(L, table))
            WriteValue(depth + 1, nullptr);
        else
        {
            PutInt32(0);
            PutInt32(REFERENCE_NIL);
        }
        lua_pushnil(L);
        while (lua_next(L, table) != 0)
        {
            std::int32_t globalKey = 0;
            const bool global = depth == 1 && (lua_type(L, -2) == LUA_TSTRING || lua_type(L, -2) == LUA_TNUMBER);
            if (global)
            {
                lua_pushvalue(L, -2);  // a copy: lua_tostring turns a number key into a string
                globalKey = GlobalNameKey(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            // WriteValue pops what it writes, while lua_next needs the original key for its next
            // step. So copies of the key and the value are written, and only the value is popped
            // at the end of the round.
            lua_pushvalue(L, -2);
            WriteValue(depth + 1, nullptr);
            lua_pushvalue(L, -1);
            WriteValue(depth + 1, global ? &globalKey : nullptr);
            lua_pop(L, 1);
        }
        // A nil key ends the table. No real entry can have one, so no count of entries is needed.
        PutInt32(0);
        PutInt32(REFERENCE_NIL);
    }

    // The class's __persist gives a closure over the object's dump table (its first upvalue): the stream holds the
    // class name and that table, and the game's own restore of the class rebuilds the object from it.
    void WriteScriptObject(int object, int depth, const char* className)
    {
        lua_State* L = m_state;
        PutInt32(1);
        lua_getmetatable(L, object);
        lua_pushstring(L, "__persist");
        lua_rawget(L, -2);
        lua_pushvalue(L, object);
        // Calls the class's hook with the object as its only argument and expects one function
        // back.
        lua_call(L, 1, 1);
        if (!lua_isfunction(L, -1))
            luaL_error(L, "__persist function did not return a function");
        if (lua_getupvalue(L, -1, 1) == nullptr || !lua_istable(L, -1))
            luaL_error(L, "Attempt to persist a script object without its dump table");
        const int dump = lua_gettop(L);
        lua_pushvalue(L, dump);
        lua_rawget(L, m_references);
        // A dump that was already written is judged by the kind it was written as, a new one by
        // its metatable. It must be a plain table either way, since the reader takes no script
        // object, root or permanent in the dump's place.
        const bool written = lua_isnumber(L, -1);
        const bool literal = written ? m_kinds[static_cast<std::size_t>(lua_tonumber(L, -1)) - 1] == Kind::Table
                                     : ClassOf(dump) == nullptr;
        lua_pop(L, 1);
        lua_pushvalue(L, dump);
        lua_rawget(L, m_permanents);
        if (!literal || !lua_isnil(L, -1))
            luaL_error(L, "Attempt to persist a script object whose dump is not a plain table");
        lua_pop(L, 1);
        // The name lies above the dump, so the first WriteValue takes the name off and leaves the
        // dump on top for the second.
        lua_pushstring(L, className);
        WriteValue(depth + 1, nullptr);
        WriteValue(depth + 1, nullptr);  // the dump
        lua_settop(L, object);
    }

    lua_State* m_state;
    std::vector<std::uint8_t>& m_out;
    int m_permanents = 0;
    int m_references = 0;
    int m_classes = 0;
    int m_names = 0;
    // The number given out last. It is raised before use, so the first object, the root, is 1.
    std::int32_t m_counter = 0;
    std::vector<Kind> m_kinds;  // by reference number - 1
};

// ---- Checking and reading

// Where a record stands, which decides what it may be.
enum class Place : std::uint8_t
{
    Root,
    Value,
    RootValue,  // the value of an entry of the root
    Key,
    Metatable,
    ClassName,
    Dump,
    PermanentKey,
};

// The first of two tests of a place, made on the tag before the payload is read. PlaceTakes makes
// the second on the finished object or on the target of a reference.
bool PlaceTakesTag(Place place, std::int32_t tag)
{
    switch (place)
    {
    case Place::Root:
    case Place::Dump:
        return tag == TAG_TABLE;
    case Place::Metatable:
        // The tag alone cannot tell a number key from a path. PlaceTakes later turns away the
        // path, which would name a function and not a table.
        return tag == TAG_TABLE || tag == TAG_PERMANENT;
    case Place::ClassName:
        return tag == TAG_STRING;
    case Place::PermanentKey:
        // A permanent's key cannot be another permanent. ReadPermanent reads its key without
        // raising the depth, so this is what bounds that recursion.
        return tag == TAG_NUMBER || tag == TAG_STRING;
    default:
        return tag == TAG_BOOLEAN || tag == TAG_NUMBER || tag == TAG_STRING || tag == TAG_TABLE ||
               tag == TAG_PERMANENT;
    }
}

// One pass over a stream. Without a state it checks; with one it builds each value on the stack as it goes, the
// saved script objects and the root's entries left for the end of the stream.
class StreamReader
{
public:
    StreamReader(std::span<const std::uint8_t> bytes, lua_State* state, int restore)
        : m_bytes(bytes), m_reader(bytes), m_state(state), m_restore(restore)
    {
    }

    bool Run()
    {
        // An empty stream is valid and changes nothing.
        if (m_bytes.empty())
            return true;
        lua_State* L = m_state;
        if (L != nullptr)
        {
            luaL_checkstack(L, 8, "script state");
            lua_newtable(L);
            m_references = lua_gettop(L);
            lua_newtable(L);
            m_rootEntries = lua_gettop(L);
            lua_newtable(L);
            m_pending = lua_gettop(L);
        }
        // The stack height to go back to. A failure may leave half-built tables above it, and one
        // lua_settop removes them all.
        const int base = L != nullptr ? m_references - 1 : 0;
        Kind kind = Kind::Nil;
        if (!ReadValue(1, Place::Root, nullptr, kind))
        {
            if (L != nullptr)
                lua_settop(L, base);
            return false;
        }
        if (m_reader.Remaining() != 0)
        {
            if (L != nullptr)
                lua_settop(L, base);
            return Fail(m_reader.Position(), "bytes after the root record");
        }
        if (L != nullptr)
        {
            // Reached only when the whole stream has been read. Until then the root's entries wait
            // in their own table and no live global has been replaced.
            Finish();
            lua_settop(L, base);
        }
        return true;
    }

    std::size_t GetFailOffset() const { return m_failOffset; }
    const std::string& GetCause() const { return m_cause; }

private:
    struct Object
    {
        Kind kind = Kind::Nil;
        std::uint32_t textOffset = 0;  // a string's bytes in the stream
        std::uint32_t textLength = 0;
    };

    // Always returns false, so a caller can record the cause and leave in one statement.
    bool Fail(std::size_t offset, std::string cause)
    {
        m_failOffset = offset;
        m_cause = std::move(cause);
        return false;
    }
    bool ReadInt32(std::int32_t& value)
    {
        if (m_reader.Remaining() < 4)
            return Fail(m_reader.Position(), "the stream ends inside a record");
        m_reader.SerializeInt32(&value);
        return true;
    }
    bool ReadDouble(double& value)
    {
        if (m_reader.Remaining() < 8)
            return Fail(m_reader.Position(), "the stream ends inside a number");
        std::uint8_t bytes[8] = {};
        m_reader.ReadBytes(bytes, 8);
        std::uint64_t bits = 0;
        // Starts at the last byte, the highest, so each shift makes room for the next lower one:
        // the reverse of PutDouble.
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | bytes[i];
        value = std::bit_cast<double>(bits);
        return true;
    }
    // A view into the caller's bytes and not a copy, so it works in the checking pass, where there
    // are no Lua strings.
    std::string_view Text(const Object& object) const
    {
        return std::string_view(reinterpret_cast<const char*>(m_bytes.data()) + object.textOffset, object.textLength);
    }

    // Whether an object of that kind may stand at the place (the text of a string for the places that read it).
    bool PlaceTakes(Place place, const Object& object) const
    {
        switch (place)
        {
        case Place::Key:  // nil ends the table
            // NaN is refused because Lua raises when a table is given a NaN key.
            return object.kind != Kind::NaN;
        case Place::Metatable:
            return object.kind == Kind::Nil || object.kind == Kind::Table || object.kind == Kind::Special ||
                   object.kind == Kind::Root || object.kind == Kind::PermanentNumber;
        case Place::ClassName:
            // The name must be in the fixed class list, whether it stands here in full or as a
            // reference to an earlier string.
            return object.kind == Kind::String && FindScriptClassRestore(Text(object)) != nullptr;
        case Place::Dump:
            return object.kind == Kind::Table;
        case Place::PermanentKey:
            return object.kind == Kind::Number || (object.kind == Kind::String && IsWellFormedPath(Text(object)));
        default:
            return true;
        }
    }

    // Reads one record; with a state its value is pushed (nil for what resolves to nothing). rootKey [opt]: the
    // record is the value of a root entry of a global name of that key.
    bool ReadValue(int depth, Place place, const std::int32_t* rootKey, Kind& outKind)
    {
        lua_State* L = m_state;
        if (L != nullptr)
            luaL_checkstack(L, 8, "script state");
        const std::size_t start = m_reader.Position();
        std::int32_t flag = 0;
        if (!ReadInt32(flag))
            return false;
        if (flag == 0)
        {
            std::int32_t reference = 0;
            if (!ReadInt32(reference))
                return false;
            Object object;
            if (reference == REFERENCE_NIL)
                object.kind = Kind::Nil;
            else if (reference == REFERENCE_NAN)
                object.kind = Kind::NaN;
            else if (reference >= 1 && static_cast<std::size_t>(reference) <= m_objects.size())
                object = m_objects[static_cast<std::size_t>(reference) - 1];
            else
                return Fail(start + 4, "reference " + std::to_string(reference) + " names no object read before");
            // The root must be a full record, since nothing stands before it to refer to.
            if (place == Place::Root || !PlaceTakes(place, object))
                return Fail(start, "a reference that cannot stand there");
            outKind = object.kind;
            if (L != nullptr)
            {
                if (object.kind == Kind::NaN)
                    lua_pushnumber(L, std::bit_cast<double>(NAN_BITS));
                else if (object.kind == Kind::Nil)
                    lua_pushnil(L);
                else
                    lua_rawgeti(L, m_references, reference);
            }
            return true;
        }
        if (flag != 1)
            return Fail(start, "first-time flag " + std::to_string(flag));
        std::int32_t number = 0;
        if (!ReadInt32(number))
            return false;
        // Numbers must follow one another without gaps. That lets object n be found at n - 1 in
        // m_objects and at n in the references table.
        if (static_cast<std::size_t>(number) != m_objects.size() + 1 || number <= 0)
            return Fail(start + 4, "object number " + std::to_string(number) + " where " +
                                       std::to_string(m_objects.size() + 1) + " comes next");
        // Bounds the recursion of the reader, whatever the stream claims.
        if (depth > MAX_DEPTH)
            return Fail(start, "records nested deeper than " + std::to_string(MAX_DEPTH));
        std::int32_t tag = 0;
        if (!ReadInt32(tag))
            return false;
        if (!PlaceTakesTag(place, tag))
            return Fail(start + 8, "tag " + std::to_string(tag) + " cannot stand there");
        m_objects.push_back({Kind::Permanent});  // stands nowhere a kind is required until its payload is read
        // Kept as an index because nested records add to m_objects and may move its elements.
        const std::size_t index = m_objects.size() - 1;
        bool read = false;
        switch (tag)
        {
        case TAG_BOOLEAN:
            read = ReadBoolean(index);
            break;
        case TAG_NUMBER:
            read = ReadNumber(index);
            break;
        case TAG_STRING:
            read = ReadString(index);
            break;
        case TAG_TABLE:
            read = ReadTable(index, depth, place == Place::Dump);
            break;
        case TAG_PERMANENT:
            read = ReadPermanent(index, depth, place, rootKey);
            break;
        default:
            break;
        }
        if (!read)
            return false;
        outKind = m_objects[index].kind;
        // Some kinds are known only after the payload: a number record whose bits are a NaN passes
        // the tag test as a key and is refused here.
        if (!PlaceTakes(place, m_objects[index]))
            return Fail(start, "a record that cannot stand there");
        return true;
    }

    // Stores the value on top of the stack as the object of the reference number.
    void Keep(std::size_t index)
    {
        // Stores a copy, so the value itself stays on the stack as the result of the record.
        lua_pushvalue(m_state, -1);
        lua_rawseti(m_state, m_references, static_cast<int>(index) + 1);
    }

    bool ReadBoolean(std::size_t index)
    {
        const std::size_t at = m_reader.Position();
        std::int32_t value = 0;
        if (!ReadInt32(value))
            return false;
        if (value != 0 && value != 1)
            return Fail(at, "boolean " + std::to_string(value));
        m_objects[index].kind = Kind::Boolean;
        if (m_state != nullptr)
        {
            lua_pushboolean(m_state, value);
            Keep(index);
        }
        return true;
    }

    bool ReadNumber(std::size_t index)
    {
        double value = 0.0;
        if (!ReadDouble(value))
            return false;
        m_objects[index].kind = std::isnan(value) ? Kind::NaN : Kind::Number;
        if (m_state != nullptr)
        {
            lua_pushnumber(m_state, value);
            Keep(index);
        }
        return true;
    }

    bool ReadString(std::size_t index)
    {
        const std::size_t at = m_reader.Position();
        std::int32_t length = 0;
        if (!ReadInt32(length))
            return false;
        // Tested before the buffer is sized, so a length of 1000 with 6 bytes left fails without
        // allocating anything.
        if (length < 0 || static_cast<std::size_t>(length) > m_reader.Remaining())
            return Fail(at, "string length " + std::to_string(length) + " with " +
                                std::to_string(m_reader.Remaining()) + " bytes left");
        // Holding a reference is fine here, as no nested record is read while it is used.
        Object& object = m_objects[index];
        object.kind = Kind::String;
        object.textOffset = static_cast<std::uint32_t>(m_reader.Position());
        object.textLength = static_cast<std::uint32_t>(length);
        m_scratch.resize(static_cast<std::size_t>(length));
        m_reader.ReadBytes(m_scratch.data(), length);
        if (m_state != nullptr)
        {
            lua_pushlstring(m_state, m_scratch.data(), m_scratch.size());
            Keep(index);
        }
        return true;
    }

    bool ReadTable(std::size_t index, int depth, bool literalOnly)
    {
        lua_State* L = m_state;
        const std::size_t at = m_reader.Position();
        std::int32_t special = 0;
        if (!ReadInt32(special))
            return false;
        if (special != 0 && special != 1)
            return Fail(at, "table kind " + std::to_string(special));
        if (special == 1)
        {
            // The root and a dump must be plain tables, as on the writing side.
            if (literalOnly || depth == 1)
                return Fail(at, "a script object that cannot stand there");
            m_objects[index].kind = Kind::Special;
            return ReadScriptObject(index, depth);
        }
        const bool root = depth == 1;
        m_objects[index].kind = root ? Kind::Root : Kind::Table;
        if (L != nullptr)
        {
            // References to the root name the live globals; its entries are set only once the stream is read.
            if (root)
                lua_pushvalue(L, LUA_GLOBALSINDEX);
            else
                lua_newtable(L);
            // Kept before the metatable and the entries are read, so they may refer back to this
            // table.
            Keep(index);
        }
        const int table = L != nullptr ? lua_gettop(L) : 0;
        const std::size_t metatableAt = m_reader.Position();
        Kind kind = Kind::Nil;
        if (!ReadValue(depth + 1, Place::Metatable, nullptr, kind))
            return false;
        if (root && kind != Kind::Nil)
            return Fail(metatableAt, "the root has a metatable");
        if (L != nullptr)
        {
            // A metatable that resolved to nil is dropped and the table stays without one. The
            // entries below are set raw, so a metatable's __newindex does not run for them.
            if (lua_istable(L, -1))
                lua_setmetatable(L, table);
            else
                lua_pop(L, 1);
        }
        while (true)
        {
            // Objects never have the kind Nil: a nil key is the end of the table.
            if (!ReadValue(depth + 1, Place::Key, nullptr, kind))
                return false;
            if (kind == Kind::Nil)
            {
                if (L != nullptr)
                    lua_pop(L, 1);
                break;
            }
            std::int32_t globalKey = 0;
            bool global = false;
            bool zeroInName = false;
            if (root && L != nullptr && (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER))
            {
                lua_pushvalue(L, -1);
                globalKey = GlobalNameKey(lua_tostring(L, -1));
                lua_pop(L, 1);
                global = true;
                // The key hashes the name up to its first zero byte: a name with one would pass for a shorter one.
                zeroInName = lua_type(L, -1) == LUA_TSTRING && std::strlen(lua_tostring(L, -1)) != lua_objlen(L, -1);
            }
            // The value is read even when the pair will be thrown away: later records depend on
            // the stream position and on the object numbers it uses up.
            if (!ReadValue(depth + 1, root ? Place::RootValue : Place::Value, global ? &globalKey : nullptr, kind))
                return false;
            if (zeroInName)
            {
                LuaLog("Load script state: global '%s' with a zero byte in its name refused\n", lua_tostring(L, -2));
                lua_pop(L, 2);
                continue;
            }
            if (L != nullptr)
            {
                // A key that resolves to nothing drops its pair; nil and NaN keys cannot be set.
                const bool settable =
                    !lua_isnil(L, -2) && !(lua_type(L, -2) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -2)));
                if (settable)
                    lua_rawset(L, root ? m_rootEntries : table);
                else
                    lua_pop(L, 2);
            }
        }
        return true;
    }

    // The new table is the object from the start, so records inside its dump may refer to it; the class's restore
    // fills it once the whole stream is read.
    bool ReadScriptObject(std::size_t index, int depth)
    {
        lua_State* L = m_state;
        if (L != nullptr)
        {
            lua_newtable(L);
            Keep(index);
        }
        Kind kind = Kind::Nil;
        const std::size_t nameAt = m_reader.Position();
        if (!ReadValue(depth + 1, Place::ClassName, nullptr, kind))
            return false;
        if (!ReadValue(depth + 1, Place::Dump, nullptr, kind))
            return false;
        if (L != nullptr)
        {
            const ScriptClassRestore* restore = FindScriptClassRestore(lua_tostring(L, -2));
            if (restore == nullptr)
                return Fail(nameAt, "no class of that name");
            // Each object takes two slots of the pending table: the third one (two restores stored
            // before it) has its dump at 5 and itself at 6.
            const int slot = static_cast<int>(m_restores.size()) * 2;
            lua_pushvalue(L, -1);
            lua_rawseti(L, m_pending, slot + 1);  // the dump
            lua_pushvalue(L, -3);
            lua_rawseti(L, m_pending, slot + 2);  // the object
            // Added after the dump has been read, so an object inside another's dump comes earlier
            // in the list and is restored first.
            m_restores.push_back(restore->restore);
            lua_pop(L, 2);
        }
        return true;
    }

    bool ReadPermanent(std::size_t index, int depth, Place place, const std::int32_t* rootKey)
    {
        lua_State* L = m_state;
        m_objects[index].kind = Kind::Permanent;
        Kind kind = Kind::Nil;
        if (!ReadValue(depth, Place::PermanentKey, nullptr, kind))
            return false;
        m_objects[index].kind = kind == Kind::Number ? Kind::PermanentNumber : Kind::PermanentPath;
        // The checking pass ends here, because what a key leads to depends on the live state.
        if (L == nullptr)
            return true;
        if (kind == Kind::Number)
            ResolveNumber(place, rootKey);
        else
            ResolvePath(place);
        // A nil result is stored as nil, so later references to this object give nil as well.
        // Those to a built-in function find no entry and also give nil.
        if (!lua_iscfunction(L, -1))  // a built-in is never reached through a reference: its global is its place
            Keep(index);
        return true;
    }

    // The key on top becomes the restore table's value for it. A built-in function or library table stands only
    // as the value of its own global: elsewhere a crafted save could make a timer call any of them, or put them
    // under other names. A key that names no built-in gives nil.
    void ResolveNumber(Place place, const std::int32_t* rootKey)
    {
        lua_State* L = m_state;
        const lua_Number key = lua_tonumber(L, -1);
        lua_rawget(L, m_restore);
        const bool builtIn = lua_iscfunction(L, -1) || IsLibrary(-1);
        // For the entry "x" of the root, *rootKey is the key of "x", so a built-in stored there
        // under the key of "print" is replaced by nil. Tables without built-in functions pass this
        // test at any place.
        if (lua_isnil(L, -1))
            LuaLog("Load script state: no built-in of key %s\n", GlobalName(key).c_str());
        else if (builtIn && (place != Place::RootValue || rootKey == nullptr || *rootKey != key))
        {
            const char* what = lua_iscfunction(L, -1) ? "function" : "library";
            lua_pop(L, 1);
            lua_pushnil(L);
            LuaLog("Load script state: built-in %s '%s' refused\n", what, GlobalName(key).c_str());
        }
    }

    // Whether the value at the index is a library: a table holding a built-in function (a script's class table
    // holds script functions, and may stand anywhere, as a metatable for one).
    bool IsLibrary(int index)
    {
        lua_State* L = m_state;
        if (!lua_istable(L, index))
            return false;
        // Made absolute because the traversal pushes above the table: -1 with seven values on the
        // stack becomes 7.
        const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
        bool library = false;
        lua_pushnil(L);
        while (!library && lua_next(L, table) != 0)
        {
            library = lua_iscfunction(L, -1);
            lua_pop(L, 1);
        }
        // Stopping early leaves the current key on the stack, while a traversal that runs to its
        // end has already popped it.
        if (library)
            lua_pop(L, 1);
        return library;
    }

    // The name of the global, or library entry, whose key the number is, else the number.
    std::string GlobalName(lua_Number key)
    {
        lua_State* L = m_state;
        std::string name;
        lua_pushnil(L);
        // The key is a hash and cannot be turned back into a name, so the globals, and the entries
        // of the tables among them, are hashed until one matches. The result is used for log lines
        // only.
        while (name.empty() && lua_next(L, LUA_GLOBALSINDEX) != 0)
        {
            if (lua_type(L, -2) == LUA_TSTRING)
            {
                const std::string global = lua_tostring(L, -2);
                if (GlobalNameKey(global.c_str()) == key)
                    name = global;
                else if (lua_istable(L, -1))
                    name = EntryName(global, key);
            }
            lua_pop(L, 1);
        }
        // The same rule as in IsLibrary: a search that stopped on a match still has its key on the
        // stack.
        lua_settop(L, lua_gettop(L) - (name.empty() ? 0 : 1));
        if (name.empty())
        {
            char text[32];
            std::snprintf(text, sizeof(text), "%.14g", key);
            name = text;
        }
        return name;
    }

    // "library.entry" for the entry of the table on top whose qualified name has the key, else empty.
    std::string EntryName(const std::string& library, lua_Number key)
    {
        lua_State* L = m_state;
        std::string name;
        lua_pushnil(L);
        while (name.empty() && lua_next(L, -2) != 0)
        {
            // The value is popped first, which puts the key on top and the table at -2 again for
            // the next lua_next.
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING && GlobalNameKey((library + "." + lua_tostring(L, -1)).c_str()) == key)
                name = library + "." + lua_tostring(L, -1);
        }
        lua_settop(L, lua_gettop(L) - (name.empty() ? 0 : 1));
        return name;
    }

    // The path on top becomes the live script function it names, through raw reads from the globals, or nil.
    void ResolvePath(Place place)
    {
        lua_State* L = m_state;
        // Copied before the pop, because the step views below point into it.
        const std::string path = lua_tostring(L, -1);
        lua_pop(L, 1);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        std::string_view rest = path;
        while (true)
        {
            const std::size_t end = rest.find(STEP_SEPARATOR);
            const std::string_view step = rest.substr(0, end);
            // A step that is missing or no table ends the walk with nil instead of indexing it.
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_pushnil(L);
                break;
            }
            lua_pushlstring(L, step.data(), step.size());
            lua_rawget(L, -2);
            // Removes the table just read, so one value stays on the stack: for "Quest.Step.run"
            // it is the globals, then Quest, then Step, then run.
            lua_remove(L, -2);
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        // A path that leads to a built-in function also gives nil, so it cannot get round the rule
        // that ResolveNumber keeps.
        if (!lua_isfunction(L, -1) || lua_iscfunction(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            // A root entry keeps the global it has: a script that loads later may define it.
            if (place != Place::RootValue)
                LuaLog("Load script state: no script function '%s'\n", path.c_str());
        }
    }

    // The script objects' restores in the order their records ended, then the root's entries into the globals.
    void Finish()
    {
        lua_State* L = m_state;
        for (std::size_t i = 0; i < m_restores.size(); ++i)
        {
            // The function goes first, then the dump and the new object, the order in which a
            // restore body takes its arguments. The globals are still the live ones from before
            // the load while these run.
            lua_pushcfunction(L, m_restores[i]);
            lua_rawgeti(L, m_pending, static_cast<int>(i) * 2 + 1);
            lua_rawgeti(L, m_pending, static_cast<int>(i) * 2 + 2);
            lua_call(L, 2, 0);
        }
        lua_pushnil(L);
        while (lua_next(L, m_rootEntries) != 0)
        {
            // Doubles the key below the value, so lua_rawset uses up one copy and lua_next goes on
            // from the other. Globals that the stream does not name are left as they are.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
    }

    std::span<const std::uint8_t> m_bytes;
    DataSheetSerializer::ReadSerializer m_reader;
    lua_State* m_state;
    // The stack index of the caller's restore table; it is not used in the checking pass.
    int m_restore;
    int m_references = 0;
    int m_rootEntries = 0;
    int m_pending = 0;
    std::vector<Object> m_objects;  // by reference number - 1
    std::vector<lua_CFunction> m_restores;
    std::string m_scratch;
    std::size_t m_failOffset = 0;
    std::string m_cause;
};

bool CheckAndReport(std::span<const std::uint8_t> bytes)
{
    // With no state the reader touches no Lua stack, so a saved game can be checked before any
    // script state exists.
    StreamReader checker(bytes, nullptr, 0);
    if (checker.Run())
        return true;
    Common::DebugPrint("Script state refused at byte %zu: %s\n", checker.GetFailOffset(), checker.GetCause().c_str());
    return false;
}
}

std::int32_t GlobalNameKey(const char* name)
{
    // A 32-bit integer fits a Lua number exactly, so keys can be compared with == after passing
    // through the stream as doubles.
    return static_cast<std::int32_t>(Common::HashString(name));
}

// Expects the permanents table and, above it, the root on the stack, and leaves both there. Bytes
// are appended to out without clearing it. A value that cannot be saved raises a Lua error, and
// out then holds the part written so far.
void Write(lua_State* state, std::vector<std::uint8_t>& out)
{
    StreamWriter(state, out).Run();
}

bool Check(std::span<const std::uint8_t> bytes)
{
    return CheckAndReport(bytes);
}

// Expects the restore table, which maps number keys to built-ins, on top of the stack. The full
// check comes first, so a malformed stream is refused before anything is built.
bool Read(lua_State* state, std::span<const std::uint8_t> bytes)
{
    if (!CheckAndReport(bytes))
        return false;
    const int restore = lua_gettop(state);
    lua_gc(state, LUA_GCSTOP, 0);
    StreamReader reader(bytes, state, restore);
    const bool read = reader.Run();
    // Collection starts again whether the run succeeded or reported a failure.
    lua_gc(state, LUA_GCRESTART, 0);
    if (!read)
        Common::DebugPrint("Script state refused at byte %zu: %s\n", reader.GetFailOffset(), reader.GetCause().c_str());
    return read;
}
}
