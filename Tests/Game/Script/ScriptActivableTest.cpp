// The "Activable" script class on a real battle: activables made by scripts, worked by units that scripts order,
// their callbacks, and the pointers between the activable and its object whichever goes first.
#include "Script/CLuaActivable.h"

#include "ScriptBattleFixture.h"
#include "ScriptGlobalReaders.h"

#include "Battle/CActorActivable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ScriptActivable : public ScriptBattle
{
protected:
    void SetUp() override
    {
        // The base starts the battle, so it has to run before a unit can be taken from it.
        ScriptBattle::SetUp();
        m_unit = FirstUnit(0);
        SetGlobalUnit("u", m_unit);
    }
    // The constructor's arguments for an activable at the point, worked from its own place: orientation none,
    // operating point (0, 1, 0), GUID 0, the activation time, not once, free opening, state, type.
    static std::string Arguments(const Math::LocalVector3& at, float time, int state, int type)
    {
        // The eight fixed numbers are four for the orientation (0, 0, 0, 1), three for the
        // operating point and one for the GUID. The text has no closing bracket, so a caller can
        // append further arguments, as the chest below does with its 5.
        return std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z) +
               ", 0, 0, 0, 1, 0, 1, 0, 0, " + std::to_string(time) + ", 0, 1, " + std::to_string(state) + ", " +
               std::to_string(type);
    }
    CActorActivable* Last() const
    {
        // The count is unsigned: without the test for zero, count - 1 would wrap to a huge index.
        const std::uint32_t count = m_battle->NumActivables();
        return count > 0 ? m_battle->GetActivable(count - 1) : nullptr;
    }
    double Number(const char* name)
    {
        // A value that no test expects, so a read that leaves it alone cannot pass for a 0.
        float value = -1000.0f;
        m_lua->GetGlobalFloat(name, value);
        return value;
    }

    CActorUnit* m_unit = nullptr;
};

TEST_F(ScriptActivable, AUnitOrderedToAPushButtonWorksItForItsTimeAndTheCallbackRunsOnceWithItsArgument)
{
    const std::uint32_t before = m_battle->NumActivables();
    const Math::LocalVector3 at = Beside(*m_unit, 1.0f, 0.0f);
    Run("calls = 0; button = Activable(" + Arguments(at, 1.0f, 1, 0) + ");"
        "button:SetActivationCallback(function(arg) calls = calls + 1; got = arg; state = button:GetState();"
        "  user = button:GetUser() == u end, 'opened')");
    ASSERT_EQ(m_battle->NumActivables(), before + 1);
    CActorActivable* button = Last();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetActivationTime(), 1.0f);
    Run("u:UseActivable(" + std::to_string(button->GetId()) + ")");
    int workedSteps = 0;
    // Stops at the first callback, or after 400 steps of 50 ms, which is 20 seconds of battle, if
    // it does not come.
    for (int i = 0; i < 400 && Number("calls") == 0.0; ++i)
    {
        StepBoth();
        if (button->IsActivating())
            ++workedSteps;
    }
    // Twenty more steps are another full second, the button's whole activation time, so a second
    // run of the callback would have room to show.
    StepBoth(20);
    EXPECT_EQ(Number("calls"), 1.0);
    EXPECT_EQ(GlobalText("got"), "opened");
    EXPECT_EQ(Number("state"), 0.0);
    bool user = false;
    EXPECT_TRUE(m_lua->GetGlobalBool("user", user));
    EXPECT_TRUE(user);
    // One second makes 1000 / 50 = 20 steps; asking for 19 leaves room for one step at the edge of
    // the activation.
    EXPECT_GE(workedSteps, 19);  // a second of 50 ms steps
}

TEST_F(ScriptActivable, TheMethodsAndTheDumpFollowTheActivable)
{
    const Math::LocalVector3 at = Beside(*m_unit, 2.0f, 0.0f);
    // Four constructions, of which two make an activable: the switch and the chest. Three
    // arguments are too few, so the short object has no activable: its GetState returns no value
    // at all, which select('#') counts as 0, and its dump is empty.
    Run("switch = Activable(" + Arguments(at, 0.5f, 1, 4) + "); kind = switch:dump().ActivableType;"
        "chest = Activable(" + Arguments(at, 0.5f, 0, 3) + ", 5); chestMin = chest:dump().ChestMinBandages;"
        "chestMax = chest:dump().ChestMaxBandages;"
        "short = Activable(1, 2, 3); shortState = select('#', short:GetState()); shortDump = next(short:dump());"
        "odd = Activable(" + Arguments(at, 0.5f, 0, 5) + ")");
    EXPECT_EQ(Number("kind"), 4.0);
    EXPECT_EQ(Number("chestMin"), 0.0);
    EXPECT_EQ(Number("chestMax"), 5.0);
    EXPECT_EQ(Number("shortState"), 0.0);
    EXPECT_TRUE(IsNilGlobal(*m_lua, "shortDump"));
    // The object with type 5 was constructed after the chest, so finding the chest in last place
    // shows that it added nothing to the battle.
    const auto* chest = dynamic_cast<const CActorChest*>(Last());
    ASSERT_NE(chest, nullptr);  // type 5 made none
    EXPECT_EQ(chest->GetMaxBandages(), 5u);

    // The three SetState calls, one of them with 3 and one with a second argument, must run the
    // callback once in total. Enable(1) comes after Enable(false) and must not switch the
    // activable back on: the number 1 does not count as true here.
    Run("calls = 0; switch:SetActivationCallback(function(arg) calls = calls + 1; got = arg end, 7);"
        "switch:SetState(1); state = switch:GetState(); switch:SetState(3); switch:SetState(1, 2);"
        "switch:Enable(false); switch:Enable(1)");
    EXPECT_EQ(Number("calls"), 1.0);
    EXPECT_EQ(Number("got"), 7.0);
    EXPECT_EQ(Number("state"), 1.0);
    // The chest is last and the switch was made just before it, so it is second from the end.
    CActorActivable* switchActivable = m_battle->GetActivable(m_battle->NumActivables() - 2);
    EXPECT_FALSE(switchActivable->CanUse());
    // A non-function clears the callback.
    Run("switch:SetActivationCallback(5); switch:SetState(0)");
    EXPECT_EQ(Number("calls"), 1.0);
}

