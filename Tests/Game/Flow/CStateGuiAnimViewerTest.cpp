// The animation viewer over its demo battle: the page's lists, the viewed unit and its sequences, the attack
// speed, the skills used again, the report key, and a page that lacks what the viewer looks for.
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGuiAnimViewer.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/CStateUnitAnimAttack.h"
#include "Combat/CStateUnitAnimSkill.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/CStateUnitUseSkill.h"
#include "Combat/UnitAnimStates.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Input/ControllerEvents.h"

#include "QelRenderer/Scene/Link.h"

#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include "Game/Flow/DemoScreenFixture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace AnimViewerScreen
{
using DemoScreens::FIXED_STEP;

// Shared helpers for the viewer's tests. They work through the page's widgets and the stepped
// game, so a selection takes the same way as one made in a list. Open must come first, since the
// lists and the battle exist only once the viewer has been entered.
class AnimViewerTest : public DemoScreens::DemoScreenTest
{
protected:
    // The viewer entered from the main menu, as its global asks.
    CStateGuiAnimViewer* Open()
    {
        // The order matters: the game has to be started before the script can set the global, and
        // the switch to the viewer takes effect only in the following Step. The state is therefore
        // asked for last, and the tests check it for null before using it.
        Start();
        Run("bPlayAnimViewer = true");
        m_game->Step(FIXED_STEP);
        return GuiState<CStateGuiAnimViewer>();
    }
    // Gives null both when the page has no widget of that name and when the widget is not a list
    // box, because the cast is checked.
    QelGui::ListboxObj* List(const char* name)
    {
        return dynamic_cast<QelGui::ListboxObj*>(
            m_gui->FindObject((std::string("DrawnObjRoot/GuiAnimViewer/") + name).c_str()));
    }
    std::vector<std::string> Items(const char* name)
    {
        // A missing list gives an empty result, just as an empty list does, so a test that expects
        // no texts does not prove that the list exists. An item without a label shows as "?" and
        // keeps its place, so indices still match the list's rows.
        std::vector<std::string> texts;
        QelGui::ListboxObj* list = List(name);
        for (std::uint32_t i = 0; list != nullptr && i < list->GetItemCount(); ++i)
        {
            QelGui::ItemListboxObj* item = list->GetItem(static_cast<std::int32_t>(i));
            texts.push_back(item != nullptr && item->GetLabel() != nullptr ? item->GetLabel()->GetText() : "?");
        }
        return texts;
    }
    // A selection the list reports even when the item was selected already.
    void Select(const char* list, std::int32_t index)
    {
        // Clearing the selection first makes the second call a change even if the row was already
        // selected, as row 0 is when the page opens. The list must exist, because the pointer is
        // not checked here.
        List(list)->SetSelectedItemIndex(-1);
        List(list)->SetSelectedItemIndex(index);
    }
    // Looked up anew on each call, since a replay or a new selection replaces the sequence. A
    // pointer kept from before such a change should not be used again.
    CActorAnimSequence* Current(CActorUnit& unit) { return unit.GetAnimComponent()->GetCurrentSequence(); }
    // Steps the game (battle, units, screens) for the milliseconds.
    void Play(std::int32_t ms)
    {
        // Counts in rounds of 50 ms, so 200 gives four rounds and a value in between is rounded
        // up: 120 gives three. Each round does the fixed step first and the frame update after it.
        for (std::int32_t t = 0; t < ms; t += 50)
        {
            m_game->Step(FIXED_STEP);
            m_game->Update(FIXED_STEP);
        }
    }
};

TEST_F(AnimViewerTest, ThePageListsTheUnitsAnimationsAndArmourLevelsAndTheTwoHelpersStandBy)
{
    // An entry without a record is listed but cannot be viewed.
    UnitList* units = m_sheets.GetAnimViewerUnitList();
    ASSERT_NE(units, nullptr);
    // Inserted before Open so that the page is filled from a list whose last entry has no record.
    units->m_units.InsertAt(units->m_units.Count(), nullptr);
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_EDITOR));
    const std::vector<std::string> names = Items("UnitSelection");
    // The sizes must match before front and back are read, as both are undefined on an empty
    // vector.
    ASSERT_EQ(names.size(), units->m_units.Count());
    EXPECT_EQ(names.front(), "Warden");
    EXPECT_EQ(names.back(), "Missing file");
    EXPECT_EQ(List("UnitSelection")->GetSelectedIndex(), 0);
    EXPECT_EQ(Items("AnimSelection"),
              (std::vector<std::string>{"Idle", "Run", "Walk", "JumpUp", "JumpDown", "Ko", "Charge", "Heal",
                                        "Activating", "Attack", "RelaxWarband", "HealGround"}));
    EXPECT_EQ(List("AnimSelection")->GetSelectedIndex(), 0);
    EXPECT_EQ(Items("ArmorSelection"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // Index 4 is the last of the five rows, so the page starts at armour level 5.
    EXPECT_EQ(List("ArmorSelection")->GetSelectedIndex(), 4);
    // Row 0 of the unit list is highlighted on opening, yet no skills are listed. They are filled
    // in when a unit selection is reported, which is what Select brings about.
    EXPECT_TRUE(Items("Skills").empty());
    EXPECT_EQ(viewer->GetCallbackCount(), 7u);

    ASSERT_NE(viewer->GetScarecrow(), nullptr);
    ASSERT_NE(viewer->GetFriend(), nullptr);
    EXPECT_EQ(viewer->GetScarecrow()->GetWarband(), m_game->GetBattle()->GetWarband(1));
    EXPECT_EQ(viewer->GetFriend()->GetWarband(), m_game->GetBattle()->GetWarband(0));
    EXPECT_FLOAT_EQ(viewer->GetScarecrow()->GetPosition().y, -10.0f);
    EXPECT_FLOAT_EQ(viewer->GetFriend()->GetPosition().x, -5.0f);
    EXPECT_FALSE(viewer->GetScarecrow()->IsTakingDamage());
    EXPECT_NE(viewer->GetReportLabel(), nullptr);

    // The last row is the null record added above. Selecting it has to be harmless and leave no
    // viewed unit.
    Select("UnitSelection", static_cast<std::int32_t>(units->m_units.Count()) - 1);
    EXPECT_EQ(viewer->GetViewedUnit(), nullptr) << "the missing record cannot be viewed";
}

// Leave ends the viewer's battle; the end-of-game page follows over it, and its main-menu button leads home.
// A second press before the game actor answers changes nothing more.
TEST_F(AnimViewerTest, LeaveEndsTheBattleAndTheEndOfGamePageLeadsBackToTheMainMenu)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    ASSERT_NE(viewer->GetViewedUnit(), nullptr);
    Play(200);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_ANIM_VIEWER)) << "the viewer's battle does not end alone";
    Click("DrawnObjRoot/GuiAnimViewer/Leave");
    // Kept to compare identity after the second press: the same object means that no further
    // finished state was entered. The game is not stepped between the presses, so it has not yet
    // reacted to the end of the battle.
    CState* finished = m_game->GetBattle()->GetCurrentState();
    EXPECT_NE(dynamic_cast<CStateBattleFinished*>(finished), nullptr);
    Click("DrawnObjRoot/GuiAnimViewer/Leave");
    EXPECT_EQ(m_game->GetBattle()->GetCurrentState(), finished);
    // This step is where the game actor notices the finished battle and moves on to the
    // end-of-game state; the click alone changes only the battle.
    m_game->Step(FIXED_STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
    ASSERT_NE(Find("DrawnObjRoot/EndGame/MainMenu"), nullptr);
    EXPECT_EQ(Find("DrawnObjRoot/GuiAnimViewer"), nullptr) << "the viewer's page went with its screen";
    Click("DrawnObjRoot/EndGame/MainMenu");
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    ExpectNoScriptError();
}

