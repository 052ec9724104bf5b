/*
 * Turns lobby traffic into PvP state changes, script hook calls and replies. Update polls the link
 * and passes each text frame by name to the registered callbacks; this object's own handlers sit
 * in that same registry, so Init must run before they react to anything. A lost link and the
 * network manager's reports enter as locally built messages through Dispatch. The automatch state,
 * the set-up value and the host's wait describe a game being arranged, while the session id and
 * opponent stay on after a successful connection because the final report needs them.
 */
#include "Online/CLobbyManager.h"

#include "Online/ILobbyPvp.h"
#include "Online/IPvpGameFlow.h"
#include "Online/LobbyScriptFunctions.h"
#include "Online/PvpBattleInfo.h"

#include "Common/Dt.h"
#include "QelNet/ClassInfo.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Log.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <algorithm>

namespace
{
constexpr const char* TEXT_FRAME_TYPE = "textxml";

// Leaves the value fields to the caller, which sets intVal or strVal on the item once it is in the
// list.
Lobby::GameReportItem MakeReportItem(const char* key, const std::string& playerName)
{
    Lobby::GameReportItem item;
    item.key = key;
    item.playerName = playerName;
    return item;
}
}

// Harmless to repeat: the pointer is null after the first call, and also once the manager has
// gone.
void LobbyMessageCallbackBase::LeaveRegistry()
{
    if (m_registry != nullptr)
        m_registry->UnregisterCallback(this);
    m_registry = nullptr;
}

CLobbyManager::CLobbyManager(const OnlineSettings& settings)
    : m_link(std::make_unique<QelNet::XHMessageProtocol>()),
      m_lobbyAddress(settings.lobbyAddress.substr(0, MAX_ADDRESS_LENGTH)), m_lobbyPort(settings.lobbyPort)
{
}

CLobbyManager::~CLobbyManager()
{
    // Callbacks can outlive the manager. With a null registry their later LeaveRegistry does not
    // reach into a destroyed object; the manager's own callback members, destroyed after this
    // body, take the same path.
    for (auto& [name, list] : m_callbacks)
    {
        for (LobbyMessageCallbackBase* callback : list)
            callback->m_registry = nullptr;
    }
    m_callbacks.clear();
}

template <typename TMessage>
void CLobbyManager::Bind(Callback<TMessage>& callback, void (CLobbyManager::*handler)(const TMessage&))
{
    // The handler is set before the callback is listed, so no message can reach an unbound one.
    callback.Bind(this, handler);
    RegisterCallback(&callback);
}

bool CLobbyManager::Init()
{
    // Calling Init again rebinds the handlers but lists nothing twice, because RegisterCallback
    // skips a callback it already holds.
    Bind(m_responseLogin, &CLobbyManager::OnResponseLogin);
    Bind(m_responseConnectedUserList, &CLobbyManager::OnResponseConnectedUserList);
    Bind(m_responseCreateAccount, &CLobbyManager::OnResponseCreateAccount);
    Bind(m_responseAutomatchRegister, &CLobbyManager::OnResponseAutomatchRegister);
    Bind(m_responseAutomatchLeave, &CLobbyManager::OnResponseAutomatchLeave);
    Bind(m_notificationAutomatchOpponentFound, &CLobbyManager::OnNotificationAutomatchOpponentFound);
    Bind(m_notificationChat, &CLobbyManager::OnNotificationChat);
    Bind(m_notificationConnectionWithOpponentFailed, &CLobbyManager::OnNotificationConnectionWithOpponentFailed);
    Bind(m_notificationConnectionWithOpponentSuccedeed, &CLobbyManager::OnNotificationConnectionWithOpponentSuccedeed);
    Bind(m_responseInvitePlayerToGame, &CLobbyManager::Ignore<Lobby::ResponseInvitePlayerToGame>);
    Bind(m_responseCancelInvitation, &CLobbyManager::Ignore<Lobby::ResponseCancelInvitation>);
    Bind(m_notificationGameInvitations, &CLobbyManager::OnNotificationGameInvitations);
    Bind(m_responseReplyToGameInvitation, &CLobbyManager::Ignore<Lobby::ResponseReplyToGameInvitation>);
    Bind(m_notificationInvitationGameStarted, &CLobbyManager::OnNotificationInvitationGameStarted);
    Bind(m_notificationGameEnded, &CLobbyManager::OnNotificationGameEnded);
    Bind(m_responseGetPlayerStats, &CLobbyManager::OnResponseGetPlayerStats);
    Bind(m_responseGetPlayerRankingPage, &CLobbyManager::OnResponseGetPlayerRankingPage);
    Bind(m_responseGetRankingPage, &CLobbyManager::OnResponseGetRankingPage);
    Bind(m_responseLogout, &CLobbyManager::Ignore<Lobby::ResponseLogout>);
    Bind(m_notificationServerConnectionLost, &CLobbyManager::OnNotificationServerConnectionLost);
    // Winsock has to be started before the first Send, which may open the connection.
    QelNet::InitWinsock();
    m_automatchState = AUTOMATCH_IDLE;
    m_gameSetUp = 0;
    m_hostWaiting = false;
    m_hostWaitingTime = 0;
    ClearOpponent();
    m_playerStats.clear();
    m_pvpWarbandFile = DEFAULT_PVP_WARBAND;
    return true;
}

