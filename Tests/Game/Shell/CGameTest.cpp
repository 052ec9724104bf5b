/*
 * Runs a complete CGame on a clock that the test moves by hand, and watches it through a recording
 * probe, its counters, its scripts, its renderer and its log file. The fixture installs the clock,
 * the pause query and the probe, then calls Init; after that FrameAt sets the time and runs one
 * Update. An Update cuts the elapsed time into fixed steps of 50 ms, keeps the remainder for the
 * next frame and then makes one frame update. The game and its configuration are global, so tests
 * that change settings also deal with what the next test will find.
 */
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Platform/Havok/BaseSystem.h"
#include "Platform/Steam/SteamApi.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Script/CLuaManager.h"
#include "Shell/CGame.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Config/CGameConfig.h"
#include "Support/TempFolder.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/FxLayoutInstances.h"
#include "World/WorldContext.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Records the frame's calls in order: "step" for each fixed step, "frame:<ms>" for the per-frame updates.
class CRecordingProbe : public CGame::IFrameProbe
{
public:
    // The length is part of the entry, so counting "step:50" checks the duration of the steps
    // along with their number.
    void OnFixedStep(const Common::Dt& dt) override { trace.push_back("step:" + std::to_string(dt.ms)); }
    void OnFrameUpdate(const Common::Dt& dt) override { trace.push_back("frame:" + std::to_string(dt.ms)); }
    void OnToggleFullscreen() override { trace.push_back("fullscreen"); }
    std::vector<std::string> trace;
};

// Gives each test a started game. A test may destroy it and call SetUp again to start under other
// conditions, as the one with the wrapping clock does.
class CGameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_game = CGame::GetInstance(false);
        // The lambdas read m_now and m_paused at each call, so a test changes the time or the
        // pause by assigning the member. They are installed before Init so that start-up already
        // runs on the test's time.
        m_game->SetClock([this] { return m_now; });
        m_game->SetPauseQuery([this] { return m_paused; });
        // The game keeps a pointer to a member of the fixture, so the game must go first; TearDown
        // sees to that before the members are destroyed.
        m_game->SetFrameProbe(&m_probe);
        int width = 640;
        int height = 480;
        Win32::HWND window = 0;
        // A fatal failure in SetUp makes gtest skip the test body, so no test works on a game that
        // did not start.
        ASSERT_TRUE(m_game->Init(width, height, window, nullptr, false, false, m_editor, 0, nullptr, ""));
    }
    void TearDown() override { CGame::DestroyInstance(); }

    // Takes a point in time, not a duration: the frame lasts from the previous m_now to the new
    // one. A call such as FrameAt(m_now + 40) works because the argument is evaluated before m_now
    // is overwritten.
    void FrameAt(std::uint64_t time)
    {
        m_now = time;
        m_game->Update();
    }
    // The frame's own reports of long stalls: the renderer's loading threads may print their missing-file lines
    // into the same capture at any moment (late, on a loaded machine).
    static std::string StallReports(const std::string& captured)
    {
        std::string reports;
        std::istringstream lines(captured);
        for (std::string line; std::getline(lines, line);)
        {
            // Searching backwards from position 0 can only match at the start of the line, so this
            // is a test for the prefix.
            if (line.rfind("CGame::Update:", 0) == 0)
                reports += line + "\n";
        }
        return reports;
    }
    // The trace is not cleared between frames, so the count covers everything since the fixture
    // was made.
    std::size_t Count(const std::string& entry) const
    {
        return static_cast<std::size_t>(std::count(m_probe.trace.begin(), m_probe.trace.end(), entry));
    }

    // Milliseconds. The test with the 30 ms frames writes this start value out again, so both have
    // to change together.
    std::uint64_t m_now = 1000000;
    bool m_paused = false;
    // Init receives this in SetUp, so setting it in a test body comes too late; CGameEditorTest
    // sets it just before.
    bool m_editor = false;
    CRecordingProbe m_probe;
    CGame* m_game = nullptr;
};

