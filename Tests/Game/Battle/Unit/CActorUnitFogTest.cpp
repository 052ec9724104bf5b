// A unit's hidden-in-fog mark, taken each frame from the current world's fog at its simulation position.
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Unit.h"
#include "Support/BattleFixtures.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
// The current world is global. The destructor body puts the former one back before the members are
// destroyed, so the global never points at a dead m_world.
class CActorUnitFogTest : public testing::Test
{
protected:
    CActorUnitFogTest() : m_previous(GetCurrentWorld()) {}
    ~CActorUnitFogTest() override { SetCurrentWorld(m_previous); }

    CWorld* m_previous;
    CWorld m_world;
    UnitBattleFixture m_fixture;
};

TEST_F(CActorUnitFogTest, AUnitIsHiddenInFogOutsideEveryRevealedCircleWhileTheFogIsOn)
{
    m_fixture.Build();
    CActorUnit* unit = m_fixture.AddUnit(1, MakeTestUnitRecord("Unit_Fog"), {10.0f, 0.0f, 5.0f});
    ASSERT_NE(unit, nullptr);
    struct Case
    {
        std::string name;
        bool world;
        std::uint32_t disabled;
        FogCircle circle;
        bool hidden;
    };
    // The unit stands at (10, 0) with height 5. A circle of radius 9 at the origin misses it. The
    // one at (8, 0) is 2 away on the ground and 5.4 in space, so radius 3 covers it only because
    // height is ignored. At exactly the radius, 10, it is still hidden.
    const Case cases[] = {
        {"No world", false, 0, {}, false},
        {"Outside the circle", true, 0, {0.0f, 0.0f, 9.0f}, true},
        {"Inside the circle, whatever the height", true, 0, {8.0f, 0.0f, 3.0f}, false},
        {"On its edge", true, 0, {0.0f, 0.0f, 10.0f}, true},
        {"Fog off", true, 1, {0.0f, 0.0f, 1.0f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetCurrentWorld(c.world ? &m_world : nullptr);
        m_world.GetFowInfo().disabled = c.disabled;
        const std::array<FogCircle, 1> circles = {c.circle};
        m_world.GetFowInfo().SetCircles(circles);
        // Starts from the opposite mark, so the frame has to write the expected one.
        unit->SetHiddenInFog(!c.hidden);
        unit->UpdateFrame(Common::Dt(16));
        EXPECT_EQ(unit->IsHiddenInFog(), c.hidden);
    }
}
}
