// The game executable, headless, on input scripts: a campaign's last map from a save made between battles, through
// its briefing, the warband page, the battle's menus and sheets, its fight and the campaign's end; and the main
// menu's lobby page against the test lobby server on loopback.
#include "Online/LobbyMessages/LobbyMessages.h"

#include "Game/Online/Lobby/LobbyTestSupport.h"
#include "Game/Shell/FirstBattleRoad.h"
#include "Game/Shell/KeepSave.h"
#include "Game/Shell/ScriptedGame.h"
#include "Support/TempFolder.h"
#include "Support/LevelFixtures.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using ScriptedGame::ExpectAllLinesDone;
using ScriptedGame::GameRun;
using ScriptedGame::Tail;
using TestSupport::TempFolder;
using KeepSave::BEFORE_THE_KEEP;
using KeepSave::CONTINUE_TO_WARBAND_PAGE;

int LineCount(const std::string& script)
{
    return static_cast<int>(std::count(script.begin(), script.end(), '\n'));
}

// The user folder's Config.xml: the shipped one with one line changed; false when the shipped one lacks it.
bool WriteConfigWith(const TempFolder& user, const std::string& shippedLine, const std::string& line)
{
    std::string config = TempFolder::ReadFile(TestSupport::BuiltDataRoot() + "Data/Config.xml");
    const std::size_t at = config.find(shippedLine);
    if (at == std::string::npos)
        return false;
    config.replace(at, shippedLine.size(), line);
    TempFolder::WriteFile(user / "Config.xml", config);
    return true;
}

// Every line of the script done, none timed out, exit code 0.
void ExpectRoadDone(const GameRun& run, const std::string& script)
{
    ExpectAllLinesDone(run, LineCount(script));
    EXPECT_EQ(run.output.find("timed out"), std::string::npos) << Tail(run.output);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
}

std::string LuaLog(const TempFolder& user)
{
    return TempFolder::ReadFile(user / "Lua.log");
}

// A user folder holding the save before the keep.
class KeepSaveTest : public testing::Test
{
protected:
    void SetUp() override { KeepSave::SaveBeforeTheKeep(m_user); }

    TempFolder m_user;
};
class InputScriptSunkenkeepScreens : public KeepSaveTest
{
};
class InputScriptSunkenkeepBattle : public KeepSaveTest
{
};

// Menus, loading and a battle's first seconds in the sanitizer build on a busy machine.
constexpr int SCREENS_RUN_SECONDS = 240;

// The keep's screens from a save between battles: the warband page (its required units in the squad, a unit
// picked, its sheet opened, a point spent and cancelled, which the sheet opened again shows), the battle from its
// loading screen, the briefing's message closed; Escape's menu saves under a typed name, its load page lists that save over the older one, its
// options page opens and cancels, Resume; the unit sheet and the large map open and close by their keys.
TEST_F(InputScriptSunkenkeepScreens, ASaveBeforeTheKeepLeadsThroughTheWarbandPageToTheBattlesMenusAndSheets)
{
    const TempFolder& user = m_user;
    const std::string page = "DrawnObjRoot/SelectionWarband/";
    const std::string sheet = "DrawnObjRoot/UnitSheet/";
    const std::string script = std::string("limit 120\n") + ScriptedGame::CLOCK_STEPS + CONTINUE_TO_WARBAND_PAGE +
                               "wait gui " + page + "SquadList text \"" + FirstBattleRoad::KEEP_SQUAD + "\"\n" +
                               "click left " + page + "Portrait_2\n" +
                               "wait gui " + page + "SelectedUnit text \"Seer\"\n" +
                               "click left " + page + "OpenUnitSheet\n" +
                               "wait gui " + sheet + "CharacPoints text \"2\"\n" +
                               "click left " + sheet + "Add_Constitution\n" +
                               "wait gui " + sheet + "CharacPoints text \"1\"\n" +
                               "click left " + sheet + "Cancel\n" +
                               "click left " + page + "OpenUnitSheet\n" +
                               "wait gui " + sheet + "CharacPoints text \"2\"\n" +
                               "click left " + sheet + "Close\n" +
                               FirstBattleRoad::LAUNCH_TO_BATTLE +
                               FirstBattleRoad::SAVE_ROAD_AND_LIST_IT +
                               "wait gui DrawnObjRoot/InGame_LoadMenu/Save2 text \"" +
                               BEFORE_THE_KEEP +
                               "\"\n"
                               "key Escape\n"
                               "click left DrawnObjRoot/MenuInGame/Options\n"
                               "click left DrawnObjRoot/OptionMenu/Cancel\n"
                               "click left DrawnObjRoot/MenuInGame/Resume\n"
                               "wait state CStateGuiPlay\n"
                               "key I\n"
                               "wait state CStateGuiUnitSheet\n"
                               "wait gui DrawnObjRoot/UnitSheet/Close\n"
                               "key I\n"
                               "wait state CStateGuiPlay\n"
                               "key ;\n"
                               "wait state CStateGuiMaxiMap\n"
                               "wait gui DrawnObjRoot/MaxiMapBg/MaxiMapClose\n"
                               "key ;\n"
                               "wait state CStateGuiPlay\n"
                               "quit\n";
    const GameRun run = ScriptedGame::RunGame(script, user, SCREENS_RUN_SECONDS);
    ExpectRoadDone(run, script);
    EXPECT_TRUE(fs::exists(fs::path(user.Path()) / "Profiles" / "Player" / "Saves" / "road.save"));
    EXPECT_EQ(LuaLog(user).find("error"), std::string::npos) << LuaLog(user);
}

