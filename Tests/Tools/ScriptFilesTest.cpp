/*
 * Runs the script build on small temporary trees and checks the returned flag, the captured stderr
 * text and the copied files. Each test writes its Lua sources and texts into a source folder, puts
 * a layout with one scenario node straight into the data folder, and then builds from the first
 * into the second. Both must be in place before the build, which checks the layout's script name
 * against the scripts it has copied. Files under Script keep their relative path, while those
 * under Levels arrive under 3D/Levels.
 */
#include "DataBuilder/ScriptFiles.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
class ScriptFiles : public testing::Test
{
protected:
    // The parent folders are created first, so a test can name a nested path such as
    // Script/AI/a.lua in an empty tree. A second call with the same path replaces the text.
    void Write(const std::string& path, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_sources / path).parent_path());
        TestSupport::TempFolder::WriteFile(m_sources / path, text);
    }
    // The name goes into the XML unescaped, so it must hold no markup characters.
    void Layout(const char* scenarioFile) const
    {
        std::filesystem::create_directories(m_data / "3D/Levels");
        TestSupport::TempFolder::WriteFile(
            m_data / "3D/Levels/Keep.layout.xml",
            std::string("<Level><LevelNodes><LevelNode Type=\"13\"><ID>5</ID><ScenarioFile>") + scenarioFile +
                "</ScenarioFile></LevelNode></LevelNodes></Level>");
    }
    // Replaces outError on each call, so a loop can reuse one string. GoogleTest allows one stderr
    // capture at a time, hence the capture is closed before returning, whatever the result.
    bool Build(std::string& outError) const
    {
        testing::internal::CaptureStderr();
        const bool built = DataBuilder::BuildScripts(m_sources.Path(), m_data.Path());
        outError = testing::internal::GetCapturedStderr();
        return built;
    }

    TestSupport::TempFolder m_sources;
    TestSupport::TempFolder m_data;
};

TEST_F(ScriptFiles, ScriptsAreCopiedAndEveryScenarioNodeFindsItsFile)
{
    Write("Script/AI/a.lua", "x = 1\n");
    // This text would not compile as Lua, so a successful build shows that the syntax check leaves
    // other file types alone.
    Write("Script/MiddleClass/notes.txt", "not a script: copied unchecked {");
    Write("Levels/Keep.lua", "function InitScenarioInternal() end\n");
    Layout("Keep.lua");
    std::string error;
    EXPECT_TRUE(Build(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(m_data / "Script/AI/a.lua"));
    EXPECT_TRUE(std::filesystem::exists(m_data / "Script/MiddleClass/notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(m_data / "3D/Levels/Keep.lua"));
}

TEST_F(ScriptFiles, AScriptWithASyntaxErrorIsRefusedWithItsFileAndLine)
{
    Write("Script/AI/bad.lua", "x = 1\ny = = 2\n");
    Layout("Keep.lua");
    std::string error;
    EXPECT_FALSE(Build(error));
    EXPECT_NE(error.find("bad.lua: does not compile: Data/Script/AI/bad.lua:2: "), std::string::npos) << error;
}

TEST_F(ScriptFiles, AScenarioNodeWithoutItsFileIsRefused)
{
    Write("Script/AI/a.lua", "x = 1\n");
    Layout("Gone.lua");
    std::string error;
    EXPECT_FALSE(Build(error));
    EXPECT_NE(error.find("has a scenario node whose script is missing: Data/3D/Levels/Gone.lua"), std::string::npos)
        << error;
}
}

namespace
{
// A key a script passes literally to a text function must have its text in both languages.
TEST_F(ScriptFiles, ALiteralTextKeyWithoutATextInEveryLanguageIsRefusedWithItsFileAndLine)
{
    Write("Script/AI/a.lua", "x = 1\n");
    // Keep_Won has both languages and Keep_Half lacks the French one; Keep_Lost and Keep_Gone have
    // no entry at all.
    Write("Texts/GUI.xml", "<Texts><Text key=\"Keep_Won\"><en>Won</en><fr>Gagné</fr></Text>"
                           "<Text key=\"Keep_Half\"><en>Half</en></Text></Texts>");
    Write("Levels/Keep.lua", "-- DisplayMessage('Keep_Gone') in a comment is not a call\n"
                             "function Won() EndScenario(true, \"Keep_Won\"); DisplayMessage('Keep_Won') end\n");
    Layout("Keep.lua");
    std::string error;
    // This build has to pass first: it shows that the texts and layout are accepted, so the
    // failures below come from the call that is swapped in.
    EXPECT_TRUE(Build(error)) << error;
    struct Case
    {
        const char* call;
        const char* missing;
    };
    // The last case passes a good key first and a bad one second, so checking only the first
    // argument would miss it.
    const Case cases[] = {
        {"local t = GetTranslation('Keep_Half')", "Keep_Half' passed to GetTranslation"},
        {"EndScenario(false, 'Keep_Lost')", "Keep_Lost' passed to EndScenario"},
        {"DisplayMessage(\"Keep_Won\", 'Keep_Gone')", "Keep_Gone' passed to DisplayMessage"},
    };
    for (const Case& c : cases)
    {
        // Each round overwrites the same scenario script and puts the call on its third line,
        // hence Keep.lua:3 in the message.
        Write("Levels/Keep.lua", std::string("x = 1\nfunction F()\n  ") + c.call + "\nend\n");
        EXPECT_FALSE(Build(error)) << c.call;
        EXPECT_NE(error.find("Data/3D/Levels/Keep.lua:3: the text key '" + std::string(c.missing)),
                  std::string::npos)
            << error;
    }
}
}
