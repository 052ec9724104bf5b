// The first campaign map as the campaign plays it: the set-up its briefing makes, the loading state, the scenario of
// the built data run by the script manager, and the game actor stepping the battle to its end.
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameLoading.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/ScenarioEndText.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "Database/LocalizedStringManager.h"
#include "Rendering/CGameCamera.h"
#include "Script/CLuaManager.h"
#include "Shell/InputScript.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);
constexpr int MAX_FIGHT_STEPS = 20000;
constexpr const char* ASHFORD = "Map_Camp01_Ashford";
constexpr const char* ASHFORD_ENEMY = "CAMP_Enemy_Map1.warband";
constexpr std::uint32_t SCREEN_WIDTH = 1280;
constexpr std::uint32_t SCREEN_HEIGHT = 720;

class FirstCampaignMap : public testing::Test
{
protected:
    FirstCampaignMap()
        : m_work(TestSupport::BuiltDataRoot()), m_previousWorld(GetCurrentWorld()),
          m_previousContext(GetBattleContext()),
          m_camera([]() { return CGameCamera::BackBuffer{SCREEN_WIDTH, SCREEN_HEIGHT}; })
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        ScriptServices scripts;
        scripts.userFolder = m_user.Path();
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        BattleContext& context = GetBattleContext();
        context.sheets = &m_sheets;
        context.scripts = m_lua.get();
    }
    ~FirstCampaignMap() override
    {
        m_game.reset();  // its battle resets scripting while the manager lives
        m_lua.reset();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // The game seeded, the briefing's set-up loaded and the fight started as the loading screen's button starts
    // it; the enemy entry names the given record (the campaign's names none).
    void StartFirstMap(std::uint32_t seed, const char* enemy = "")
    {
        SfmtSeed(seed);
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = &m_sheets;
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.gameCamera = &m_camera;
        services.loadingFinished = []() { return true; };
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        GetBattleContext().fow = m_game->GetFowManager();

        BattleInit init;
        CStateGameCampaignScenario::FillBattleInitInfos(init, m_sheets.GetOrLoadMap(ASHFORD), 1, &m_sheets);
        init.warbands[0].selectedUnits = {-1, -1, -1, -1};
        init.warbands[1].Set(1, ControllerType::AI, enemy);
        m_game->RequestLevelLoad(init, true);
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
        auto* loading = static_cast<CStateGameLoading*>(m_game->GetCurrentState());
        for (int step = 0; step < 20 && loading->GetPhase() != CStateGameLoading::PHASE_DONE; ++step)
            Step();
        ASSERT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
        m_game->RequestBattleStart();
        for (int step = 0; step < 5 && !IsPlayStateCurrent(*m_game); ++step)
            Step();
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
        ASSERT_NE(Battle(), nullptr);
        ASSERT_TRUE(Battle()->IsScenarioBattle());
    }
    // One fixed step as the game runs it: the game actor, then the scripts; the game camera follows the camera
    // actor as the game's links make it.
    void Step()
    {
        m_game->Step(STEP);
        m_lua->Update(STEP);
        if (const CActorCamera* camera = m_game->GetCamera())
            m_camera.SetView(Math::FixedVector3::FromLocal(camera->m_eye), Math::FixedVector3::FromLocal(camera->m_target));
    }
    CActorBattle* Battle() const { return m_game->GetBattle(); }
    CActorWarband& Warband(std::int32_t index) const { return *Battle()->GetWarband(index); }
    std::vector<CActorUnit*> Active(std::int32_t index) const
    {
        std::vector<CActorUnit*> units;
        const auto& active = Warband(index).GetActiveUnits();
        for (std::uint32_t i = 0; i < active.Count(); ++i)
            units.push_back(active.At(i));
        return units;
    }
    // A blow past the unit's life: it falls into agony or dies, as its agony roll says.
    static void Fell(CActorUnit& unit, CActorUnit& attacker) { unit.TakeDamage(unit.GetLife() + 1000.0f, &attacker, false, true); }
    // The units' states, for a failure's message.
    std::string Describe() const
    {
        std::string text;
        for (std::int32_t side = 0; side < 2; ++side)
        {
            for (CActorUnit* unit : Active(side))
                text += std::to_string(side) + "/" + std::to_string(unit->GetIndex()) + " life " +
                        std::to_string(unit->GetLife()) + (unit->IsInAgony() ? " agony" : "") +
                        (unit->IsDead() ? " dead" : "") + "\n";
        }
        return text;
    }
    bool Finished() const { return dynamic_cast<CStateBattleFinished*>(Battle()->GetCurrentState()) != nullptr; }
    // Every player unit attacks the first enemy still standing, ordered again whenever that one falls; steps until
    // the battle has finished or the limit. The count of steps run.
    int FightToTheEnd()
    {
        const CActorUnit* ordered = nullptr;
        int step = 0;
        for (; step < MAX_FIGHT_STEPS && !Finished(); ++step)
        {
            CActorUnit* target = nullptr;
            for (CActorUnit* enemy : Active(1))
            {
                if (!enemy->IsInAgony() && !enemy->IsDead())
                {
                    target = enemy;
                    break;
                }
            }
            if (target != nullptr && target != ordered)
            {
                for (CActorUnit* unit : Active(0))
                    Warband(0).GetController()->PushCommand(std::make_unique<CmdAttack>(unit, target, false));
                ordered = target;
            }
            Step();
        }
        // The end-of-game state follows on the next step.
        Step();
        return step;
    }

    TestSupport::ScopedWorkingFolder m_work;
    TestSupport::TempFolder m_user;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    CGameCamera m_camera;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameActor> m_game;
};

