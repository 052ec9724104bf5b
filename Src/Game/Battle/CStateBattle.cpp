/*
 * Runs a battle's fight and finished states. Simulation happens in the fixed TurnStep, while the
 * per-frame Update only passes frame time to the warbands and activables. Each fight step moves
 * the warbands first, because their answers decide the exploration flag, the regeneration count
 * and the end of the battle; the other battle systems follow in a set order. The timed end and a
 * scenario's own end both go through ChangeStateToBattleFinished, and the finished state's Enter
 * then handles what the scenario has earned.
 */
#include "Battle/CStateBattle.h"
#include "Battle/BattleContext.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Combat/CActorProjectileManager.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Map.h"
#include "Database/GameDesignData.h"

CActorBattle* CStateBattle::GetBattle() const
{
    // The cast gives null for a missing owner and for one that is not a battle, so callers test
    // the result before using it.
    return dynamic_cast<CActorBattle*>(GetOwner());
}

void CStateBattleFight::Enter(CState* /*previous*/)
{
    OutputDebugLocked("Enter In battle Fight\n");
    m_regenerationTimer = 0.0f;
    const CActorBattle* battle = GetBattle();
    const GameDesignData* design = battle != nullptr ? battle->GetGameDesignData() : nullptr;
    // Without a battle or design data the delay is 0, and calm then counts as settled in the very
    // step it begins.
    m_regenerationDelay = design != nullptr ? design->m_regenTimer : 0.0f;
    m_endTimer = 0.0f;
    m_battleOver = false;
}

void CStateBattleFight::Exit(CState* /*next*/)
{
    OutputDebugLocked("Exit In battle Fight\n");
}

bool CStateBattleFight::Update(const Common::Dt& dt)
{
    CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return true;
    battle->UpdateWarbandsFrame(dt);
    battle->UpdateActivablesFrame(dt);
    return true;
}

bool CStateBattleFight::TurnStep(const Common::Dt& dt)
{
    CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return true;
    const float seconds = static_cast<float>(dt.ms) * 0.001f;

    // Counted in fixed steps, so a paused battle (no turn step) does not end.
    if (m_battleOver)
    {
        // This runs before the warbands are stepped, so the step that first sees a battle over
        // adds nothing; counting starts with the next one.
        m_endTimer += seconds;
        if (m_endTimer >= END_DELAY_SECONDS)
        {
            // Timer and flag are cleared whatever the change returns. If it is refused, a warband
            // whose battle is still over sets the flag again and a full new delay is counted.
            m_endTimer = 0.0f;
            m_battleOver = false;
            ChangeStateToBattleFinished(*battle);
        }
    }

    // One warband that is not calm is enough to clear this. Empty slots are skipped, so they never
    // hold the battle in the fight.
    bool outOfFight = true;
    for (std::int32_t i = 0; i < CActorBattle::MAX_WARBANDS; ++i)
    {
        CActorWarband* warband = battle->GetWarband(i);
        if (warband == nullptr)
            continue;
        warband->Step(dt);
        if (!warband->IsCalm())
            outOfFight = false;
        // A scenario's scripts end its battle themselves; the editor's battles never end.
        if (!GetBattleContext().editor && !battle->IsScenarioBattle() && warband->IsBattleOver())
            m_battleOver = true;
    }

    // The skill-use state's out-of-fight check reads the same moment as the exploration flag.
    for (std::int32_t i = 0; i < CActorBattle::MAX_WARBANDS; ++i)
    {
        // A loop of its own, because a snapshot taken inside the first loop would come before the
        // later warbands had stepped.
        if (CActorWarband* warband = battle->GetWarband(i))
            warband->TakeFreeSnapshot();
    }
    // Only a difference from the battle's present answer gets in here, so a lasting calm does not
    // restart the count at each step.
    if (outOfFight != battle->IsSaveAllowed())
    {
        if (outOfFight)
        {
            m_regenerationTimer = 0.0f;
            m_regenerationRunning = true;
        }
        else
        {
            m_regenerationRunning = false;
            // Renewed fighting withdraws the settled state at once; the next calm has to wait out
            // the whole delay again.
            battle->SetExplorationSettled(false);
        }
        battle->SetExploration(outOfFight);
    }
    if (m_regenerationRunning && outOfFight)
    {
        // The step that turned calm is counted too. With a delay of 0.12 s and steps of 50 ms the
        // sums are 0.05, 0.10 and 0.15, so the third step settles it.
        m_regenerationTimer += seconds;
        if (m_regenerationTimer >= m_regenerationDelay)
        {
            battle->SetExplorationSettled(true);
            m_regenerationRunning = false;
        }
    }
    battle->UpdateSkillAreas(dt);
    battle->UpdateTotems(dt);
    battle->UpdateCheckPoints(dt);
    // The projectiles fly after the units have moved and struck.
    if (CActorProjectileManager* projectiles = battle->GetProjectileManager())
        projectiles->Step(dt);
    if (CActorFxManager* fx = battle->GetFxManager())
        fx->Step(dt);
    battle->UpdateVictoryPoints(dt);
    battle->UpdateCovers(dt);
    battle->UpdateTraps(dt);
    battle->UpdateActivables(dt);
    return true;
}

void CStateBattleFinished::Enter(CState* /*previous*/)
{
    OutputDebugLocked("Enter In battle finished\n");
    CActorBattle* battle = GetBattle();
    // Side 0 is a valid answer, so -1 stands for no empty side and for no battle.
    const std::int32_t emptySide = battle != nullptr ? battle->FindSideWithoutUnits() : -1;
    if (emptySide >= 0)
        Common::DebugPrint("The battle ends without a fight: side %d had no unit; nobody has won it\n", emptySide);
    // A won scenario pays its closing experience share here, once, and unlocks its map's achievement.
    if (battle == nullptr || !battle->IsScenarioBattle())
        return;
    CActorWarband* local = battle->GetLocalWarband();
    if (local == nullptr || !local->IsBattleOver())
        return;
    // A battle without a map, or a map without a key, unlocks nothing.
    const char* achievement = battle->GetMap() != nullptr ? battle->GetMap()->GetAchievementKey() : nullptr;
    IBattleStatistics* statistics = GetBattleContext().statistics;
    if (achievement != nullptr && statistics != nullptr)
        statistics->UnlockAchievement(achievement);
}

void CStateBattleFinished::Exit(CState* /*next*/)
{
    OutputDebugLocked("Exit In battle finished\n");
}

bool PushBattleFight(CActorBattle& battle)
{
    auto* fight = new CStateBattleFight;
    if (battle.PushState(fight))
        return true;
    delete fight;  // a refused push leaves the state with us
    return false;
}

void ChangeStateToBattleFinished(CActorBattle& battle)
{
    auto* finished = new CStateBattleFinished;
    if (!battle.ChangeState(finished))
        delete finished;  // a refused change leaves the state with us
}

void EndScenario(CActorBattle& battle, bool victory)
{
    // Scripts may call this in any battle; outside a scenario it changes nothing.
    if (!battle.IsScenarioBattle())
        return;
    // The result must be set before the state changes, since the finished state's Enter asks this
    // same warband whether its battle is over. The fight's end delay does not apply on this path.
    if (CActorWarband* local = battle.GetLocalWarband())
        local->SetScenarioEnded(victory, victory ? 1 : 0);
    ChangeStateToBattleFinished(battle);
}