// Menus, loading, some 40 s of battle and the credits in the sanitizer build on a busy machine.
constexpr int BATTLE_RUN_SECONDS = 240;

// The keep's battle from a save between battles: the units led through the keep's gate play its cut scene, the
// chest opened by a click says what it held, the warlord attacked falls and the end page shows the victory; its
// Continue after the campaign's last map leads to the credits with the campaign's ending, whose Escape returns to
// the main menu.
TEST_F(InputScriptSunkenkeepBattle, TheKeepsGateChestAndWarlordEndTheCampaignWithTheCreditsAndTheMainMenu)
{
    const TempFolder& user = m_user;
    ASSERT_TRUE(
        WriteConfigWith(user, FirstBattleRoad::CAMERA_SPEED_LINE, FirstBattleRoad::SLOW_CAMERA_SPEED_LINE));

    const std::string script = std::string("limit 120\n") + ScriptedGame::FIGHT_CLOCK + CONTINUE_TO_WARBAND_PAGE +
                               "click left DrawnObjRoot/SelectionWarband/Portrait_2\n"
                               "wait gui DrawnObjRoot/SelectionWarband/SelectedUnit text \"Seer\"\n" +
                               FirstBattleRoad::LAUNCH_TO_BATTLE + FirstBattleRoad::KEEP_TO_THE_GATE +
                               FirstBattleRoad::KEEP_CHEST_AND_WARLORD +
                               "click left DrawnObjRoot/EndGame/Continue\n"
                               "wait state CStateGuiCredits\n"
                               "wait gui DrawnObjRoot/Credits/CreditsLine1 text \"The campaign is over\"\n"
                               "key Escape\n"
                               "wait state CStateGuiMainMenu\n"
                               "wait gui DrawnObjRoot/HomePage/Quit\n"
                               "quit\n";
    const GameRun run = ScriptedGame::RunGame(script, user, BATTLE_RUN_SECONDS);
    ExpectRoadDone(run, script);
    EXPECT_NE(run.output.find("Enter In battle Kinematic"), std::string::npos) << "the gate's cut scene";
    EXPECT_NE(run.output.find("Enter In battle finished"), std::string::npos);
    const std::string events = TempFolder::ReadFile(user / "Event.log");
    EXPECT_NE(events.find("use activable 0"), std::string::npos) << "the chest opened";
    EXPECT_NE(events.find("Agony Test for Warlord 1"), std::string::npos);
    EXPECT_EQ(LuaLog(user).find("error"), std::string::npos) << LuaLog(user);
}

// A user folder holding the save before Gatehold.
class InputScriptGatehold : public testing::Test
{
protected:
    void SetUp() override { KeepSave::SaveBefore(m_user, KeepSave::GATEHOLD_MAP, KeepSave::BEFORE_THE_GATE); }

    TempFolder m_user;
};
class InputScriptGateholdLost : public InputScriptGatehold
{
};

// Loading two battles, some 30 s of Gatehold's fight and the keep's 40 s in the sanitizer build on a busy machine.
constexpr int GATEHOLD_AND_KEEP_SECONDS = 300;