std::int32_t CLobbyManager::Send(const ApiGen::CMessage& message)
{
    // The connection is opened lazily here and nowhere else in this class, so after a loss it
    // stays down until the next message is sent.
    if (m_link->GetState() == QelNet::TcpClient::STATE_DISCONNECTED)
    {
        const QelNet::Endpoint server(m_lobbyAddress, static_cast<std::uint16_t>(m_lobbyPort), true);
        m_link->Connect(server);  // a failure is logged by the link; the frame is dropped with it
    }
    const std::string text = message.ToXmlString();
    return m_link->SendFrame(message.Name, text.data(), static_cast<std::uint32_t>(text.size()));
}

// A poll that completes a receive step hands out nothing, so the loop ends within a frame whatever the server
// sends.
bool CLobbyManager::Update(const Common::Dt& dt)
{
    // Each pass owns one event and frees it at the end; a null event ends the loop.
    while (std::unique_ptr<QelNet::Message> event = m_link->Poll())
    {
        if (const auto* frame = dynamic_cast<const QelNet::MessageXHMData*>(event.get()))
        {
            // Frames of any other type are dropped without a log line.
            if (frame->header.type == TEXT_FRAME_TYPE)
                DispatchXml(frame->header.MessageName, frame->GetPayload().c_str());
        }
        else if (QelNet::IsA<QelNet::MessageConnectionLost>(*event))
        {
            // Sent through the registry rather than handled here, so callbacks registered by
            // others under this name hear of the loss too.
            Dispatch(Lobby::NotificationServerConnectionLost());
        }
        else if (QelNet::IsA<QelNet::MessageDataSent>(*event))
        {
            ++m_framesSent;
        }
    }
    if (m_hostWaiting)
    {
        m_hostWaitingTime += static_cast<std::uint32_t>(dt.ms);
        // The comparison is strict: with updates of 16 ms, 937 of them give 14992 and the 938th
        // gives 15008, which reports the failure. In the matched state that call also stops the
        // wait, so it is reported once.
        if (m_hostWaitingTime > HOST_WAIT_LIMIT_MS)
            SignalConnectionFailed();
    }
    return true;
}

void CLobbyManager::Clear()
{
    QelNet::Log::Release();
}

void CLobbyManager::RegisterCallback(LobbyMessageCallbackBase* callback)
{
    if (callback == nullptr || IsRegistered(callback))
        return;
    // Indexing creates the list for a name seen for the first time; appending keeps registration
    // order.
    m_callbacks[callback->GetMessageName()].push_back(callback);
    callback->m_registry = this;
}

void CLobbyManager::UnregisterCallback(LobbyMessageCallbackBase* callback)
{
    if (callback == nullptr)
        return;
    const auto found = m_callbacks.find(callback->GetMessageName());
    if (found == m_callbacks.end())
        return;
    std::vector<LobbyMessageCallbackBase*>& list = found->second;
    // The list stays in the map even when it becomes empty, so GetRegistrySize counts names that
    // have been registered, not callbacks.
    list.erase(std::remove(list.begin(), list.end(), callback), list.end());
    if (callback->m_registry == this)
        callback->m_registry = nullptr;
}

bool CLobbyManager::IsRegistered(LobbyMessageCallbackBase* callback) const
{
    if (callback == nullptr)
        return false;
    const auto found = m_callbacks.find(callback->GetMessageName());
    return found != m_callbacks.end() &&
           std::find(found->second.begin(), found->second.end(), callback) != found->second.end();
}

// A copy of the list: a handler may register or unregister callbacks of the same name.
void CLobbyManager::Dispatch(const ApiGen::CMessage& message)
{
    const auto found = m_callbacks.find(message.Name);
    if (found == m_callbacks.end())
        return;
    const std::vector<LobbyMessageCallbackBase*> callbacks = found->second;
    for (LobbyMessageCallbackBase* callback : callbacks)
    {
        // Checked again for each entry: a callback that an earlier handler unregistered in this
        // round is skipped, and one added meanwhile waits for the next message.
        if (IsRegistered(callback))
            callback->Dispatch(message);
    }
}

