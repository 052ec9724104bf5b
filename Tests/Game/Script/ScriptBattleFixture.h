#pragma once  // Tests/Game/Script/ScriptBattleFixture.h
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "Support/MapBattle.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// A battle on the first campaign map with a script manager over a temporary folder (working and user folder).
inline constexpr const char* FIRST_MAP = "Map_Camp01_Ashford";
inline constexpr const char* FIRST_MAP_ENEMY = "CAMP_Enemy_Map1.warband";

// The unit's script object as the manager's global.
inline void SetScriptGlobalUnit(CLuaManager& lua, const char* name, CActorUnit* unit)
{
    const std::int32_t reference = lua.PushUnit(unit, true);
    ASSERT_GE(reference, 0);
    RunProtected(lua.GetState(),
                 [&](lua_State* state)
                 {
                     lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
                     lua_setglobal(state, name);
                 });
}

class ScriptBattle : public MapBattle
{
protected:
    explicit ScriptBattle(const std::string& workingFolder = {})
        : m_work(workingFolder.empty() ? m_folder.Path() : workingFolder)
    {
    }
    ~ScriptBattle() override
    {
        m_battle.reset();  // while the manager it may reset lives
        GetBattleContext().scripts = nullptr;
    }
    void MakeManager()
    {
        ScriptServices services;
        services.userFolder = m_folder.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        m_logMark = Log().size();
    }
    void SetUp() override
    {
        MakeManager();
        Start(FIRST_MAP, FIRST_MAP_ENEMY);
    }
    void Run(const std::string& text) { ASSERT_TRUE(m_lua->LoadBuffer(text.c_str(), nullptr)) << NewLog(); }
    std::string Log() const { return TestSupport::TempFolder::ReadFile(m_folder / "Lua.log"); }
    std::string NewLog() const { return Log().substr(m_logMark); }
    // One fixed step as the game runs it: the battle, then the scripts.
    void StepBoth(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            m_battle->Step(Common::Dt(50));
            m_lua->Update(Common::Dt(50));
        }
    }
    std::string GlobalText(const char* name)
    {
        std::string text;
        m_lua->GetGlobalString(name, text);
        return text;
    }
    // Steps until the global text holds the expected text; false after count steps.
    bool StepUntilText(const char* name, const std::string& expected, int count)
    {
        for (int i = 0; i < count && GlobalText(name) != expected; ++i)
            StepBoth();
        return GlobalText(name) == expected;
    }
    // The unit's script object as the global.
    void SetGlobalUnit(const char* name, CActorUnit* unit) { SetScriptGlobalUnit(*m_lua, name, unit); }
    void SetMine(CActorUnit* unit) { SetGlobalUnit("mine", unit); }
    std::string Coordinates(const Math::LocalVector3& point) const
    {
        return std::to_string(point.x) + ", " + std::to_string(point.y) + ", " + std::to_string(point.z);
    }

    TestSupport::TempFolder m_folder;
    TestSupport::ScopedWorkingFolder m_work;
    std::unique_ptr<CLuaManager> m_lua;
    std::size_t m_logMark = 0;
};
