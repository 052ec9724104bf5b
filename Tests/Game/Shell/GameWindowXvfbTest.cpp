// The built game on an X server of the test's own: its window, what it draws into it, and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "Platform/Win32/OffscreenVideo.h"
#include "Support/ImageCompare.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"
#include "Support/XWindowQuery.h"
#include "Support/XvfbServer.h"

namespace
{
using namespace std::chrono_literals;
using TestSupport::Image;
using TestSupport::XvfbServer;

constexpr int WINDOW_WIDTH = 320;
constexpr int WINDOW_HEIGHT = 240;

std::string BuildFolder()
{
    return std::filesystem::path(TestSupport::FromTestBinary("..")).lexically_normal().string();
}

// A user folder past its first run: the shipped configuration at a small windowed size.
void WriteUserConfig(const TestSupport::TempFolder& user, int width = WINDOW_WIDTH, int height = WINDOW_HEIGHT)
{
    std::string shipped = TestSupport::TempFolder::ReadFile(BuildFolder() + "/Data/Config.xml");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = shipped.find(from);
        if (at != std::string::npos)
            shipped.replace(at, from.size(), to);
    };
    replace("<Width>1280</Width>", "<Width>" + std::to_string(width) + "</Width>");
    replace("<Height>720</Height>", "<Height>" + std::to_string(height) + "</Height>");
    replace("<Fullscreen>true</Fullscreen>", "<Fullscreen>false</Fullscreen>");
    TestSupport::TempFolder::WriteFile(user / "Config.xml", shipped);
}

std::string LastLine(const std::string& text)
{
    if (text.empty())
        return {};
    const std::size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1)) +
           "\n";
}

class GameWindowXvfb : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(BuildFolder() + "/Varnhold"))
            GTEST_FAIL() << "game not built";
        WriteUserConfig(m_user);
    }

    // The game as run.sh starts it: from the build folder, on the user folder, with the environment set here.
    // Without a server, DISPLAY names one that does not exist and SDL_VIDEODRIVER is videoDriver.
    bool StartGame(TestSupport::ServerProcess& game, const XvfbServer* server, const char* videoDriver = "x11")
    {
        TestSupport::ScopedWorkingFolder folder(BuildFolder());
        TestSupport::ScopedEnvironment user("VARNHOLD_USER_DIR", m_user.Path().c_str());
        if (server != nullptr)
        {
            // SDL's X11 video unloads Mesa's driver at its end, and what the driver kept then lies in no module the
            // leak checker can name or suppress. The game's own leaks are checked by its headless runs.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            TestSupport::ScopedEnvironment leaks("ASAN_OPTIONS", options.c_str());
            return server->StartClient(game, "../Varnhold", {});
        }
        TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
        TestSupport::ScopedEnvironment backend("VARNHOLD_D3D9", nullptr);
        TestSupport::ScopedEnvironment driver("SDL_VIDEODRIVER", videoDriver);
        // A display number no server listens on: nothing in the test's run starts that many servers.
        TestSupport::ScopedEnvironment display("DISPLAY", ":987");
        return game.Start("../Varnhold", {}, true);
    }

    std::string GameLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Varnhold.log"); }
    // The game on the server from scratch (its Data the build's) with the input script, which ends it; the exit
    // status of a game that ends within deadline.
    bool RunScripted(const XvfbServer& server, const TestSupport::TempFolder& scratch, const std::string& script,
                     std::chrono::seconds deadline, int& outStatus)
    {
        std::filesystem::create_directory_symlink(BuildFolder() + "/Data", scratch / "Data");
        TestSupport::TempFolder::WriteFile(scratch / "input.txt", script);
        TestSupport::ServerProcess game;
        {
            TestSupport::ScopedWorkingFolder folder(scratch.Path());
            TestSupport::ScopedEnvironment user("VARNHOLD_USER_DIR", m_user.Path().c_str());
            TestSupport::ScopedEnvironment input("VARNHOLD_INPUT_SCRIPT", (scratch / "input.txt").c_str());
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            TestSupport::ScopedEnvironment leaks("ASAN_OPTIONS", options.c_str());
            if (!server.StartClient(game, "../Varnhold", {}))
                return false;
        }
        const bool ended = game.WaitForExit(outStatus, deadline);
        if (!ended)
            ADD_FAILURE() << GameLog() << game.Output();
        else if (!WIFEXITED(outStatus) || WEXITSTATUS(outStatus) != 0)
            ADD_FAILURE() << outStatus << "\n" << GameLog() << game.Output();
        return ended;
    }

    // The game on a 640 x 480 server runs the script, whose shots (Print Screen's files) save "screen000.jpg" onwards in the
    // scratch folder; each is compared with its golden. JPEGs of the software renderer's frames: the encoder's
    // blocks blur the text's edges a little.
    void ExpectShotsMatchGoldens(const std::string& script, std::chrono::seconds deadline, const char* goldenSuite,
                                 const std::vector<const char*>& goldens)
    {
        if (const auto why = XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        XvfbServer server;
        std::string error;
        ASSERT_TRUE(server.Start({.width = 640, .height = 480, .depth = 24}, error)) << error;
        TestSupport::TempFolder scratch;
        int status = -1;
        ASSERT_TRUE(RunScripted(server, scratch, script, deadline, status));
        for (std::size_t shot = 0; shot < goldens.size(); ++shot)
        {
            SCOPED_TRACE(goldens[shot]);
            Image image;
            ASSERT_TRUE(TestSupport::LoadImage(scratch / ("screen00" + std::to_string(shot) + ".jpg"), image, error))
                << error << "\n" << GameLog();
            EXPECT_TRUE(TestSupport::MatchesGolden(image, goldenSuite, goldens[shot],
                                                   {.channelThreshold = 24, .differingShare = 0.01}));
        }
        EXPECT_TRUE(server.Stop());
    }

    TestSupport::TempFolder m_user;
};
}