void CLobbyManager::DispatchXml(const std::string& messageName, const char* xmlText)
{
    // The name comes from the frame header, so a frame nobody listens for is dropped before its
    // text is looked at.
    const auto found = m_callbacks.find(messageName);
    if (found == m_callbacks.end())
        return;
    const std::vector<LobbyMessageCallbackBase*> callbacks = found->second;
    for (LobbyMessageCallbackBase* callback : callbacks)
    {
        if (IsRegistered(callback))
            callback->DispatchXml(xmlText);
    }
}

// The pointer leads into the cache and holds only until the player's list is replaced or a login
// clears it.
const Lobby::StatItem* CLobbyManager::FindStat(const std::string& statKey, const std::string& playerName) const
{
    const auto player = m_playerStats.find(playerName);
    if (player == m_playerStats.end())
        return nullptr;
    for (const Lobby::StatItem& item : player->second)
    {
        if (item.key == statKey)
            return &item;
    }
    return nullptr;
}

std::int32_t CLobbyManager::GetPlayerStatInt(const std::string& statKey, const std::string& playerName) const
{
    const Lobby::StatItem* item = FindStat(statKey, playerName);
    // A missing statistic and a real value of 0 look the same to the caller.
    return item != nullptr ? item->intVal : 0;
}

std::string CLobbyManager::GetPlayerStatStr(const std::string& statKey, const std::string& playerName) const
{
    const Lobby::StatItem* item = FindStat(statKey, playerName);
    return item != nullptr ? item->strVal : std::string();
}

void CLobbyManager::SendAutomatchRegister()
{
    m_hostWaiting = false;
    m_hostWaitingTime = 0;
    // The state does not move here but in OnResponseAutomatchRegister, once the server has
    // accepted.
    if (m_automatchState == AUTOMATCH_IDLE)
        Send(Lobby::RequestAutomatchRegister());
}

void CLobbyManager::SendAutomatchLeave()
{
    m_hostWaiting = false;
    m_hostWaitingTime = 0;
    // The state stays as it is until the server answers; only the host's wait ends at once.
    if (m_automatchState != AUTOMATCH_IDLE)
        Send(Lobby::RequestAutomatchLeave());
}

void CLobbyManager::Logout()
{
    if (m_loggedIn)
        Send(Lobby::RequestLogout());
    // The local state is reset without waiting for the server, whose logout response is ignored.
    ResetLoginState();
}

// Keeps the session id, the opponent and the cached statistics. The next successful login clears
// them, and until then the end-of-game handler sends no report because it requires a login.
void CLobbyManager::ResetLoginState()
{
    m_loggedIn = false;
    m_automatchState = AUTOMATCH_IDLE;
    m_gameSetUp = 0;
    m_hostWaiting = false;
    m_hostWaitingTime = 0;
    m_loggedUser.clear();
}

void CLobbyManager::StartPvpGame(bool host, const char* mapName, const char* sessionId)
{
    if (m_network != nullptr)
    {
        // A server still listening from an earlier game is stopped before a new session is hosted
        // or joined.
        if (m_network->IsListening())
            m_network->StopServer();
        m_network->SetWarbandFile(m_pvpWarbandFile.c_str());
        if (host)
            m_network->StartHosting(mapName, sessionId);
        else
            m_network->JoinSession(sessionId);
    }
    // Only the host is timed; a joining player depends on the network manager to report a failure.
    // The wait starts even without a network manager, so a matched host then reaches the limit and
    // the lobby is told.
    m_hostWaiting = host;
    m_hostWaitingTime = 0;
}

void CLobbyManager::SignalConnectionFailed()
{
    if (m_automatchState != AUTOMATCH_MATCHED)
        return;
    Send(Lobby::RequestSignalConnectionFailed());
    // Back to registered, not idle: the next opponent found is accepted without registering again.
    m_automatchState = AUTOMATCH_REGISTERED;
    m_gameSetUp = 0;
    m_hostWaiting = false;
}

void CLobbyManager::OnOpponentConnectionFailed(const std::string& reason)
{
    Lobby::NotificationConnectionWithOpponentFailed message;
    message.reason = reason;
    // Goes through the registry, so this class's own handler and any other callback under the name
    // run in registration order.
    Dispatch(message);
}

void CLobbyManager::OnOpponentConnected()
{
    Dispatch(Lobby::NotificationConnectionWithOpponentSuccedeed());
}

