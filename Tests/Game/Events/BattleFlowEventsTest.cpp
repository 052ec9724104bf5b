/*
 * Fills battle event objects, lets them describe themselves into a character buffer and compares
 * the text. Events that print translated text run in a fixture that writes a small English
 * database and points the shared event context at it; the others need only fake units, warbands
 * and control points. The helper Text makes most of the calls and also checks the returned length.
 * The context is global state, so whoever changes its texts puts the old pointer back.
 */
#include "Events/BattleFlowEvents.h"

#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Events/DescribeText.h"

#include "Support/FakeEventSubjects.h"
#include "Support/LocalizedFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using TestSupport::FakeEventUnit;

// Database and table part of the keys; a full key is this prefix followed by one of the names
// below.
const std::string PREFIX = "GUI.translationtable:";

// The failure names of codes 2 to 38, in code order.
const char* const FAILURE_NAMES[] = {
    "CooldownNotFinished", "NotEnoughLife", "NotEnoughMana", "NotEnoughFaith", "NotEnoughStamina", "Silenced",
    "Disarmed", "WrongWeaponSlot", "SkillCatInterdict", "CantTargetSelf", "CantTargetAlly", "CantTargetEnemy",
    "CantTargetCover", "CantTargetKO", "TargetTooClose", "CantSelectUnit", "NotEnoughtBandanges", "OnlyKoTarget",
    "NeedTarget", "OutOfMap", "Stun", "Root", "CantReachTarget", "OneAtTime", "MaxQueuedReach", "CantSaveOnFight",
    "SaveSucess", "SkillConditionsFail", "TargetImmun", "GroundSkill", "TargetAgonyOrDead", "CantUseSkillOnFight",
    "EventFailCharmed", "EventFailSleep", "EventFailReversed", "EventFailFear", "EventFailProvocked",
};

// In the order of chest kinds 2 to 7. Kind 1 has no key and prints a single dot.
const char* const CHEST_NAMES[] = {"ArmorPointsCollected", "GlyphsOffensiveCollected", "GlyphsSupportCollected",
                                   "GlyphsDefensiveCollected", "WeaponsPointsCollected", "BandagesCollected"};
// Indexed directly by the achievement kind, 0 to 3.
const char* const CODEX_NAMES[] = {"CodexUnitUnlock", "CodexChapterUnlock", "CodexImageUnlock",
                                   "CodexChallengeUnlock"};

// Text of a key in the fixture: "<name> text", save for one that holds printf directives and one longer than the
// 63 characters a chest's script text keeps.
const std::string LONG_WEAPON_TEXT = "WeaponsPointsCollected text" + std::string(50, '.');
std::string FixtureText(const std::string& name)
{
    // This text belongs to failure code 7. Its directives must come out unchanged, which fails if
    // a translated text is ever used as a format string.
    if (name == "Silenced")
        return "Silenced %s for %d%%";
    // The text is 77 characters long, so the script getter keeps its 27 letters and spaces and 36
    // of the 50 dots.
    if (name == "WeaponsPointsCollected")
        return LONG_WEAPON_TEXT;
    return name + " text";
}

// The English texts of every key the events use, in a "gui" database, put into the event context for the test's
// lifetime; the previous texts come back afterwards.
class BattleFlowEventsTest : public testing::Test
{
protected:
    // The database has to be on disk before the managers are initialized with its folder. The
    // context is switched last, when the texts are ready, and the old pointer is kept for
    // TearDown.
    void SetUp() override
    {
        std::vector<std::string> keys;
        std::vector<std::string> texts;
        auto add = [&](const char* name)
        {
            keys.push_back(PREFIX + name);
            texts.push_back(FixtureText(name));
        };
        for (const char* name : FAILURE_NAMES)
            add(name);
        for (const char* name : CHEST_NAMES)
            add(name);
        for (const char* name : CODEX_NAMES)
            add(name);
        TestSupport::WriteLocalized(m_folder, "gui", {"GUI.translationtable"}, keys, {{"en", texts}});
        m_texts.Init("en", m_folder.Path() + "/");
        m_sheets.Init(&m_texts, m_folder.Path() + "/");
        m_previous = std::exchange(GetEventContext().texts, &m_texts);
    }
    // Runs before the fixture's members are destroyed, so the context does not keep a pointer to a
    // dead m_texts.
    void TearDown() override { GetEventContext().texts = m_previous; }

