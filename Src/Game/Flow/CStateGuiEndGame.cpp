/*
 * Shows the outcome of a battle through two Lua pages and turns the script's answer into the next
 * game state. Enter resets scripting, loads both scripts, works out the result from the battle and
 * passes it to the "LoadEndGame" hook, so the scripts must load before the hook is called. Step
 * then polls two script globals and picks the state to change to, and Exit removes the pages and
 * the listener.
 */
#include "Flow/CStateGuiEndGame.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameEndGame.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"

#include "Common/DebugOutput.h"

void CStateGuiEndGame::Enter(CState*)
{
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    const CGameActor::Services& services = game->GetServices();
    FlowScripts::Reset(services.scripts);
    if (services.scripts != nullptr)
    {
        services.scripts->LoadFile(SCRIPT, true);
        services.scripts->LoadFile(LOAD_SCRIPT, true);
    }
    CActorBattle* battle = game->GetBattle();
    CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
    // A side without units: the other's battle is over at once, but nobody fought it.
    m_unfought = battle != nullptr && battle->FindSideWithoutUnits() >= 0;
    // An unfought battle overrides the local side's state: if IsBattleOver is true but some side
    // has no units, the result is still false.
    m_result = local != nullptr && local->IsBattleOver() && !m_unfought;
    // True whenever no map follows, outside a campaign too; Step tells the two cases apart with
    // campaignMap.
    const bool lastMap = game->GetSetUp().nextMap == nullptr;
    FlowScripts::CallHookWithBools(services.scripts, "LoadEndGame", {m_result, lastMap, m_unfought});
    // Kept so that Exit removes the listener from the same controls it was added to; it stays null
    // when Enter returned early.
    m_controls = services.controls;
    if (m_controls != nullptr)
    {
        m_layer = LISTENER_LAYER;
        m_controls->AddListener(this);
    }
}

void CStateGuiEndGame::Exit(CState*)
{
    FlowScripts::DestroyGuiObject(PAGE);
    FlowScripts::DestroyGuiObject(LOAD_PAGE);
    if (m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_controls = nullptr;
}

bool CStateGuiEndGame::Step(const Common::Dt&)
{
    CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    if (scripts == nullptr)
        return true;
    bool flag = false;
    if (scripts->GetGlobalBool("bNeedContinue", flag) && flag)
    {
        const BattleInit& setUp = game->GetSetUp();
        if (setUp.nextMap != nullptr)
        {
            // The cast is valid only while the current state is of the end-game kind, so the kind
            // is checked first; otherwise the set-up's difficulty is used.
            const std::int32_t difficulty =
                game->IsCurrentKind(CStateGame::KIND_END_GAME)
                    ? static_cast<const CStateGameEndGame*>(game->GetCurrentState())->GetDifficulty()
                    : setUp.difficulty;
            ChangeStateOrDelete(*game, new CStateGameCampaignScenario(setUp.nextMap, difficulty));
        }
        else if (setUp.campaignMap)
            ChangeStateOrDelete(*game, new CStateGameCredits(1));  // the campaign is over
        else
            ChangeStateOrDelete(*game, new CStateGameMainMenu(0));
    }
    // Cleared so that a true from the first read cannot carry over into the second.
    flag = false;
    if (scripts->GetGlobalBool("bNeedBackToMain", flag) && flag)
        ChangeStateOrDelete(*game, new CStateGameMainMenu(0));
    return true;
}
