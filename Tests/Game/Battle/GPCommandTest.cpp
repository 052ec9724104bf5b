/*
 * Checks that battle commands survive being turned into payload bytes and back, compare equal when
 * they should, and do the right thing when executed. One table of cases drives the payload tests:
 * each row builds a command, spells out the bytes it must write and reads those bytes back, and
 * the same rows run with no units, with fake units and with real units of a running battle. Units
 * travel as one-byte references, so reading one back into a pointer needs a current battle; the
 * tests without one check bytes, null units or refused lookups. Other tests feed hand-made bytes
 * to the readers, compare pairs of commands and look at the orders a fake unit receives.
 */
#include "Battle/GPCommand.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/UnitRef.h"
#include "Database/GameDesignData.h"

#include "Battle/Unit/CActorUnit.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeCommandUnit.h"
#include "Support/FakeEventSubjects.h"
#include "Events/BattleFlowEvents.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using RecordBytes::Bytes;
using RecordBytes::Cat;
using RecordBytes::I32;

namespace
{
// Eight bytes, lowest first, as the payloads store a coordinate: 1500000 is 0x16E360 and gives 60
// E3 16 followed by five zeros, while -2 gives FE followed by seven FF.
Bytes I64(std::int64_t v)
{
    // The shift works on the unsigned value, so a negative coordinate yields its plain two's
    // complement bytes.
    const auto u = static_cast<std::uint64_t>(v);
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return out;
}

// The payload exactly as the command writes it into a buffer of its own declared size.
Bytes Written(const GPCommand& command)
{
    // The filler 0xEE occurs in none of the expected payloads, so a byte that WritePayload leaves
    // untouched shows up as a mismatch instead of passing for a zero.
    Bytes out(command.GetPayloadSize(), 0xEE);
    command.WritePayload(out.data());
    return out;
}

// One command of each type, its payload spelled out byte by byte for given unit and target references, and its
// payload reader.
struct PayloadCase
{
    std::string name;
    // Either pointer may be null; commands without a unit or a target ignore the argument.
    std::function<std::unique_ptr<GPCommand>(ICommandUnit* unit, ICommandUnit* target)> make;
    // Takes references rather than pointers, so the expected bytes don't depend on the objects
    // used to build the command.
    std::function<Bytes(UnitRef unit, UnitRef target)> golden;
    std::function<std::unique_ptr<GPCommand>(const std::uint8_t* payload)> read;
};

// Wraps the payload constructor of T in a plain function, so that rows for different command types
// can share one signature.
template <typename T>
std::unique_ptr<GPCommand> Read(const std::uint8_t* payload)
{
    return std::make_unique<T>(payload);
}

// Built once, on the first call, and shared by the tests. The layouts differ from type to type:
// MoveTo puts the unit second, TargetSkill puts the slot and a flag before it. ModNetTurnDelay
// takes the delta first in its constructor but writes the owner first, so a delta of -1 from owner
// 2 becomes 02 FF. Multi-byte numbers go lowest byte first, as node 0x01020304 shows with 04 03 02
// 01.
const std::vector<PayloadCase>& PayloadCases()
{
    static const std::vector<PayloadCase> cases = {
        {"MoveTo",
         [](ICommandUnit* u, ICommandUnit*)
         { return std::make_unique<CmdMoveTo>(Math::FixedVector3{1500000, -2, 2000000}, u, true, true); },
         [](UnitRef u, UnitRef) { return Cat({{0xFF, u, 0xFF}, I64(1500000), I64(-2), I64(2000000)}); },
         Read<CmdMoveTo>},
        {"Attack", [](ICommandUnit* u, ICommandUnit* t) { return std::make_unique<CmdAttack>(u, t, false); },
         [](UnitRef u, UnitRef t) { return Bytes{0x00, u, t, 0x00}; }, Read<CmdAttack>},
        {"ActionTarget",
         [](ICommandUnit* u, ICommandUnit* t) { return std::make_unique<CmdActionTarget>(u, t, 8, true); },
         [](UnitRef u, UnitRef t) { return Bytes{0xFF, u, t, 0x08, 0, 0, 0}; }, Read<CmdActionTarget>},
        {"TargetSkill",
         [](ICommandUnit* u, ICommandUnit* t) { return std::make_unique<TargetSkillCommand>(u, 9, t, true); },
         [](UnitRef u, UnitRef t) { return Bytes{0x00, 0x09, 0xFF, u, t}; }, Read<TargetSkillCommand>},
        {"GroundSkill",
         [](ICommandUnit* u, ICommandUnit*)
         { return std::make_unique<GroundSkillCommand>(Math::FixedVector3{-1, 0, 3}, u, 14, false); },
         [](UnitRef u, UnitRef) { return Cat({{0x00, 0x0E, 0x00, u}, I64(-1), I64(0), I64(3)}); },
         Read<GroundSkillCommand>},
        {"MoveToNode",
         [](ICommandUnit* u, ICommandUnit*) { return std::make_unique<MoveToNodeCommand>(u, 0x01020304, true); },
         [](UnitRef u, UnitRef) { return Bytes{0xFF, 0x00, u, 0x04, 0x03, 0x02, 0x01}; }, Read<MoveToNodeCommand>},
        {"ChangeBehavior", [](ICommandUnit* u, ICommandUnit*) { return std::make_unique<ChangeBehaviorCmd>(u); },
         [](UnitRef u, UnitRef) { return Bytes{u}; }, Read<ChangeBehaviorCmd>},
        {"ModNetTurnDelay",
         [](ICommandUnit*, ICommandUnit*) { return std::make_unique<ModNetTurnDelayCmd>(std::int8_t{-1}, 2); },
         [](UnitRef, UnitRef) { return Bytes{0x02, 0xFF}; }, Read<ModNetTurnDelayCmd>},
        {"Pause", [](ICommandUnit*, ICommandUnit*) { return std::make_unique<PauseCmd>(std::uint8_t{1}, 1); },
         [](UnitRef, UnitRef) { return Bytes{0x01, 0x01}; }, Read<PauseCmd>},
    };
    return cases;
}

// Writes the command, compares with the golden bytes, reads them back and checks equality both ways and with a
// clone.
void CheckRoundTrip(const PayloadCase& c, ICommandUnit* unit, ICommandUnit* target)
{
    SCOPED_TRACE(c.name);
    std::unique_ptr<GPCommand> original = c.make(unit, target);
    // A null unit or target becomes 0xFF here, so the same row also gives the expected bytes for a
    // command without units.
    const Bytes golden = c.golden(MakeUnitRef(unit), MakeUnitRef(target));
    // A wrong size ends the check here, before the reader is handed a buffer that may be shorter
    // than it expects.
    ASSERT_EQ(original->GetPayloadSize(), golden.size());
    EXPECT_EQ(Written(*original), golden);

    // Reads the golden bytes, not the ones just written, so an error made alike in writer and
    // reader can't cancel itself out.
    std::unique_ptr<GPCommand> read = c.read(golden.data());
    EXPECT_EQ(read->GetType(), original->GetType());
    EXPECT_EQ(read->GetStatus(), GPCommandStatus::New);
    // Compares pointers: the reference has to resolve to the very same unit object, or to null
    // when there was none.
    EXPECT_EQ(read->GetUnit(), original->GetUnit());
    EXPECT_EQ(read->IsQueued(), original->IsQueued());
    EXPECT_EQ(read->GetOwner(), original->GetOwner());
    EXPECT_TRUE(read->Equals(*original));
    EXPECT_TRUE(original->Equals(*read));
    EXPECT_EQ(Written(*read), golden);

    // A status other than New tells the two copies apart: a clone keeps the status, whereas a
    // command read from a payload starts as New.
    original->SetStatus(GPCommandStatus::Refused);
    std::unique_ptr<GPCommand> clone = original->Clone();
    EXPECT_EQ(clone->GetStatus(), GPCommandStatus::Refused);
    EXPECT_TRUE(clone->Equals(*original));
    EXPECT_EQ(Written(*clone), golden);
}

// A running battle of two warbands on flat ground: four units in warband 1, one in warband 0.
class BattleWithUnits : public testing::Test
{
protected:
    // The order of the AddUnit calls fixes each unit's place in its warband and so its reference:
    // m_units[0] to m_units[3] are 0x20 to 0x23, and m_first is 0x00.
    void SetUp() override
    {
        m_fixture.Build();
        for (std::int32_t i = 0; i < 4; ++i)
            m_units[i] = m_fixture.AddUnit(1, MakeTestUnitRecord("Unit_Test"), {static_cast<float>(i), 5.0f, 0.0f});
        m_first = m_fixture.AddUnit(0, MakeTestUnitRecord("Unit_Test"), {0.0f, -5.0f, 0.0f});
    }
    UnitBattleFixture m_fixture;
    CActorUnit* m_units[4] = {};
    CActorUnit* m_first = nullptr;
};
}