    // Declared before the managers and therefore destroyed after them, so the folder outlives
    // both.
    TestSupport::TempFolder m_folder;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    LocalizedStringManager* m_previous = nullptr;
};

template <typename E>
std::string Text(const E& event, std::int32_t size = 512)
{
    // The '#' filling makes a missing terminator visible: the text would run on into the filler
    // and its length would no longer match the returned one. The size counts the terminator, so at
    // most size - 1 characters can come back.
    std::string buffer(static_cast<std::size_t>(size), '#');
    const std::int32_t length = event.Describe(buffer.data(), size);
    const std::string text(buffer.c_str());
    EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
    return text;
}

std::string Failed(std::int32_t code, IEventUnit* unit = nullptr, const char* extra = "")
{
    // Sets the three inputs of a failure message. CopyEventName cuts the extra text to what m_text
    // can hold, which is 31 characters as a case below shows.
    CEventActionFailed event;
    event.m_code = code;
    event.m_unit = unit;
    CopyEventName(event.m_text, extra);
    return Text(event);
}

TEST_F(BattleFlowEventsTest, EveryFailureCodeFromTwoTo38PrintsTheTextOfItsKey)
{
    for (std::int32_t code = 2; code <= 38; ++code)
    {
        // The array starts at code 2, so code 2 takes entry 0 and code 38 takes entry 36.
        const std::string name = FAILURE_NAMES[code - 2];
        SCOPED_TRACE(name);
        // Fatal, because the next line compares the key with a std::string and may not do so with
        // a null pointer.
        ASSERT_NE(GetFailedActionKey(code), nullptr);
        EXPECT_EQ(GetFailedActionKey(code), PREFIX + name);
        // Code 28 adds its parenthesis even when the extra text is empty, hence the " ()". The
        // other codes add one only for a unit.
        EXPECT_EQ(Failed(code), FixtureText(name) + (code == 28 ? " ()" : ""));
    }
    // Ties two enum names to their numbers, since the loop above checks bare codes and would not
    // notice a shifted enum.
    EXPECT_EQ(static_cast<std::int32_t>(EFailedAction::EventFailProvocked), 38);
    EXPECT_EQ(static_cast<std::int32_t>(EFailedAction::MaxQueuedReach), 26);
}

