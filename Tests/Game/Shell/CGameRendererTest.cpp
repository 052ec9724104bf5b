/*
 * Starts a CGame at 640x480 on the null Direct3D 9 backend and checks how the renderer comes up,
 * fails to come up and goes away with the game. The game, the current renderer and the render
 * thread are reached through global accessors, so a test first destroys any game left over and
 * destroys its own at the end. The order of the start-up steps is read from the log file, and a
 * device failure is provoked through the backend's script. The last test runs a video on the
 * game's sound system and destroys the game during playback.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Config/CGameConfig.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/HardwareCursor.h"
#include "Rendering/RendererViews.h"
#include "Shell/CGame.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "Support/TestPaths.h"

namespace
{
std::string ReadGameLog()
{
    // A file that cannot be opened adds nothing to the stream, so the result is an empty string
    // and the checks on the log's contents fail.
    std::ifstream file(CGameConfig::Get().GetUserFolder() + "/Varnhold.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns the result of Init without asserting it, so that the test with the failing device can
// use the same start-up. The window handle stays zero.
bool InitGame(CGame& game, bool editor = false)
{
    int width = 640;
    int height = 480;
    Win32::HWND window = 0;
    return game.Init(width, height, window, nullptr, false, false, editor, 0, nullptr, "");
}

TEST(CGameRenderer, InitStartsTheRendererFirstAndLogsItsStepsInOrder)
{
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    ASSERT_TRUE(InitGame(*game));
    ASSERT_NE(game->GetRenderer(), nullptr);
    EXPECT_EQ(GetCurrentRenderer(), game->GetRenderer());
    // Deferred shading adds one context to the eight that the renderer has without it.
    EXPECT_EQ(game->GetRenderer()->GetContexts().size(), game->GetRenderer()->IsDeferredShading() ? 9u : 8u);
    const std::string log = ReadGameLog();
    std::size_t at = 0;
    for (const char* line : {"[Renderer]renderer creation\n",
                             "[Renderer]renderer init: 640x480 fullscreen:off vsync:off\n",
                             "[Renderer]create render thread...\n", "[Renderer]done.\n"})
    {
        // Each search begins where the previous line was found, so a line that stands only earlier
        // in the log is not accepted. This checks the order as well as the presence, and lets
        // other lines stand in between.
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    CGame::DestroyInstance();
    EXPECT_EQ(GetCurrentRenderer(), nullptr);
    EXPECT_EQ(QelRenderer::RenderThread::GetInstance(), nullptr);
}

TEST(CGameRenderer, ADeviceThatDoesNotComeUpFailsInitAndLeavesNothingRunning)
{
    CGame::DestroyInstance();
    // Has to come before Init, which creates the device. The script does not belong to the game
    // object, so it is cleared at the end; otherwise later tests would meet the same failure.
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.createDevice = D3D9::D3DERR_NOTAVAILABLE; });
    CGame* game = CGame::GetInstance(false);
    EXPECT_FALSE(InitGame(*game));
    EXPECT_EQ(game->GetDataSheetManager(), nullptr);  // nothing after the renderer was made
    EXPECT_EQ(QelRenderer::RenderThread::GetInstance(), nullptr);
    const std::string log = ReadGameLog();
    const std::string last = "[Renderer]Cannot initialize device!\n";
    // Keeps the subtraction below from wrapping around on a log shorter than the message.
    // Comparing only the tail then demands that the failure is the last thing logged.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    CGame::DestroyInstance();
    D3D9::ClearNullScript();
}

TEST(CGameRenderer, AltEnterAtASizeTheAdapterLacksAsksForNoReset)
{
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    ASSERT_TRUE(InitGame(*game));  // 640 x 480 is below every listed mode
    game->ToggleFullscreen();
    EXPECT_FALSE(game->GetRenderer()->IsResetRequested());
    EXPECT_FALSE(game->GetRenderer()->IsFullscreen());
    CGame::DestroyInstance();
}

// The renderer owner's player plays the intro with its track once the game's sound manager has started, hiding the
// game's cursor while it plays, and a game destroyed while the track plays lets it go before the sound system (the
// sanitizer build reports it otherwise).
TEST(CGameRenderer, TheVideoPlayerPlaysItsTrackOnTheGamesSoundSystemAndEndsWithTheGame)
{
    CGame::DestroyInstance();
    CGame* game = CGame::GetInstance(false);
    ASSERT_TRUE(InitGame(*game));
    CVideoPlayer* player = game->GetRenderer()->GetVideoPlayer();
    ASSERT_NE(player, nullptr);
    // Checked before playback, so that the hidden cursor further down can be put down to Play.
    ASSERT_TRUE(game->GetHardwareCursor()->IsVisible());
    player->Play(TestSupport::FromTestBinary("../Data/Videos/Intro_en.ogv"));
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_NE(player->GetTrackChannel(), nullptr);
    EXPECT_FALSE(game->GetHardwareCursor()->IsVisible());  // the game's cursor is the player's
    game->Update();
    CGame::DestroyInstance();
    EXPECT_EQ(QelRenderer::RenderThread::GetInstance(), nullptr);
}
}
