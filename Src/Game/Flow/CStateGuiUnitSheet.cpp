/*
 * Runs the unit sheet over a held battle and hands control back to the play screen. Enter starts
 * listening for keys and gives the scripts the unit and the names of the warband's units. Closing
 * goes through the scripts: a key release only calls "LeaveUnitSheet", and Step waits for
 * "bQuitUnitSheet" to become true before it changes state. Exit refreshes the units and returns
 * the camera to the battle, and Step lifts the pause last.
 */
#include "Flow/CStateGuiUnitSheet.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"
#include "Config/CGameConfig.h"
#include "Database/DataSheet_Unit.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraBattle.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/FlowScripts.h"
#include "Flow/PlayScreenSeam.h"
#include "Input/KeyCodes.h"
#include "Script/CLuaManager.h"

#include "Common/DebugOutput.h"

#include <vector>

void CStateGuiUnitSheet::Enter(CState*)
{
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    const CGameActor::Services& services = game->GetServices();
    CActorBattle* battle = game->GetBattle();
    HoldBattleForScreen(*game);
    // Kept so that Exit removes the listener from the very object it was added to.
    m_controls = services.controls;
    // The layer is set before AddListener, so it is already in place when the controls take the
    // listener.
    m_layer = LISTENER_LAYER;
    if (m_controls != nullptr)
        m_controls->AddListener(this);
    // A value that is no unit gives none (the read never raises).
    m_unit = FlowScripts::GetGlobalUnit(services.scripts, "UnitForUnitSheet");
    if (m_unit != nullptr)
    {
        const CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr;
        std::vector<const char*> names;
        if (local != nullptr)
        {
            const auto& active = local->GetActiveUnits();
            // The list stops at MAX_UNITS: with 130 active units the first 128 are passed on.
            for (std::uint32_t i = 0; i < active.Count() && names.size() < MAX_UNITS; ++i)
            {
                const DataSheet_Unit* record = active.At(i)->GetRecord();
                // A unit without a record still adds an empty name, so the script's key k stays
                // active unit k.
                names.push_back(record != nullptr ? record->GetName() : "");
            }
        }
        FlowScripts::SetGlobalTextList(services.scripts, "UnitListForInitUnitSheet", names);
        const DataSheet_Unit* record = m_unit->GetRecord();
        // The hook gets the record's name and its display text. Without a record these are an
        // empty string and nil.
        FlowScripts::CallHookWithTexts(services.scripts, "InitForLoadUnitSheet",
                                       {record != nullptr ? record->GetName() : "",
                                        record != nullptr && record->m_name.text != nullptr ? record->m_name.text
                                                                                            : nullptr});
    }
    IBattleStatistics* statistics = services.statistics;
    const bool network = battle != nullptr && battle->IsNetworkBattle();
    // Openings during a network battle are not counted.
    if (!network && statistics != nullptr && statistics->IsReady())
        statistics->UpdateIntStat("ID_UNIT_SHEET_OPENED", 1, true);
}

void CStateGuiUnitSheet::Exit(CState*)
{
    if (m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_controls = nullptr;
    m_unit = nullptr;
    CGameActor* game = GetGameActor();
    if (game == nullptr)
        return;
    // The battle is taken afresh: it may have gone while the sheet was open.
    CActorBattle* battle = game->GetBattle();
    if (CActorWarband* local = battle != nullptr ? battle->GetLocalWarband() : nullptr)
    {
        const auto& active = local->GetActiveUnits();
        // This loop has no MAX_UNITS limit: units left out of the script's list are refreshed too.
        for (std::uint32_t i = 0; i < active.Count(); ++i)
            active.At(i)->RefreshFromRecord();
    }
    if (battle != nullptr)
    {
        if (CLuaManager* scripts = game->GetServices().scripts)
            scripts->CallFunction("ShowIG");
        ChangeStateToCameraBattle(*game);
    }
}

bool CStateGuiUnitSheet::Step(const Common::Dt&)
{
    CGameActor* game = GetGameActor();
    CLuaManager* scripts = game != nullptr ? game->GetServices().scripts : nullptr;
    bool quit = false;
    // A missing global counts as not yet quitting, so the sheet stays open until the script sets
    // it to true.
    if (scripts == nullptr || !scripts->GetGlobalBool("bQuitUnitSheet", quit) || !quit)
        return true;
    CActorGui* gui = GetGuiActor();
    if (gui == nullptr)
        return true;
    CActorBattle* battle = game->GetBattle();
    CStateGamePlay* play = GetCurrentPlayState(*game);
    // The play screen is built from the play state, so without it, or without a battle, the idle
    // screen is the way out.
    if (battle == nullptr || play == nullptr)
    {
        Common::DebugPrint("CStateGuiUnitSheet: no battle is played; the sheet closes to the idle screen\n");
        ChangeStateToGuiIdle(*gui);
        return true;
    }
    // The change leaves this state: nothing of it is used after.
    ChangeStateOrDelete(*gui, NewPlayScreen(*game, *play));
    // The battle pointer is a local fetched before the change, so this call does not touch the
    // state that was left.
    battle->SetPause(false, false);
    return true;
}

// Nothing is closed here. The script decides when to set "bQuitUnitSheet", and Step acts on it.
bool CStateGuiUnitSheet::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode == KeyCodes::KEY_ESCAPE || IsBoundKey(UNIT_SHEET_KEY, event))
    {
        CGameActor* game = GetGameActor();
        FlowScripts::CallHook(game != nullptr ? game->GetServices().scripts : nullptr, "LeaveUnitSheet");
    }
    return true;
}