TEST_F(CGameTest, ThirtyMillisecondFramesStepOnAlternateFrames)
{
    struct Expected
    {
        // Counted from the start of the test, not per frame.
        std::size_t steps;
        std::int64_t remainder;
    };
    // 30; 60 -> a step, 10 left; 40; 70 -> a step, 20 left; 50 -> a step, nothing left.
    const Expected expected[] = {{0, 30}, {1, 10}, {1, 40}, {2, 20}, {3, 0}};
    for (int i = 0; i < 5; ++i)
    {
        FrameAt(1000000 + 30 * (i + 1));
        SCOPED_TRACE(i);
        EXPECT_EQ(Count("step:50"), expected[i].steps);
        EXPECT_EQ(m_game->m_accumulator, expected[i].remainder);
    }
    EXPECT_EQ(m_game->m_totalTime, 150);
    // The frame update gets the real elapsed time once per frame, also on the frames that run no
    // fixed step.
    EXPECT_EQ(Count("frame:30"), 5u);
}

TEST_F(CGameTest, AFrameWithoutAMillisecondDoesNothing)
{
    // The clock still shows the time of the start, so the elapsed time is zero and not even the
    // frame update is made.
    FrameAt(m_now);
    EXPECT_TRUE(m_probe.trace.empty());
    EXPECT_EQ(m_game->m_totalTime, 0);
}

TEST_F(CGameTest, AFiveSecondStallRunsAHundredStepsBeforeTheFrameUpdates)
{
    testing::internal::CaptureStderr();
    FrameAt(m_now + 5000);
    EXPECT_EQ(StallReports(testing::internal::GetCapturedStderr()), "");  // exactly 100 is not reported
    // 5000 / 50 gives 100 steps, and the single frame update after them makes 101 entries.
    ASSERT_EQ(m_probe.trace.size(), 101u);
    EXPECT_EQ(Count("step:50"), 100u);
    EXPECT_EQ(m_probe.trace.back(), "frame:5000");

    testing::internal::CaptureStderr();
    // Counted from the end of the first stall, this frame takes 5050 / 50 = 101 steps, one more
    // than goes unreported. Both stalls together make the 201 steps expected below.
    FrameAt(m_now + 5050);
    EXPECT_EQ(StallReports(testing::internal::GetCapturedStderr()),
        "CGame::Update: 101 fixed steps in one frame of 5050 ms\n");
    EXPECT_EQ(Count("step:50"), 201u);
}

TEST_F(CGameTest, GameTimeStandsStillWhileTheBattleIsPaused)
{
    // The frames last 40, 100, 100 and 10 ms. All of them count towards the total of 250, but only
    // the first and the last run unpaused, which gives 40 + 10 = 50 of game time.
    FrameAt(m_now + 40);
    m_paused = true;
    FrameAt(m_now + 100);
    FrameAt(m_now + 100);
    m_paused = false;
    FrameAt(m_now + 10);
    EXPECT_EQ(m_game->m_totalTime, 250);
    EXPECT_EQ(m_game->m_gameTime, 50);
}