// The game opens its window titled "Varnhold" at the configured size and draws its first page, the profile choice
// of a fresh user folder, into it; SIGTERM ends it with 0.
TEST_F(GameWindowXvfb, TheGameOpensItsWindowDrawsTheProfilePageAndEndsOnSigterm)
{
    if (const auto why = XvfbServer::Unavailable())
        GTEST_SKIP() << *why;
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start({.width = 640, .height = 480, .depth = 24, .keepFramebuffer = true}, error)) << error;
    // The page is read once the script has seen it built and a few frames drawn: a picture read earlier may be the
    // empty world alone, which settles as well.
    TestSupport::TempFolder scratch;
    TestSupport::TempFolder::WriteFile(scratch / "input.txt",
                                       "limit 120\nwait state CStateGuiMainMenu\n"
                                       "wait gui DrawnObjRoot/ProfilePage/NewProfile\nwait steps 10\n");
    TestSupport::ServerProcess game;
    {
        TestSupport::ScopedEnvironment script("VARNHOLD_INPUT_SCRIPT", (scratch / "input.txt").c_str());
        ASSERT_TRUE(StartGame(game, &server));
    }

    // A sanitizer build's start on the software renderer is slow on a busy machine; each wait is bounded.
    std::optional<TestSupport::WindowArea> area;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!area && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(50ms);
        game.Drain();
        area = TestSupport::FindTopLevelWindow(server.Display(), "Varnhold");
    }
    ASSERT_TRUE(area.has_value()) << "no window titled Varnhold\n" << GameLog() << game.Output();
    EXPECT_EQ(area->width, WINDOW_WIDTH);
    EXPECT_EQ(area->height, WINDOW_HEIGHT);
    const auto scriptDone = [&] {
        return (game.Output() + GameLog()).find("input script: line 4 done") != std::string::npos;
    };
    while (!scriptDone() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(50ms);
        game.Drain();
    }
    ASSERT_TRUE(scriptDone()) << GameLog() << game.Output();

    // The page's frames are all alike: the window is taken once two reads a little apart agree.
    Image window;
    Image previous;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(200ms);
        game.Drain();
        Image screen;
        ASSERT_TRUE(server.ReadScreen(screen, error)) << error;
        window = TestSupport::Crop(screen, area->x, area->y, area->width, area->height);
        ASSERT_FALSE(window.Empty()) << "the window does not lie on the screen";
        // A window not yet presented reads as one colour, and as settled as the page.
        settled = !previous.Empty() && window.rgba == previous.rgba && !TestSupport::IsUniform(window);
        previous = window;
    }
    ASSERT_TRUE(settled) << "the window's picture never settled\n" << GameLog();
    // The software renderer's rasterisation may round an edge differently from one Mesa to the next.
    EXPECT_TRUE(TestSupport::MatchesGolden(window, "GameWindowXvfb", "ProfilePage",
                                           {.channelThreshold = 2, .differingShare = 0.002}));

    int status = -1;
    ASSERT_TRUE(game.Terminate(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << GameLog() << game.Output();
    EXPECT_TRUE(server.Stop());
}

// With DISPLAY naming no X server the device cannot come up: the game exits with 1, its log's last line saying
// so and the line before naming the display. Left to choose, SDL would have fallen back to its offscreen driver
// and the game run on with no window; the log names that driver.
TEST_F(GameWindowXvfb, WithoutAnXServerTheGameExitsWithOneAfterSayingTheDeviceFailed)
{
    for (const char* driver : {"x11", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(driver != nullptr ? driver : "SDL's own choice");
        TestSupport::ServerProcess game;
        ASSERT_TRUE(StartGame(game, nullptr, driver));
        int status = -1;
        ASSERT_TRUE(game.WaitForExit(status, 120s)) << game.Output();
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << game.Output();
        const std::string log = GameLog();
        EXPECT_EQ(LastLine(log), "[Renderer]Cannot initialize device!\n") << log;
        EXPECT_NE(log.find("[Renderer]SDL video: the "), std::string::npos) << log;
        EXPECT_NE(log.find("\":987\""), std::string::npos) << log;
        if (driver == nullptr)
        {
            EXPECT_NE(log.find("fell back to its offscreen driver, which shows no window"), std::string::npos) << log;
        }
    }
}

// The game on the OpenGL backend from a scratch folder (its Data the build's), on a fresh user folder, with an input
// script: the home page reached through the profile page, Print Screen saves "screen000.jpg" there.
TEST_F(GameWindowXvfb, PrintScreenOnTheHomePageSavesTheScreenshot)
{
    ExpectShotsMatchGoldens("limit 120\nwait state CStateGuiMainMenu\n"
                            "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                            "wait gui DrawnObjRoot/HomePage/Quit\nwait steps 10\nkey PrintScreen\n"
                            "wait steps 10\nquit\n",
                            150s, "GameWindowXvfb", {"HomePageScreenshot"});
}

// The options screen opened from the home page on the OpenGL backend, its sound page shown and shot.
TEST_F(GameWindowXvfb, TheOptionsSoundPageDrawsAsItsGolden)
{
    ExpectShotsMatchGoldens("limit 120\nclock steps\nwait state CStateGuiMainMenu\n"
                            "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                            "click left DrawnObjRoot/HomePage/Options\n"
                            "click left DrawnObjRoot/OptionMenu/TabSound\n"
                            "move 2 2\nwait steps 10\nshot\n"
                            "wait steps 10\nquit\n",
                            150s, "GameWindowXvfb", {"OptionsSoundPage"});
}

// The codex, gallery and faction units pages on the OpenGL backend, each shot on the way through
// them: the codex with its first title open (two texts and a picture), the gallery with its first picture's popup,
// the faction units page with its units.
TEST_F(GameWindowXvfb, TheCodexGalleryAndFactionUnitsPagesDrawTheirPicturesAndEntries)
{
    // Each page is shot once its pictures have had the steps to load.
    ExpectShotsMatchGoldens("limit 120\nclock steps\nwait state CStateGuiMainMenu\n"
                            "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                            "click left DrawnObjRoot/HomePage/Codex\n"
                            "click left DrawnObjRoot/CodexLayout/Title_1_1\n"
                            "wait gui DrawnObjRoot/CodexLayout/Page_1_1/Paragraph_3\n"
                            "wait steps 20\nshot\nwait steps 10\n"
                            "click left DrawnObjRoot/CodexLayout/Back\n"
                            "click left DrawnObjRoot/HomePage/Gallery\n"
                            "click left DrawnObjRoot/GalleryLayout/Thumbs/Thumb_1\n"
                            "wait gui DrawnObjRoot/GalleryLayout/Popup/Picture_1\n"
                            "wait steps 20\nshot\nwait steps 10\n"
                            "click left DrawnObjRoot/GalleryLayout/Popup/Close\n"
                            "click left DrawnObjRoot/GalleryLayout/Back\n"
                            "click left DrawnObjRoot/HomePage/Factions\n"
                            "wait gui DrawnObjRoot/FactionsLayout/Unit_1_1\n"
                            "wait steps 20\nshot\nwait steps 10\nquit\n",
                            240s, "Screens", {"CodexPicture", "GalleryPopup", "FactionUnits"});
}

// The battle road's screens as the game draws them on the OpenGL backend (the render thread and the renderer's
// frame of the game itself, at 640 x 360), each shot once its eases have ended and compared with
// Tests/Goldens/Screens (VARNHOLD_WRITE_GOLDENS=1 rewrites them). A suite of its own: the battle's level loads
// slowly on the software renderer, and each suite has its own time.
class BattleScreenGoldensXvfb : public GameWindowXvfb
{
protected:
    static constexpr int WIDTH = 640;
    static constexpr int HEIGHT = 360;
    // Each shot: the screen settled, the next frame saved, and steps for the file to be written. Every frame counts
    // one fixed step ("clock steps"), so the eases and the battle behind have moved alike at each shot.
    static constexpr const char* SHOT = "wait steps 30\nshot\nwait steps 10\n";
    // From a new profile to the first map's loading screen, its briefing and loading screen shot on the way.
    static std::string ToTheBattle()
    {
        // The grass and the water stand as at time 0: how long the loading took moves no blade of the shots.
        return std::string("limit 240\nclock steps\nclock materials 0\nwait state CStateGuiMainMenu\n"
                           "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                           "click left DrawnObjRoot/HomePage/NewGame\n"
                           "wait state CStateGameVideo\nkey Escape\n"
                           "wait gui DrawnObjRoot/HomePage/Scenario/ImgMap\n") +
               SHOT + "click left DrawnObjRoot/HomePage/Scenario/Start\nwait gui DrawnObjRoot/GuiLoading/ButtonLoading\n" +
               SHOT + "click left DrawnObjRoot/GuiLoading/ButtonLoading\nwait state CStateGuiPlay\n";
    }

    // Runs the game on the script; its shots, in order, are the goldens of the names. The loading screen's tip
    // comes from the shared generator, which the game seeds from the clock: its box must hold text and is blanked.
    void ExpectShots(const std::string& script, const std::vector<std::string>& names)
    {
        if (const auto why = XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        WriteUserConfig(m_user, WIDTH, HEIGHT);
        XvfbServer server;
        std::string error;
        ASSERT_TRUE(server.Start({.width = 800, .height = 600, .depth = 24}, error)) << error;
        TestSupport::TempFolder scratch;
        int status = -1;
        ASSERT_TRUE(RunScripted(server, scratch, script, 250s, status));
        for (std::size_t index = 0; index < names.size(); ++index)
        {
            SCOPED_TRACE(names[index]);
            char file[32];
            std::snprintf(file, sizeof(file), "screen%03zu.jpg", index);
            Image screen;
            ASSERT_TRUE(TestSupport::LoadImage(scratch / file, screen, error)) << error;
            ASSERT_EQ(screen.width, WIDTH);
            ASSERT_EQ(screen.height, HEIGHT);
            if (names[index] == "Loading")
            {
                // The layout's tip box: 0.04 .. 0.74 across, 0.84 .. 0.96 down.
                int light = 0;
                for (int y = HEIGHT * 84 / 100; y < HEIGHT * 96 / 100; ++y)
                    for (int x = WIDTH * 4 / 100; x < WIDTH * 74 / 100; ++x)
                    {
                        std::uint8_t* pixel = screen.At(x, y);
                        light += pixel[0] > 160 && pixel[1] > 160 && pixel[2] > 160 ? 1 : 0;
                        pixel[0] = pixel[1] = pixel[2] = 128;
                    }
                EXPECT_GT(light, 50) << "a tip is shown";
            }
            // JPEG blocks blur text edges; the battle behind the screens is paused.
            EXPECT_TRUE(TestSupport::MatchesGolden(screen, "Screens", names[index],
                                                   {.channelThreshold = 24, .differingShare = 0.01}));
        }
        EXPECT_TRUE(server.Stop());
    }
};

// The briefing, the loading screen with its button shown, the large map and the unit sheet (each pausing the
// battle). The end screen follows a won fight against the first map's raid, which the sanitized software renderer
// plays too slowly for a suite's time when other suites run beside it.
TEST_F(BattleScreenGoldensXvfb, TheBattleRoadsScreensDrawAsTheirGoldens)
{
    ExpectShots(ToTheBattle() + "key ;\nwait state CStateGuiMaxiMap\n" + SHOT +
                    "click left DrawnObjRoot/MaxiMapBg/MaxiMapClose\nwait state CStateGuiPlay\nkey I\n"
                    "wait gui DrawnObjRoot/UnitSheet/Close\n" + SHOT + "quit\n",
                {"Briefing", "Loading", "MaxiMap", "UnitSheet"});
}

// The in-game menu, opened by Escape as soon as the battle shows.
TEST_F(BattleScreenGoldensXvfb, TheInGameMenuDrawsAsItsGolden)
{
    ExpectShots(ToTheBattle() + "key Escape\nwait gui DrawnObjRoot/MenuInGame/Resume\n" + SHOT + "quit\n",
                {"Briefing", "Loading", "MenuInGame"});
}