TEST(GPCommand, EveryTypeWritesItsPayloadAndReadsBackEqualWithoutUnits)
{
    for (const PayloadCase& c : PayloadCases())
        CheckRoundTrip(c, nullptr, nullptr);
}

// Only the writing is checked, since with no battle running the references couldn't be resolved
// back to these fakes.
TEST(GPCommand, UnitsAndTargetsAreWrittenAsTheirReferences)
{
    // A reference is the warband times 32 plus the place in it: warband 1, unit 3 is 32 + 3 =
    // 0x23, and warband 0, unit 17 is 0x11.
    FakeCommandUnit unit(1, 3);
    FakeCommandUnit target(0, 17);
    for (const PayloadCase& c : PayloadCases())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(*c.make(&unit, &target)), c.golden(0x23, 0x11));
    }
}

TEST(GPCommand, AMoveToOneAndAHalfZeroTwoPayloadsAsMillionths)
{
    FakeCommandUnit unit(0, 5);
    const CmdMoveTo move(Math::FixedVector3{1500000, 0, 2000000}, &unit, false, false);
    EXPECT_EQ(Written(move), Cat({{0x00, 0x05, 0x00}, I64(1500000), I64(0), I64(2000000)}));
}

// A flag byte counts as set only when it is 0xFF; 0x01, which a usual non-zero test would accept,
// reads as false.
TEST(GPCommand, OnlyFFReadsAsTrue)
{
    const Bytes moveOnes = Cat({{0x01, 0xFF, 0x01}, I64(0), I64(0), I64(0)});
    const CmdMoveTo move(moveOnes.data());
    EXPECT_FALSE(move.IsQueued());
    EXPECT_FALSE(move.GetMoveMode());

    const Bytes attackOnes = {0x01, 0xFF, 0xFF, 0x01};
    EXPECT_TRUE(CmdAttack(attackOnes.data()).Equals(CmdAttack(nullptr, nullptr, false)));
    // With 0xFF in the last byte the commands must differ, which proves that Equals does look at
    // this flag and that the match above came from 0x01 being read as false.
    const Bytes attackFlag = {0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(CmdAttack(attackFlag.data()).Equals(CmdAttack(nullptr, nullptr, false)));

    // The queued flag is the third byte of this payload but the first one in MoveToNode's below.
    const Bytes skillOnes = {0x00, 0x09, 0x01, 0xFF, 0xFF};
    EXPECT_FALSE(TargetSkillCommand(skillOnes.data()).IsQueued());
    const Bytes nodeOnes = {0x01, 0x01, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(MoveToNodeCommand(nodeOnes.data()).IsQueued());
}

TEST(GPCommand, ActionAndSkillTravelAsTheirLowByte)
{
    // 300 is 0x12C; only 0x2C, which is 44, is kept, so an action above 255 comes back as a
    // different number.
    const CmdActionTarget action(nullptr, nullptr, 300, false);
    const Bytes bytes = Written(action);
    EXPECT_EQ(bytes[3], 44);
    EXPECT_EQ(CmdActionTarget(bytes.data()).GetAction(), 44);

    const Bytes skill = {0xC8, 0xF0, 0x00, 0xFF, 0xFF};
    const TargetSkillCommand read(skill.data());
    EXPECT_EQ(read.GetReserved(), 200);  // zero-extended, not sign-extended
    EXPECT_EQ(read.GetSkill(), 240);

    // The two bytes widen differently: the owner is unsigned, so 0x81 is 129, while the delta is
    // signed, so 0xFF is -1.
    const Bytes delta = {0x81, 0xFF};
    const ModNetTurnDelayCmd turnDelay(delta.data());
    EXPECT_EQ(turnDelay.GetOwner(), 0x81);
    EXPECT_EQ(turnDelay.GetDelta(), -1);
}

// Each row changes one thing between left and right. The move mode and the node number take no
// part in equality, so two MoveToNode commands to different nodes count as equal. The last row
// pairs two types whose payloads are both 01 01, which leaves the type as the only difference.
TEST(GPCommand, EqualityComparesTheTypeAndTheComparedFieldsOnly)
{
    FakeCommandUnit a(0, 1);
    FakeCommandUnit sameAsA(0, 1);  // another object with a's reference
    FakeCommandUnit b(1, 1);
    const Math::FixedVector3 here{1, 2, 3};
    const Math::FixedVector3 there{1, 2, 4};
    struct Case
    {
        const char* name;
        std::unique_ptr<GPCommand> left;
        std::unique_ptr<GPCommand> right;
        bool equal;
    };
    Case cases[] = {
        {"MoveModeIgnored", std::make_unique<CmdMoveTo>(here, &a, false, false),
         std::make_unique<CmdMoveTo>(here, &a, false, true), true},
        {"MoveQueued", std::make_unique<CmdMoveTo>(here, &a, false, false),
         std::make_unique<CmdMoveTo>(here, &a, true, false), false},
        {"MoveDestination", std::make_unique<CmdMoveTo>(here, &a, false, false),
         std::make_unique<CmdMoveTo>(there, &a, false, false), false},
        {"NodeIgnored", std::make_unique<MoveToNodeCommand>(&a, 4, true),
         std::make_unique<MoveToNodeCommand>(&a, 5, true), true},
        {"NodeUnit", std::make_unique<MoveToNodeCommand>(&a, 4, true),
         std::make_unique<MoveToNodeCommand>(&b, 4, true), false},
        {"UnitsByReference", std::make_unique<CmdAttack>(&a, &b, false),
         std::make_unique<CmdAttack>(&sameAsA, &b, false), true},
        {"NoUnitsEqual", std::make_unique<CmdAttack>(nullptr, nullptr, false),
         std::make_unique<CmdAttack>(nullptr, nullptr, false), true},
        {"NoTargetAgainstTarget", std::make_unique<CmdAttack>(&a, nullptr, false),
         std::make_unique<CmdAttack>(&a, &b, false), false},
        {"Action", std::make_unique<CmdActionTarget>(&a, &a, 5, false),
         std::make_unique<CmdActionTarget>(&a, &a, 6, false), false},
        {"SkillSlot", std::make_unique<TargetSkillCommand>(&a, 9, &b, false),
         std::make_unique<TargetSkillCommand>(&a, 10, &b, false), false},
        {"SkillTarget", std::make_unique<TargetSkillCommand>(&a, 9, &b, false),
         std::make_unique<TargetSkillCommand>(&a, 9, &a, false), false},
        {"GroundPosition", std::make_unique<GroundSkillCommand>(here, &a, 9, false),
         std::make_unique<GroundSkillCommand>(there, &a, 9, false), false},
        {"Stance", std::make_unique<ChangeBehaviorCmd>(&a), std::make_unique<ChangeBehaviorCmd>(&b), false},
        {"TurnDelayOwner", std::make_unique<ModNetTurnDelayCmd>(std::int8_t{1}, 1),
         std::make_unique<ModNetTurnDelayCmd>(std::int8_t{1}, 2), false},
        {"PauseValue", std::make_unique<PauseCmd>(std::uint8_t{0}, 1),
         std::make_unique<PauseCmd>(std::uint8_t{1}, 1), false},
        {"TypesDiffer", std::make_unique<ModNetTurnDelayCmd>(std::int8_t{1}, 1),
         std::make_unique<PauseCmd>(std::uint8_t{1}, 1), false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.right->SetStatus(GPCommandStatus::Finished);  // the status never takes part
        EXPECT_EQ(c.left->Equals(*c.right), c.equal);
        // Equality has to hold or fail the same way from both sides.
        EXPECT_EQ(c.right->Equals(*c.left), c.equal);
    }
}

// Each command type must reach the unit as its own kind of order, with the values it was built
// from. Fields a row leaves out keep FakeOrder's defaults.
TEST(GPCommand, ExecuteGivesTheUnitTheMatchingOrder)
{
    FakeCommandUnit target(1, 0);
    const Math::FixedVector3 point{7, -8, 9};
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<GPCommand>(ICommandUnit* unit)> make;
        FakeOrder expected;
    };
    const Case cases[] = {
        {"Move", [&](ICommandUnit* u) { return std::make_unique<CmdMoveTo>(point, u, true, true); },
         {.name = "Move", .position = point, .flag = true, .speed = 0.0f}},
        {"Attack", [&](ICommandUnit* u) { return std::make_unique<CmdAttack>(u, &target, false); },
         {.name = "Attack", .target = &target}},
        {"ActionTarget", [&](ICommandUnit* u) { return std::make_unique<CmdActionTarget>(u, &target, 3, false); },
         {.name = "ActionTarget", .value = 3, .target = &target}},
        {"SkillOnUnit", [&](ICommandUnit* u) { return std::make_unique<TargetSkillCommand>(u, 11, &target, false); },
         {.name = "SkillOnUnit", .value = 11, .target = &target}},
        {"SkillOnGround", [&](ICommandUnit* u) { return std::make_unique<GroundSkillCommand>(point, u, 12, false); },
         {.name = "SkillOnGround", .value = 12, .position = point}},
        {"UseObject", [&](ICommandUnit* u) { return std::make_unique<MoveToNodeCommand>(u, 42, false); },
         {.name = "UseObject", .value = 42, .flag = false}},
        {"SwitchStance", [&](ICommandUnit* u) { return std::make_unique<ChangeBehaviorCmd>(u); },
         {.name = "SwitchStance"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh unit for each row, so exactly one order can be expected. The target is shared by
        // the rows and must stay without orders, because only the commanded unit receives them.
        FakeCommandUnit unit(0, 1);
        EXPECT_TRUE(c.make(&unit)->Execute());
        ASSERT_EQ(unit.GetOrders().size(), 1u);
        EXPECT_EQ(unit.GetOrders()[0], c.expected);
        EXPECT_TRUE(c.make(nullptr)->Execute());  // no unit: nothing to order
        EXPECT_TRUE(target.GetOrders().empty());
    }
}

TEST(GPCommand, BattleCommandsDoNothingWithoutARunningBattle)
{
    // The result depends on no battle being current, so one left over from another test stops this
    // test here.
    ASSERT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_TRUE(ModNetTurnDelayCmd(std::int8_t{1}, 2).Execute());
    EXPECT_TRUE(PauseCmd(std::uint8_t{1}, 2).Execute());
}

TEST(UnitRef, PacksWarbandAndPositionAndNamesNoUnitAsFFAndForUnitsNoByteCanName)
{
    // The wrapped values would be misleading: unit 32 of warband 0 would give 0x20, which is unit
    // 0 of warband 1, and unit 31 of warband 7 would give 0xFF, the mark for no unit. Warband 7 is
    // refused as a whole, even for places whose byte would be free.
    struct Case { std::int32_t warband; std::int32_t unit; UnitRef ref; };
    // Past unit 31 or warband 6 a wrapped byte would name another unit: such units have no reference.
    const Case cases[] = {{1, 3, 0x23}, {0, 0, 0x00}, {6, 31, 0xDF}, {0, 31, 0x1F}, {0, 32, NO_UNIT_REF},
                          {1, 33, NO_UNIT_REF}, {7, 0, NO_UNIT_REF}, {7, 31, NO_UNIT_REF}, {9, 1, NO_UNIT_REF},
                          {-1, 0, NO_UNIT_REF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.warband << "/" << c.unit);
        const FakeCommandUnit unit(c.warband, c.unit);
        EXPECT_EQ(MakeUnitRef(&unit), c.ref);
    }
    EXPECT_EQ(MakeUnitRef(nullptr), NO_UNIT_REF);
}

TEST(UnitRef, NothingResolvesWithoutARunningBattle)
{
    // Well-formed references are used below, so it is the absence of a battle that makes the
    // lookups return null.
    ASSERT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_EQ(FindUnitByRef(0x00), nullptr);
    EXPECT_EQ(FindUnitByRef(0x23), nullptr);
}

TEST_F(BattleWithUnits, ReferencesResolveToTheWarbandsUnits)
{
    EXPECT_EQ(FindUnitByRef(MakeUnitRef(m_units[3])), m_units[3]);
    EXPECT_EQ(FindUnitByRef(0x23), m_units[3]);
    EXPECT_EQ(FindUnitByRef(0x20), m_units[0]);
    EXPECT_EQ(FindUnitByRef(0x00), m_first);
    EXPECT_EQ(FindUnitByRef(0x24), nullptr);  // past warband 1's four units
    // Warband 0 has a single unit, so place 1 is already past its end.
    EXPECT_EQ(FindUnitByRef(0x01), nullptr);
    EXPECT_EQ(FindUnitByRef(0x43), nullptr);  // warband 2 of a two-warband battle
    EXPECT_EQ(FindUnitByRef(NO_UNIT_REF), nullptr);
}

// With a battle running, the references 0x22 and 0x00 resolve, so the round trip must return the
// real units. The target's 0x00 also shows that a zero byte names a unit and doesn't mean none.
TEST_F(BattleWithUnits, EveryTypeReadsBackItsUnitsFromTheBattle)
{
    for (const PayloadCase& c : PayloadCases())
        CheckRoundTrip(c, m_units[2], m_first);
}

TEST_F(BattleWithUnits, TurnDelayAndPauseCommandsActOnTheBattle)
{
    const std::int32_t delay = m_fixture.Battle().GetNetTurnDelay();
    EXPECT_TRUE(ModNetTurnDelayCmd(std::int8_t{1}, 2).Execute());
    EXPECT_EQ(m_fixture.Battle().GetNetTurnDelay(), delay + 1);
    // Owner 2 and delta -1 as raw bytes: the signed reading has to reach the battle too, bringing
    // the delay back to where it started instead of adding 255.
    const Bytes minusOne = {0x02, 0xFF};
    EXPECT_TRUE(ModNetTurnDelayCmd(minusOne.data()).Execute());
    EXPECT_EQ(m_fixture.Battle().GetNetTurnDelay(), delay);

    // From the rows: 1 and 0xFF pause a battle that was running, 0 releases a paused one, and 2
    // and 0x80 leave the state as it was, tried with 2 from both states.
    struct Case { std::uint8_t value; bool before; bool after; };
    const Case cases[] = {{1, false, true}, {0, true, false}, {0xFF, false, true}, {2, true, true}, {2, false, false},
                          {0x80, true, true}};
    for (const Case& c : cases)
    {
        // The conversion to int makes the message show a number; a std::uint8_t would be printed
        // as a character.
        SCOPED_TRACE(testing::Message() << "value " << int{c.value});
        // Puts the system pause into the row's starting state, so no row depends on the result of
        // the one before. The user pause must stay off throughout.
        m_fixture.Battle().SetPause(c.before, true);
        EXPECT_TRUE(PauseCmd(c.value, 1).Execute());
        EXPECT_EQ(m_fixture.Battle().IsSystemPaused(), c.after);
        EXPECT_FALSE(m_fixture.Battle().IsUserPaused());
    }
}

// The command event reads a real command through the events' view: its type id and its status at the time of
// the text.
TEST(GPCommand, TheCommandEventDescribesARealCommandsTypeAndStatus)
{
    TestSupport::FakeEventUnit orc("Grim", 1);
    // The cast selects the constructor that takes a unit; a bare nullptr would fit the payload
    // constructor just as well.
    ChangeBehaviorCmd command(static_cast<ICommandUnit*>(nullptr));
    command.SetStatus(GPCommandStatus::Running);
    CEventCommand event;
    event.m_unit = &orc;
    // The event holds a pointer to the command, so the status change below shows in the next text
    // without the event being set up again. The unit named in the text is the event's own; the
    // command has none.
    event.m_command = &command;
    char text[128] = {};
    event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
    EXPECT_STREQ(text, " Unit Grim 1 command type 6, status 1 ");
    command.SetStatus(GPCommandStatus::Cancelled);
    event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
    EXPECT_STREQ(text, " Unit Grim 1 command type 6, status 4 ");

    // The same event pointed at another command: a move is type 0, and its status 0 is the New of
    // a command nobody has touched yet.
    CmdMoveTo move(Math::FixedVector3{}, nullptr, true, false);
    event.m_command = &move;
    event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
    EXPECT_STREQ(text, " Unit Grim 1 command type 0, status 0 ");
}
