#pragma once  // Src/Game/Script/CLuaMethod.h
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "Common/Containers/CList.h"
#include "Common/Crc32.h"
#include "Common/DebugOutput.h"

#include <lua.hpp>

#include <cstdio>

// Turns member functions of the object that derives it into script global functions (or fields of a global table
// when the namespace flag is set). Each binding is also entered in the script manager's two saved-game tables,
// keyed by the CRC of its name, so that a saved script state names it by that number. The destructor removes every
// binding. T derives CLuaMethod<T>. Main thread.
template <typename T>
class CLuaMethod
{
public:
    static constexpr std::uint32_t MAX_METHODS = 32;
    static constexpr std::size_t NAME_SIZE = 64;       // 63 characters and the terminator
    static constexpr std::size_t NAMESPACE_SIZE = 72;  // 71 characters and the terminator
    // A bound member: the script state in, the number of results it pushed out.
    using Method = int (T::*)(lua_State*);

    struct Entry
    {
        char name[NAME_SIZE] = {};
        Method method = nullptr;
    };

    CLuaMethod() = default;
    CLuaMethod(const CLuaMethod&) = delete;
    CLuaMethod& operator=(const CLuaMethod&) = delete;
    virtual ~CLuaMethod() { UnregisterAll(); }

    // Binds the member under the name (cut to 63 characters) in the scripts' state. Beyond MAX_METHODS the function
    // is still set but not listed, so UnregisterAll leaves it (a script reset removes it). False (one log line)
    // without scripts or state, or with the namespace flag set and no table of that name.
    bool Register(CLuaManager* scripts, const char* name, Method method)
    {
        lua_State* state = scripts != nullptr ? scripts->GetState() : nullptr;
        if (state == nullptr || name == nullptr || method == nullptr)
        {
            Common::DebugPrint("CLuaMethod: \"%s\" is not bound: no script state\n", name != nullptr ? name : "");
            return false;
        }
        m_scripts = scripts;
        Entry entry;
        std::snprintf(entry.name, sizeof(entry.name), "%s", name);
        entry.method = method;
        bool bound = false;
        const std::uint32_t index = m_methods.Count();
        RunProtected(state,
                     [&](lua_State* L)
                     {
                         int target = LUA_GLOBALSINDEX;
                         if (m_namespaceFlag)
                         {
                             lua_getglobal(L, m_namespace);
                             if (!lua_istable(L, -1))
                                 return;
                             target = lua_gettop(L);
                         }
                         lua_pushinteger(L, static_cast<lua_Integer>(index));
                         lua_pushlightuserdata(L, this);
                         lua_pushcclosure(L, &CLuaMethod::Dispatch, 2);
                         const int closure = lua_gettop(L);
                         const lua_Number hash = static_cast<lua_Number>(Common::HashString(entry.name));
                         SetPermanents(L, *scripts, closure, hash, true);
                         lua_pushvalue(L, closure);
                         lua_setfield(L, target, entry.name);
                         bound = true;
                     });
        if (!bound)
        {
            Common::DebugPrint("CLuaMethod: \"%s\" is not bound (no table \"%s\" or a script error)\n", entry.name,
                         m_namespace);
            return false;
        }
        m_methods.InsertAt(m_methods.Count(), entry);  // nothing once the list is full
        return true;
    }

    // Removes every listed binding, last first: its saved-game entries and its global (or field); with the
    // namespace flag set, the table's global too. Without the scripts' state (or after the manager went) the list
    // is only emptied.
    void UnregisterAll()
    {
        lua_State* state = m_scripts != nullptr && GetLuaManager() == m_scripts ? m_scripts->GetState() : nullptr;
        if (state == nullptr)
        {
            m_methods.Clear();
            return;
        }
        RunProtected(state,
                     [this](lua_State* L)
                     {
                         int target = LUA_GLOBALSINDEX;
                         if (m_namespaceFlag)
                         {
                             lua_getglobal(L, m_namespace);
                             target = lua_istable(L, -1) ? lua_gettop(L) : 0;
                         }
                         while (m_methods.Count() > 0)
                         {
                             const Entry entry = m_methods.RemoveAt(m_methods.Count() - 1);
                             const lua_Number hash = static_cast<lua_Number>(Common::HashString(entry.name));
                             SetPermanents(L, *m_scripts, 0, hash, false);
                             if (target != 0)
                             {
                                 lua_pushnil(L);
                                 lua_setfield(L, target, entry.name);
                             }
                         }
                         if (m_namespaceFlag)
                         {
                             lua_pushnil(L);
                             lua_setglobal(L, m_namespace);
                         }
                     });
        m_methods.Clear();  // also after a script error part-way
    }

    std::uint32_t GetMethodCount() const { return m_methods.Count(); }
    const Entry& GetMethod(std::uint32_t index) const { return m_methods.At(index); }

protected:
    // The namespace flag and name, set by the deriving class before it registers.
    void SetNamespace(const char* name)
    {
        m_namespaceFlag = name != nullptr;
        std::snprintf(m_namespace, sizeof(m_namespace), "%s", name != nullptr ? name : "");
    }

private:
    // The function behind every binding: upvalue 1 is the entry's index, upvalue 2 this part.
    static int Dispatch(lua_State* state)
    {
        const lua_Integer index = lua_tointeger(state, lua_upvalueindex(1));
        auto* self = static_cast<CLuaMethod*>(lua_touserdata(state, lua_upvalueindex(2)));
        if (self == nullptr || index < 0 || index >= static_cast<lua_Integer>(self->m_methods.Count()))
            return 0;
        const Method method = self->m_methods.At(static_cast<std::uint32_t>(index)).method;
        return (static_cast<T*>(self)->*method)(state);
    }

    // With set: restore[hash] = the closure at index and persistence[closure] = hash. Without: when restore[hash]
    // holds a value, both entries become nil.
    static void SetPermanents(lua_State* state, const CLuaManager& scripts, int closure, lua_Number hash, bool set)
    {
        if (scripts.GetPersistenceReference() < 0 || scripts.GetRestoreReference() < 0)
            return;
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, scripts.GetPersistenceReference());
        const int persistence = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, scripts.GetRestoreReference());
        const int restore = lua_gettop(state);
        if (lua_istable(state, persistence) && lua_istable(state, restore))
        {
            if (set)
            {
                lua_pushnumber(state, hash);
                lua_pushvalue(state, closure);
                lua_rawset(state, restore);
                lua_pushvalue(state, closure);
                lua_pushnumber(state, hash);
                lua_rawset(state, persistence);
            }
            else
            {
                lua_pushnumber(state, hash);
                lua_rawget(state, restore);
                if (!lua_isnil(state, -1))
                {
                    lua_pushnil(state);
                    lua_rawset(state, persistence);  // persistence[value] = nil, the value popped
                    lua_pushnumber(state, hash);
                    lua_pushnil(state);
                    lua_rawset(state, restore);
                }
            }
        }
        lua_settop(state, top);
    }

    bool m_namespaceFlag = false;
    char m_namespace[NAMESPACE_SIZE] = {};
    CList<Entry, MAX_METHODS> m_methods;
    CLuaManager* m_scripts = nullptr;
};
