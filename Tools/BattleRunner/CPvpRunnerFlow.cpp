/*
 * Carries a PvP game from the level load through set-up and play into the next round, with flags
 * in place of state objects. The level is loaded once; each set-up sends the unit selection, and
 * Frame then waits for the opponent's. In the first round Frame builds the battle itself, while in
 * later rounds the host announces the round and RequestBattleStart rebuilds it. Frame runs again
 * and again, so m_selectionApplied and m_roundRequested hold their steps to once per set-up.
 */
#include "BattleRunner/CPvpRunnerFlow.h"

#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Common/DebugOutput.h"
#include "Online/CNetManager.h"

CPvpRunnerFlow::CPvpRunnerFlow(
    CWorld& world, const GameDesignData* design, CNetManager& net, std::array<std::int32_t, 4> units)
    : m_world(world), m_design(design), m_net(net), m_units(units)
{
}

CPvpRunnerFlow::~CPvpRunnerFlow() = default;

void CPvpRunnerFlow::RequestLevelLoad(const BattleInit& init)
{
    // A repeated request is ignored once the level is there. A failed load leaves m_levelLoaded
    // false, so a later request tries again.
    if (m_battle != nullptr || m_levelLoaded)
        return;
    m_setUp = init;
    m_levelLoaded = LoadBattleLevel(m_world, m_setUp);
}

void CPvpRunnerFlow::Frame()
{
    // The loading state tells the peer every frame until the set-up begins.
    if (m_levelLoaded && !m_inSetUp && m_battle == nullptr)
        m_net.SendPvpState(CNetManager::STATE_LEVEL_LOADED);
    if (!m_inSetUp || !m_net.IsSelectionReceived())
        return;
    if (!m_selectionApplied)
    {
        m_net.ApplySelectedUnits();
        m_selectionApplied = true;
    }
    if (m_firstRound)
    {
        // The battle, once built, keeps the following frames from building another; after a build
        // that gave null the next frame tries again.
        if (m_battle == nullptr)
        {
            m_net.SetReadySent(false);
            BuildBattle();
        }
    }
    else if (m_net.IsHost() && !m_roundRequested)
    {
        m_roundRequested = true;
        m_net.SendNewRound();
    }
}

void CPvpRunnerFlow::EnterPvpSetUp()
{
    m_inSetUp = true;
    m_selectionApplied = false;
    m_roundRequested = false;
    m_net.SendPvpState(CNetManager::STATE_IN_SET_UP);
    m_net.SendSelectedUnits(m_units[0], m_units[1], m_units[2], m_units[3]);
}

void CPvpRunnerFlow::EnterNextRound()
{
    m_playing = false;
    m_firstRound = false;
    EnterPvpSetUp();
}

void CPvpRunnerFlow::RequestBattleStart()
{
    // The opponent's selection may come in the same frame as the host's new round.
    if (m_net.IsSelectionReceived() && !m_selectionApplied)
    {
        m_net.ApplySelectedUnits();
        m_selectionApplied = true;
    }
    // The old battle goes before the new one is built, so the two never share the level.
    m_battle.reset();
    BuildBattle();
    m_net.SendBattleReady();
}

void CPvpRunnerFlow::BuildBattle()
{
    m_battle = BuildBattleOnLevel(m_world, m_setUp, m_design);
    if (m_battle != nullptr && !PushBattleFight(*m_battle))
        Common::DebugPrint("CPvpRunnerFlow: the battle refuses its fight state\n");
    m_newBattle = m_battle != nullptr;
}

void CPvpRunnerFlow::EnterPlay()
{
    m_inSetUp = false;
    m_playing = true;
}

void CPvpRunnerFlow::ReturnToMenu()
{
    m_playing = false;
    m_inSetUp = false;
}

bool CPvpRunnerFlow::TakeNewBattle()
{
    const bool fresh = m_newBattle;
    m_newBattle = false;
    return fresh;
}

void CPvpRunnerFlow::DeleteBattle()
{
    m_playing = false;
    m_battle.reset();
}
