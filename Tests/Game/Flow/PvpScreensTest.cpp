// The PvP warband-selection screens over the demo scripts, the first round's and a later round's, driven by
// pointer presses on their objects through the GUI input controller: the picks fill "SendUnit1" to "SendUnit4",
// Ready sets "bReadyToBattle", and the set-up's calls to the script show the countdown and both sides' units.
#include "DemoScreenFixture.h"

#include "Flow/CStateGamePvpInit.h"
#include "Flow/CStateGui.h"
#include "Online/PvpBattleInfo.h"

#include "Support/FakePvpSetUpNetwork.h"

#include <array>
#include <set>
#include <string>

namespace PvpScreens
{
// The fake network manager, whose calls into the screen script reach the script's functions as the game's do.
class ScriptedPvp final : public IPvpSetUpNetwork
{
public:
    // Keeps a reference, so the Lua manager must outlive this object.
    explicit ScriptedPvp(CLuaManager& lua) : m_lua(lua) {}

    bool IsNetworkGame() const override { return fake.IsNetworkGame(); }
    bool IsHost() const override { return fake.IsHost(); }
    void SendPvpState(std::int32_t state) override { fake.SendPvpState(state); }
    bool IsReadySent() const override { return fake.IsReadySent(); }
    void SetReadySent(bool sent) override { fake.SetReadySent(sent); }
    bool IsSelectionReceived() const override { return fake.IsSelectionReceived(); }
    bool IsOpponentLost() const override { return fake.IsOpponentLost(); }
    const PvpSelection& GetLocalSelection() const override { return fake.GetLocalSelection(); }
    const PvpSelection& GetOpponentSelection() const override { return fake.GetOpponentSelection(); }
    PvpBattleInfo& GetBattleInfo() override { return fake.GetBattleInfo(); }
    void SendSelectedUnits(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override
    {
        // Goes to the fake, which the test reads back through sentUnits.
        fake.SendSelectedUnits(a, b, c, d);
    }
    void ApplySelectedUnits() override { fake.ApplySelectedUnits(); }
    void SendBattleReady() override { fake.SendBattleReady(); }
    void SendNewRound() override { fake.SendNewRound(); }
    void EndPvpGame(bool returnToMenu) override { fake.EndPvpGame(returnToMenu); }
    void PrepareForMenu() override { fake.PrepareForMenu(); }
    std::string GetLoggedUser() const override { return fake.GetLoggedUser(); }
    std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const override
    {
        return fake.GetPlayerStatInt(statistic, player);
    }
    // Unlike the plain forwards above, this goes to the script and leaves the fake untouched, so a
    // test sees the countdown through the page's text, not through the fake.
    void OnTimeLeft(const char* text) override
    {
        const HookArgument arguments[] = {HookArgument::String(text)};
        m_lua.CallHook("OnTimeLeft", "error exec method 'OnTimeLeft': %s\n", HookTest::None, arguments);
    }
    void UpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override
    {
        CallWithNumbers("UpdateRandomUnitsDisplay", a, b, c, d);
    }
    void UpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override
    {
        CallWithNumbers("UpdateOppRandomUnitsDisplay", a, b, c, d);
    }

    // Public so that a test can set the peer's state and read what was sent. A new fake can be
    // assigned in place, and the address the fixture gave to m_pvp stays the same.
    TestSupport::FakePvpSetUpNetwork fake;

private:
    void CallWithNumbers(const char* name, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        const HookArgument arguments[] = {HookArgument::Number(a), HookArgument::Number(b), HookArgument::Number(c),
            HookArgument::Number(d)};
        // The name is joined in here while "%s" stays in the text for CallHook. The string is a
        // local, so the pointer from c_str() holds until the call returns.
        const std::string format = std::string("error exec method '") + name + "': %s\n";
        m_lua.CallHook(name, format.c_str(), HookTest::None, arguments);
    }

    CLuaManager& m_lua;
};

class PvpScreensTest : public DemoScreens::DemoScreenTest
{
protected:
    // The base class is built first, so m_lua can already be dereferenced when m_network takes its
    // reference.
    PvpScreensTest() : m_network(*m_lua)
    {
        CopyName(m_network.fake.local.warbandFile, "PVP_Warband_Veskars.warband");
        CopyName(m_network.fake.opponent.warbandFile, "PVP_Warband_Veskars.warband");
        m_pvp = &m_network;
    }
    // Starts the demo and enters the warband selection. Gives null when the game ended up in
    // another state, so the caller must check the result.
    CStateGamePvpInit* EnterSetUp(bool roundEnded)
    {
        Start();
        EXPECT_TRUE(ChangeStateOrDelete(*m_game, new CStateGamePvpInit(roundEnded)));
        auto* setUp = dynamic_cast<CStateGamePvpInit*>(m_game->GetCurrentState());
        // Seeded before the frames run, so that the units drawn for unpicked slots are the same on
        // each run.
        if (setUp != nullptr)
            setUp->SeedDraws(7);
        Frames(1, 16);
        return setUp;
    }
    // Reads a script global as text: the chunk stores tostring(name) in the global "probe", which
    // is then fetched. An unset global reads "nil", a true flag "true" and the number 2 "2".
    std::string Global(const char* name)
    {
        Run((std::string("probe = tostring(") + name + ")").c_str());
        std::string value;
        m_lua->GetGlobalString("probe", value);
        return value;
    }

