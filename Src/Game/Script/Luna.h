#pragma once  // Src/Game/Script/Luna.h
#include "Common/DebugOutput.h"
#include "Script/ScriptNumbers.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

// The binding of game classes to script classes. A script object is a table whose slot [0] holds a full userdata
// with the game object's address; table and userdata share the class metatable (registry key: the class name),
// which holds __gc, __tostring and __persist. Every object table carries its own method closures (no __index), each
// with its index in the class's method table as upvalue, and a "dump" closure. Main thread only; every function
// here may raise script errors, so it runs inside a protected call.

// The common base of every bound class.
class LunaBase
{
};

// One method of a bound class: the script name and the member called with the script state, returning the count
// of results it pushed. A table ends with an entry whose name is null.
template <typename T>
struct LunaMethodEntry
{
    const char* name;
    int (T::*member)(lua_State* state);
};

// What a bound class T provides:
//   static const char className[];                    the script class name
//   static const LunaMethodEntry<T> methods[];        ended by {nullptr, nullptr}
// and, when it has them:
//   static int Dump(lua_State*, T& object);           pushes the object's persistence table, returns 1
//   static int Restore(lua_State*);                   the restore global's body: (old, new) -> new
//   static void Destroy(T* object);                   what __gc does; otherwise delete
template <typename T, typename Base = LunaBase>
class Luna : public Base
{
public:
    static constexpr std::size_t RESTORE_NAME_SIZE = 128;
    static constexpr std::size_t SOURCE_SIZE = 1024;
    // The closure that the persistence writer saves for an object: it dumps the object and calls the class's
    // restore global with that dump when the save is read back.
    static constexpr const char* PERSIST_TEMPLATE =
        "\t\t\t\t\t\t        function plutodump(self)\t\t\t\t\t\t\t\t\t\t\tlocal old = self:dump();\t\t\t\t\t\t\t\t\t\t"
        "return function(new) return %s(old, new) end\t\t\t\tend";

    // Builds the class metatable (__gc, __tostring, __persist) and sets the restore global "<class>_UnPersist".
    static void Register(lua_State* state)
    {
        char restoreName[RESTORE_NAME_SIZE];
        std::snprintf(restoreName, sizeof(restoreName), "%s_UnPersist", T::className);
        char source[SOURCE_SIZE];
        std::snprintf(source, sizeof(source), PERSIST_TEMPLATE, restoreName);

        luaL_newmetatable(state, T::className);
        const int metatable = lua_gettop(state);
        lua_pushstring(state, "__gc");
        lua_pushcfunction(state, &Luna::gc);
        lua_settable(state, metatable);
        lua_pushstring(state, "__tostring");
        lua_pushcfunction(state, &Luna::tostring);
        lua_settable(state, metatable);

        if (luaL_loadbuffer(state, source, std::strlen(source), source) != 0 ||
            lua_pcall(state, 0, LUA_MULTRET, 0) != 0)
            lua_pop(state, 1);  // our own text: cannot fail but for memory
        lua_settop(state, metatable);
        lua_pushstring(state, "__persist");
        lua_getglobal(state, "plutodump");
        lua_settable(state, metatable);
        lua_pushnil(state);
        lua_setglobal(state, "plutodump");
        lua_pop(state, 1);

        lua_pushcfunction(state, &Luna::unpersist);
        lua_setglobal(state, restoreName);
    }

    // Pushes a new script object for the pointer (newTable), or turns the table on top of the stack into one.
    // Returns 1. Two pushes of one pointer give two tables.
    static int push(lua_State* state, T* object, bool newTable)
    {
        if (newTable)
            lua_newtable(state);
        const int table = lua_gettop(state);
        lua_pushnumber(state, 0);
        T** slot = static_cast<T**>(lua_newuserdata(state, sizeof(T*)));
        *slot = object;
        PushMetatable(state);
        lua_setmetatable(state, -2);
        lua_settable(state, table);
        PushMetatable(state);
        lua_setmetatable(state, table);
        lua_pushstring(state, "dump");
        lua_pushcfunction(state, &Luna::dump);
        lua_settable(state, table);
        RegisterMethods(state);
        return 1;
    }