// The materials' clock is the game time in seconds, pushed each frame: it stops with the game time.
TEST_F(CGameTest, TheFrameMaterialsTimeIsTheGameTimeInSecondsAndStopsWhileTheBattleIsPaused)
{
    ASSERT_NE(m_game->GetRenderer(), nullptr);
    ASSERT_NE(m_game->GetRenderer()->GetFrameMaterial(), nullptr);
    // Ends the scene and waits until the query is done, so that the render thread has caught up
    // before the parameter is read. Reading sooner could return the value of an earlier frame.
    const auto materialTime = [this]
    {
        QelRenderer::RenderThread* thread = m_game->GetRenderer()->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        EXPECT_TRUE(ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
        // No game time is negative, so a parameter that was never written cannot pass for a time
        // of zero.
        float seconds = -1.0f;
        m_game->GetRenderer()->GetFrameMaterial()->GetParameter("TIME", &seconds, 1, 0, sizeof(seconds));
        return seconds;
    };
    // 1250 ms give 1.25 s. The paused 500 and 300 ms raise only the total, to 2050, and the last
    // 250 ms bring the material to 1.5 s. These fractions are exact in binary, so they can be
    // compared with EXPECT_EQ.
    FrameAt(m_now + 1250);
    EXPECT_EQ(materialTime(), 1.25f);
    m_paused = true;
    FrameAt(m_now + 500);
    FrameAt(m_now + 300);
    EXPECT_EQ(materialTime(), 1.25f);
    EXPECT_EQ(m_game->m_totalTime, 2050);
    m_paused = false;
    FrameAt(m_now + 250);
    EXPECT_EQ(materialTime(), 1.5f);
}

TEST_F(CGameTest, ClockWrappingAtThirtyTwoBitsGivesASmallFrame)
{
    // The fixture's game has already started at the usual time, so it is replaced by one that
    // starts 16 ms below the 32-bit limit.
    CGame::DestroyInstance();
    m_now = 0xFFFFFFF0u;
    SetUp();
    // The low 32 bits are now 0x10, and 0x10 - 0xFFFFFFF0 wraps to 0x20, which is 32 ms. A game
    // that let the wrap through as a negative or huge difference would not reach this total.
    FrameAt(0x100000010ull);
    EXPECT_EQ(m_game->m_totalTime, 32);
}

TEST_F(CGameTest, SeedsTheGeneratorTwiceFromTheClock)
{
    // Wider than 32 bits, to show that only the low part, 0x23456789, goes into the seed.
    m_now = 0x123456789ull;
    m_game->SeedRandom();
    // Repeats both stages by hand: seed with the clock, draw one number, add the clock with 32-bit
    // wrapping, and seed again with that sum.
    SfmtSeed(0x23456789u);
    const std::uint32_t expected = SfmtNext32() + 0x23456789u;
    EXPECT_EQ(m_game->m_seed, expected);
    SfmtSeed(expected);
    const std::uint32_t next = SfmtNext32();
    // The draws above have moved the shared generator on, so it is seeded once more from the
    // unchanged clock before its next number is compared.
    m_game->SeedRandom();
    EXPECT_EQ(SfmtNext32(), next);
}

TEST_F(CGameTest, DispatchesSteamCallbacksEachFrame)
{
    SteamAPI_Init();
    int calls = 0;
    Steam::QueueCallback([&calls] { ++calls; });
    // One millisecond is enough, and needed, because a frame of zero length does nothing.
    FrameAt(m_now + 1);
    EXPECT_EQ(calls, 1);
    SteamAPI_Shutdown();
}

// The same fixture with the editor flag raised before the base SetUp hands it to Init.
class CGameEditorTest : public CGameTest
{
protected:
    void SetUp() override
    {
        m_editor = true;
        CGameTest::SetUp();
    }
};

TEST_F(CGameTest, MakesTheEmptyWorldAsTheCurrentOneUntilItGoes)
{
    ASSERT_NE(m_game->GetWorld(), nullptr);
    EXPECT_EQ(GetCurrentWorld(), m_game->GetWorld());
    ASSERT_NE(m_game->GetWorld()->GetLevel(), nullptr);  // initialised: an empty level
    EXPECT_EQ(m_game->GetWorld()->GetLevel()->GetNodeCount(), 0u);
    EXPECT_STREQ(m_game->GetWorld()->GetLevelPath(), "");
    // Destroyed within the test to see the current world cleared along with it. From here until
    // the new assignment m_game points to a game that is gone.
    CGame::DestroyInstance();
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    m_game = CGame::GetInstance(false);  // for TearDown
}

TEST_F(CGameTest, TheGameActorStartsInTheMainMenu)
{
    ASSERT_NE(m_game->GetGameActor(), nullptr);
    EXPECT_TRUE(m_game->GetGameActor()->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    // 120 ms hold two fixed steps, so the main menu has to survive the steps as well as the frame
    // update.
    FrameAt(m_now + 120);
    EXPECT_TRUE(m_game->GetGameActor()->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
}

TEST_F(CGameEditorTest, TheGameActorStartsWithTheEditorStatePushed)
{
    ASSERT_NE(m_game->GetGameActor(), nullptr);
    EXPECT_TRUE(m_game->GetGameActor()->IsCurrentKind(CStateGame::KIND_EDITOR));
}

TEST_F(CGameEditorTest, LeavesSteamCallbacksAloneInEditorMode)
{
    SteamAPI_Init();
    int calls = 0;
    Steam::QueueCallback([&calls] { ++calls; });
    FrameAt(m_now + 1);
    EXPECT_EQ(calls, 0);
    SteamAPI_Shutdown();
}

std::string LogPath()
{
    return CGameConfig::Get().GetUserFolder() + "/Varnhold.log";
}

TEST(CGameLog, WritesMessagesUnchangedAndCutsThemAt2047Characters)
{
    // Making the instance is enough to open the log and start the Havok base system; Init is not
    // called here.
    CGame* game = CGame::GetInstance(false);
    ASSERT_TRUE(game->IsLogOpen());
    EXPECT_TRUE(Havok::IsBaseSystemStarted());
    game->Log(true, "[Renderer] %s %d\n", "started", 3);
    // Of the 3000 characters 2047 arrive, with nothing added to mark the cut. Both calls reach the
    // file, although their first arguments differ.
    game->Log(false, "%s", std::string(3000, 'x').c_str());
    CGame::DestroyInstance();
    EXPECT_FALSE(Havok::IsBaseSystemStarted());
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(LogPath()), "[Renderer] started 3\n" + std::string(2047, 'x'));
}

TEST(CGameLog, IsTruncatedAtAStartAndAppendedToAfterARestart)
{
    CGame::GetInstance(false)->Log(true, "first run\n");
    CGame::DestroyInstance();
    // With true the instance counts as a restart and keeps the existing log. With false, as below,
    // the log is emptied when the instance is made, even if nothing is logged afterwards.
    CGame::GetInstance(true)->Log(true, "restarted\n");
    CGame::DestroyInstance();
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(LogPath()), "first run\nrestarted\n");
    CGame::GetInstance(false);
    CGame::DestroyInstance();
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(LogPath()), "");
}
}