TEST_F(AnimViewerTest, ASelectedUnitStandsAtTheViewPointWithItsSkills)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 1);
    CActorUnit* unit = viewer->GetViewedUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->GetRecord()->GetName(), m_sheets.GetAnimViewerUnitList()->m_units.At(1)->GetName());
    EXPECT_FLOAT_EQ(unit->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(unit->GetPosition().y, 0.0f);
    EXPECT_FLOAT_EQ(unit->GetPosition().z, 1.2f);
    EXPECT_TRUE(unit->GetAnimComponent()->IsCurrentKind(CStateUnitAnimViewer::KIND));
    const std::vector<std::string> skills = Items("Skills");
    ASSERT_EQ(skills.size(), unit->GetRecord()->m_skills.Count());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The row may carry more text after the skill's name.
    for (std::uint32_t i = 0; i < skills.size(); ++i)
        EXPECT_EQ(skills[i].rfind(unit->GetRecord()->m_skills.At(i)->m_name.text, 0), 0u) << skills[i];
    // Another unit replaces it.
    Select("UnitSelection", 0);
    EXPECT_NE(viewer->GetViewedUnit(), nullptr);
    // Compares addresses only; the earlier unit is not read again after its replacement.
    EXPECT_NE(viewer->GetViewedUnit(), unit);
}

