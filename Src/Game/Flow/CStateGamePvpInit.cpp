/*
 * Runs the set-up stage of a network battle, before the first round and again between rounds. Each
 * step counts down or reads the script's ready flag, sends the local unit choice once, and waits
 * for the peer's selection. A first round then builds the battle and reports ready when loading
 * has finished; a later round keeps the existing battle, and the host announces the new round.
 * Enter updates the score, so Step can switch to the end-game state as soon as one side has enough
 * points. The flags for units sent, peer selection and battle created keep these stages in order
 * across steps.
 */
#include "Flow/CStateGamePvpInit.h"

#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/LocalizedStringManager.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameEndGame.h"
#include "Flow/CStateGuiPvpInit.h"
#include "Flow/FlowScripts.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Online/CNetManager.h"
#include "Online/PvpBattleInfo.h"
#include "Platform/Win32/Timing.h"
#include "Script/CLuaManager.h"
#include "World/CWorld.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Null when the sheet manager or the name is null, so callers need only test the returned record.
const DataSheet_WarBand* FindWarband(CDataSheetManager* sheets, const char* warband)
{
    return sheets != nullptr && warband != nullptr ? sheets->GetDataSheet<DataSheet_WarBand>(warband) : nullptr;
}
}

// roundEnded selects the between-rounds path in Enter and Step. The millisecond clock seeds the
// generator that SendUnits uses for its random picks.
CStateGamePvpInit::CStateGamePvpInit(bool roundEnded)
    : CStateGame(KIND_PVP_INIT), m_roundEnded(roundEnded), m_random(::Win32::timeGetTime())
{
}

IPvpSetUpNetwork* CStateGamePvpInit::GetNetwork() const
{
    return GetGameActor().GetServices().pvp;
}

// The GUI and camera are switched even without a network; the state message and the score need
// one.
void CStateGamePvpInit::Enter(CState*)
{
    CGameActor& game = GetGameActor();
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiPvpInit(game));
    if (CActorCamera* camera = game.GetCamera())
        camera->SetIdleState();
    IPvpSetUpNetwork* net = GetNetwork();
    if (net == nullptr)
        return;
    net->SendPvpState(CNetManager::STATE_IN_SET_UP);
    CActorBattle* battle = game.GetBattle();
    if (!m_roundEnded || battle == nullptr)
        return;
    CActorWarband* local = battle->GetLocalWarband();
    CActorWarband* opponent = nullptr;
    // Takes the first non-null warband of the two that is not the local one.
    for (std::int32_t index = 0; index < 2 && opponent == nullptr; ++index)
    {
        CActorWarband* warband = battle->GetWarband(index);
        if (warband != nullptr && warband != local)
            opponent = warband;
    }
    if (local == nullptr || opponent == nullptr)
        return;
    // The finished round is scored on entry, once per state object's Enter, so the first Step
    // already compares the new totals with ROUNDS_TO_WIN.
    PvpBattleInfo& info = net->GetBattleInfo();
    if (local->IsBattleOver())
        ++info.localPoints;
    else
        ++info.opponentPoints;
    ++info.currentRound;
}

void CStateGamePvpInit::Exit(CState*)
{
    FlowScripts::Reset(GetGameActor().GetServices().scripts);
    FlowScripts::DestroyGuiObject(SCREEN_OBJECT);
}

// Highest unit number that may be drawn, from 0 to MAX_UNIT_CAP. The level is clamped before
// BASE_UNIT_CAP is added, so the sum can't overflow; a level of -5 gives BASE_UNIT_CAP, and a
// warband with no units gives 0.
std::int32_t CStateGamePvpInit::ChoiceLimit(std::int32_t level, std::uint32_t unitCount)
{
    // The level is a lobby server's statistic: a negative or huge one must not break the draw.
    const std::int32_t byLevel =
        std::clamp(level, 0, CNetManager::MAX_UNIT_CAP - CNetManager::BASE_UNIT_CAP) + CNetManager::BASE_UNIT_CAP;
    // A number past the warband's units names none, and the battle would field a reserve unit in its place.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(byLevel), unitCount));
}

// The logged-in user's level for the warband's race. Races run from 1 to 4 and index the table
// less one, so race 3 reads "LevelUkra"; an unknown warband or another race gives 0, which
// ChoiceLimit turns into the base cap.
std::int32_t CStateGamePvpInit::FactionLevel(const IPvpSetUpNetwork& net, CDataSheetManager* sheets,
                                             const char* warband)
{
    static const char* const STATISTICS[] = {"LevelVeskar", "LevelTyrrak", "LevelUkra", "LevelHrolmar"};
    const DataSheet_WarBand* record = FindWarband(sheets, warband);
    if (record == nullptr || record->m_race < 1 || record->m_race > 4)
        return 0;
    return net.GetPlayerStatInt(STATISTICS[record->m_race - 1], net.GetLoggedUser());
}