TEST_F(CGameTest, ApplyConfigStoresAChangedMaxMipSkipForTheTextureReader)
{
    QelRenderer::g_MaxMipSkip.store(0);
    // The active value starts equal to the reader's, so that the 2 in the working copy is a change
    // for ApplyConfig to find.
    CGameConfig::Get().m_video.maxMipSkip = 0;
    CGameConfig::GetWorkingCopy().m_video.maxMipSkip = 2;
    m_game->ApplyConfig();
    EXPECT_EQ(QelRenderer::g_MaxMipSkip.load(), 2);

    // The same value again leaves the reader's value alone, whatever set it since.
    QelRenderer::g_MaxMipSkip.store(3);
    m_game->ApplyConfig();
    EXPECT_EQ(QelRenderer::g_MaxMipSkip.load(), 3);
    QelRenderer::g_MaxMipSkip.store(0);
    CGameConfig::GetWorkingCopy().m_video.maxMipSkip = 0;
    // Applied once more so that the 0 also reaches the active configuration and later tests do not
    // start from 2.
    m_game->ApplyConfig();
}

// The options screen's FXAA switch takes effect at once on the scene quad, only when it changed and only while no
// restart is asked for.
TEST_F(CGameTest, ApplyConfigSwitchesFxaaOnThePostPassOnlyWhenItChanged)
{
    ASSERT_NE(m_game->GetRenderer(), nullptr);
    CPostEffectContext* post = m_game->GetRenderer()->GetPostEffects();
    ASSERT_NE(post, nullptr);
    ASSERT_NE(post->GetSceneQuad(), nullptr);
    QelRenderer::Bucket* bucket = m_game->GetRenderer()->GetRenderThread()->GetDefaultBucket();
    // Looks the effect up on each call, because switching FXAA gives the quad's draw another one.
    const auto sceneEffect = [&] { return post->GetSceneQuad()->draw->GetProperty().GetEffect(); };
    const bool initial = CGameConfig::Get().m_video.fxaa;
    ASSERT_EQ(post->IsFxaa(), initial);

    CGameConfig::GetWorkingCopy().m_video.fxaa = !initial;
    m_game->ApplyConfig();
    EXPECT_EQ(post->IsFxaa(), !initial);
    // The quad has to carry the very effect that the bucket returns for RenderScene with the
    // matching define.
    EXPECT_EQ(sceneEffect(), bucket->GetEffect("RenderScene", !initial ? "USE_FXAA=1" : "USE_FXAA=0", false));

    // Unchanged: the pass keeps what it has, whatever set it since.
    post->SetFxaa(initial);
    m_game->ApplyConfig();
    EXPECT_EQ(post->IsFxaa(), initial);

    CGameConfig::GetWorkingCopy().m_video.fxaa = initial;
    // The working copy differs from the active configuration again, but with a restart pending
    // ApplyConfig leaves the active value at !initial.
    m_game->RequestRestart();
    m_game->ApplyConfig();
    EXPECT_EQ(CGameConfig::Get().m_video.fxaa, !initial);
    EXPECT_EQ(post->IsFxaa(), initial);
    // The last ApplyConfig did not bring the active value back, so it is restored by hand for the
    // tests that follow.
    CGameConfig::Get().m_video.fxaa = initial;
}