TEST_F(AnimViewerTest, KoReplaysItsFiveEntriesAtEachEndWhileHealIsNeverRestarted)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    CActorUnit& unit = *viewer->GetViewedUnit();
    Select("AnimSelection", CStateGuiAnimViewer::ANIM_KO);
    ASSERT_NE(Current(unit), nullptr);
    EXPECT_EQ(Current(unit)->GetEntryCount(), 5u);
    EXPECT_EQ(Current(unit)->GetEntry(1).durationS, 5.0f);
    // The serial tells sequences apart even where a new one lands at the address of an old one,
    // which comparing pointers could not do. 0 stands for no live sequence, hence the check on the
    // next line.
    const std::uint32_t first = viewer->GetLiveSequenceSerial();
    ASSERT_NE(first, 0u);
    // The signal only reports the end; the viewer reacts to it in the following screen step. The
    // sequence is looked up again afterwards because the replay has put a new one in its place.
    Current(unit)->SignalAnimEnd();
    Gui().Step(FIXED_STEP);
    EXPECT_NE(viewer->GetLiveSequenceSerial(), first) << "a new sequence of the same entries";
    EXPECT_EQ(Current(unit)->GetEntryCount(), 5u);

    Select("AnimSelection", CStateGuiAnimViewer::ANIM_HEAL);
    const std::uint32_t heal = viewer->GetLiveSequenceSerial();
    ASSERT_NE(heal, 0u);
    // The heal entry loops by itself, so the viewer leaves it alone: the same end signal and step
    // as for Ko keep the serial unchanged.
    EXPECT_TRUE(Current(unit)->GetEntry(0).loop);
    Current(unit)->SignalAnimEnd();
    Gui().Step(FIXED_STEP);
    EXPECT_EQ(viewer->GetLiveSequenceSerial(), heal);
}

TEST_F(AnimViewerTest, AttackMovesTheSliderToTheSpeedAndTheSliderSetsTheSpeedBetweenHalfAndThree)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    CActorUnit& unit = *viewer->GetViewedUnit();
    Select("AnimSelection", CStateGuiAnimViewer::ANIM_ATTACK);
    EXPECT_TRUE(viewer->IsAttackMode());
    auto* slider = dynamic_cast<QelGui::ScrollbarObj*>(m_gui->FindObject("DrawnObjRoot/GuiAnimViewer/AttackSpeed"));
    ASSERT_NE(slider, nullptr);
    // The slider holds a share of the range from 0.5 to 3.0, not the speed itself, so the unit's
    // speed has to be converted before the two are compared.
    EXPECT_FLOAT_EQ(slider->GetProgress(), CStateGuiAnimViewer::ClampedRatio(unit.GetAttackSpeed(), 0.5f, 3.0f));
    // The way back from slider to speed: progress 0 gives 0.5 and progress 1 gives 3.0. The small
    // tolerance allows for float rounding in the conversion.
    slider->SetProgress(nullptr, 0.0f);
    EXPECT_NEAR(unit.GetAttackSpeed(), 0.5f, 1e-5f);
    slider->SetProgress(nullptr, 1.0f);
    EXPECT_NEAR(unit.GetAttackSpeed(), 3.0f, 1e-5f);
    auto* text = dynamic_cast<QelGui::LabelObj*>(m_gui->FindObject("DrawnObjRoot/GuiAnimViewer/AttackSpeedText"));
    ASSERT_NE(text, nullptr);
    // The label follows the slider's last position and shows the speed with three decimals.
    EXPECT_STREQ(text->GetText(), "3.000");

    struct RatioCase
    {
        float x;
        float expected;
    };
    // The ratio is (x - 0.5) / 2.5, held between 0 and 1. For 1.75 that is 1.25 / 2.5 = 0.5, while
    // 0.2 lies below the range and gives 0, and 9.0 lies above it and gives 1.
    for (const RatioCase& c : {RatioCase{0.2f, 0.0f}, RatioCase{0.5f, 0.0f}, RatioCase{1.75f, 0.5f},
                               RatioCase{3.0f, 1.0f}, RatioCase{9.0f, 1.0f}})
        EXPECT_FLOAT_EQ(CStateGuiAnimViewer::ClampedRatio(c.x, 0.5f, 3.0f), c.expected) << c.x;
}

