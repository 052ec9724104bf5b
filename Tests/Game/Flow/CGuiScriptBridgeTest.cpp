// The GUI actor's console and key grab running in the script manager's state.
#include "Game/Script/ScriptFixture.h"

#include "Flow/CGuiScriptBridge.h"
#include "Script/LuaErrorHandler.h"

namespace
{
// Keeps each reported text in order of arrival, so a test can check how many errors came and what
// they said.
class CollectingErrors : public LuaErrorHandler
{
public:
    void OnLuaError(const char* text) override { m_errors.emplace_back(text); }
    std::vector<std::string> m_errors;
};

class ConsoleScripts : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }
};

TEST_F(ConsoleScripts, ALineRunsInTheStateAndItsErrorReachesTheSink)
{
    CConsoleScripts console(*m_lua);
    CollectingErrors errors;
    EXPECT_TRUE(console.RunChunk("consoleValue = 41 + 1", errors));
    EXPECT_EQ(Number("consoleValue"), 42.0);
    EXPECT_TRUE(errors.m_errors.empty());
    EXPECT_FALSE(console.RunChunk("error('no')", errors));
    ASSERT_EQ(errors.m_errors.size(), 1u);
    // Lua puts the chunk name and line before the message of error('no'), so the test searches for
    // the word instead of comparing the whole text.
    EXPECT_NE(errors.m_errors[0].find("no"), std::string::npos);
}

TEST_F(ConsoleScripts, AKeyGrabCallsGrabKeyWithTheCodeAndTheName)
{
    CConsoleScripts console(*m_lua);
    std::string error;
    EXPECT_FALSE(console.CallGrabKey(30, "A", error));  // no GrabKey yet
    EXPECT_FALSE(error.empty());
    Run("function GrabKey(code, name) grabbed = code; grabbedName = name end");
    EXPECT_TRUE(console.CallGrabKey(30, "A", error));
    // The string still held the text of the failed call above, so this also shows that a
    // successful call leaves it empty.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(Number("grabbed"), 30.0);
    std::string name;
    m_lua->GetGlobalString("grabbedName", name);
    EXPECT_EQ(name, "A");
}
}
