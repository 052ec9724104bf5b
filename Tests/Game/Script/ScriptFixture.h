#pragma once  // Tests/Game/Script/ScriptFixture.h
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "ScriptGlobalReaders.h"

#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>

// A script manager over a temporary folder that is both the working folder (its "Data/..." scripts) and the user
// folder (its "Lua.log").
class ScriptTest : public testing::Test
{
protected:
    ScriptTest() : m_work(m_folder.Path()) {}

    void MakeManager(ScriptServices services = {})
    {
        services.userFolder = m_folder.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        MarkLog();
    }
    // A file below the working folder.
    void Write(const std::string& path, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_folder / path).parent_path());
        TestSupport::TempFolder::WriteFile(m_folder / path, text);
    }
    std::string Log() const { return TestSupport::TempFolder::ReadFile(m_folder / "Lua.log"); }
    // What the log received since the last mark.
    std::string NewLog() const { return Log().substr(m_logMark); }
    void MarkLog() { m_logMark = Log().size(); }
    // Runs a script text, expecting it to succeed.
    void Run(const char* text) { ASSERT_TRUE(m_lua->LoadBuffer(text, nullptr)) << NewLog(); }
    // A global as a number (nil reads as -1000).
    double Number(const char* name)
    {
        double value = -1000.0;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         lua_getglobal(state, name);
                         if (lua_isnumber(state, -1))
                             value = lua_tonumber(state, -1);
                     });
        return value;
    }
    bool IsNil(const char* name) { return IsNilGlobal(*m_lua, name); }

    TestSupport::TempFolder m_folder;
    TestSupport::ScopedWorkingFolder m_work;
    std::unique_ptr<CLuaManager> m_lua;
    std::size_t m_logMark = 0;
};