// Keeps the player's picks in order and fills the free places with distinct random numbers from 1
// to limit.
std::array<std::int32_t, 4> CStateGamePvpInit::FillSelection(const std::array<std::int32_t, 4>& picks,
                                                             std::int32_t limit, Common::CCrtRandom& random)
{
    std::array<std::int32_t, 4> list{};
    std::size_t count = 0;
    // Closes the gaps left by unset picks: {-1, 3, -1, 1} becomes {3, 1, 0, 0} with count 2.
    for (std::int32_t pick : picks)
    {
        if (pick > -1)
            list[count++] = pick;
    }
    // The draws stop once every number up to the limit is in the list, so a warband of fewer than four units
    // leaves the rest 0 (no unit).
    std::int32_t numbersTaken = 0;
    // Counts only distinct picks within 1 to limit. Counting a repeat or an out-of-range pick
    // would end the draws below too early.
    for (std::size_t i = 0; i < count; ++i)
    {
        if (list[i] >= 1 && list[i] <= limit && std::find(list.begin(), list.begin() + i, list[i]) == list.begin() + i)
            ++numbersTaken;
    }
    // While numbersTaken is below limit an unused number still exists, so the loop can end; the
    // same test keeps a limit of 0 away from the modulo. With pick 3 and limit 2, both 1 and 2 are
    // drawn, giving 3, 1, 2, 0 or 3, 2, 1, 0.
    while (count < list.size() && numbersTaken < limit)
    {
        const std::int32_t drawn = random.Next() % limit + 1;
        if (std::find(list.begin(), list.begin() + count, drawn) == list.begin() + count)
        {
            list[count++] = drawn;
            ++numbersTaken;
        }
    }
    return list;
}

void CStateGamePvpInit::SetText(const char* text)
{
    std::snprintf(m_countdownText.data(), m_countdownText.size(), "%s", text != nullptr ? text : "");
}

// Advances the countdown and passes its text to the network. Returns true once it is no longer
// running, which Step takes as ready.
bool CStateGamePvpInit::RunCountdown(const Common::Dt& dt)
{
    if (!m_countdownRunning)
        return true;
    IPvpSetUpNetwork* net = GetNetwork();
    LocalizedStringManager* texts = GetGameActor().GetServices().texts;
    // Units sent early, through the script's flag, end the countdown on the next step and replace
    // the number with the loading text.
    if (m_unitsSent)
    {
        // The unknown text stands when there is no text manager or no such key; the missing text
        // is used when the key exists but has no string.
        const char* text = LocalizedStringManager::UNKNOWN_TRANSLATION;
        if (texts != nullptr)
        {
            const std::int32_t id = texts->FindKey(LOADING_KEY);
            if (id != -1)
            {
                text = texts->GetTextById(id);
                if (text == nullptr)
                    text = LocalizedStringManager::MISSING_TRANSLATION;
            }
        }
        SetText(text);
        if (net != nullptr)
            net->OnTimeLeft(m_countdownText.data());
        m_countdownRunning = false;
        return true;
    }
    m_elapsed += static_cast<float>(dt.ms) * 0.001f;
    const float remaining = COUNTDOWN_SECONDS - m_elapsed;
    // The split is at 9.5 because "%.0f" rounds: 9.5 prints "10", while 9.4 prints 9 and needs the
    // leading zero, "09". The display thus keeps at least two digits.
    if (remaining >= 9.5f)
        std::snprintf(m_countdownText.data(), m_countdownText.size(), "%.0f", remaining);
    else if (remaining > 0.0f)
        std::snprintf(m_countdownText.data(), m_countdownText.size(), "0%.0f", remaining);
    else
    {
        SetText(texts != nullptr ? texts->GetText(LOADING_KEY) : LocalizedStringManager::UNKNOWN_TRANSLATION);
        m_countdownRunning = false;
    }
    if (net != nullptr)
        net->OnTimeLeft(m_countdownText.data());
    return !m_countdownRunning;
}

// Combines the script's picks with random ones and sends four numbers. Setting m_unitsSent stops
// Step from sending again and ends the countdown.
void CStateGamePvpInit::SendUnits(IPvpSetUpNetwork& net)
{
    Common::DebugPrint("Sending Units in GamePvpInit \n");
    CLuaManager* scripts = GetGameActor().GetServices().scripts;
    // -1 means no pick and is dropped by FillSelection, so without a script manager all the places
    // are left to the draw.
    std::array<std::int32_t, 4> picks{-1, -1, -1, -1};
    static const char* const GLOBALS[] = {"SendUnit1", "SendUnit2", "SendUnit3", "SendUnit4"};
    for (std::size_t i = 0; i < picks.size() && scripts != nullptr; ++i)
        scripts->GetGlobalInt(GLOBALS[i], picks[i]);
    CDataSheetManager* sheets = GetGameActor().GetServices().sheets;
    const char* warband = net.GetLocalSelection().warbandFile.data();
    const DataSheet_WarBand* record = FindWarband(sheets, warband);
    const std::int32_t limit =
        ChoiceLimit(FactionLevel(net, sheets, warband), record != nullptr ? record->m_units.Count() : 0);
    const std::array<std::int32_t, 4> list = FillSelection(picks, limit, m_random);
    net.SendSelectedUnits(list[0], list[1], list[2], list[3]);
    m_unitsSent = true;
}

