// The achievement a map record names, unlocked in the local statistics store when its scenario battle is won,
// and only then.
#include "Support/LocalStatistics.h"
#include "Support/MapBattle.h"

#include "Battle/Unit/CActorUnitBattle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Returns an owned copy with room for the terminator, so "ACH_WIN_MAP_1" with its 13 characters
// takes 14 bytes. The text must not be null, since its length is measured first.
HeapText Text(const char* text)
{
    HeapText copy = std::make_unique<char[]>(std::strlen(text) + 1);
    std::strcpy(copy.get(), text);
    return copy;
}

class MapAchievement : public MapBattle
{
protected:
    // A failed ASSERT returns from the test body before its own cleanup, so the battle and the
    // context's pointer are dropped here as well.
    ~MapAchievement() override
    {
        m_battle.reset();
        GetBattleContext().statistics = nullptr;
    }
};

TEST_F(MapAchievement, AWonScenarioUnlocksItsMapsKeyAndALostOneOrAnEmptyKeyNothing)
{
    struct Case
    {
        const char* name;
        bool won;
        bool keepKey;
    };
    const Case cases[] = {
        {"won", true, true},
        {"lost", false, true},
        {"won on a map without key", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::LocalStatistics store;  // a new user each time
        GetBattleContext().statistics = &store.Get();
        DataSheet_Map* ashford = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
        ASSERT_NE(ashford, nullptr);
        ASSERT_STREQ(ashford->GetAchievementKey(), "ACH_WIN_MAP_1");
        // The move leaves the record without a key. The first two cases then get a copy back,
        // while the third plays the map with none, and the original waits here to be restored.
        HeapText key = std::move(ashford->m_achievementKey);
        if (c.keepKey)
            ashford->m_achievementKey = Text(key.get());
        Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
        ASSERT_TRUE(m_battle->IsScenarioBattle());
        EXPECT_EQ(TestSupport::LocalStatistics::AchievedCount(), 0);
        // The finished state is looked for only after one more step; the cast gives null for a
        // state of another type, which stops the test before the store is read.
        EndScenario(*m_battle, c.won);
        m_battle->Step(Common::Dt(50));
        ASSERT_NE(dynamic_cast<const CStateBattleFinished*>(m_battle->GetCurrentState()), nullptr);
        EXPECT_EQ(TestSupport::LocalStatistics::Achieved("ACH_WIN_MAP_1"), c.won && c.keepKey);
        // The count catches an unlock under some other key, which the line above would miss. The
        // three cases expect 1, 0 and 0.
        EXPECT_EQ(TestSupport::LocalStatistics::AchievedCount(), c.won && c.keepKey ? 1 : 0);
        // The store dies at the end of this pass, so the battle goes first and the context then
        // forgets the pointer.
        m_battle.reset();
        GetBattleContext().statistics = nullptr;
        // The next pass asserts the map's own key again before it starts, so the record has to get
        // it back.
        ashford->m_achievementKey = std::move(key);
    }
}

// A battle without scenario that the local warband wins unlocks nothing, even on a map naming a key.
TEST_F(MapAchievement, ABattleWithoutScenarioUnlocksNothing)
{
    TestSupport::LocalStatistics store;
    GetBattleContext().statistics = &store.Get();
    DataSheet_Map* ring = m_sheets.GetOrLoadMap("Map_Chal01_Ringfield");
    ASSERT_NE(ring, nullptr);
    // The key is planted so that a missing unlock can only come from the lack of a scenario, not
    // from a map that names nothing.
    ring->m_achievementKey = Text("ACH_WIN_MAP_2");
    Start("Map_Chal01_Ringfield", "CAMP_Enemy_Map1.warband");
    ASSERT_FALSE(m_battle->IsScenarioBattle());
    const auto& enemies = m_battle->GetWarband(1)->GetActiveUnits();
    ASSERT_GT(enemies.Count(), 0u);
    for (std::uint32_t i = 0; i < enemies.Count(); ++i)
        enemies.At(i)->GetBattleComponent()->SetAgony();
    m_battle->Step(Common::Dt(50));
    // Guards the premise: with every active enemy in agony the local warband's battle must be over
    // before the finished state is asked for.
    ASSERT_TRUE(m_battle->GetLocalWarband()->IsBattleOver());
    ChangeStateToBattleFinished(*m_battle);
    m_battle->Step(Common::Dt(50));
    ASSERT_NE(dynamic_cast<const CStateBattleFinished*>(m_battle->GetCurrentState()), nullptr);
    EXPECT_EQ(TestSupport::LocalStatistics::AchievedCount(), 0);
}
}  // namespace
