/*
 * Runs short Lua snippets against the global functions and enumeration tables that scripts see,
 * then checks the script's own globals, the log, or what arrived at the services behind them. The
 * services are handed over once, when a fixture makes the script manager, so they must be filled
 * in before that. One fixture passes none, one passes a fake camera and callbacks that write to
 * its members, and one passes real data sheets with a save manager and listens for achievement
 * events. Lua globals last from one Run to the next within a test, which several tests use to
 * count or compare.
 */
#include "ScriptFixture.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Map.h"
#include "Database/SaveGameRecords.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "Platform/Win32/Messages.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
class CoreGlobals : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }
};

TEST_F(CoreGlobals, TheEnumerationTablesHoldTheirNamedNumbers)
{
    // The count is the size of the whole table and is repeated in each of its rows, so adding or
    // removing an entry means changing every row of that table.
    const struct
    {
        const char* table;
        int count;
        const char* name;
        int value;
    } rows[] = {
        {"EFailedAction", 39, "None", 0},          {"EFailedAction", 39, "NotEnoughtBandanges", 18},
        {"EFailedAction", 39, "MaxQueuedReach", 26}, {"EFailedAction", 39, "EventFailProvocked", 38},
        {"Event", 10, "Hit", 1},                   {"Event", 10, "Command", 25},
        {"Event", 10, "Achievement", 35},          {"EaseMode", 3, "EaseInOut", 2},
        {"EUnitType", 3, "EMartial", 1},           {"EUnitType", 3, "EDivine", 3},
        {"CharacType", 6, "EForceCharac", 2},      {"CharacType", 6, "EWisdomCharac", 7},
        {"KeyToBind", 27, "Attack", 0},            {"KeyToBind", 27, "MiniMap", 13},
        {"KeyToBind", 27, "ChangeActionListMode", 26},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.table) + "." + row.name);
        // Counts with pairs, because the keys are names and the length operator would not see
        // them. For the first Event row the end of the script reads "value = Event.Hit".
        const std::string script = std::string("count = 0; for _ in pairs(") + row.table +
                                   ") do count = count + 1 end; value = " + row.table + "." + row.name;
        Run(script.c_str());
        EXPECT_EQ(Number("count"), row.count);
        EXPECT_EQ(Number("value"), row.value);
    }
}

TEST_F(CoreGlobals, PrintWritesTabSeparatedTextsToTheLogAndTheDebugOutput)
{
    testing::internal::CaptureStderr();
    // The text '%s%n' must come out unchanged, which shows that script text is never used as a
    // format string.
    Run("print('a', 1, nil); DebugLog('b', '%s%n')");
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(NewLog(), "a\t1\tnil\nb\t%s%n");
    EXPECT_NE(debug.find("a\t1\tnil\nb\t%s%n"), std::string::npos) << debug;

    MarkLog();
    // The replaced tostring returns a table, so print has to raise an error. It stands on the
    // second line of the chunk, hence the ":2:" in the message.
    EXPECT_FALSE(m_lua->LoadBuffer("tostring = function() return {} end\nprint(1)", nullptr));
    EXPECT_NE(NewLog().find(":2: 'tostring' must return a string to 'print'"), std::string::npos) << NewLog();
}

TEST_F(CoreGlobals, RequireRunsAFileOnceUnlessForced)
{
    // Each run of the file adds one to "included", so the global tells how often it was really
    // executed.
    Write("Data/inc.lua", "included = (included or 0) + 1\n");
    // Only the first call runs the file. The number 1 in the third is not the boolean true and
    // does not force another run.
    Run("require('Data/inc.lua'); require('Data/inc.lua'); require('Data/inc.lua', 1)");
    EXPECT_EQ(Number("included"), 1.0);
    Run("require('Data/inc.lua', true)");
    EXPECT_EQ(Number("included"), 2.0);
    Run("require('Data/missing.lua'); goesOn = true");  // logged there; the script goes on
    EXPECT_NE(NewLog().find("error Loading file 'Data/missing.lua'"), std::string::npos);
    EXPECT_FALSE(IsNil("goesOn"));
}

TEST_F(CoreGlobals, DifficultyActsOnTheRunningBattleOnly)
{
    Run("ChangeDifficulty(1); none = GetDifficulty()");  // no battle: nothing, and no result
    EXPECT_TRUE(IsNil("none"));
    {
        // Constructing the battle is enough for the globals to find it; nothing hands it to the
        // script manager.
        CActorBattle battle(nullptr);
        // The rows share one battle and build on each other: the table argument expects the 1 that
        // '1' set just before, so the order matters. Fractions are cut, 2.9 to 2 and 0.5 to 0.
        const struct
        {
            const char* argument;
            double expected;
        } cases[] = {{"2.9", 2}, {"3", 2}, {"-1", 2}, {"'1'", 1}, {"{}", 1}, {"0.5", 0}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.argument);
            Run((std::string("ChangeDifficulty(") + c.argument + "); d = GetDifficulty()").c_str());
            EXPECT_EQ(Number("d"), c.expected);
        }
    }
}