TEST_F(AnimViewerTest, AnAttacksEndChangesHandsOnlyForAnAmbidextrousUnit)
{
    // The raider fights with a second blade here.
    m_sheets.GetDataSheet<DataSheet_Unit>("Unit_Tyrrak_Raider")->m_firstSlotSecondary =
        m_sheets.GetDataSheet<DataSheet_Weapon>("Weapon_Longsword");
    // Opened after the weapon sheet was changed, so that the raider the viewer shows is made with
    // the second blade.
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    const UnitList& units = *m_sheets.GetAnimViewerUnitList();
    // These record which kinds of unit came by. Without them the loop would also pass on a list
    // holding only one kind, and half of the rule would go untested.
    bool seenDual = false;
    bool seenSingle = false;
    for (std::uint32_t i = 0; i < units.m_units.Count(); ++i)
    {
        Select("UnitSelection", static_cast<std::int32_t>(i));
        CActorUnit& unit = *viewer->GetViewedUnit();
        // A unit without a weapon slot counts as single-handed, and the null check must come
        // before the slot is asked about its left hand.
        const bool dual = unit.GetCurrentWeaponSlot() != nullptr && unit.GetCurrentWeaponSlot()->HasLeftHandAttack();
        SCOPED_TRACE(unit.GetRecord()->GetName());
        Select("AnimSelection", CStateGuiAnimViewer::ANIM_ATTACK);
        ASSERT_NE(Current(unit), nullptr);
        // The hand and the serial are read before the end is signalled, since both are compared
        // with their values after the step.
        const bool hand = unit.GetAttackComponent()->IsMainHand();
        const std::uint32_t serial = viewer->GetLiveSequenceSerial();
        Current(unit)->SignalAnimEnd();
        Gui().Step(FIXED_STEP);
        // With the main hand in use beforehand, a dual wielder must now be on the other hand,
        // while any other unit must still be on the main one.
        EXPECT_EQ(unit.GetAttackComponent()->IsMainHand(), dual ? !hand : hand);
        EXPECT_EQ(viewer->GetLiveSequenceSerial(), serial) << "the viewer does not restart an attack";
        seenDual = seenDual || dual;
        seenSingle = seenSingle || !dual;
        Select("AnimSelection", CStateGuiAnimViewer::ANIM_IDLE);
    }
    EXPECT_TRUE(seenDual && seenSingle) << "the demo unit list holds both kinds";
}

TEST_F(AnimViewerTest, ASelectedSkillIsUsedAgainAfterFifteenSecondsOfFixedSteps)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    CActorUnit& unit = *viewer->GetViewedUnit();
    ASSERT_FALSE(Items("Skills").empty());
    Select("Skills", 0);
    ASSERT_NE(viewer->GetSkill(), nullptr);
    EXPECT_TRUE(viewer->IsSkillRepeating());
    EXPECT_FLOAT_EQ(viewer->GetSkillTimer(), 15.0f);
    // Using the skill moves the unit from the view point at y = 0 to y = -5.
    EXPECT_FLOAT_EQ(unit.GetPosition().y, -5.0f);
    // 299 steps of 0.05 s take 14.95 s off the 15 s and leave one step on the timer. Only the
    // screens are stepped, which is enough for this timer. The tolerance below covers the rounding
    // that builds up over so many subtractions.
    for (int step = 0; step < 299; ++step)
        Gui().Step(FIXED_STEP);
    EXPECT_NEAR(viewer->GetSkillTimer(), 0.05f, 1e-3f);
    Gui().Step(FIXED_STEP);
    // The 300th step uses the skill and refills the timer at once, so 0 is not seen from outside.
    EXPECT_FLOAT_EQ(viewer->GetSkillTimer(), 15.0f) << "used again";
    EXPECT_TRUE(unit.GetBasicComponent()->IsCurrentKind(CStateUnitUseSkill::KIND));
    Select("AnimSelection", CStateGuiAnimViewer::ANIM_RUN);
    // Choosing an animation ends the repetition; otherwise the skill would cut into the chosen
    // animation when the timer ran out.
    EXPECT_FALSE(viewer->IsSkillRepeating());
}

