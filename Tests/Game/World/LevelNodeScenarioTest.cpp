/*
 * Builds scenario nodes from short XML texts and checks what they hold: lists padded and cut to a
 * fixed size, slot lookups by unit, saved text that reads back the same, and the battle start
 * hook. Each test makes a CLevel first and then a node on it, so the level outlives the node. The
 * helper functions below write the repeated XML, and a recorder takes the place of the battle.
 */
#include "World/CLevel.h"
#include "World/CLevelNodeScenario.h"
#include "World/ILevelBattleObjects.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace
{
// The document dies on return, so the node must have taken what it needs from the element in its
// constructor.
std::unique_ptr<CLevelNodeScenario> MakeScenario(CLevel& level, const std::string& inner)
{
    TiXmlDocument document;
    document.Parse(("<LevelNode Type=\"13\"><Name>Scenario</Name>" + inner + "</LevelNode>").c_str());
    return std::make_unique<CLevelNodeScenario>(level, *document.RootElement());
}

std::string Presences(int count, const char* value)
{
    std::string text = "<UnitPresences>";
    for (int i = 0; i < count; ++i)
        text += std::string("<Presence>") + value + "</Presence>";
    return text + "</UnitPresences>";
}

std::string Slot(int type, int unit, int startPoint)
{
    return "<Slot><SlotType>" + std::to_string(type) + "</SlotType><UnitIndex>" + std::to_string(unit) +
           "</UnitIndex><StartPoint>" + std::to_string(startPoint) + "</StartPoint></Slot>";
}

// Records what the node asks of the battle, in call order; a test flips restoring between two
// starts to compare them.
struct FakeBattle final : ILevelBattleObjects
{
    void MakeControlPoint(const CLevelNodeControlPoint&) override {}
    void MakeCheckPoint(const CLevelNodeScenarioCheckPoint&) override {}
    bool IsRestoringFromSave() const override { return restoring; }
    void GiveBandagesToWarbands(std::uint32_t count) override { given.push_back(count); }
    void RunScenarioScripts(const char* file) override { scripts.push_back(file); }
    bool restoring = false;
    std::vector<std::uint32_t> given;
    std::vector<std::string> scripts;
};

TEST(LevelNodeScenario, PresencesArePaddedWithTrueToTwelveAndCutThere)
{
    CLevel level;
    // Fourteen entries lose the last two, so the twelve kept are false; three entries leave
    // indices 3 to 11 to the padding, which reads true. The text "no" reads as false.
    const struct
    {
        const char* name;
        std::string inner;
        int falseUpTo;  // presences below this index read false
    } cases[] = {
        {"None", "", 0},
        {"Fourteen", Presences(14, "false"), 12},
        {"Three", Presences(3, "no"), 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto node = MakeScenario(level, c.inner);
        EXPECT_EQ(node->GetPresenceCount(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(node->IsPresent(i), i >= c.falseUpTo) << i;
        // Outside 0 to 11 the answer is false, although padding inside the range is true.
        EXPECT_FALSE(node->IsPresent(12));
        EXPECT_FALSE(node->IsPresent(-1));
    }
}

TEST(LevelNodeScenario, TwoSlotsArePaddedToFourAndALaterSlotAnswersForItsUnit)
{
    CLevel level;
    // Bandages are given in hexadecimal, 0x10 being 16, and the file name of 80 characters is cut
    // to 63.
    auto node = MakeScenario(level, "<Bandages>0x10</Bandages><XpFromPoints>300</XpFromPoints><XpFromUnits>60.5"
                                    "</XpFromUnits><NonPlayingGainXp>yes</NonPlayingGainXp><ScenarioFile>" +
                                        std::string(80, 's') + "</ScenarioFile><Slots>" + Slot(2, 3, 7) +
                                        Slot(3, 3, 9) + "</Slots>");
    EXPECT_EQ(node->GetBandages(), 16u);
    EXPECT_EQ(node->GetXpFromPoints(), 300.0f);
    EXPECT_EQ(node->GetXpFromUnits(), 60.5f);
    // The text was "yes", which does not count as true here.
    EXPECT_FALSE(node->DoNonPlayingUnitsGainXp());
    EXPECT_EQ(node->GetScenarioFile(), std::string(63, 's'));
    ASSERT_EQ(node->GetSlots().Count(), 4u);
    for (std::int32_t slot : {2, 3})
    {
        EXPECT_EQ(node->GetSlotType(slot), IScenarioNode::SLOT_FILLED_BY_SELECTION);
        EXPECT_EQ(node->GetSlotUnitIndex(slot), -1);
        EXPECT_EQ(node->GetSlots().At(static_cast<std::uint32_t>(slot)).startPoint, -1);
    }
    // Unit 3 is held by slots 0 and 1: the later one answers.
    EXPECT_EQ(node->FindSlotOfUnit(3), 1);
    // Slot 1 has type 3 and slot 0 type 2: type and start point both come from the later slot. A
    // disabled slot still counts as holding its unit.
    EXPECT_EQ(node->GetSlotTypeOfUnit(3), IScenarioNode::SLOT_DISABLED);
    EXPECT_EQ(node->GetSlotStartPointOfUnit(3), 9);
    EXPECT_TRUE(node->IsUnitInSlot(3));
    EXPECT_EQ(node->FindSlotOfUnit(4), -1);
    EXPECT_EQ(node->GetSlotTypeOfUnit(4), IScenarioNode::SLOT_NONE);
    EXPECT_EQ(node->GetSlotStartPointOfUnit(4), 0);
    EXPECT_FALSE(node->IsUnitInSlot(4));
    // Slots outside 0..3 hold nothing and take nothing.
    EXPECT_EQ(node->GetSlotUnitIndex(4), -1);
    node->SetSlotUnitIndex(4, 2);
    node->SetSlotUnitIndex(2, 5);
    EXPECT_EQ(node->GetSlotUnitIndex(2), 5);
    EXPECT_TRUE(node->IsUnitInSlot(5));
}

TEST(LevelNodeScenario, ASlotOfTypeNoneOrPlacedOnActivationHoldsNoPlayingUnit)
{
    CLevel level;
    auto node = MakeScenario(level, "<Slots>" + Slot(0, 1, 0) + Slot(4, 2, 0) + "</Slots>");
    EXPECT_FALSE(node->IsUnitInSlot(1));
    EXPECT_FALSE(node->IsUnitInSlot(2));
    // The search goes by unit index alone and ignores the type, so it finds slot 1 for a unit that
    // IsUnitInSlot denies.
    EXPECT_EQ(node->FindSlotOfUnit(2), 1);
}

TEST(LevelNodeScenario, SaveWritesEveryFieldAndReadsBackTheSame)
{
    CLevel level;
    auto node = MakeScenario(level, "<Bandages>4</Bandages><XpFromPoints>12.5</XpFromPoints><ScenarioFile>Keep.lua"
                                    "</ScenarioFile><NonPlayingGainXp>false</NonPlayingGainXp>" +
                                        Presences(2, "false") + "<Slots>" + Slot(2, 0, 17) + "</Slots>");
    const TiXmlElement saved = node->Save();
    TiXmlPrinter printer;
    // Without line breaks and indents neighbouring elements stand side by side, as the searched
    // texts below expect. It has to be set before Accept writes.
    printer.SetStreamPrinting();
    saved.Accept(&printer);
    const std::string text = printer.CStr();
    EXPECT_NE(text.find("<Bandages>4</Bandages>"), std::string::npos) << text;
    EXPECT_NE(text.find("<XpFromPoints>12.500000</XpFromPoints>"), std::string::npos) << text;
    EXPECT_NE(text.find("<NonPlayingGainXp>false</NonPlayingGainXp>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Slot><SlotType>2</SlotType><UnitIndex>0</UnitIndex><StartPoint>17</StartPoint></Slot>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<UnitIndex>-1</UnitIndex><StartPoint>-1</StartPoint>"), std::string::npos) << text;

    // MakeScenario adds its own root and name, so just the part from Bandages up to the closing
    // root tag is passed on. That relies on Save writing Bandages ahead of the other scenario
    // fields.
    auto again = MakeScenario(level, text.substr(text.find("<Bandages>"), text.rfind("</LevelNode>") -
                                                                             text.find("<Bandages>")));
    EXPECT_EQ(again->GetBandages(), 4u);
    EXPECT_EQ(again->GetScenarioFile(), "Keep.lua");
    EXPECT_FALSE(again->IsPresent(1));
    EXPECT_TRUE(again->IsPresent(2));
    EXPECT_EQ(again->GetSlotStartPoint(0), 17u);
    EXPECT_EQ(again->GetSlotUnitIndex(1), -1);
}

// A restored battle still runs the scripts: the saved script state names the functions they define.
TEST(LevelNodeScenario, TheBattleStartHookRunsTheScriptsAndGivesTheBandagesUnlessTheBattleIsRestored)
{
    CLevel level;
    auto node = MakeScenario(level, "<Bandages>3</Bandages><ScenarioFile>Keep.lua</ScenarioFile>");
    FakeBattle battle;
    node->OnBattleStart(battle);
    EXPECT_EQ(battle.given, std::vector<std::uint32_t>{3});
    EXPECT_EQ(battle.scripts, std::vector<std::string>{"Keep.lua"});
    battle.restoring = true;
    node->OnBattleStart(battle);
    EXPECT_EQ(battle.given.size(), 1u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(battle.scripts, (std::vector<std::string>{"Keep.lua", "Keep.lua"}));
}
}