TEST_F(CoreGlobals, QuitGameLeavesTheQuitMessageInTheCallingThreadsQueue)
{
    Win32::MSG message = {};
    // Empties the queue first, so that the message found below can only come from QuitGame.
    while (Win32::PeekMessageA(&message, 0, 0, 0, Win32::PM_REMOVE))
    {
    }
    Run("QuitGame(1, 2)");
    // Peeking does not block, so a missing message fails the test instead of hanging it. Removing
    // the message also keeps it from reaching later tests in this thread.
    ASSERT_TRUE(Win32::PeekMessageA(&message, 0, 0, 0, Win32::PM_REMOVE));
    EXPECT_EQ(message.message, Win32::WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);
}

// The camera's stack of four, as the game camera keeps it.
class FakeCamera : public IScriptGameCamera
{
public:
    bool PushFarDistance(float farDistance) override
    {
        // A full stack refuses before anything changes, so the current distance survives a failed
        // push.
        if (saved.size() == 4)
            return false;
        saved.push_back(current);
        current = farDistance;
        return true;
    }
    bool PopFarDistance() override
    {
        // Must come first: back() and pop_back() on an empty vector are undefined.
        if (saved.empty())
            return false;
        current = saved.back();
        saved.pop_back();
        return true;
    }
    float current = 1000.0f;
    std::vector<float> saved;
};

class CoreGlobalsWithServices : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptServices services;
        services.camera = &m_camera;
        services.requestBattleStart = [this]() { ++m_battleRequests; };
        services.setCheat = [this]() { m_cheat = true; };
        services.setGamma = [this](float gamma) { m_gamma = gamma; };
        MakeManager(std::move(services));
    }
    FakeCamera m_camera;
    int m_battleRequests = 0;
    bool m_cheat = false;
    // Starts at a value no accepted call here sets, so an unchanged -1 means the service was not
    // reached.
    float m_gamma = -1.0f;
};

TEST_F(CoreGlobalsWithServices, TheGameGlobalsReachTheirServicesWithTheirArgumentsOnly)
{
    Run("PopCamFar(); PushCamFar(); PushCamFar('x'); PushCamFar(1, 2)");  // nothing saved, nothing pushed
    EXPECT_EQ(m_camera.current, 1000.0f);
    // After four pushes the stack holds 1000, 100, 200 and 300 with 400 current; the push of 500
    // finds it full.
    Run("for i = 1, 5 do PushCamFar(i * 100) end");
    EXPECT_EQ(m_camera.current, 400.0f);  // the fifth changed nothing
    // The pop with an argument is ignored. Had both worked, the distance would be 200 and not 300.
    Run("PopCamFar(1); PopCamFar()");
    EXPECT_EQ(m_camera.current, 300.0f);

    // Unlike the camera and gamma calls, this one accepts surplus arguments, so both calls count.
    Run("RB(); RB(1, 2)");
    EXPECT_EQ(m_battleRequests, 2);
    Run("SetGamma('x'); SetGamma(0.25, 1)");
    EXPECT_EQ(m_gamma, -1.0f);
    Run("SetGamma('0.75')");
    EXPECT_EQ(m_gamma, 0.75f);
    EXPECT_FALSE(m_cheat);
    Run("cheat()");
    EXPECT_TRUE(m_cheat);
}

TEST_F(CoreGlobals, GlobalsWithoutTheirServicesDoNothing)
{
    // "done" is set only if no call before it raises an error, and the empty log shows that none
    // of them complains either.
    Run("PushCamFar(1); PopCamFar(); RB(); SetGamma(1); cheat(); Save('a'); Load('a'); UnlockCodexImage(1);"
        "UnlockChallengeMap(1); done = true");
    EXPECT_FALSE(IsNil("done"));
    EXPECT_EQ(NewLog(), "");
}

// Writes the kind of each event into a vector owned by the fixture. It holds only a reference, so
// it must stop listening before that vector goes.
class AchievementJournal : public EventLogCallback<CEventAchievement>
{
public:
    explicit AchievementJournal(std::vector<int>& kinds) : m_kinds(kinds) {}
    void OnEvent(CEventAchievement& event) override { m_kinds.push_back(event.m_kind); }

private:
    std::vector<int>& m_kinds;
};