TEST_F(BattleFlowEventsTest, ActionFailedTexts)
{
    // The third argument is the label, and that is what the parenthesis shows, not the name.
    FakeEventUnit archer("Brann", 0, "Archer of the Vale");
    struct Case
    {
        const char* name;
        // A function and not a finished string, so that the event is described inside the loop,
        // under the trace of its case.
        std::function<std::string()> describe;
        std::string expected;
    };
    // Codes outside 2 to 38 share one fixed text but still append the label of a unit. Code 28
    // shows the extra text and ignores the unit. The other codes do the reverse, so "ignored"
    // never appears for code 24.
    const Case cases[] = {
        {"NewEventIsUndefined", [] { return Text(CEventActionFailed()); }, "Unknown Event Failed!"},
        {"CodeZero", [] { return Failed(0); }, "Unknown Event Failed!"},
        {"CodeOne", [] { return Failed(1); }, "Unknown Event Failed!"},
        {"Code39", [] { return Failed(39); }, "Unknown Event Failed!"},
        {"NegativeCode", [] { return Failed(-4); }, "Unknown Event Failed!"},
        {"CodeZeroWithUnitAppendsLabel", [&] { return Failed(0, &archer); },
         "Unknown Event Failed! (Archer of the Vale)"},
        {"CodeOneWithUnitAppendsLabel", [&] { return Failed(1, &archer); },
         "Unknown Event Failed! (Archer of the Vale)"},
        {"QueueFullWithUnitAppendsLabel", [&] { return Failed(26, &archer); },
         "MaxQueuedReach text (Archer of the Vale)"},
        {"WithoutUnitNoParenthesis", [] { return Failed(24, nullptr, "ignored"); }, "CantReachTarget text"},
        {"SaveAppendsNameWithoutUnit", [] { return Failed(28, nullptr, "Chapter 3"); }, "SaveSucess text (Chapter 3)"},
        {"SaveAppendsNameNotLabel", [&] { return Failed(28, &archer, "Chapter 3"); },
         "SaveSucess text (Chapter 3)"},
        {"SaveNameIsCutAt31", [] { return Failed(28, nullptr, std::string(40, 'n').c_str()); },
         "SaveSucess text (" + std::string(31, 'n') + ")"},
        {"PercentAndDirectivesPrintLiterally", [&] { return Failed(7, &archer); },
         "Silenced %s for %d%% (Archer of the Vale)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.describe(), c.expected);
    }
    EXPECT_EQ(GetFailedActionKey(0), nullptr);
    EXPECT_EQ(GetFailedActionKey(1), nullptr);
    EXPECT_EQ(GetFailedActionKey(39), nullptr);
    EXPECT_EQ(GetFailedActionKey(-1), nullptr);
}

TEST_F(BattleFlowEventsTest, ActionFailedCutsTheParenthesisOrLeavesItOutWhenTheTextDidNotFit)
{
    CEventActionFailed event;
    event.m_code = 26;
    FakeEventUnit archer("Brann", 0, "Archer");
    event.m_unit = &archer;
    // A size of 25 leaves 24 characters: 19 for the text and 5 for " (Arc", without a closing
    // parenthesis. With 20 the text just fits and nothing can be added, and with 8 the text itself
    // is cut to 7.
    EXPECT_EQ(Text(event, 25), "MaxQueuedReach text (Arc");  // the appended part is cut to the room left
    EXPECT_EQ(Text(event, 20), "MaxQueuedReach text");
    EXPECT_EQ(Text(event, 8), "MaxQueu");
}

TEST(BattleFlowEvents, ActionFailedWithoutTextsPrintsTheUnknownTranslationMarker)
{
    // This test has no fixture, so it clears the pointer itself and restores it at the end. The
    // check between them is not fatal, so the restoring line is reached even when it fails.
    LocalizedStringManager* previous = std::exchange(GetEventContext().texts, nullptr);
    CEventActionFailed event;
    event.m_code = 3;
    EXPECT_EQ(Text(event), "*** Unknown Translation ***");
    GetEventContext().texts = previous;
}

TEST_F(BattleFlowEventsTest, ChestTextsAndScriptGetters)
{
    struct Case
    {
        std::int32_t kind;
        std::string text;
        std::int32_t scriptType;
    };
    // Kinds outside 2 to 7 print a dot and have script type 0. Kind 2 also has type 0 although it
    // has a text, so the type alone does not tell whether a chest has one. The three glyph kinds
    // share type 2.
    const Case cases[] = {
        {1, ".", 0},
        {2, "ArmorPointsCollected text", 0},
        {3, "GlyphsOffensiveCollected text", 2},
        {4, "GlyphsSupportCollected text", 2},
        {5, "GlyphsDefensiveCollected text", 2},
        {6, LONG_WEAPON_TEXT, 3},
        {7, "BandagesCollected text", 1},
        {8, ".", 0},
        {-1, ".", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        CEventActionChest event;
        event.m_kind = c.kind;
        event.m_amount = 12;
        EXPECT_EQ(Text(event), c.text);
        EXPECT_EQ(event.GetScriptText(), c.text.substr(0, 63));  // made in a 64-character buffer
        EXPECT_EQ(event.GetScriptType(), c.scriptType);
        EXPECT_EQ(event.GetScriptNb(), 12);
    }
    // A new event has kind 1, so it prints the dot until a kind is set.
    CEventActionChest fresh;
    EXPECT_EQ(fresh.m_kind, 1);
    EXPECT_EQ(fresh.m_amount, 0);
    EXPECT_EQ(fresh.GetScriptType(), 0);
    EXPECT_EQ(fresh.GetScriptText(), ".");
}

TEST_F(BattleFlowEventsTest, AchievementTextsByKind)
{
    // Goes one step past each end of the valid range, where the key is null and the text is a dot.
    for (std::int32_t kind = -1; kind <= 4; ++kind)
    {
        SCOPED_TRACE(kind);
        CEventAchievement event;
        event.m_kind = kind;
        // The entry is set but the expected text does not contain it: the kind alone decides what
        // is printed.
        event.m_unitEntry = "Ysolde";
        const std::string expected = kind >= 0 && kind <= 3 ? FixtureText(CODEX_NAMES[kind]) : ".";
        EXPECT_EQ(Text(event), expected);
        EXPECT_EQ(GetAchievementKey(kind) != nullptr, kind >= 0 && kind <= 3);
    }
}

TEST(BattleFlowEvents, FlowTextsReadTheirSubjectsWhenDescribed)
{
    FakeEventUnit knight("Aldric", 0);
    FakeEventUnit orc("Grim", 1);
    knight.m_level = 4;
    // Held by orc of warband 1, with its own total, owner and state, so each number in the
    // sentence can be traced to its source. The second point keeps the defaults apart from its
    // influence.
    TestSupport::FakeEventControlPoint captured;
    captured.m_captor = &orc;
    captured.m_totalInfluence = 75.5f;
    captured.m_owner = 1;
    captured.m_state = 2;
    TestSupport::FakeEventControlPoint free;
    free.m_totalInfluence = 10.0f;
    TestSupport::FakeEventWarband warband;
    warband.m_index = 1;
    warband.m_victoryPoints = 40;
    TestSupport::FakeEventActivable lever;
    lever.m_id = 17;
    TestSupport::FakeEventCommand command;
    command.m_typeId = 6;
    command.m_status = 1;

    auto controlPoint = [](std::int32_t id, float change, const char* reason)
    {
        CEventControlPoint event;
        event.m_controlPoint = id;
        event.m_influenceChange = change;
        CopyEventName(event.m_reason, reason);
        return Text(event);
    };
    // A null user is a valid case and prints "Map" in place of a unit.
    auto activation = [&](IEventUnit* user)
    {
        CEventActivation event;
        event.m_unit = user;
        event.m_activable = &lever;
        return Text(event);
    };
    auto xp = [&](bool levelReached)
    {
        CEventXp event;
        event.m_unit = &knight;
        event.m_experience = 12.25f;
        event.m_levelReached = levelReached;
        return Text(event);
    };

    // Described before battle is constructed. The helper is never handed a battle, so the order of
    // these lines is what makes this the case without one; moved below, it would find the captor
    // of point 2.
    const std::string noBattle = controlPoint(2, 1.0f, "Influenced");
    TestSupport::FakeEventBattle battle;
    // Points are looked up by id. Id 9 is left out, and the text then shows influence 0.000, owner
    // 0 and state 0, just as it does without a battle.
    battle.m_points = {{2, &captured}, {5, &free}};

    struct Case
    {
        const char* name;
        std::function<std::string()> describe;
        std::string expected;
    };
    // Without a captor the sentence says "Natural lose 3" where the name and warband number would
    // stand. That text does not come from the reason: the case for point 9 has the reason
    // "Influenced" and still prints it. Influence and experience are printed with three decimals.
    const Case cases[] = {
        {"ControlPointWithCaptor", [&] { return controlPoint(2, 2.5f, "Influenced"); },
         " Control point 2 log :  Grim 1 are the captor, point suffer 2.500 of influence ( of total 75.500). The "
         "point is Influenced and is owner are warband1, point state = 2"},
        {"ControlPointWithoutCaptor", [&] { return controlPoint(5, -0.5f, "Natural lose"); },
         " Control point 5 log :  Natural lose 3 are the captor, point suffer -0.500 of influence ( of total "
         "10.000). The point is Natural lose and is owner are warband0, point state = 0"},
        {"ControlPointNotInBattle", [&] { return controlPoint(9, 1.0f, "Influenced"); },
         " Control point 9 log :  Natural lose 3 are the captor, point suffer 1.000 of influence ( of total "
         "0.000). The point is Influenced and is owner are warband0, point state = 0"},
        {"ControlPointWithoutBattle", [&] { return noBattle; },
         " Control point 2 log :  Natural lose 3 are the captor, point suffer 1.000 of influence ( of total "
         "0.000). The point is Influenced and is owner are warband0, point state = 0"},
        {"VictoryPoint",
         [&]
         {
             // The event adds nothing to the warband. The 5 is the event's own number and the
             // total of 40 is the warband's value as it stands.
             CEventVictoryPoint event;
             event.m_warband = &warband;
             event.m_points = 5;
             return Text(event);
         },
         " Warband 1 win 5 victory point(s) -> total points : 40 "},
        {"UnitActivationChange",
         [&]
         {
             CEventUnitActivationChange event;
             event.m_warband = &warband;
             event.m_unit = &orc;
             return Text(event);
         },
         " Warband 1 -Unit Grim change state "},
        {"ActivationByUnit", [&] { return activation(&knight); }, " Unit Aldric 0 use activable 17"},
        {"ActivationByTheMap", [&] { return activation(nullptr); }, " Map use activable 17"},
        {"Command",
         [&]
         {
             CEventCommand event;
             event.m_unit = &orc;
             event.m_command = &command;
             return Text(event);
         },
         " Unit Grim 1 command type 6, status 1 "},
        {"Xp", [&] { return xp(false); }, " Unit Aldric get 12.250 xp "},
        {"XpWithLevelReached", [&] { return xp(true); }, " Unit Aldric get 12.250 xp Unit reach lvl 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.describe(), c.expected);
    }

    // Values are read when the text is made, not when the event is posted.
    CEventCommand later;
    later.m_unit = &orc;
    later.m_command = &command;
    // Changed after the event was filled. The text shows 4 because the event holds a pointer to
    // the command, so the command must still be alive when the text is made.
    command.m_status = 4;
    EXPECT_EQ(Text(later), " Unit Grim 1 command type 6, status 4 ");
}

TEST(BattleFlowEvents, ClassesCarryTheirTypeScopeAndName)
{
    EXPECT_EQ(CEventActionFailed().GetScope(), EventScope::General);
    EXPECT_STREQ(CEventActionFailed().GetTypeName(), "Action Failed");
    EXPECT_EQ(CEventActionChest().GetTypeId(), EventTypeId::ActionChest);
    EXPECT_EQ(CEventAchievement().GetScope(), EventScope::General);
    EXPECT_EQ(CEventControlPoint().GetScope(), EventScope::Battle);
    EXPECT_STREQ(CEventControlPoint().GetTypeName(), "Control Point");
    EXPECT_EQ(CEventVictoryPoint().GetScope(), EventScope::Warband);
    EXPECT_STREQ(CEventUnitActivationChange().GetTypeName(), "Unit activation change");
    EXPECT_EQ(CEventXp().GetScope(), EventScope::Unit);
    // Code 1 is the starting value and has no key, which is why an untouched event prints the
    // unknown text.
    const CEventActionFailed fresh;
    EXPECT_EQ(fresh.m_code, 1);
    EXPECT_EQ(fresh.m_unit, nullptr);
    EXPECT_STREQ(fresh.m_text, "");
}

TEST(BattleFlowEvents, SmallBuffersCutTheTextAndStayTerminated)
{
    FakeEventUnit knight("Aldric", 0);
    knight.m_level = 4;
    CEventXp event;
    event.m_unit = &knight;
    event.m_experience = 3.0f;
    event.m_levelReached = true;
    const std::string full = Text(event);
    // The part up to "xp " is 26 characters long, so sizes 25 and 26 cut it near its end and 30
    // leaves room for just "Uni" of the level part. Size 1 holds the terminator alone and gives an
    // empty text.
    for (std::int32_t size : {1, 2, 12, 25, 26, 30})
    {
        SCOPED_TRACE(size);
        EXPECT_EQ(Text(event, size), full.substr(0, static_cast<std::size_t>(size - 1)));
    }
}
}