void CStateGamePvpInit::RefreshDisplays(IPvpSetUpNetwork& net)
{
    const PvpSelection local = net.GetLocalSelection();
    net.UpdateRandomUnitsDisplay(local.selectedUnits[0], local.selectedUnits[1], local.selectedUnits[2],
                                 local.selectedUnits[3]);
    const PvpSelection opponent = net.GetOpponentSelection();
    net.UpdateOppRandomUnitsDisplay(opponent.selectedUnits[0], opponent.selectedUnits[1], opponent.selectedUnits[2],
                                    opponent.selectedUnits[3]);
}

// Builds the battle from the game's set-up and hands its ownership to the game actor. Returns
// false, changing nothing, if a battle already exists or the world or data sheets are absent.
bool CStateGamePvpInit::CreateBattle()
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    if (services.world == nullptr || services.sheets == nullptr || game.GetBattle() != nullptr)
    {
        Common::DebugPrint("CStateGamePvpInit: no battle is built (%s)\n",
                           game.GetBattle() != nullptr ? "a battle exists" : "no world or data sheets");
        return false;
    }
    std::unique_ptr<CActorBattle> battle =
        BuildBattleOnLevel(*services.world, game.GetSetUp(), services.sheets->GetGameDesignData());
    if (battle == nullptr)
        return false;
    game.AdoptBattle(std::move(battle));
    return true;
}

// Returns false right after asking for the end-game state or ending the network game, and true
// otherwise, also without a network.
bool CStateGamePvpInit::Step(const Common::Dt& dt)
{
    CGameActor& game = GetGameActor();
    IPvpSetUpNetwork* net = GetNetwork();
    if (net == nullptr)
        return true;
    const PvpBattleInfo& info = net->GetBattleInfo();
    const bool matchWon = m_roundEnded && (info.localPoints >= ROUNDS_TO_WIN || info.opponentPoints >= ROUNDS_TO_WIN);
    // The kind test keeps the end-game state from being requested again once it is current.
    if (matchWon && !game.IsCurrentKind(KIND_END_GAME))
    {
        const CActorBattle* battle = game.GetBattle();
        ChangeStateOrDelete(game,
                            new CStateGameEndGame(battle != nullptr ? battle->GetDifficulty() : game.GetSetUp().difficulty));
        return false;
    }
    if (!matchWon)
    {
        bool ready = FlowScripts::ReadBool(game.GetServices().scripts, "bReadyToBattle");
        if (RunCountdown(dt))
            ready = true;
        // Latched, so the peer's selection may arrive before or after the local units are sent.
        if (net->IsSelectionReceived())
            m_peerSelectionReceived = true;
        if (ready && !m_unitsSent)
            SendUnits(*net);
        if (m_unitsSent && m_peerSelectionReceived)
        {
            if (m_roundEnded)
            {
                // No battle is built on this path; the flag makes the displays refresh only once.
                if (!m_battleCreated)
                {
                    m_battleCreated = true;
                    RefreshDisplays(*net);
                }
                if (game.IsLoadingFinished())
                {
                    net->ApplySelectedUnits();
                    if (net->IsHost())
                        net->SendNewRound();
                }
            }
            else
            {
                if (!m_battleCreated)
                {
                    Common::DebugPrint("Create Battle in GamePvpInit \n");
                    // The selections are applied before CreateBattle runs, and the ready mark is
                    // cleared so that the check below can send it for this battle.
                    net->ApplySelectedUnits();
                    CreateBattle();
                    net->SetReadySent(false);
                    m_battleCreated = true;
                    RefreshDisplays(*net);
                }
                if (game.IsLoadingFinished() && !net->IsReadySent())
                {
                    Common::DebugPrint("Loading finished, sending battle ready in GamePvpInit \n");
                    net->SendBattleReady();
                    if (net->IsOpponentLost())
                    {
                        net->EndPvpGame(true);
                        return false;
                    }
                }
            }
        }
    }
    if (net->IsOpponentLost())
    {
        // Before the battle stage a lost opponent ends the game at once; after it, the end waits
        // until loading has finished.
        if (!m_battleCreated || game.IsLoadingFinished())
        {
            net->EndPvpGame(true);
            return false;
        }
    }
    return true;
}
