/*
 * Adapts the network manager to what the PvP set-up asks for, with no state of its own beyond the
 * reference to that manager. Session queries and sends are passed on unchanged, the user name and
 * statistics come from the manager's lobby, and the display updates go to Lua functions instead.
 */
#include "Flow/CPvpSetUpNetwork.h"

#include "Online/CNetManager.h"
#include "Online/IPvpLobby.h"
#include "Online/LobbyScriptFunctions.h"
#include "Online/PvpBattleInfo.h"
#include "Online/QelNetManager.h"

bool CPvpSetUpNetwork::IsNetworkGame() const { return m_net.IsNetworkGame(); }
bool CPvpSetUpNetwork::IsHost() const { return m_net.IsHost(); }
void CPvpSetUpNetwork::SendPvpState(std::int32_t state) { m_net.SendPvpState(state); }
bool CPvpSetUpNetwork::IsReadySent() const { return m_net.IsReadySent(); }
void CPvpSetUpNetwork::SetReadySent(bool sent) { m_net.SetReadySent(sent); }
bool CPvpSetUpNetwork::IsSelectionReceived() const { return m_net.IsSelectionReceived(); }
bool CPvpSetUpNetwork::IsOpponentLost() const { return m_net.IsOpponentLost(); }
const PvpSelection& CPvpSetUpNetwork::GetLocalSelection() const { return m_net.GetLocalSelection(); }
const PvpSelection& CPvpSetUpNetwork::GetOpponentSelection() const { return m_net.GetOpponentSelection(); }
PvpBattleInfo& CPvpSetUpNetwork::GetBattleInfo() { return m_net.GetBattleInfo(); }

void CPvpSetUpNetwork::SendSelectedUnits(std::int32_t unit1, std::int32_t unit2, std::int32_t unit3,
                                         std::int32_t unit4)
{
    m_net.SendSelectedUnits(unit1, unit2, unit3, unit4);
}

void CPvpSetUpNetwork::ApplySelectedUnits() { m_net.ApplySelectedUnits(); }
void CPvpSetUpNetwork::SendBattleReady() { m_net.SendBattleReady(); }
void CPvpSetUpNetwork::SendNewRound() { m_net.SendNewRound(); }
void CPvpSetUpNetwork::EndPvpGame(bool returnToMenu) { m_net.EndPvpGame(returnToMenu); }

// Opens the port, then clears what the last match left behind. Without the last step
// IsOpponentLost could still report the earlier loss in the next set-up.
void CPvpSetUpNetwork::PrepareForMenu()
{
    m_net.GetNet().OpenGamePort();  // a port that does not open is logged by the network object
    ResetPvpBattleInfo(m_net.GetBattleInfo());
    m_net.ClearOpponentLost();
}

// The lobby is fetched on each call because the manager may have none; the name is then empty.
std::string CPvpSetUpNetwork::GetLoggedUser() const
{
    const IPvpLobby* lobby = m_net.GetLobby();
    return lobby != nullptr ? lobby->GetLoggedUser() : std::string();
}

// A result of 0 can mean that there is no lobby as well as a statistic that stands at 0, so a
// caller can't tell the two apart from this value alone.
std::int32_t CPvpSetUpNetwork::GetPlayerStatInt(const std::string& statistic, const std::string& player) const
{
    const IPvpLobby* lobby = m_net.GetLobby();
    return lobby != nullptr ? lobby->GetPlayerStatInt(statistic, player) : 0;
}

void CPvpSetUpNetwork::OnTimeLeft(const char* text) { CallLuaOnTimeLeft(text); }

void CPvpSetUpNetwork::UpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    CallLuaUpdateRandomUnitsDisplay(a, b, c, d);
}

void CPvpSetUpNetwork::UpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    CallLuaUpdateOppRandomUnitsDisplay(a, b, c, d);
}