    // Sets the closures of a method table on the table on top of the stack. The class's own table needs no
    // further argument; another table (the widget kinds of a GUI object) comes with the thunk that indexes it.
    static void RegisterMethods(lua_State* state, const LunaMethodEntry<T>* methods = T::methods,
                                lua_CFunction methodThunk = &Luna::thunk)
    {
        const int table = lua_gettop(state);
        for (int i = 0; methods[i].name != nullptr; ++i)
        {
            lua_pushstring(state, methods[i].name);
            lua_pushnumber(state, i);
            lua_pushcclosure(state, methodThunk, 1);
            lua_settable(state, table);
        }
    }

    // The game object of the script object at the index. Raises the standard type error naming the class when
    // the value is not a table whose slot [0] is a userdata of this class; the value's type is tested first, so
    // the error is raised at the argument and names the script's line.
    static T* check(lua_State* state, int index)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(state) + index + 1;
        T** slot = FindSlot(state, index);
        if (slot == nullptr)
            luaL_typerror(state, index, T::className);
        return *slot;
    }

    // The same test without the error: null when the value is not such an object (or its object is gone). Raw
    // reads only, so no metamethod runs.
    static T* test(lua_State* state, int index)
    {
        T** slot = FindSlot(state, index);
        return slot != nullptr ? *slot : nullptr;
    }

    // The closure of every method: upvalue 1 is the index into the class's method table.
    static int thunk(lua_State* state) { return CallMethod(state, T::methods); }

    // Calls entry [upvalue 1] of the table on the object given as argument 1.
    static int CallMethod(lua_State* state, const LunaMethodEntry<T>* methods)
    {
        const int index = ScriptNumbers::ToTruncatedInteger(state, lua_upvalueindex(1));
        T* object = check(state, 1);
        if (object == nullptr)
            return 0;  // already collected
        return (object->*(methods[index].member))(state);
    }

    // The "dump" method: the class's persistence table, or an empty table for a class without one.
    static int dump(lua_State* state)
    {
        T* object = check(state, 1);
        int results = 1;
        if constexpr (requires(lua_State* s, T& o) { T::Dump(s, o); })
        {
            if (object != nullptr)
                results = T::Dump(state, *object);
            else
                lua_newtable(state);
        }
        else
        {
            lua_newtable(state);
        }
        if (!lua_istable(state, -1))
            lua_newtable(state);
        return results;
    }

    static int gc(lua_State* state)
    {
        T** slot = static_cast<T**>(luaL_checkudata(state, 1, T::className));
        T* object = *slot;
        Common::DebugPrint("GC called: %p (%s)\n", static_cast<void*>(object), T::className);
        *slot = nullptr;
        if (object == nullptr)
            return 0;
        if constexpr (requires(T* o) { T::Destroy(o); })
            T::Destroy(object);
        else
            delete object;
        return 0;
    }

    static int tostring(lua_State* state)
    {
        lua_pushstring(state, T::className);
        return 1;
    }

    // The restore global: the class's own restore, or the last argument when it is a table; in every case a table
    // is returned (a new empty one when the restore left none).
    static int unpersist(lua_State* state)
    {
        if constexpr (requires(lua_State* s) { T::Restore(s); })
        {
            T::Restore(state);
        }
        else
        {
            if (lua_gettop(state) > 0 && lua_istable(state, -1))
                return 1;
        }
        if (lua_gettop(state) == 0 || !lua_istable(state, -1))
            lua_newtable(state);
        return 1;
    }

private:
    // The userdata slot of the object at the index, or null when the value is not a table whose slot [0] is a
    // userdata carrying this class's metatable. The stack is as before.
    static T** FindSlot(lua_State* state, int index)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(state) + index + 1;
        if (!lua_istable(state, index))
            return nullptr;
        lua_rawgeti(state, index, 0);
        T** slot = static_cast<T**>(lua_touserdata(state, -1));
        bool ours = false;
        if (slot != nullptr && lua_getmetatable(state, -1))
        {
            lua_getfield(state, LUA_REGISTRYINDEX, T::className);
            ours = lua_rawequal(state, -1, -2) != 0;
            lua_pop(state, 2);
        }
        lua_pop(state, 1);
        return ours ? slot : nullptr;
    }

    // The class metatable, made bare when the class was never registered.
    static void PushMetatable(lua_State* state)
    {
        luaL_getmetatable(state, T::className);
        if (lua_isnil(state, -1))
        {
            lua_pop(state, 1);
            luaL_newmetatable(state, T::className);
        }
    }
};