// The campaign's road from Gatehold on (Ashford's battle and its Continue to Gatehold's briefing and auto-save are
// the first-battle road's): Gatehold's gate broken and its Ukra fought until they are down, the victory, Continue to
// the keep's briefing, its warband page and battle, fought to the warlord's fall and the victory.
TEST_F(InputScriptGatehold, GateholdIsFoughtToVictoryAndContinueLeadsToTheKeepFoughtToItsEnd)
{
    ASSERT_TRUE(WriteConfigWith(m_user, FirstBattleRoad::CAMERA_SPEED_LINE,
                                FirstBattleRoad::SLOW_CAMERA_SPEED_LINE));
    // On wall time: on four steps a frame this road lost Gatehold's last duel (the Seer against the Brute) once in
    // thirteen runs, the click on the Brute landing a few frames apart as its model and the camera settled.
    const std::string script = std::string("limit 120\n") + FirstBattleRoad::CONTINUE_TO_GATEHOLD +
                               FirstBattleRoad::GATEHOLD_BRIEFING + FirstBattleRoad::GATEHOLD_TO_BATTLE +
                               "wait steps 40\n" + FirstBattleRoad::GATEHOLD_FIGHT +
                               FirstBattleRoad::CONTINUE_TO_THE_KEEPS_WARBAND + FirstBattleRoad::LAUNCH_TO_BATTLE +
                               FirstBattleRoad::KEEP_TO_THE_GATE + FirstBattleRoad::KEEP_CHEST_AND_WARLORD + "quit\n";
    const GameRun run = ScriptedGame::RunGame(script, m_user, GATEHOLD_AND_KEEP_SECONDS);
    ExpectRoadDone(run, script);
    // No box and no missing file on the way; both battles finished.
    EXPECT_EQ(run.output.find("File not found"), std::string::npos) << Tail(run.output);
    const std::size_t first = run.output.find("Enter In battle finished");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.output.find("Enter In battle finished", first + 1), std::string::npos);
    EXPECT_EQ(run.output.find("without a fight"), std::string::npos);
    // Gatehold's Ukra fell as the road waited on them; then the keep's warlord.
    const std::string events = TempFolder::ReadFile(m_user / "Event.log");
    EXPECT_NE(events.find("Agony Test for Warlord 1"), std::string::npos);
    EXPECT_EQ(LuaLog(m_user).find("error"), std::string::npos) << LuaLog(m_user);
    // Each won map unlocked its achievement.
    const std::string stats = TempFolder::ReadFile(m_user / "SteamUserStats.txt");
    EXPECT_NE(stats.find("\nACH_WIN_MAP_2 1\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\nACH_WIN_MAP_3 1\n"), std::string::npos) << stats;
}

// Gatehold lost: its warband held back from striking falls to the Ukra and the end screen shows the defeat, with no
// Continue.
TEST_F(InputScriptGateholdLost, AWarbandThatFallsLosesGateholdAndGetsTheDefeatScreen)
{
    const std::string script = std::string("limit 120\n") + ScriptedGame::FIGHT_CLOCK +
                               FirstBattleRoad::CONTINUE_TO_GATEHOLD +
                               FirstBattleRoad::GATEHOLD_BRIEFING + FirstBattleRoad::GATEHOLD_TO_BATTLE +
                               "wait steps 40\n" + FirstBattleRoad::GATEHOLD_LOST +
                               "wait gui DrawnObjRoot/EndGame/MainMenu\n"
                               "quit\n";
    const GameRun run = ScriptedGame::RunGame(script, m_user, GATEHOLD_AND_KEEP_SECONDS);
    ExpectRoadDone(run, script);
    EXPECT_NE(run.output.find("Enter In battle finished"), std::string::npos);
    EXPECT_EQ(run.output.find("File not found"), std::string::npos) << Tail(run.output);
    EXPECT_EQ(LuaLog(m_user).find("error"), std::string::npos) << LuaLog(m_user);
}

// The test lobby server on loopback in a thread of its own, with a second player of the test's own on it: once
// the game's user has logged in, that player logs in too and says a line in the chat; StopServer closes the server.
class LoopbackLobby
{
public:
    static constexpr const char* CHAT = "well met";