TEST_F(AnimViewerTest, HomeTogglesTheReportOnReleaseOnly)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    const CKeyEvent home(nullptr, CStateGuiAnimViewer::REPORT_KEY, 0, 0);
    m_controls.KeyPressed(home);
    // The press by itself must change nothing, or a press and its release would cancel each other
    // out.
    EXPECT_FALSE(viewer->IsReportOn());
    m_controls.KeyReleased(home);
    EXPECT_TRUE(viewer->IsReportOn());
    // An update while the report is on, so that the empty label at the end shows that the text was
    // cleared and not merely never written.
    m_game->Update(FIXED_STEP);
    m_controls.KeyReleased(home);
    EXPECT_FALSE(viewer->IsReportOn());
    // Called on the viewer directly to see the return value: a key other than the report key is
    // not taken.
    EXPECT_FALSE(viewer->OnKeyReleased(CKeyEvent(nullptr, 98, 0, 0)));
    m_game->Update(FIXED_STEP);
    auto* label = dynamic_cast<QelGui::LabelObj*>(viewer->GetReportLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->GetText(), "") << "switched off, the report is empty";
}

// Sanitizer builds show what a selection leaves behind while sequences fade and skills run.
TEST_F(AnimViewerTest, SelectionsInARowWhileSequencesFadeAndSkillsRunLeaveNothingBehind)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    const std::int32_t animations[] = {CStateGuiAnimViewer::ANIM_KO, CStateGuiAnimViewer::ANIM_CHARGE,
                                       CStateGuiAnimViewer::ANIM_ATTACK, CStateGuiAnimViewer::ANIM_HEAL};
    for (std::int32_t round = 0; round < 3; ++round)
    {
        // The rounds view units 0, 1 and 0 again, so each round starts by replacing the unit whose
        // skill was just running.
        Select("UnitSelection", round % 2);
        for (std::int32_t animation : animations)
        {
            Select("AnimSelection", animation);
            // 300 ms is far shorter than, for example, Ko's five-second entry, so the next
            // selection falls into a sequence that is still playing.
            Play(300);
        }
        Select("Skills", 0);
        Play(600);
        // Deselects and selects again with no step in between, so the skill is dropped and
        // restarted while its first use may still be under way.
        Select("Skills", -1);
        Select("Skills", 0);
        Play(200);
    }
    Select("UnitSelection", 2);
    Play(200);
    EXPECT_NE(viewer->GetViewedUnit(), nullptr);
}

// Collects the state lines as a string. The buffer starts zeroed because report lines are appended
// to the text already there. A null link is allowed and stands for a unit without a model to ask.
std::string StateLines(const CActorUnit& unit, const QelRenderer::Link* link)
{
    char report[CStateGuiAnimViewer::REPORT_SIZE] = {};
    CStateGuiAnimViewer::WriteAnimStateLines(unit, link, report);
    return report;
}