// Over ten seeds: the scenario brings the record's four raiders, each where the opening view shows it (the fog is
// not drawn here: the road on the executable clicks them, which waits while they lie in it); the official warband ordered to attack them wins, the battle finishing and the game reaching the end of
// game with the victory.
TEST_F(FirstCampaignMap, TheRaidersStandInTheOpeningViewAndTheWarbandThatAttacksThemWinsWhateverTheSeed)
{
    for (std::uint32_t seed = 1; seed <= 10; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        StartFirstMap(seed);
        for (int step = 0; step < 10; ++step)
            Step();
        const std::vector<CActorUnit*> raiders = Active(1);
        ASSERT_EQ(raiders.size(), 4u);
        const char* records[] = {"Unit_Tyrrak_Raider", "Unit_Tyrrak_Raider", "Unit_Tyrrak_Slinger", "Unit_Tyrrak_Shaman"};
        for (std::size_t i = 0; i < raiders.size(); ++i)
        {
            EXPECT_STREQ(raiders[i]->GetRecord()->GetName(), records[i]);
            float x = 0.0f;
            float y = 0.0f;
            EXPECT_EQ(FindUnitPoint(Battle(), m_camera, SCREEN_WIDTH, SCREEN_HEIGHT, 1,
                                    raiders[i]->GetIndex(), x, y),
                      CInputScript::Host::UnitPoint::Shown)
                << i << " at " << x << ", " << y;
            EXPECT_EQ(FindUnitCondition(Battle(), 1, raiders[i]->GetIndex()),
                      CInputScript::Host::UnitCondition::Standing);
        }
        EXPECT_EQ(FindUnitCondition(Battle(), 1, 4), CInputScript::Host::UnitCondition::None);

        const int steps = FightToTheEnd();
        EXPECT_LT(steps, MAX_FIGHT_STEPS);
        ASSERT_TRUE(Finished()) << Describe();
        EXPECT_TRUE(Warband(0).IsBattleOver());
        EXPECT_EQ(GetScenarioEndText(Warband(0)), "The raiders are beaten: the ford is ours.");
        EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
        for (CActorUnit* raider : raiders)
        {
            EXPECT_TRUE(raider->IsInAgony() || raider->IsDead());
            EXPECT_EQ(FindUnitCondition(Battle(), 1, raider->GetIndex()), CInputScript::Host::UnitCondition::Down);
        }
        m_game.reset();
    }
}

// Every player unit in agony ends the scenario lost; the game reaches the end of game without the victory.
TEST_F(FirstCampaignMap, EveryPlayerUnitInAgonyEndsItLost)
{
    StartFirstMap(3);
    // Out of a fight the warband recovers at once: the blows fall once it fights.
    for (int step = 0; step < 10; ++step)
        Step();
    for (CActorUnit* unit : Active(0))
        Warband(0).GetController()->PushCommand(std::make_unique<CmdAttack>(unit, Active(1)[0], false));
    for (int step = 0; step < 400 && Warband(0).IsCalm(); ++step)
        Step();
    ASSERT_FALSE(Warband(0).IsCalm());
    for (CActorUnit* unit : Active(0))
        Fell(*unit, *Active(1)[0]);
    for (int step = 0; step < 40 && !Finished(); ++step)
        Step();
    ASSERT_TRUE(Finished()) << Describe();
    Step();
    EXPECT_FALSE(Warband(0).IsBattleOver());
    EXPECT_EQ(GetScenarioEndText(Warband(0)), "The warband lies broken at the ford.");
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
}

// A set-up that names the enemy record keeps its own units: the scenario spawns nobody, and still ends the battle
// once they lie in agony.
TEST_F(FirstCampaignMap, ASetUpNamingTheEnemyRecordSpawnsNobody)
{
    StartFirstMap(3, ASHFORD_ENEMY);
    Step();
    const std::uint32_t units = Warband(1).NumUnits();
    EXPECT_EQ(units, 4u);
    for (int step = 0; step < 40; ++step)
        Step();
    EXPECT_EQ(Warband(1).NumUnits(), units);
    for (CActorUnit* unit : Active(1))
        Fell(*unit, *Active(0)[0]);
    for (int step = 0; step < 40 && !Finished(); ++step)
        Step();
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(Warband(0).IsBattleOver());
}
}