// The built demo records, the default profile's save manager in the temporary user folder, and a journal of the
// achievement events.
class CodexGlobals : public ScriptTest
{
protected:
    void SetUp() override
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_sheets.Init(nullptr, root);
        ASSERT_NE(m_sheets.GetCodexGallery(), nullptr) << "build the DemoData target";
        // The tests use the first two images, so fewer would put Image(1) out of range.
        ASSERT_GE(m_sheets.GetCodexGallery()->m_images.Num(), 2u);
        m_saves = std::make_unique<CSaveManager>(m_folder.Path(), &m_sheets);
        ScriptServices services;
        services.sheets = &m_sheets;
        services.saves = m_saves.get();
        MakeManager(std::move(services));
        m_journal = new AchievementJournal(m_kinds);
        CEventPool<CEventAchievement>::AddListener(m_journal);
    }
    // The listener is registered in a static pool that outlasts the test; left there, it would
    // write later events into a destroyed m_kinds.
    void TearDown() override { CEventPool<CEventAchievement>::RemoveListener(m_journal); }
    // Counts from 0 while scripts count from 1, so UnlockCodexImage(2) acts on Image(1).
    DataSheet_CodexImage& Image(std::uint32_t index) { return m_sheets.GetCodexGallery()->m_images.At(index); }
    std::string CodexFile() const { return m_folder / "Profiles/Default/Saves/codex"; }

    CDataSheetManager m_sheets;
    std::unique_ptr<CSaveManager> m_saves;
    AchievementJournal* m_journal = nullptr;
    std::vector<int> m_kinds;
};

TEST_F(CodexGlobals, AnUnlockOfAnUnlockedImagePostsNothingAndWritesNothing)
{
    Image(0).m_enable = true;
    // Three calls without effect for different reasons: an image already unlocked, a number below
    // the first, and a text that is no number.
    Run("UnlockCodexImage(1); UnlockCodexImage(0); UnlockCodexImage('z')");
    EXPECT_TRUE(m_kinds.empty());
    EXPECT_FALSE(std::filesystem::exists(CodexFile()));

    Image(1).m_enable = false;
    Run("UnlockCodexImage(2)");
    EXPECT_TRUE(Image(1).m_enable);
    // Kind 2 stands for an image unlock; the tests below expect 3 for a challenge map and 1 for a
    // chapter.
    EXPECT_EQ(m_kinds, std::vector<int>{2});
    EXPECT_TRUE(std::filesystem::exists(CodexFile()));
}

TEST_F(CodexGlobals, AChallengeMapUnlockPostsItsEventOnEveryValidCall)
{
    MapList* maps = m_sheets.GetDataSheet<MapList>(SaveGameRecords::CHALLENGE_MAP_LIST);
    ASSERT_NE(maps, nullptr);
    ASSERT_GE(maps->m_maps.Count(), 1u);
    // The second call finds the map already unlocked and still posts, unlike the images, so two
    // events are expected. The 0 and the table post none.
    Run("UnlockChallengeMap(1); UnlockChallengeMap(1); UnlockChallengeMap(0); UnlockChallengeMap({})");
    EXPECT_EQ(m_kinds, (std::vector<int>{3, 3}));
    EXPECT_TRUE(maps->m_maps.At(0)->m_unlocked);
}

TEST_F(CodexGlobals, MarkingAsReadTakesANumericTextAndIgnoresATable)
{
    Image(1).m_new = true;
    Run("CodexImageAsRead({})");
    EXPECT_TRUE(Image(1).m_new);
    EXPECT_FALSE(std::filesystem::exists(CodexFile()));
    Run("CodexImageAsRead('2')");
    EXPECT_FALSE(Image(1).m_new);
    EXPECT_TRUE(std::filesystem::exists(CodexFile()));
    // Marking as read writes the codex file but posts no achievement, unlike an unlock.
    EXPECT_TRUE(m_kinds.empty());
}

TEST_F(CodexGlobals, ChapterAndUnitUnlocksCheckBothIndices)
{
    DataSheet_CodexListChapter* chapters = m_sheets.GetCodexChapterList();
    ASSERT_NE(chapters, nullptr);
    ASSERT_GE(chapters->m_chapters.Num(), 1u);
    ASSERT_GE(chapters->m_chapters.At(0).m_subChapters.Num(), 1u);
    // A reference into the loaded sheet, so the script's change shows up here directly.
    DataSheet_CodexSubChapter& chapter = chapters->m_chapters.At(0).m_subChapters.At(0);
    chapter.m_enable = false;
    // The chapter number is valid throughout; the second is missing, below 1, too large or not
    // numeric, and each time nothing is unlocked.
    Run("UnlockCodexChapter(1); UnlockCodexChapter(1, 0); UnlockCodexChapter(1, 99999); UnlockCodexChapter(1, 'a')");
    EXPECT_FALSE(chapter.m_enable);
    // The text '1' counts as 1 and 1.2 is cut to 1, which is the sub-chapter at index 0 of the
    // chapter at index 0.
    Run("UnlockCodexChapter('1', 1.2)");
    EXPECT_TRUE(chapter.m_enable);
    // A single event also shows that the four refused calls posted none.
    EXPECT_EQ(m_kinds, std::vector<int>{1});
}
}