TEST_F(AnimViewerTest, AnAttackingUnitsReportGivesItsTagTableAndTheClocksOfBothSides)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    CActorUnit& unit = *viewer->GetViewedUnit();
    EXPECT_EQ(StateLines(unit, nullptr), "") << "no attack, no skill: no lines";
    Select("AnimSelection", CStateGuiAnimViewer::ANIM_ATTACK);
    // Makes sure that an attack sequence really is playing, so the empty report that follows shows
    // that the animation state decides about the lines, not the kind of sequence.
    ASSERT_NE(dynamic_cast<const CActorAnimSequenceAttack*>(Current(unit)), nullptr);
    EXPECT_EQ(StateLines(unit, nullptr), "") << "the viewer's own attack row leaves the viewer's state";
    // The animation state of a fighting unit, which plays an attack sequence of its own.
    unit.GetAnimComponent()->ChangeState(new CStateUnitAnimAttack(*unit.GetAnimComponent()));
    ASSERT_TRUE(CStateGuiAnimViewer::IsAnimAttackState(unit));
    // Fetched only after the state change, as the new state plays its own sequence in place of the
    // viewer's.
    const auto* attack = dynamic_cast<const CActorAnimSequenceAttack*>(Current(unit));
    ASSERT_NE(attack, nullptr);
    // Into the second attack, the first swing under way on both sides.
    const std::int32_t periodMs = static_cast<std::int32_t>(unit.GetAttackSpeed() * 1000.0f);
    // Waits until the fixed-step side has passed its first attack and both clocks are running, so
    // that the report has nonzero times to show. The assertion inside fails the test once attack
    // number 4 is reached without that.
    while (attack->GetStepAttackNumber() < 1 || attack->GetFrameTimer() <= 0.0f ||
           attack->GetStepTimer() <= 0.0f)
    {
        ASSERT_LT(attack->GetStepAttackNumber(), 4) << "no swing started";
        Play(50);
    }
    ASSERT_NE(attack->GetTagTable(), nullptr);
    EXPECT_FALSE(attack->GetTagTable()->IsEmpty()) << "the demo skins have their timing files";
    char expected[CStateGuiAnimViewer::REPORT_SIZE];
    // Built from the same sequence with no step in between, so the numbers must agree exactly. The
    // fixed-step clock comes first and the frame clock second, but the cycle numbers are the other
    // way round: U is the frame side and S the step side. Each time is padded to four places, so
    // 600 is written with a leading space.
    std::snprintf(expected, sizeof(expected),
                  "Tag loaded \n%4.0f / %4.0f \n%4.0f / %4.0f (cycle U %d - cycle S %d) (%.0f)\n%4.0f (anim)\n",
                  attack->GetStepTimer(), attack->GetStepCopy().playTimeMs, attack->GetFrameTimer(),
                  attack->GetFrameCopy().playTimeMs, attack->GetFrameAttackNumber(), attack->GetStepAttackNumber(),
                  attack->GetFrameRecord().periodMs, attack->GetFrameRecord().animationLengthMs);
    EXPECT_EQ(StateLines(unit, nullptr), expected);
    EXPECT_GT(attack->GetStepCopy().playTimeMs, 0.0f);
    EXPECT_NEAR(attack->GetFrameRecord().periodMs, static_cast<float>(periodMs), 1.0f);
    EXPECT_GE(attack->GetFrameAttackNumber(), 1);
}

TEST_F(AnimViewerTest, ASkillsReportSaysWhetherItsCastAnimationHasATagOnceTheModelHasLoaded)
{
    CStateGuiAnimViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    Select("UnitSelection", 0);
    CActorUnit& unit = *viewer->GetViewedUnit();
    ASSERT_FALSE(Items("Skills").empty());
    ASSERT_NE(unit.GetCurrentWeaponSlot(), nullptr);
    WeaponAnimationNames names;
    ASSERT_TRUE(CActorWeaponSlot::MakeAnimationNames(
        unit.GetCurrentWeaponSlot()->GetPrimaryWeapon()->m_weaponType, -1, names));
    // The sheet of the unit's first skill, fetched by name so that its launch animation can be
    // exchanged for each case below.
    auto* record = m_sheets.GetDataSheet<DataSheet_Skill>(unit.GetRecord()->m_skills.At(0)->GetName());
    ASSERT_NE(record, nullptr);

    struct CastCase
    {
        std::string launch;  // the demo skins tag only the first attack of each set
        const char* line;
    };
    // The run animation has no tag and the first right-hand attack has one, which gives both
    // answers. The lines are compared exactly, including the capital letter and the space before
    // the line break.
    const CastCase cases[] = {{names.run, "cast tag missing\n"}, {names.right[0], "cast Tag loaded \n"}};
    for (const CastCase& c : cases)
    {
        SCOPED_TRACE(c.launch);
        // The record owns the text, so assigning a new array frees the former one. The extra
        // character holds the terminating zero. This must happen before the skill is selected, so
        // that the cast uses the new name.
        record->m_launchAnim = std::make_unique<char[]>(c.launch.size() + 1);
        std::memcpy(record->m_launchAnim.get(), c.launch.c_str(), c.launch.size() + 1);
        Select("Skills", 0);
        const CStateUnitAnimSkill* skill = nullptr;
        // The cast animation does not begin with the selection itself, so up to 40 rounds of 50
        // ms, two seconds in all, are played until the unit's animation state is the skill's.
        for (int step = 0; step < 40 && skill == nullptr; ++step)
        {
            Play(50);
            skill = dynamic_cast<const CStateUnitAnimSkill*>(unit.GetAnimComponent()->GetCurrentState());
        }
        ASSERT_NE(skill, nullptr) << "the skill's animations never began";
        // A fresh link counts as loaded. Setting the flag below turns the same link into one still
        // loading, so the flag is the only difference between the two reports.
        QelRenderer::Link link;
        EXPECT_EQ(StateLines(unit, &link), c.line);
        link.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED);
        EXPECT_EQ(StateLines(unit, &link), "") << "the model still loading";
        EXPECT_EQ(StateLines(unit, nullptr), "");
    }
}

