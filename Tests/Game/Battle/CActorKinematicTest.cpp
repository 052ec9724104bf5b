// Cut scenes on the third campaign map: the data built in code as the script class builds it, the screen, the
// scripts and the presentation recorded by fakes.
#include "Battle/CActorActivable.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorKinematic.h"
#include "Battle/CStateBattleKinematic.h"
#include "Battle/CStateCamera.h"
#include "Battle/KinematicSeams.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CStateUnitFightStates.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/CStateUnitUseSkill.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "SoundManager/Video/VideoCursor.h"
#include "World/IScenarioNode.h"

#include "Database/DataSheet_Skill.h"

#include "Common/Crc32.h"
#include "Common/Sfmt.h"
#include "Support/FakeFxLayoutPool.h"
#include "Support/MapBattle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr const char* THIRD_MAP = "Map_Camp03_Sunkenkeep";
constexpr const char* THIRD_MAP_ENEMY = "CAMP_Enemy_Map3.warband";

// A log shared by the fakes. The step number at the end of a line lets a test check both the order
// of events and the fixed step they fell on.
struct Journal
{
    std::vector<std::string> lines;
    int step = 0;  // the fixture's step count when a line is written
    void Add(const std::string& line) { lines.push_back(line + " @" + std::to_string(step)); }
    // Compares only the start of a line, so the caller can leave out the step number or any later
    // part.
    bool Has(const std::string& prefix) const
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // Needs the full text before " @", unlike Has, and gives the step of the first match or -1 if
    // there is none. For "call AtZero @21" the text has 11 characters, so the number is read from
    // position 13 and gives 21.
    int StepOf(const std::string& prefix) const
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix + " @", 0) == 0)
                return std::stoi(line.substr(prefix.size() + 2));
        return -1;
    }
};

// Fixed at two decimals so that a time can be compared as text: 1.5 becomes "1.50".
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    return text;
}

class FakeScreen final : public IKinematicScreen
{
public:
    explicit FakeScreen(Journal& journal) : m_journal(journal) {}
    bool IsKinematicScreenCurrent() const override { return current; }
    // The three flags are written as digits in parameter order: true, false, true and 1.5 s give
    // "screen kinematic 101 1.50".
    void EnterKinematicScreen(bool fadeAtStart, bool secondFade, bool fadeAtEnd, float seconds) override
    {
        current = true;
        m_journal.Add("screen kinematic " + std::to_string(fadeAtStart) + std::to_string(secondFade) +
                      std::to_string(fadeAtEnd) + " " + Number(seconds));
    }
    void EnterPlayScreen(std::int32_t warband) override
    {
        current = false;
        m_journal.Add("screen play " + std::to_string(warband));
    }
    void FadeToBlack(float seconds) override { m_journal.Add("fade to black " + Number(seconds)); }
    void SetFade(float seconds) override { m_journal.Add("fade back " + Number(seconds)); }
    bool current = false;

private:
    Journal& m_journal;
};

class FakeScripts final : public IKinematicScripts
{
public:
    explicit FakeScripts(Journal& journal) : m_journal(journal) {}
    // Reports success for any name, so a scene can call functions that no script defines.
    bool CallFunction(const char* name) override
    {
        m_journal.Add(std::string("call ") + name);
        return true;
    }

private:
    Journal& m_journal;
};

class FakePresentation final : public IKinematicPresentation
{
public:
    void HideOverheadAttachment(CActorUnit&) override { ++hidden; }
    // Keeps the track and the eye; the rotation and the last vector are dropped because no test
    // reads them.
    void PlacePreviewCamera(std::int32_t track, const Math::LocalVector3& eye, const Math::Quaternion&,
                            const Math::LocalVector3&) override
    {
        previews.push_back({track, eye});
    }
    void DeletePreviewModels() override { ++deletions; }
    int hidden = 0;
    int deletions = 0;
    std::vector<std::pair<std::int32_t, Math::LocalVector3>> previews;
};

struct FakeCursor final : IVideoCursor
{
    void Hide() override { shown = false; }
    void Show() override { shown = true; }
    bool shown = true;
};