TEST_F(ScriptActivable, ARaisingCallbackIsLoggedAndTheStateChangeStands)
{
    const std::string path = "Data/Script/Lever.lua";
    const Math::LocalVector3 at = Beside(*m_unit, 2.0f, 0.0f);
    // The manager loads the path relative to the working folder, which this fixture sets to the
    // temporary folder, so the script has to be written below it.
    std::filesystem::create_directories(std::filesystem::path(m_folder / path).parent_path());
    TestSupport::TempFolder::WriteFile(m_folder / path, "lever = Activable(" + Arguments(at, 0.5f, 1, 2) +
                                                            ")\nlever:SetActivationCallback(function()\n"
                                                            "    error('stuck')\nend)\n");
    ASSERT_TRUE(m_lua->LoadFile(path.c_str(), true)) << NewLog();
    // The change comes from C++ and not from a running script, so the error has no script caller
    // to reach and must end in the log. It is raised on the third line of the file written above.
    Last()->SetState(ActivableState::Active);
    EXPECT_EQ(NewLog(), "Activation callback error: Data/Script/Lever.lua:3: stuck\n");
    EXPECT_EQ(Last()->GetState(), ActivableState::Active);
}

TEST_F(ScriptActivable, AScriptingResetLeavesTheActivableWithoutScriptObject)
{
    const Math::LocalVector3 at = Beside(*m_unit, 2.0f, 0.0f);
    Run("calls = 0; lever = Activable(" + Arguments(at, 0.5f, 1, 2) +
        "); lever:SetActivationCallback(function() calls = calls + 1 end)");
    CActorActivable* lever = Last();
    // Without this check the null after the reset would prove nothing, as the pointer might have
    // been null all along.
    ASSERT_NE(lever->GetScriptObject(), nullptr);
    m_lua->ResetScripting();
    EXPECT_EQ(lever->GetScriptObject(), nullptr);
    lever->SetState(ActivableState::Active);  // would call a deleted object
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
}

TEST_F(ScriptActivable, AnActivableDeletedFirstLeavesItsObjectHoldingNone)
{
    const Math::LocalVector3 at = Beside(*m_unit, 2.0f, 0.0f);
    Run("lever = Activable(" + Arguments(at, 0.5f, 1, 2) + ")");
    m_battle.reset();  // no scripts context: the state stays
    // The global outlives its activable, and each method has to cope with that: GetState returns
    // no values, SetState and Enable do nothing that raises, and the dump is empty.
    Run("count = select('#', lever:GetState()); lever:SetState(0); lever:Enable(false); empty = next(lever:dump())");
    EXPECT_EQ(Number("count"), 0.0);
    EXPECT_TRUE(IsNilGlobal(*m_lua, "empty"));
}
TEST_F(ScriptActivable, ACraftedDumpWithNumbersThatAreNotFiniteRestoresAtTheOrigin)
{
    // In Lua 0/0 is not a number and 1/0 and -1/0 are the infinities. The table goes straight to
    // the restore function, as a saved dump would. An empty table is restored as well and must
    // give an object without activable.
    Run("crafted = Activable_UnPersist({ActivableType = 0, ActiPosX = 0/0, ActiPosY = 1/0, ActiPosZ = -1/0,"
        "  ActivationTime = 0/0, ActiOpPosX = 0/0, CanUse = true}, {});"
        "x = crafted:dump().ActiPosX; y = crafted:dump().ActiPosY; time = crafted:dump().ActivationTime;"
        "none = next(Activable_UnPersist({}, {}):dump())");
    EXPECT_EQ(Number("x"), 0.0);
    EXPECT_EQ(Number("y"), 0.0);
    EXPECT_EQ(Number("time"), 0.0);
    EXPECT_TRUE(IsNilGlobal(*m_lua, "none"));
    // Still the crafted one: had the empty dump made an activable, that would be last instead.
    const CActorActivable* crafted = Last();
    ASSERT_NE(crafted, nullptr);
    // The same zeros are read from the activable itself, so the dump is not merely hiding bad
    // numbers that the battle still holds.
    EXPECT_EQ(crafted->GetPosition(), (Math::LocalVector3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(crafted->GetOperatingOffset(), (Math::LocalVector3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(crafted->CanUse());
}
}