TEST_F(AnimViewerTest, ReportLinesAreCutAt255CharactersAndTheReportAt4095)
{
    char report[CStateGuiAnimViewer::REPORT_SIZE] = {};
    // Longer than one report line can hold, so the cut at 255 characters is certain to apply.
    const std::string longLine(400, 'x');
    CStateGuiAnimViewer::AppendReportLine(report, "%s", longLine.c_str());
    EXPECT_EQ(std::strlen(report), CStateGuiAnimViewer::REPORT_LINE_SIZE - 1);
    // Together with the first line this offers 21 times 255 characters, 5355 in all. Sixteen lines
    // fill 4080, the seventeenth has room for only 15 more, and the rest must add nothing.
    for (int i = 0; i < 20; ++i)
        CStateGuiAnimViewer::AppendReportLine(report, "%s", longLine.c_str());
    EXPECT_EQ(std::strlen(report), CStateGuiAnimViewer::REPORT_SIZE - 1);
    CStateGuiAnimViewer::AppendReportLine(report, "more");
    EXPECT_EQ(std::strlen(report), CStateGuiAnimViewer::REPORT_SIZE - 1) << "a full report takes nothing more";
}

// One way for the page to be incomplete, with the piece of the log line that must name what is
// absent.
struct BrokenPageCase
{
    const char* name;
    const char* layout;  // null: no page file
    const char* logged;
};

TEST_F(AnimViewerTest, AMissingPageOrListIsLeftOutWithOneLineAndTheViewerRuns)
{
    // The second layout still holds the unit and animation lists, so selections can be made in it,
    // but leaves out the skill list among other widgets.
    const BrokenPageCase cases[] = {
        {"no page", nullptr, "GuiAnimViewer.layout\" did not load"},
        {"no skill list",
         "<Layout><Child name=\"UnitSelection\" look=\"GuiEditorProject\" proto=\"Listbox\"/>"
         "<Child name=\"AnimSelection\" look=\"GuiEditorProject\" proto=\"Listbox\"/></Layout>",
         "no list \"Skills\""},
    };
    for (const BrokenPageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The page file is changed before Open, because the layout is read when the viewer is
        // entered.
        if (c.layout == nullptr)
            RemoveDataFile("Gui/Layouts/GuiAnimViewer.layout");
        else
            WriteDataFile("Gui/Layouts/GuiAnimViewer.layout", c.layout);
        // Only the opening is captured, so the message has to appear while the page is being set
        // up and not during later play.
        testing::internal::CaptureStderr();
        CStateGuiAnimViewer* viewer = Open();
        const std::string output = testing::internal::GetCapturedStderr();
        ASSERT_NE(viewer, nullptr);
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        Play(200);
        // Without a page there are no lists, and Select would follow a null pointer, so that case
        // only checks that the viewer keeps running.
        if (c.layout != nullptr)
        {
            Select("UnitSelection", 1);
            Select("AnimSelection", CStateGuiAnimViewer::ANIM_KO);
            Play(200);
            EXPECT_NE(viewer->GetViewedUnit(), nullptr);
        }
        // The screens and the saves let go of the game before it is destroyed, as they would
        // otherwise hold a dangling pointer. The next case then starts afresh through Open.
        m_screens.SetGameActor(nullptr);
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}
}