void CLobbyManager::OnPvpGameEnded(bool disconnected)
{
    Lobby::NotificationGameEnded message;
    message.gotDisconnectedFromOpponent = disconnected;
    Dispatch(message);
}

void CLobbyManager::SetSelectedWarband(const std::string& warbandFile, const std::string& colourScheme)
{
    // Read when StartPvpGame runs, so a choice made later applies to the next game. Init puts the
    // default warband back but leaves the colour scheme.
    m_pvpWarbandFile = warbandFile;
    m_armyColourScheme = colourScheme;
}

std::size_t CLobbyManager::GetPendingFrames() const
{
    return m_link->GetPendingSendCount();
}

// The re-encoding is made only for a hook the scripts define: a received list can be long.
void CLobbyManager::CallHook(const char* name, const ApiGen::CMessage& message)
{
    if (HasLuaFunction(name))
        CallLuaFunctionWithText(name, message.ToXmlString().c_str());
}

void CLobbyManager::ClearOpponent()
{
    // An empty session id is what HasOpponentSession and the end-of-game handler take as "no
    // opponent".
    m_sessionId.clear();
    m_opponentName.clear();
    m_opponentId = 0;
}

void CLobbyManager::OnResponseLogin(const Lobby::ResponseLogin& message)
{
    // A result of 1 means success. Any other leaves an existing login untouched, yet the hook
    // still runs so that scripts can show the refusal.
    if (message.callResult.result == 1)
    {
        m_loggedIn = true;
        m_loggedUser = message.dataLogin.user;
        m_playerStats.clear();
        ClearOpponent();
    }
    CallHook("OnResponseLogin", message);
}

void CLobbyManager::OnResponseConnectedUserList(const Lobby::ResponseConnectedUserList& message)
{
    CallHook("OnResponseConnectedUserList", message);
}

// The server may echo the account with its password; the scripts never see it.
void CLobbyManager::OnResponseCreateAccount(const Lobby::ResponseCreateAccount& message)
{
    // The message is const and may go on to other callbacks, so the password is blanked in a copy.
    Lobby::ResponseCreateAccount shown = message;
    shown.accountCreationData.password.clear();
    CallHook("OnResponseCreateAccount", shown);
}

void CLobbyManager::OnResponseAutomatchRegister(const Lobby::ResponseAutomatchRegister& message)
{
    // The idle check keeps a late answer from pulling a matched game back to registered.
    if (message.callResult.result == 1 && m_automatchState == AUTOMATCH_IDLE)
        m_automatchState = AUTOMATCH_REGISTERED;
}

void CLobbyManager::OnResponseAutomatchLeave(const Lobby::ResponseAutomatchLeave& /*message*/)
{
    // The result is not looked at: whatever the server answers, the client counts as having left.
    m_automatchState = AUTOMATCH_IDLE;
    m_hostWaiting = false;
    m_hostWaitingTime = 0;
}

void CLobbyManager::OnNotificationAutomatchOpponentFound(const Lobby::NotificationAutomatchOpponentFound& message)
{
    // A repeated or late notification must not start a second game over the one being arranged.
    if (m_automatchState != AUTOMATCH_REGISTERED || m_gameSetUp != 0)
        return;
    // Filled in before StartPvpGame, so a HasOpponentSession query made during that call already
    // sees the new session.
    m_opponentId = message.opponentId;
    m_opponentName = message.opponentName;
    m_sessionId = message.sessionId;
    StartPvpGame(message.host, message.map.c_str(), message.sessionId.c_str());
    m_automatchState = AUTOMATCH_MATCHED;
    m_gameSetUp = 1;
}

void CLobbyManager::OnNotificationChat(const Lobby::NotificationChat& message)
{
    CallHook("OnNotificationChat", message);
}

void CLobbyManager::OnNotificationConnectionWithOpponentFailed(
    const Lobby::NotificationConnectionWithOpponentFailed& message)
{
    // The page the player joined from says why nothing happens.
    CallHook("OnNotificationConnectionWithOpponentFailed", message);
    // The set-up value is 1 from the start of a game until its connection succeeds or fails, so a
    // failure outside that span is not signalled to the server.
    if (m_gameSetUp == 1)
    {
        SignalConnectionFailed();
    }
    else if (m_gameSetUp == 2)
    {
        // Nothing sets this value yet; kept for invitation games that may use it.
        Send(Lobby::RequestSignalConnectionFailed());
        m_gameSetUp = 0;
        m_hostWaiting = false;
    }
    // Done last and in every case; with the session id gone, a later game-ended event sends no
    // report.
    ClearOpponent();
}