TEST_F(CGameTest, SetGammaFromAScriptReachesTheDeferredPassAndTheWorkingCopy)
{
    ASSERT_NE(m_game->GetLuaManager(), nullptr);
    ASSERT_NE(m_game->GetRenderer(), nullptr);
    CDeferredContext* deferred = m_game->GetRenderer()->GetDeferred();
    ASSERT_NE(deferred, nullptr);
    ASSERT_NE(deferred->GetGammaMaterial(), nullptr);
    const float saved = CGameConfig::GetWorkingCopy().m_video.gamma;
    ASSERT_TRUE(m_game->GetLuaManager()->LoadBuffer("SetGamma(1.5)", nullptr));
    float gamma = 0.0f;
    deferred->GetGammaMaterial()->GetParameter("GAMMA", &gamma, 1, 0, sizeof(gamma));
    // The pass does not get the 1.5 itself but the logarithm of 1.25 to the base 0.5, about
    // -0.322, while the working copy keeps the plain 1.5.
    EXPECT_FLOAT_EQ(gamma, std::log(1.25f) / std::log(0.5f));
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_video.gamma, 1.5f);
    CGameConfig::GetWorkingCopy().m_video.gamma = saved;
}

TEST_F(CGameTest, TheOptionScriptsListTheDevicesDisplayModes)
{
    ASSERT_NE(m_game->GetRenderer(), nullptr);
    ASSERT_NE(m_game->GetLuaManager(), nullptr);
    const std::vector<QelRenderer::DisplayMode>& modes = m_game->GetRenderer()->GetDevice()->GetDisplayModes();
    ASSERT_FALSE(modes.empty());  // the null adapter offers modes of at least 1024 x 720
    // The results go into Lua globals because those are still there after the chunk has ended.
    // ipairs walks the list in order, so the joined string checks the sequence of the modes too; a
    // mode of 1024 by 768 adds "1024x768 ".
    ASSERT_TRUE(m_game->GetLuaManager()->LoadBuffer(
        "local video = GetOptionVideo(); optionCount = video.NbResolutions\n"
        "optionWidths = ''; for i, r in ipairs(video.Resolutions) do optionWidths = optionWidths .. r.Width .. 'x' .. "
        "r.Height .. ' ' end",
        nullptr));
    std::string expected;
    for (const QelRenderer::DisplayMode& mode : modes)
        expected += std::to_string(mode.width) + "x" + std::to_string(mode.height) + " ";
    lua_State* state = m_game->GetLuaManager()->GetState();
    lua_getglobal(state, "optionCount");
    EXPECT_EQ(lua_tonumber(state, -1), static_cast<double>(modes.size()));
    lua_getglobal(state, "optionWidths");
    EXPECT_EQ(std::string(lua_tostring(state, -1)), expected);
    // Both lua_getglobal calls left a value on the stack, and the string had to be copied before
    // its value is popped.
    lua_pop(state, 2);
}

TEST_F(CGameTest, PouitSpawnsOnTheWorldsPingRingOrWithAFalseFourthOnItsPointerRing)
{
    ASSERT_NE(m_game->GetLuaManager(), nullptr);
    FxLayoutInstances* ping = m_game->GetWorld()->GetEffectRing(CWorld::EFFECT_RING_PING);
    FxLayoutInstances* pointer = m_game->GetWorld()->GetEffectRing(CWorld::EFFECT_RING_POINTER);
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pointer, nullptr);
    ASSERT_TRUE(m_game->GetLuaManager()->LoadBuffer("Pouit(1, 2, 3); Pouit(1, 2, 3, true)", nullptr));
    EXPECT_EQ(ping->GetSpawnCount(), 2u);
    EXPECT_EQ(pointer->GetSpawnCount(), 0u);
    // The number 1 goes to the pointer ring just like false, although Lua itself takes 1 as true.
    // The counts run on from the first script, so the ping ring stays at 2.
    ASSERT_TRUE(m_game->GetLuaManager()->LoadBuffer("Pouit(4, 5, 6, false); Pouit(4, 5, 6, 1)", nullptr));
    EXPECT_EQ(ping->GetSpawnCount(), 2u);
    EXPECT_EQ(pointer->GetSpawnCount(), 2u);
}