// Runs cut scenes in a real battle while fakes take the places of the screen, scripts,
// presentation and cursor in the global battle context. A test fills m_data through Track and Add,
// calls StartScene, advances with Run, then reads the journal, the camera and the units.
class Kinematic : public MapBattle
{
protected:
    // m_previous must copy the context before the body overwrites it, since the destructor
    // restores from that copy.
    Kinematic() : m_previous(GetBattleContext()), m_screen(m_journal), m_scripts(m_journal)
    {
        BattleContext& context = GetBattleContext();
        // The context holds a callable that captures this fixture, so it must be replaced before
        // the fixture is gone.
        context.camera = [this]() { return &m_camera; };
        context.cursor = &m_cursor;
        context.kinematicScreen = &m_screen;
        context.kinematicScripts = &m_scripts;
        context.kinematicPresentation = &m_presentation;
    }
    ~Kinematic() override
    {
        // The battle belongs to the base class and would otherwise outlive this class's members.
        // It is ended first, while the context still points to live fakes.
        m_battle.reset();
        BattleContext& context = GetBattleContext();
        context.camera = m_previous.camera;
        context.cursor = m_previous.cursor;
        context.kinematicScreen = m_previous.kinematicScreen;
        context.kinematicScripts = m_previous.kinematicScripts;
        context.kinematicPresentation = m_previous.kinematicPresentation;
    }
    void SetUp() override
    {
        Start(THIRD_MAP, THIRD_MAP_ENEMY);
        m_battle->GetFxManager()->SetLayoutPool(&m_pool);
        m_camera.Init();
        // The pose a scene starts from. Tests compare against it to see whether the camera was
        // left alone or brought back.
        m_camera.m_eye = {3.0f, -20.0f, 15.0f};
        m_camera.m_target = {3.0f, 0.0f, 0.0f};
        // Without the start fade the scene's clock runs from the first step, so a command due at
        // 100 ms falls on step 2. Tests of the fade switch it on again.
        m_data.m_fadeAtStart = false;
        m_data.m_reportUnprocessed = false;
    }
    void TearDown() override
    {
        // The battle outlives TearDown and is ended by the destructor, so the pool is taken away
        // here; the check covers a test that ends without a battle.
        if (m_battle)
            m_battle->GetFxManager()->SetLayoutPool(nullptr);
    }
    CActorKinematic& Actor() const { return *m_battle->GetKinematic(); }
    CActorWarband& Home() const { return *m_battle->GetWarband(0); }
    CActorWarband& Enemy() const { return *m_battle->GetWarband(1); }
    CActorUnit* Leader() const { return Home().GetUnitByIndex(0); }
    // A track of the home unit at that index of the warband's list.
    std::int32_t Track(std::int32_t unitIndex, std::int32_t warband = 0)
    {
        // Returns the key by which Add, and the secondKey of other commands, refer to this unit.
        return m_data.AddTrack(unitIndex, warband);
    }
    // Stores a command and returns the stored one, so the caller can fill in its text, position or
    // flag afterwards. Key 0 takes commands that belong to no unit, such as scripts and fades.
    KinematicCommand& Add(std::int32_t key, std::int32_t type, float timeMs)
    {
        KinematicCommand command;
        command.type = type;
        command.time = timeMs;
        command.key = key;
        EXPECT_TRUE(m_data.AddCommand(key, command));
        // Camera keys live in tracks of their own, so the lookup depends on the command's type and
        // not on its key.
        KinematicCommandList& list =
            command.IsCameraKey() ? *m_data.GetCameraTrack(key) : m_data.FindTrack(key)->commands;
        // Finds the command by time and type. If two on one track share both, the first is
        // returned, so fields set after adding the second would land on the first.
        for (std::uint32_t i = 0; i < list.Count(); ++i)
            if (list.At(i)->time == timeMs && list.At(i)->type == type)
                return *list.At(i);
        return *list.At(0);
    }
    // Fixed steps as the game's frame loop runs them: frames of frameMs (0: steps only, no frame), one step per 50
    // ms of frames; the battle's frame update after each frame.
    void Run(int steps, int frameMs = 0)
    {
        const int target = m_journal.step + steps;
        while (m_journal.step < target)
        {
            if (frameMs == 0)
            {
                StepOnce();
                continue;
            }
            // Time left over is carried to the next frame. At 16 ms the first step comes with the
            // fourth frame, at 64 ms, and leaves 14.
            m_accumulator += frameMs;
            // Stops in the middle of a frame once the target is reached; the remaining time stays
            // in the accumulator for the next Run.
            while (m_accumulator >= 50 && m_journal.step < target)
            {
                StepOnce();
                m_accumulator -= 50;
            }
            // One frame update follows however many steps the frame held: at 200 ms, four steps
            // and then one Update.
            m_battle->Update(Common::Dt(frameMs));
        }
    }
    void StepOnce()
    {
        // Counted before the battle steps, so lines written during the first step carry 1, not 0.
        ++m_journal.step;
        m_battle->Step(Common::Dt(50));
    }
    void StartScene() { Actor().Start(m_data); }
    bool InKinematic() const
    {
        return dynamic_cast<const CStateBattleKinematic*>(m_battle->GetCurrentState()) != nullptr;
    }

    // Members are initialised in this order, so the context is copied first and the journal exists
    // before the two fakes that keep a reference to it.
    BattleContext m_previous;
    Journal m_journal;
    FakeScreen m_screen;
    FakeScripts m_scripts;
    FakePresentation m_presentation;
    FakeCursor m_cursor;
    CActorCamera m_camera;
    TestSupport::FakeFxLayoutPool m_pool;
    CKinematicData m_data;
    // Milliseconds of frames not yet turned into steps. Tests that start over set it to 0 together
    // with the journal.
    int m_accumulator = 0;
};