void CLobbyManager::OnNotificationConnectionWithOpponentSuccedeed(
    const Lobby::NotificationConnectionWithOpponentSuccedeed& /*message*/)
{
    m_hostWaiting = false;
    Lobby::RequestSignalGameStarted started;
    started.idSession = m_sessionId;
    Send(started);
    // From here the running game is remembered by m_sessionId alone. The id and the opponent's
    // name are kept for the report, while the idle state allows a new registration.
    m_automatchState = AUTOMATCH_IDLE;
    m_gameSetUp = 0;
}

void CLobbyManager::OnNotificationGameInvitations(const Lobby::NotificationGameInvitations& message)
{
    CallHook("OnNotificationGameInvitations", message);
}

void CLobbyManager::OnNotificationInvitationGameStarted(const Lobby::NotificationInvitationGameStarted& message)
{
    // Unlike an automatch opponent, an invitation game needs no registration; only a game already
    // being arranged blocks it.
    if (m_gameSetUp != 0)
        return;
    m_opponentId = message.opponentId;
    m_opponentName = message.opponentName;
    m_sessionId = message.game.sessionId;
    StartPvpGame(message.host, message.game.mapName.c_str(), message.game.sessionId.c_str());
    m_automatchState = AUTOMATCH_MATCHED;
    m_gameSetUp = 1;
}

void CLobbyManager::OnNotificationGameEnded(const Lobby::NotificationGameEnded& message)
{
    // Without a login or a session there is nothing the server could assign the result to. The
    // session id is cleared after sending, so a second end event for the same game stops here.
    if (!m_loggedIn || m_sessionId.empty())
        return;
    const PvpBattleInfo* info = m_network != nullptr ? m_network->GetPvpBattleInfo() : nullptr;
    if (info == nullptr)
        return;
    Lobby::RequestReportGameFinished report;
    report.idSession = m_sessionId;
    std::vector<Lobby::GameReportItem>& items = report.report.lstItems;
    // The report has seven items: one for the whole game with an empty player name, then three
    // pairs that share a key and differ by player. The server needs the name to tell the two
    // "Points" items apart.
    items.push_back(MakeReportItem("NbRounds", std::string()));
    items.back().intVal = info->rounds;
    items.push_back(MakeReportItem("Points", m_loggedUser));
    items.back().intVal = info->localPoints;
    items.push_back(MakeReportItem("Points", m_opponentName));
    items.back().intVal = info->opponentPoints;
    items.push_back(MakeReportItem("WarbandName", m_loggedUser));
    items.back().strVal = info->localWarbandFile.data();
    items.push_back(MakeReportItem("WarbandName", m_opponentName));
    items.back().strVal = info->opponentWarbandFile.data();
    items.push_back(MakeReportItem("Disconnected", m_opponentName));
    items.back().intVal = message.gotDisconnectedFromOpponent ? 1 : 0;
    items.push_back(MakeReportItem("Disconnected", m_loggedUser));
    // This client reports a disconnection only against the opponent, never against its own player.
    items.back().intVal = 0;
    Send(report);
    ClearOpponent();
}

void CLobbyManager::OnResponseGetPlayerStats(const Lobby::ResponseGetPlayerStats& message)
{
    // A successful answer replaces the player's whole list; after a failed one the older figures
    // stay in the cache.
    if (message.callResult.result == 1)
        m_playerStats[message.namePlayer] = message.lstStats;
    // Scripts get only the player's name, also on failure. The figures themselves are served from
    // the cache by GetPlayerStatInt and GetPlayerStatStr, which is why it is filled first.
    CallLuaFunctionWithText("OnNotificationGetPlayerStats", message.namePlayer.c_str());
}

void CLobbyManager::OnResponseGetPlayerRankingPage(const Lobby::ResponseGetPlayerRankingPage& message)
{
    CallHook("Ladder_OnResponseGetPlayerRankingPage", message);
}

void CLobbyManager::OnResponseGetRankingPage(const Lobby::ResponseGetRankingPage& message)
{
    CallHook("Ladder_OnResponseGetRankingPage", message);
}

void CLobbyManager::OnNotificationServerConnectionLost(const Lobby::NotificationServerConnectionLost& message)
{
    // The hook runs before the reset, so a script still finds the logged-in user's name during the
    // call. Away from the main menu, or with no flow set, the login state is reset without telling
    // the scripts.
    if (m_flow != nullptr && m_flow->IsMainMenuCurrent())
        CallHook("MultiMenu_OnServerDisconnect", message);
    ResetLoginState();
}