    ScriptedPvp m_network;
};

// Ends in a slash, so a widget's name can be appended directly.
constexpr const char* PAGE = "DrawnObjRoot/SelectionWarbandVS/";

struct RoundCase
{
    const char* name;
    // Passed to the set-up state, and also decides whether the test goes on to the peer's
    // selection.
    bool roundEnded;
    const char* title;
};

// Each round's screen: its title, the picks (a picked unit is greyed and not taken twice), Ready, the countdown's
// text and, once both selections are known after a finished round, both sides' four units.
TEST_F(PvpScreensTest, EachRoundsScreenSetsThePicksAndReadyAndShowsTheCountdownAndBothSelections)
{
    const RoundCase cases[] = {
        {"first round", false, "Choose four units"},
        {"after a round", true, "Next round: choose four units"},
    };
    for (const RoundCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh fake drops the units sent and the flags set by the case before, which the checks
        // on sentUnits rely on. It also drops the warband names from the constructor, so they are
        // copied in again.
        m_network.fake = TestSupport::FakePvpSetUpNetwork();
        CopyName(m_network.fake.local.warbandFile, "PVP_Warband_Veskars.warband");
        CopyName(m_network.fake.opponent.warbandFile, "PVP_Warband_Veskars.warband");
        CStateGamePvpInit* setUp = EnterSetUp(c.roundEnded);
        ASSERT_NE(setUp, nullptr);
        ASSERT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_PVP_INIT));
        EXPECT_EQ(TextOf(std::string(PAGE) + "Title"), c.title);
        // The demo's PvP warband holds four units, all within the reach of level 0 (six).
        ASSERT_NE(Find(std::string(PAGE) + "Unit4"), nullptr);
        EXPECT_EQ(Find(std::string(PAGE) + "Unit5"), nullptr);

        // The picks fill the slots in the order of the presses, not by unit number: Unit2 goes to
        // SendUnit1 and Unit4 to SendUnit2.
        Click(std::string(PAGE) + "Unit2");
        Click(std::string(PAGE) + "Unit4");
        EXPECT_FALSE(Find(std::string(PAGE) + "Unit2")->IsEnabled()) << "picked once";
        // Pressing the greyed button must change nothing; had it been taken, SendUnit3 would read
        // "2" instead of "nil".
        Click(std::string(PAGE) + "Unit2");
        EXPECT_EQ(Global("SendUnit1"), "2");
        EXPECT_EQ(Global("SendUnit2"), "4");
        EXPECT_EQ(Global("SendUnit3"), "nil");
        EXPECT_EQ(Global("bReadyToBattle"), "nil");
        m_game->Step(DemoScreens::FIXED_STEP);
        EXPECT_EQ(TextOf(std::string(PAGE) + "TimeLeft"), "60") << "the countdown runs";
        EXPECT_TRUE(m_network.fake.sentUnits.empty());

        Click(std::string(PAGE) + "Ready");
        EXPECT_EQ(Global("bReadyToBattle"), "true");
        // Ready only sets the script's flag; the selection goes out in the game step that follows.
        m_game->Step(DemoScreens::FIXED_STEP);
        ASSERT_EQ(m_network.fake.sentUnits.size(), 1u);
        // A copy, since it is compared again after further steps.
        const std::array<std::int32_t, 4> sent = m_network.fake.sentUnits[0];
        EXPECT_EQ(sent[0], 2);
        EXPECT_EQ(sent[1], 4);
        // Units 2 and 4 were picked and two slots left open. A set drops duplicates, so a size of
        // four proves that the draws repeat neither the picks nor each other.
        EXPECT_EQ(std::set<std::int32_t>(sent.begin(), sent.end()).size(), 4u) << "the draws fill the rest";
        m_game->Step(DemoScreens::FIXED_STEP);
        EXPECT_EQ(TextOf(std::string(PAGE) + "TimeLeft"), "Loading");

        if (c.roundEnded)
        {
            // The peer's selection: both sides' units show.
            m_network.fake.opponent.selectedUnits = {6, 1, 3, 4};
            // Set after the peer's units, so that the next step finds both. Their first unit is 6
            // and ours is 2, so swapped sides would fail at the first slot.
            m_network.fake.selectionReceived = true;
            m_game->Step(DemoScreens::FIXED_STEP);
            for (int slot = 0; slot < 4; ++slot)
            {
                // Slots count from 0 and the widgets from 1: slot 0 is compared with "Mine1" and
                // "Theirs1".
                EXPECT_EQ(TextOf(std::string(PAGE) + "Mine" + std::to_string(slot + 1)), std::to_string(sent[slot]));
                EXPECT_EQ(TextOf(std::string(PAGE) + "Theirs" + std::to_string(slot + 1)),
                          std::to_string(m_network.fake.opponent.selectedUnits[static_cast<std::size_t>(slot)]));
            }
            EXPECT_EQ(TextOf(std::string(PAGE) + "OpponentTitle"), "Opponent");
        }
        ExpectNoScriptError();
        // The fixture's helpers are detached before the game is destroyed, so that none is left
        // pointing at it when the next case starts.
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_playScreen.SetGameActor(nullptr);
        m_scriptGuiActor.SetActor(nullptr);
        m_game.reset();
        // This case leaves bReadyToBattle true and the picks set, while the next one expects "nil"
        // for bReadyToBattle and SendUnit3 before its own Ready.
        m_lua->ResetScripting();
    }
}
}