TEST_F(Kinematic, StartTakesTheBattleTheScreenTheCameraAndTheCursor)
{
    m_data.m_fadeAtStart = true;
    m_data.m_secondFade = false;
    m_data.m_fadeDuration = 1.5f;
    StartScene();
    Run(1);
    EXPECT_TRUE(InKinematic());
    // The digits are the start fade, the second fade and the end fade; the last one comes from the
    // data's default, as the test doesn't set it.
    EXPECT_TRUE(m_journal.Has("screen kinematic 101 1.50"));
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    EXPECT_EQ(m_camera.m_eye, (Math::LocalVector3{3.0f, -20.0f, 15.0f}));
    // The target the camera had before the scene is saved for handing the camera back at the end.
    EXPECT_EQ(Actor().GetSavedTarget(), (Math::LocalVector3{3.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(m_cursor.shown);
    // One step is 50 ms of a fade of 1.5 s, so the scene's own clock has not started.
    EXPECT_FALSE(Actor().IsRunning());
}

// The start fade lasts 20 steps of the fixed step, and the commands run by its clock, at any frame rate.
TEST_F(Kinematic, TheFadeAndTheCommandsRunOnTheFixedStepAtAnyFrameRate)
{
    m_data.m_fadeAtStart = true;
    Add(0, KinematicCommand::SCRIPT, 0.0f).SetText("AtZero");
    Add(0, KinematicCommand::SCRIPT, 1000.0f).SetText("AtOneSecond");
    for (const int frameMs : {16, 33, 0})
    {
        SCOPED_TRACE(frameMs);
        // The fakes refer to the journal object itself, so assigning an empty one resets the lines
        // and the step count without breaking them.
        m_journal = Journal{};
        m_accumulator = 0;
        StartScene();
        Run(45, frameMs);
        // The fade's 1 s is 20 steps. Step 21 then brings the scene's clock to 50 ms and takes the
        // command due at 0; step 40 brings it to 20 x 50 = 1000 ms.
        EXPECT_EQ(m_journal.StepOf("fade back 1.00"), 20);
        EXPECT_EQ(m_journal.StepOf("call AtZero"), 21);
        EXPECT_EQ(m_journal.StepOf("call AtOneSecond"), 40);
        // Ends the scene so that the next frame rate can start the same data from its beginning.
        Actor().Stop(nullptr, true);
    }
}

TEST_F(Kinematic, UnitsWalkTurnAndAreTeleported)
{
    CActorUnit* walker = Leader();
    CActorUnit* turner = Home().GetUnitByIndex(1);
    CActorUnit* teleported = Home().GetUnitByIndex(2);
    ASSERT_NE(turner, nullptr);
    ASSERT_NE(teleported, nullptr);
    // Worked out before the scene starts, because the units' positions change once it runs.
    const Math::LocalVector3 destination = Beside(*walker, 4.0f, 0.0f);
    const Math::LocalVector3 jump = Beside(*teleported, -3.0f, 2.0f);
    Add(Track(0), KinematicCommand::MOVE_TO, 0.0f).position = destination;
    Add(Track(1), KinematicCommand::ROTATE, 0.0f).position = {1.0f, 0.0f, 0.0f};
    Add(Track(2), KinematicCommand::SET_POSITION, 0.0f).position = jump;
    StartScene();
    // 120 steps give the walker 6 s to arrive. The comparison below takes only the distance on the
    // ground plane.
    Run(120);
    EXPECT_LT(std::hypot(walker->GetPosition().x - destination.x, walker->GetPosition().y - destination.y), 0.1f);
    // A unit faces along its local -y. The vector of ROTATE acts as the direction to face, so
    // after the turn -y must map to +x.
    const Math::LocalVector3 forward = turner->GetOrientation().Rotate({0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(forward.x, 1.0f, 0.01f);
    EXPECT_NEAR(teleported->GetPosition().x, jump.x, 1e-4f);
    EXPECT_NEAR(teleported->GetPosition().y, jump.y, 1e-4f);
}

TEST_F(Kinematic, AnAnimationLoopsUntilItsStopCommand)
{
    const std::int32_t key = Track(0);
    Add(key, KinematicCommand::PLAY_ANIM, 0.0f).SetText("Cheer");
    // Due on step 10. The first look at step 2 finds the loop still playing, and the second, at
    // step 12, comes after the stop.
    Add(key, KinematicCommand::STOP_ANIM, 500.0f);
    StartScene();
    Run(2);
    const CActorAnimSequence* sequence = Leader()->GetAnimComponent()->GetCurrentSequence();
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->GetEntryCount(), 1u);
    // A sequence entry holds the CRC-32 of the animation's name, not the text.
    EXPECT_EQ(sequence->GetEntry(0).animation, static_cast<std::int32_t>(Crc32Strings("Cheer", nullptr, 0)));
    EXPECT_TRUE(sequence->GetEntry(0).IsEndless());
    // The serial changes when another sequence takes over, so it shows the replacement without
    // touching the old sequence, which may be gone by then.
    const std::uint32_t serial = Leader()->GetAnimComponent()->GetCurrentSequenceSerial();
    Run(10);
    EXPECT_NE(Leader()->GetAnimComponent()->GetCurrentSequenceSerial(), serial);
}

TEST_F(Kinematic, EffectsStartedByCommandsFadeOutAtStop)
{
    Add(Track(0), KinematicCommand::UNIT_FX, 0.0f).SetText("Fx_Flames");
    KinematicCommand& atPosition = Add(0, KinematicCommand::POSITION_FX, 0.0f);
    atPosition.SetText("Fx_Stars");
    atPosition.position = Beside(*Leader(), 2.0f, 2.0f);
    StartScene();
    Run(2);
    CActorFxManager& fx = *m_battle->GetFxManager();
    std::vector<FxHandle> started;
    // Effects that are not persistent are left out, since those fade from their creation whether
    // or not the scene stops. Handles are kept so that the effects can be looked up again after
    // Stop.
    for (std::uint32_t i = 0; i < fx.NumFx(); ++i)
        if (fx.GetFx(i)->IsPersistent())
            started.push_back(fx.GetFx(i)->GetHandle());
    ASSERT_EQ(started.size(), 4u);  // the flames' two placements and the stars' two (the stars and their twinkle)
    Actor().Stop(nullptr, true);
    for (FxHandle handle : started)
    {
        const CFx* effect = fx.Find(handle);
        ASSERT_NE(effect, nullptr);
        // Checked without a further step: Stop itself begins the fades.
        EXPECT_EQ(effect->GetState(), CFx::State::FadingOut);
    }
}

// A direct attack order has no command to refuse: once its target falls the attacker goes back to idle.
TEST_F(Kinematic, AnAttackerWhoseTargetFallsIsIdleAgainAndStopAttackStopsBoth)
{
    CActorUnit* attacker = Leader();
    CActorUnit* target = Enemy().GetActiveUnits().At(0);
    target->SetPosition(Beside(*attacker, 1.5f, 0.0f), true);
    const std::int32_t attackerKey = Track(0);
    // The key is built from the unit's own index in warband 1. secondKey below names this track,
    // not the unit.
    const std::int32_t targetKey = Track(static_cast<std::int32_t>(target->GetIndex()), 1);
    Add(attackerKey, KinematicCommand::ATTACK, 0.0f).secondKey = targetKey;
    StartScene();
    Run(2);
    ASSERT_NE(dynamic_cast<const CStateUnitFight*>(attacker->GetBasicComponent()->GetCurrentState()), nullptr);
    // Only a request: the battle's steps carry it out, so the four steps cover both the death and
    // the attacker's return to idle.
    target->RequestDeath();
    Run(4);
    ASSERT_TRUE(target->IsDead());
    EXPECT_NE(dynamic_cast<const CStateUnitIdle*>(attacker->GetBasicComponent()->GetCurrentState()), nullptr);
    EXPECT_EQ(attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
}

TEST_F(Kinematic, StopAttackEndsTheAttacksOfBothUnitsAndIdleEndsAnyAction)
{
    CActorUnit* attacker = Leader();
    CActorUnit* other = Home().GetUnitByIndex(1);
    CActorUnit* target = Enemy().GetActiveUnits().At(0);
    target->SetPosition(Beside(*attacker, 1.2f, 0.0f), true);
    other->SetPosition(Beside(*attacker, 0.0f, 1.2f), true);
    const std::int32_t attackerKey = Track(0);
    const std::int32_t otherKey = Track(1);
    const std::int32_t targetKey = Track(static_cast<std::int32_t>(target->GetIndex()), 1);
    Add(attackerKey, KinematicCommand::ATTACK, 0.0f).secondKey = targetKey;
    Add(otherKey, KinematicCommand::ATTACK, 0.0f).secondKey = targetKey;
    // One command ends two attacks: that of its own track's unit and that of the unit whose track
    // secondKey names.
    Add(attackerKey, KinematicCommand::STOP_ATTACK, 2000.0f).secondKey = otherKey;
    Add(attackerKey, KinematicCommand::IDLE, 2050.0f);
    StartScene();
    // Waits for an attack to be under way, but for at most 39 steps, so that the check below still
    // comes before the stop on step 40.
    for (int i = 0; i < 39 && attacker->GetAttackComponent()->GetMode() == CActorUnitAttack::MODE_NONE; ++i)
        Run(1);
    ASSERT_NE(attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    while (m_journal.step < 40)
        Run(1);  // the stop is due at 2000 ms, on the 40th step
    EXPECT_EQ(attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    EXPECT_EQ(other->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    // Step 41 brings the clock to 2050 ms, when IDLE is due.
    Run(1);
    EXPECT_NE(dynamic_cast<const CStateUnitIdle*>(attacker->GetBasicComponent()->GetCurrentState()), nullptr);
}

TEST_F(Kinematic, AUnitIsSentToUseTheMapsChest)
{
    ActivableInit init;
    init.type = ActivableType::Chest;
    init.position = Beside(*Leader(), 3.0f, 0.0f);
    CActorActivable* chest = CreateActivable(init, true, 3, 1);
    ASSERT_NE(chest, nullptr);
    // For this command secondKey carries the activable's id instead of a track's key.
    Add(Track(0), KinematicCommand::USE_ACTIVABLE, 0.0f).secondKey = chest->GetId();
    StartScene();
    Run(1);
    EXPECT_EQ(Leader()->GetActivableId(), static_cast<std::uint32_t>(chest->GetId()));
    EXPECT_NE(dynamic_cast<const CStateUnitUseActivable*>(Leader()->GetBasicComponent()->GetCurrentState()),
              nullptr);
}

TEST_F(Kinematic, ScriptCallsAndFadesReachTheirFakes)
{
    Add(0, KinematicCommand::SCRIPT, 0.0f).SetText("OnScene");
    Add(0, KinematicCommand::SCRIPT, 0.0f);  // no name: nothing is called
    // The first step already brings the clock to 50 ms, so this runs in step 1 together with the
    // commands due at 0; the one due at 100 ms follows in step 2.
    Add(0, KinematicCommand::FADE_TO_BLACK, 50.0f).duration = 0.5f;
    Add(0, KinematicCommand::FADE_BACK, 100.0f).duration = 2.0f;
    StartScene();
    // Drops the lines written by the start, such as the screen change, so that the exact
    // comparison sees the commands alone.
    m_journal.lines.clear();
    Run(3);
    EXPECT_EQ(m_journal.lines, (std::vector<std::string>{"call OnScene @1", "fade to black 0.50 @1",
                                                         "fade back 2.00 @2"}));
}

TEST_F(Kinematic, WeaponsAreHiddenShownAndSwapped)
{
    CActorUnit* unit = Leader();
    CActorWeaponSlot* slot = unit->GetCurrentWeaponSlot();
    ASSERT_NE(slot, nullptr);
    const std::int32_t key = Track(0);
    Add(key, KinematicCommand::HIDE_WEAPONS, 0.0f);
    Add(key, KinematicCommand::SHOW_WEAPONS, 100.0f);
    StartScene();
    // Step 1 takes the HIDE_WEAPONS due at 0; SHOW_WEAPONS, due at 100 ms, falls on step 2.
    Run(1);
    EXPECT_TRUE(slot->AreWeaponsHidden());
    // CanHideWeapons stays false after the hide and after the show: while the scene runs, the
    // unit's states may not change the weapons' visibility on their own.
    EXPECT_FALSE(slot->CanHideWeapons());
    Run(1);
    Run(1);
    EXPECT_FALSE(slot->AreWeaponsHidden());
    EXPECT_FALSE(slot->CanHideWeapons());
    Actor().Stop(nullptr, true);
    EXPECT_TRUE(slot->CanHideWeapons());  // leaving cut-scene mode gives the states their flag back

    // A unit with two armed slots takes the second (flag 0) and the first (flag 1).
    CActorUnit* swapper = nullptr;
    for (std::uint32_t i = 0; i < Home().NumUnits() && swapper == nullptr; ++i)
    {
        CActorUnit* candidate = Home().GetUnitByIndex(i);
        // The second slot must exist and hold a weapon, and the first must be current, or the swap
        // would show no change.
        if (candidate != nullptr && candidate->GetWeaponSlot2() != nullptr &&
            candidate->GetWeaponSlot2()->GetPrimaryWeapon() != nullptr && candidate->IsFirstSlotCurrent())
            swapper = candidate;
    }
    ASSERT_NE(swapper, nullptr) << "the home warband has a unit with two armed slots";
    // A second scene needs its own data, so this command is built by hand: Add works on the
    // fixture's data.
    CKinematicData swaps;
    swaps.m_fadeAtStart = false;
    const std::int32_t swapKey = swaps.AddTrack(swapper->GetIndex(), 0);
    KinematicCommand second;
    second.type = KinematicCommand::SWAP_WEAPONS;
    second.time = 0.0f;
    second.flag = 0;
    second.key = swapKey;
    ASSERT_TRUE(swaps.AddCommand(swapKey, second));
    Actor().Start(swaps);
    Run(1);
    EXPECT_EQ(swapper->GetCurrentWeaponSlot(), swapper->GetWeaponSlot2());
}

TEST_F(Kinematic, CommandsDueInOneStepRunInKeyOrderAndAMissingUnitIsLogged)
{
    const std::int32_t first = Track(0);
    const std::int32_t second = Track(1);
    // Index 99 is a place in the warband with no unit behind it.
    const std::int32_t emptySlot = Track(99);
    // Added before the first track's command, so the expected order can come only from the keys
    // and not from the order of adding.
    Add(second, KinematicCommand::SCRIPT, 0.0f).SetText("Second");
    Add(first, KinematicCommand::SCRIPT, 0.0f).SetText("First");
    Add(emptySlot, KinematicCommand::SET_POSITION, 0.0f);
    Add(first, KinematicCommand::ATTACK, 100.0f).secondKey = 42;  // no track 42
    StartScene();
    m_journal.lines.clear();
    Run(1);
    EXPECT_EQ(m_journal.lines, (std::vector<std::string>{"call First @1", "call Second @1"}));
    // The empty slot's track finds no unit; its command is taken all the same.
    const KinematicTrack* track = Actor().GetData()->FindTrack(emptySlot);
    // The cursor has moved past the command, so a missing unit neither holds up the track nor
    // makes the command run again.
    EXPECT_EQ(track->commands.cursor, 1);
    EXPECT_EQ(track->commands.At(0)->processed, 1);
    // The captured step is the second, at 100 ms, when the ATTACK naming the absent track is due.
    testing::internal::CaptureStderr();
    Run(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Kinematic actor not found\n"), std::string::npos);
    // Marked as processed although its target could not be found, and the leader is left out of
    // any fight.
    EXPECT_EQ(Actor().GetData()->FindTrack(first)->commands.At(1)->processed, 1);
    EXPECT_EQ(dynamic_cast<const CStateUnitFight*>(Leader()->GetBasicComponent()->GetCurrentState()), nullptr);
}

// The local slot units come out of any fight in a state to be filmed: up again (unless kept down), queue and
// effects gone, skills ready; the other side neither helps nor takes damage until the cut scene ends.
TEST_F(Kinematic, CutSceneModeTakesTheLocalSlotUnitsAndTheOtherSidesSwitches)
{
    const IScenarioNode& scenario = *m_battle->GetScenarioNode();
    // The scenario gives the units in the local player's slots; these are indices into the home
    // warband's list.
    CActorUnit* leader = Home().GetUnitByIndex(static_cast<std::uint32_t>(scenario.GetSlotUnitIndex(0)));
    CActorUnit* fallen = Home().GetUnitByIndex(static_cast<std::uint32_t>(scenario.GetSlotUnitIndex(1)));
    // One unit is knocked out and one killed, because separate switches decide whether each is
    // brought back.
    leader->RequestAgony();
    fallen->RequestDeath();
    // Both requests need steps to take effect. The battle is stepped directly, which leaves the
    // journal's step count alone.
    for (int i = 0; i < 10 && !(leader->IsInAgony() && fallen->IsDead()); ++i)
        m_battle->Step(Common::Dt(50));
    ASSERT_TRUE(leader->IsInAgony());
    ASSERT_TRUE(fallen->IsDead());
    // Sets up what the scene has to undo: life far below the maximum and a cooldown of 30 s that
    // cannot run out during the test.
    leader->SetLife(1.0f);
    if (leader->GetSkillCount() > 0)
        leader->GetSkill(0)->StartCooldown(30000.0f);
    ASSERT_GT(Enemy().GetActiveUnits().Count(), 0u);

    struct Case
    {
        bool keepKnockedOut, bringBackDead, leaderUp, fallenUp;
    };
    // The order matters. The first case leaves both units down, which the second needs in order to
    // show them getting up; reversed, the first would have raised them already.
    const Case cases[] = {{true, false, false, false}, {false, true, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keepKnockedOut);
        m_data.m_keepKnockedOut = c.keepKnockedOut;
        m_data.m_bringBackDead = c.bringBackDead;
        StartScene();
        // No step lies between the start and these checks: entering cut-scene mode changes the
        // units at once.
        EXPECT_EQ(leader->GetBattleComponent()->IsAvailable(), c.leaderUp);
        EXPECT_EQ(leader->GetBattleComponent()->IsAgony(), !c.leaderUp);
        EXPECT_EQ(fallen->IsDead(), !c.fallenUp);
        EXPECT_EQ(leader->GetLife(), leader->GetMaxLife());
        EXPECT_EQ(leader->GetQueue()->GetCurrentCommand(), nullptr);
        // The switches differ by side: the slot units lose automatic skills, while the enemy keeps
        // those but neither helps nor takes damage.
        EXPECT_FALSE(leader->IsAutoSkillOn());
        for (std::int32_t code = CActorUnit::FIRST_SKILL_ACTION; code <= CActorUnit::LAST_SKILL_ACTION; ++code)
        {
            // Action codes without a skill are passed over.
            if (const CActorUnitSkill* skill = leader->GetSkillForAction(code))
            {
                EXPECT_TRUE(skill->IsReady()) << code;
            }
        }
        const CActorUnit* enemy = Enemy().GetActiveUnits().At(0);
        EXPECT_TRUE(enemy->IsAutoSkillOn());
        EXPECT_FALSE(enemy->IsAutoHelpOn());
        EXPECT_FALSE(enemy->IsTakingDamage());
        EXPECT_GT(m_presentation.hidden, 0);
        Actor().Stop(nullptr, true);
        // Stop gives the switches back, so the second case starts from the same settings as the
        // first.
        EXPECT_TRUE(enemy->IsAutoHelpOn());
        EXPECT_TRUE(enemy->IsTakingDamage());
        EXPECT_TRUE(leader->IsAutoSkillOn());
    }
}

// A spawned unit is stepped with the battle, casts without paying and goes at Stop with nothing left on it.
TEST_F(Kinematic, ASpawnedUnitIsSteppedCastsForFreeAndGoesAtStop)
{
    // Index -1 names no unit of the warband. The track's kind and sheet name make the scene create
    // one.
    const std::int32_t key = m_data.AddTrack(-1, 0);
    KinematicTrack& track = *m_data.FindTrack(key);
    track.kind = KinematicTrack::SPAWNED;
    track.unitSheet = "Unit_Veskar_Seer";
    Add(key, KinematicCommand::SET_POSITION, 0.0f).position = Beside(*Leader(), 2.0f, 0.0f);
    StartScene();
    // The unit exists as soon as the scene has started, before any step.
    ASSERT_EQ(Actor().NumSpawnedUnits(), 1u);
    CActorUnit* seer = Actor().GetSpawnedUnit(0);
    EXPECT_TRUE(seer->IsSpawned());
    EXPECT_FALSE(seer->IsCombatant());
    // The spawned unit is kept apart from the warband's own list, so code that walks that list
    // doesn't meet it.
    for (std::uint32_t i = 0; i < Home().NumUnits(); ++i)
        EXPECT_NE(Home().GetUnitByIndex(i), seer);
    Run(2);
    EXPECT_NEAR(seer->GetPosition().x, Beside(*Leader(), 2.0f, 0.0f).x, 1e-4f);
    const DataSheet_Skill* fireburst = m_sheets.GetDataSheet<DataSheet_Skill>("Skill_Fireburst");
    ASSERT_NE(fireburst, nullptr);
    // The granted skill must be found under the first action code, because the order below names
    // the skill by that code.
    CActorUnitSkill* skill = seer->GrantSkill(fireburst);
    ASSERT_EQ(seer->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION), skill);
    // Read before the order, so that an equal value after the cast proves that nothing was paid.
    const float mana = seer->GetMana();
    seer->OrderSkillOnGround(CActorUnit::FIRST_SKILL_ACTION,
                             Math::FixedVector3::FromLocal(Beside(*seer, 60.0f, 0.0f)));  // far out of range
    // Up to 60 steps, 3 s, for the cast to happen. The loop ends as soon as the skill is no longer
    // ready.
    for (int i = 0; i < 60 && skill->IsReady(); ++i)
        Run(1);
    EXPECT_FALSE(skill->IsReady());  // cast and cooling down
    EXPECT_EQ(seer->GetMana(), mana);
    CActorUnit* enemy = Enemy().GetActiveUnits().At(0);
    // Gives another unit a pointer to the spawned one. Stop must clear it, or the enemy would go
    // on aiming at a unit that has left; seer itself must not be used after that either.
    enemy->SetTarget(seer);
    Actor().Stop(nullptr, true);
    EXPECT_EQ(Actor().NumSpawnedUnits(), 0u);
    EXPECT_EQ(enemy->GetTarget(), nullptr);
    // A few more steps with the unit gone, to run the battle's code that might still reach for it.
    Run(5);
}

TEST_F(Kinematic, StopGivesTheBattleTheScreenTheCameraAndTheCursorBack)
{
    KinematicCommand& stop = Add(0, KinematicCommand::STOP, 100.0f);
    stop.SetText("OnSceneEnd");
    // Flag 0 asks for the camera to go back to its saved pose; with flag 1 it stays where the
    // scene left it.
    stop.flag = 0;
    // Due long after the stop on step 2, so it must be dropped and not caught up on at the end.
    Add(0, KinematicCommand::SCRIPT, 5000.0f).SetText("Never");
    m_screen.current = false;
    StartScene();
    // Moves the camera off its starting pose; otherwise the check of the saved pose would pass
    // even if nothing were restored.
    m_camera.SetEye({8.0f, 8.0f, 12.0f}, false);
    testing::internal::CaptureStderr();
    Run(3);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Actor().HasData());
    EXPECT_NE(dynamic_cast<const CStateBattleFight*>(m_battle->GetCurrentState()), nullptr);
    EXPECT_TRUE(m_journal.Has("screen play 0"));
    EXPECT_TRUE(m_journal.Has("call OnSceneEnd"));
    EXPECT_FALSE(m_journal.Has("call Never"));
    EXPECT_TRUE(m_cursor.shown);
    EXPECT_NEAR(m_camera.m_eye.y, -20.0f, 1e-4f);  // the saved pose
    EXPECT_NE(output.find("Kinematic command 1 type 22 not processed time 5000.000"), std::string::npos) << output;
    EXPECT_EQ(m_presentation.deletions, 1);

    // Stopped by the script, the camera stays where the cut scene put it.
    StartScene();
    m_camera.SetEye({8.0f, 8.0f, 12.0f}, false);
    // No script name is given, and true keeps the camera, as flag 1 does on a STOP command.
    Actor().Stop(nullptr, true);
    EXPECT_EQ(m_camera.m_eye, (Math::LocalVector3{8.0f, 8.0f, 12.0f}));
}

TEST(CActorKinematicMath, FastSlerpFollowsTheQuarterAndHalfWayRotations)
{
    // The square root of one half, which is both the sine and the cosine of 45 degrees: as z and w
    // it makes a turn of 90 degrees around z.
    const float half = 0.70710678f;
    const Math::Quaternion identity;
    const Math::Quaternion quarterTurn{0.0f, 0.0f, half, half};
    const struct
    {
        // At 0.5 the turn is 45 degrees, so z is sin 22.5 = 0.382683. At 0.25 the exact sine of
        // 11.25 degrees would be 0.195090; the expected 0.194862 is the fast method's
        // approximation, so an exact slerp would fail here.
        float t, z, w;
    } cases[] = {{0.5f, 0.382683f, 0.923880f}, {0.25f, 0.194862f, 0.980831f}, {0.0f, 0.0f, 1.0f}, {1.0f, half, half}};
    for (const auto& c : cases)
    {
        const Math::Quaternion q = CActorKinematic::FastSlerp(identity, quarterTurn, c.t);
        EXPECT_NEAR(q.x, 0.0f, 1e-5f) << c.t;
        EXPECT_NEAR(q.y, 0.0f, 1e-5f) << c.t;
        EXPECT_NEAR(q.z, c.z, 1e-5f) << c.t;
        EXPECT_NEAR(q.w, c.w, 1e-5f) << c.t;
    }
    // Straight above its target a key still has a side axis.
    const Math::Quaternion above = CActorKinematic::LookAtRotation({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    // Looking straight down, the view direction is parallel to the vertical axis and a side axis
    // taken from the two has no length; dividing by that would give values that are not finite.
    for (const float value : {above.x, above.y, above.z, above.w})
        EXPECT_TRUE(std::isfinite(value));
    // The camera looks along its local +y, unlike the units, which face along -y.
    const Math::LocalVector3 forward = above.Rotate({0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(forward.z, -1.0f, 1e-5f);
}

// A linear segment between two keys around the origin: the eye swings on the circle, and stays on the first pose
// while the first key lies ahead.
TEST_F(Kinematic, ALinearCameraSegmentSwingsTheEyeAroundTheTarget)
{
    const std::int32_t camera = m_data.AddCameraTrack();
    KinematicCommand& first = Add(camera, KinematicCommand::CAMERA_FIX, 200.0f);
    first.position = {0.0f, -10.0f, 10.0f};
    KinematicCommand& next = Add(camera, KinematicCommand::CAMERA_LINEAR, 1200.0f);
    next.position = {10.0f, 0.0f, 10.0f};
    StartScene();
    Run(1);
    // The clock stands at 50 ms, before the key at 200 ms, so no segment is built and the camera
    // keeps the pose it had before the scene.
    m_battle->Update(Common::Dt(10));
    EXPECT_EQ(Actor().GetSegments().size(), 0u);  // the first key is still ahead
    EXPECT_EQ(m_camera.m_eye, (Math::LocalVector3{3.0f, -20.0f, 15.0f}));
    Run(3);  // 200 ms: the fixed key is due, the segment at its start
    // A frame of 0 ms places the camera without adding time, so the pose belongs exactly to the
    // last step.
    m_battle->Update(Common::Dt(0));
    ASSERT_EQ(Actor().GetSegments().size(), 1u);
    EXPECT_NEAR(m_camera.m_eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_eye.y, -10.0f, 1e-3f);
    // 14 steps make 700 ms, and (700 - 200) / 1000 = 0.5 of the segment.
    Run(10);  // 700 ms: half way
    m_battle->Update(Common::Dt(0));
    EXPECT_NEAR(Actor().GetPresentationTime(), 700.0f, 1e-3f);
    // Half of the quarter circle of radius 10 is 45 degrees, and 10 x 0.7071 = 7.071. A straight
    // line between the keys would give 5 and -5 instead.
    EXPECT_NEAR(m_camera.m_eye.x, 7.071f, 1e-3f);
    EXPECT_NEAR(m_camera.m_eye.y, -7.071f, 1e-3f);
    EXPECT_NEAR(m_camera.m_eye.z, 10.0f, 1e-3f);
    EXPECT_TRUE(m_presentation.previews.empty());
}

TEST_F(Kinematic, WithoutTheGameCameraTheKeysMoveOnlyThePreviewModels)
{
    const std::int32_t camera = m_data.AddCameraTrack();
    Add(camera, KinematicCommand::CAMERA_JUMP, 0.0f).position = {0.0f, -10.0f, 10.0f};
    Add(camera, KinematicCommand::CAMERA_LINEAR, 1000.0f).position = {10.0f, 0.0f, 10.0f};
    // Set before the start, so the scene never takes over the game's camera.
    Actor().SetUseGameCamera(false);
    StartScene();
    Run(10);
    m_battle->Update(Common::Dt(16));
    EXPECT_EQ(m_camera.m_eye, (Math::LocalVector3{3.0f, -20.0f, 15.0f}));
    // At least one placement for each of the two keys, the first of them for the jump at y = -10.
    ASSERT_GE(m_presentation.previews.size(), 2u);
    EXPECT_EQ(m_presentation.previews.front().first, camera);
    EXPECT_NEAR(m_presentation.previews.front().second.y, -10.0f, 1e-4f);
    Actor().Stop(nullptr, true);
    EXPECT_EQ(m_presentation.deletions, 1);
}

// The turns' checksums do not move with the frame rate while a cut scene walks, turns and spawns.
TEST_F(Kinematic, TurnChecksumsAgreeAtEveryFrameRate)
{
    const std::int32_t walker = Track(0);
    // Worked out once in the first battle. The later battles on the same map get the same
    // coordinates from m_data.
    Add(walker, KinematicCommand::MOVE_TO, 500.0f).position = Beside(*Leader(), 6.0f, 3.0f);
    Add(Track(1), KinematicCommand::ROTATE, 1500.0f).position = {0.0f, 1.0f, 0.0f};
    const std::int32_t spawned = m_data.AddTrack(-1, 0);
    m_data.FindTrack(spawned)->kind = KinematicTrack::SPAWNED;
    m_data.FindTrack(spawned)->unitSheet = "Unit_Veskar_Seer";
    Add(spawned, KinematicCommand::MOVE_TO, 0.0f).position = Beside(*Leader(), -4.0f, 0.0f);
    // The camera moves with the frames, so its track is here to show that this does not reach the
    // checksums.
    const std::int32_t camera = m_data.AddCameraTrack();
    Add(camera, KinematicCommand::CAMERA_JUMP, 0.0f).position = {0.0f, -10.0f, 10.0f};
    Add(camera, KinematicCommand::CAMERA_LINEAR, 3000.0f).position = {10.0f, 0.0f, 10.0f};
    m_data.m_fadeAtStart = true;
    // The fade's 20 steps and 1200 of the scene put the stop on step 1220, so the 2000 steps below
    // also cover the end of the scene and the battle after it.
    Add(0, KinematicCommand::STOP, 60000.0f);
    // Plays the scene in a new battle at the given frame length and returns one checksum for each
    // turn change it sees.
    const auto record = [this](int frameMs)
    {
        std::vector<std::uint32_t> sums;
        // The pool is taken from the old battle's manager before that battle ends; the new
        // battle's manager gets it below.
        m_battle->GetFxManager()->SetLayoutPool(nullptr);
        m_battle.reset();
        // The same seed before each battle starts; otherwise the runs would differ by their random
        // draws and not by the frame rate.
        SfmtSeed(12345678);
        Start(THIRD_MAP, THIRD_MAP_ENEMY);
        m_battle->GetFxManager()->SetLayoutPool(&m_pool);
        m_journal = Journal{};
        m_accumulator = 0;
        StartScene();
        std::int32_t turn = m_battle->GetTurnNumber();
        for (int i = 0; i < 2000; ++i)
        {
            // One step per call, so a new turn is noticed right after the step that began it,
            // however many steps a frame would hold.
            Run(1, frameMs);
            if (m_battle->GetTurnNumber() != turn)
            {
                turn = m_battle->GetTurnNumber();
                sums.push_back(m_battle->ComputeSyncChecksum());
            }
        }
        return sums;
    };
    const std::vector<std::uint32_t> steps = record(0);
    // More than 400 turns in 2000 steps, so that two empty or very short lists cannot pass as
    // equal.
    ASSERT_GT(steps.size(), 400u);
    EXPECT_EQ(record(16), steps);
    EXPECT_EQ(record(33), steps);
}

// The scene stops at 3 s keeping its camera, whose last key lies 0.5 s before: however many steps a frame runs and
// wherever in a frame the start fade ends, the camera rests on that key, as the game's fixed steps alone decide.
struct FrameCase
{
    const char* name;
    int frameMs;
    int stepsBefore;  // fixed steps between the start and the first frame: where in a frame the start fade ends
};
const FrameCase FRAME_CASES[] = {
    {"FourStepsAFrameFadeEndingOnTheFirst", 200, 0},
    {"FourStepsAFrameFadeEndingOnTheSecond", 200, 1},
    {"FourStepsAFrameFadeEndingOnTheThird", 200, 2},
    {"FourStepsAFrameFadeEndingOnTheFourth", 200, 3},
    {"TwentyStepsAFrame", 1000, 1},
    {"SixtyStepsAFrame", 3000, 2},
};
// Adds the frame cases as parameters to the same battle, fakes and data.
class KinematicFrames : public Kinematic, public testing::WithParamInterface<FrameCase>
{
};
TEST_P(KinematicFrames, TheKeptCameraRestsOnItsLastKeyAtAnyFrameRate)
{
    const FrameCase& c = GetParam();
    m_data.m_fadeAtStart = true;
    const std::int32_t camera = m_data.AddCameraTrack();
    KinematicCommand& fix = Add(camera, KinematicCommand::CAMERA_FIX, 0.0f);
    fix.position = {-10.0f, -10.0f, 12.0f};
    KinematicCommand& middle = Add(camera, KinematicCommand::CAMERA_LINEAR, 1000.0f);
    middle.position = {-8.0f, -12.0f, 11.0f};
    middle.target = {2.0f, 2.0f, 0.0f};
    KinematicCommand& last = Add(camera, KinematicCommand::CAMERA_LINEAR, 2500.0f);
    last.position = {-4.0f, -14.0f, 10.0f};
    last.target = {6.0f, 6.0f, 0.0f};
    KinematicCommand& stop = Add(0, KinematicCommand::STOP, 3000.0f);
    stop.SetText("OnSceneEnd");
    // Flag 1 keeps the camera at the stop, so its last pose remains to be checked.
    stop.flag = 1;
    StartScene();
    // Steps without frames shift where the frames begin. With 0 of them, 200 ms frames cover steps
    // 17 to 20 and the fade ends on a frame's last step; with 3 they cover steps 20 to 23 and it
    // ends on the first.
    Run(c.stepsBefore);
    // Makes 100 steps in total, past the stop on step 80. With frames of 60 steps after 2 single
    // ones, the last key on step 70 and the stop fall into one frame, so no frame update comes
    // between them to put the camera on the key.
    Run(100 - c.stepsBefore, c.frameMs);
    ASSERT_EQ(m_journal.StepOf("call OnSceneEnd"), 80);  // the 1 s fade, then 3 s of the scene
    EXPECT_FALSE(InKinematic());
    EXPECT_NEAR(m_camera.m_eye.x, -4.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_eye.y, -14.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_eye.z, 10.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_target.x, 6.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_target.y, 6.0f, 1e-3f);
    EXPECT_NEAR(m_camera.m_target.z, 0.0f, 1e-3f);
}
// Names the instances after the case's text instead of a number. GoogleTest needs these names to
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Kinematic, KinematicFrames, testing::ValuesIn(FRAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
}
