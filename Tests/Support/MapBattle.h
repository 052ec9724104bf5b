/*
 * Runs a whole battle on a demo map inside a gtest fixture, without the loading state. The
 * constructor puts the fixture's own sheets, texts and world in the global contexts, and the
 * destructor puts the earlier ones back. A test calls Start first, since the helpers use the
 * battle and level it sets up. It then pushes move orders through a warband's controller and steps
 * the battle until the turn number changes.
 */
#pragma once  // Tests/Support/MapBattle.h
#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Events/EventSubjects.h"

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/LocalizedStringManager.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

// A demo map's battle as the loading state builds it, with the human player's warband against the map's
// enemies (an AI), in the fight state. The built data's records and the world are current while it lives.
class MapBattle : public testing::Test
{
protected:
    MapBattle()
        : m_previousSheets(GetBattleContext().sheets), m_previousTexts(GetEventContext().texts),
          m_previousWorld(GetCurrentWorld())
    {
        const std::string root = TestSupport::BuiltDataRoot();
        // The result is kept for Start to check, because gtest's ASSERT macros cannot be used in a
        // constructor.
        m_textsReady = m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        GetBattleContext().sheets = &m_sheets;
        GetEventContext().texts = &m_texts;
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
    }
    ~MapBattle() override
    {
        // The battle is destroyed before the contexts are put back, so its teardown still finds
        // the world, sheets and texts it ran with.
        m_battle.reset();
        SetCurrentWorld(m_previousWorld);
        GetBattleContext().sheets = m_previousSheets;
        GetEventContext().texts = m_previousTexts;
    }
    // A failed ASSERT returns from Start only, not from the test, and may leave m_battle null; a
    // test that goes on has to check for that first.
    void Start(const char* mapName, const char* enemy)
    {
        ASSERT_TRUE(m_textsReady);
        ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target";
        const DataSheet_Map* map = m_sheets.GetOrLoadMap(mapName);
        ASSERT_NE(map, nullptr);
        BattleInit init;
        init.warbandCount = 2;
        init.map = map;
        const char* names[] = {"CAMP_OfficialWarband.warband", enemy};
        const ControllerType controllers[] = {ControllerType::Human, ControllerType::AI};
        // Warband 0 is the human's and warband 1 the AI's enemy; the same numbers serve FirstUnit
        // and Push.
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), controllers[i], names[i]);
            init.warbands[i].selectedUnits = {-1, -1, -1, -1};
        }
        m_battle = SetUpBattle(m_world, init, m_sheets.GetGameDesignData());
        ASSERT_NE(m_battle, nullptr);
        ASSERT_NE(m_world.GetLevel()->GetNavMesh(), nullptr);
        m_battle->ChangeState(new CStateBattleFight);
    }
    CActorUnit* FirstUnit(std::int32_t warband) const
    {
        // Takes the unit at the head of the active list at this moment, so the list must not be
        // empty and a later call may give another unit.
        return m_battle->GetWarband(warband)->GetActiveUnits().At(0);
    }
    // A point of the ground at a horizontal offset from the unit.
    Math::LocalVector3 Beside(const CActorUnit& unit, float dx, float dy) const
    {
        Math::LocalVector3 point{unit.GetPosition().x + dx, unit.GetPosition().y + dy, 0.0f};
        // The height is looked up from the finished x and y, so the point follows the ground under
        // it rather than the unit's own height.
        point.z = m_world.GetLevel()->GetHeight(point, 1.0f);
        return point;
    }
    void Push(std::int32_t warband, const Math::LocalVector3& point, CActorUnit* unit, bool queued) const
    {
        m_battle->GetWarband(warband)->GetController()->PushCommand(
            std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal(point), unit, queued, false));
    }
    // Steps until the turn number changes; false after 100 steps without one.
    bool StepToNextTurn() const
    {
        const std::int32_t turn = m_battle->GetTurnNumber();
        // The limit keeps a battle whose turns have stopped from hanging the test: 100 steps of 50
        // make 5000 of battle time at most.
        for (int i = 0; i < 100; ++i)
        {
            m_battle->Step(Common::Dt(50));
            if (m_battle->GetTurnNumber() != turn)
                return true;
        }
        return false;
    }

    // The sheets are given a pointer to the texts, so the texts are declared first and destroyed
    // after them.
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CDataSheetManager* m_previousSheets;
    LocalizedStringManager* m_previousTexts;
    CWorld m_world;
    CWorld* m_previousWorld;
    std::unique_ptr<CActorBattle> m_battle;
    bool m_textsReady = false;
};