    LoopbackLobby() : m_thread([this] { Serve(); }) {}
    ~LoopbackLobby()
    {
        m_done = true;
        m_thread.join();
    }
    // The server's port once it listens; 0 when it could not listen within ten seconds.
    std::uint16_t WaitForPort()
    {
        for (int i = 0; i < 1000 && m_port == 0 && !m_failed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_port;
    }
    void StopServer() { m_stopServer = true; }
    bool ChatSent() const { return m_chatSent; }
    bool Stopped() const { return m_stopped; }

private:
    void Serve()
    {
        LobbyTest::LobbyWorld world;
        if (!world.Open())
        {
            m_failed = true;
            return;
        }
        m_port = world.server->GetPort();
        const auto pump = [&world]
        {
            if (world.server)
                world.server->RunOnce(10);
            for (const auto& player : world.players)
                player->lobby->Update(Common::Dt(0));
        };
        while (!m_done && world.CountServerLines("RequestLogin: ann logged in") == 0)
            pump();
        if (m_done)
            return;
        LobbyTest::LobbyWorld::Player& other = world.AddPlayer();
        if (world.Login(other, "bo", "other"))
        {
            Lobby::RequestChat chat;
            chat.chatType = 1;
            chat.dest = "Online";
            chat.message = CHAT;
            other.lobby->Send(chat);
            m_chatSent = true;
        }
        while (!m_done && !m_stopServer)
            pump();
        world.server.reset();
        m_stopped = true;
        while (!m_done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::atomic<std::uint16_t> m_port{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_chatSent{false};
    std::atomic<bool> m_stopServer{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The main menu and a lobby page, typing and a sanitized game's frames.
constexpr int LOBBY_RUN_SECONDS = 180;

// The lobby page from the home page against the test lobby server: an account made, the login showing its user,
// a chat line of another player received, and once the server stops the page back in its logged-out form.
TEST(InputScriptLobby, TheLobbyPageLogsInChatsAndAfterTheServerStopsShowsTheLoggedOutForm)
{
    LoopbackLobby lobby;
    const std::uint16_t port = lobby.WaitForPort();
    ASSERT_NE(port, 0);
    TempFolder user;
    ASSERT_TRUE(WriteConfigWith(user, "<LobbyPort>8007</LobbyPort>", "<LobbyPort>" + std::to_string(port) + "</LobbyPort>"));

    const std::string page = "DrawnObjRoot/MultiMenu/";
    const std::string script = "limit 120\n"
                               "wait state CStateGuiMainMenu\n"
                               "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                               "click left DrawnObjRoot/HomePage/Lobby\n"
                               "wait gui " + page + "Login\n" +
                               "click left " + page + "User\n" +
                               "key A\nkey N\nkey N\n" +
                               "wait gui " + page + "User text \"ann\"\n" +
                               "click left " + page + "Password\n" +
                               "key S\nkey E\nkey C\nkey R\n" +
                               "click left " + page + "CreateAccount\n" +
                               "wait gui " + page + "Status text \"The account is made: log in.\"\n" +
                               "click left " + page + "Login\n" +
                               "wait gui " + page + "UserName text \"Logged in as ann\"\n" +
                               "wait gui " + page + "ChatLog text \"bo: " + LoopbackLobby::CHAT + "\"\n" +
                               "wait gui " + page + "Status text \"The connection to the lobby is lost.\"\n" +
                               "wait gui " + page + "Login\n" +
                               "click left " + page + "Back\n" +
                               "click left DrawnObjRoot/HomePage/Quit\n";
    const int chatLine = LineCount(script.substr(0, script.find("ChatLog"))) + 1;
    ScriptedGame::StartedGame game = ScriptedGame::StartGame(script, user);
    // The server stops once the game shows the chat line (bounded: a line that times out ends the game).
    const std::string shown = "input script: line " + std::to_string(chatLine) + " done\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LOBBY_RUN_SECONDS);
    for (std::string output = game.Output();
         output.find(shown) == std::string::npos && output.find("timed out") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline;
         output = game.Output())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lobby.StopServer();
    const GameRun run = ScriptedGame::FinishGame(game, LOBBY_RUN_SECONDS);
    EXPECT_TRUE(lobby.ChatSent());
    EXPECT_TRUE(lobby.Stopped());
    ExpectRoadDone(run, script);
    EXPECT_EQ(LuaLog(user).find("error"), std::string::npos) << LuaLog(user);
}
}
