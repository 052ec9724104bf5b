#pragma once  // Src/Game/Online/CLobbyManager.h
#include "Online/CNetManager.h"
#include "Online/IPvpLobby.h"
#include "Online/LobbyMessageCallback.h"
#include "Online/LobbyMessages/LobbyMessages.h"
#include "StateMachine/CFSM.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class XHMessageProtocol;
}
class ILobbyPvp;
class IPvpGameFlow;

// The game's client of the lobby server: logs the player in, keeps the automatch and invitation state, starts
// the PvP game the server arranges through the network manager, reports its result when it ends and caches
// player statistics. One TCP link framed as XHM, opened when there is first something to send; received messages
// go by name to the callbacks registered here, in registration order. Nothing received is run: the handlers
// pass messages to fixed script functions as text. Main thread only.
class CLobbyManager : public CFSM, public IPvpLobby
{
public:
    static constexpr const char* DEFAULT_PVP_WARBAND = "PVP_Warband_Veskars.warband";
    // As host, the wait for the opponent's connection after which the lobby is told it failed.
    static constexpr std::uint32_t HOST_WAIT_LIMIT_MS = 15000;
    static constexpr std::size_t MAX_ADDRESS_LENGTH = 127;

    enum AutomatchState : std::int32_t
    {
        AUTOMATCH_IDLE = 0,
        AUTOMATCH_REGISTERED = 1,  // waiting for an opponent
        AUTOMATCH_MATCHED = 2,     // a game is being arranged or runs
    };

    // The server's host ("LobbyAdress", cut to 127 characters) and port ("LobbyPort").
    explicit CLobbyManager(const OnlineSettings& settings);
    // Lets go of the callbacks still registered (a screen's), then its own leave with it.
    ~CLobbyManager() override;

    // The network manager that plays the games, and the flow whose main menu a lost server is told to.
    void SetNetwork(ILobbyPvp* network) { m_network = network; }
    void SetFlow(IPvpGameFlow* flow) { m_flow = flow; }

    // Binds and registers the twenty callbacks, starts the socket interface, resets the lobby state (the login
    // stays). Always true.
    bool Init();
    // Queues the message as a frame under its name, connecting first when the link is down; the frame's token.
    // A frame queued while the server cannot be reached is dropped with the failed attempt.
    std::int32_t Send(const ApiGen::CMessage& message);
    // Hands out what the link received, then counts the host's wait. Always true.
    bool Update(const Common::Dt& dt) override;
    // Releases the network library's log hub.
    void Clear() override;

    // A callback is listed once, under its message name.
    void RegisterCallback(LobbyMessageCallbackBase* callback);
    void UnregisterCallback(LobbyMessageCallbackBase* callback);
    bool IsRegistered(LobbyMessageCallbackBase* callback) const;
    // The callbacks under the name; a name without any is looked up and left alone.
    void Dispatch(const ApiGen::CMessage& message);
    void DispatchXml(const std::string& messageName, const char* xmlText);
    std::size_t GetRegistrySize() const { return m_callbacks.size(); }

    std::string GetLoggedUser() const override { return m_loggedUser; }
    std::int32_t GetPlayerStatInt(const std::string& statKey, const std::string& playerName) const override;
    std::string GetPlayerStatStr(const std::string& statKey, const std::string& playerName) const;

    void SendAutomatchRegister();
    void SendAutomatchLeave();
    void Logout();
    void StartPvpGame(bool host, const char* mapName, const char* sessionId);
    void SignalConnectionFailed();

    // What the network manager tells the lobby, passed to the callbacks as the client's own messages.
    std::string GetArmyColourScheme() const override { return m_armyColourScheme; }
    bool HasOpponentSession() const override { return !m_sessionId.empty(); }
    void OnOpponentConnectionFailed(const std::string& reason) override;
    void OnOpponentConnected() override;
    void OnPvpGameEnded(bool disconnected) override;

    bool IsLoggedIn() const { return m_loggedIn; }
    std::int32_t GetAutomatchState() const { return m_automatchState; }
    std::int32_t GetGameSetUp() const { return m_gameSetUp; }
    bool IsHostWaiting() const { return m_hostWaiting; }
    const std::string& GetSessionId() const { return m_sessionId; }
    const std::string& GetOpponentName() const { return m_opponentName; }
    std::int32_t GetOpponentId() const { return m_opponentId; }
    const std::string& GetPvpWarbandFile() const { return m_pvpWarbandFile; }
    void SetSelectedWarband(const std::string& warbandFile, const std::string& colourScheme);
    // Frames the link has written out since start; frames queued and not yet written.
    std::uint32_t GetFramesSent() const { return m_framesSent; }
    std::size_t GetPendingFrames() const;

private:
    template <typename TMessage>
    using Callback = LobbyMessageCallback<CLobbyManager, TMessage>;

    void OnResponseLogin(const Lobby::ResponseLogin& message);
    void OnResponseConnectedUserList(const Lobby::ResponseConnectedUserList& message);
    void OnResponseCreateAccount(const Lobby::ResponseCreateAccount& message);
    void OnResponseAutomatchRegister(const Lobby::ResponseAutomatchRegister& message);
    void OnResponseAutomatchLeave(const Lobby::ResponseAutomatchLeave& message);
    void OnNotificationAutomatchOpponentFound(const Lobby::NotificationAutomatchOpponentFound& message);
    void OnNotificationChat(const Lobby::NotificationChat& message);
    void OnNotificationConnectionWithOpponentFailed(const Lobby::NotificationConnectionWithOpponentFailed& message);
    void OnNotificationConnectionWithOpponentSuccedeed(
        const Lobby::NotificationConnectionWithOpponentSuccedeed& message);
    void OnNotificationGameInvitations(const Lobby::NotificationGameInvitations& message);
    void OnNotificationInvitationGameStarted(const Lobby::NotificationInvitationGameStarted& message);
    void OnNotificationGameEnded(const Lobby::NotificationGameEnded& message);
    void OnResponseGetPlayerStats(const Lobby::ResponseGetPlayerStats& message);
    void OnResponseGetPlayerRankingPage(const Lobby::ResponseGetPlayerRankingPage& message);
    void OnResponseGetRankingPage(const Lobby::ResponseGetRankingPage& message);
    void OnNotificationServerConnectionLost(const Lobby::NotificationServerConnectionLost& message);
    template <typename TMessage>
    void Ignore(const TMessage& /*message*/)
    {
    }
    template <typename TMessage>
    void Bind(Callback<TMessage>& callback, void (CLobbyManager::*handler)(const TMessage&));
    // The first cached statistic of the key for the player, or null.
    const Lobby::StatItem* FindStat(const std::string& statKey, const std::string& playerName) const;
    // Hands the script function of that name the message's compact text.
    void CallHook(const char* name, const ApiGen::CMessage& message);
    void ClearOpponent();
    void ResetLoginState();

    // Declared first: the callbacks below leave it when they are destroyed.
    std::map<std::string, std::vector<LobbyMessageCallbackBase*>> m_callbacks;
    std::unique_ptr<QelNet::XHMessageProtocol> m_link;
    std::string m_lobbyAddress;
    std::int32_t m_lobbyPort = 8007;
    ILobbyPvp* m_network = nullptr;
    IPvpGameFlow* m_flow = nullptr;
    bool m_loggedIn = false;
    std::int32_t m_automatchState = AUTOMATCH_IDLE;
    std::int32_t m_gameSetUp = 0;
    bool m_hostWaiting = false;
    std::uint32_t m_hostWaitingTime = 0;
    std::string m_loggedUser;
    std::string m_pvpWarbandFile;
    std::string m_armyColourScheme;
    std::string m_sessionId;
    std::string m_opponentName;
    std::int32_t m_opponentId = 0;
    std::map<std::string, std::vector<Lobby::StatItem>> m_playerStats;
    std::uint32_t m_framesSent = 0;

    Callback<Lobby::ResponseLogin> m_responseLogin;
    Callback<Lobby::ResponseConnectedUserList> m_responseConnectedUserList;
    Callback<Lobby::ResponseCreateAccount> m_responseCreateAccount;
    Callback<Lobby::ResponseAutomatchRegister> m_responseAutomatchRegister;
    Callback<Lobby::ResponseAutomatchLeave> m_responseAutomatchLeave;
    Callback<Lobby::NotificationAutomatchOpponentFound> m_notificationAutomatchOpponentFound;
    Callback<Lobby::NotificationChat> m_notificationChat;
    Callback<Lobby::NotificationConnectionWithOpponentFailed> m_notificationConnectionWithOpponentFailed;
    Callback<Lobby::NotificationConnectionWithOpponentSuccedeed> m_notificationConnectionWithOpponentSuccedeed;
    Callback<Lobby::ResponseInvitePlayerToGame> m_responseInvitePlayerToGame;
    Callback<Lobby::ResponseCancelInvitation> m_responseCancelInvitation;
    Callback<Lobby::NotificationGameInvitations> m_notificationGameInvitations;
    Callback<Lobby::ResponseReplyToGameInvitation> m_responseReplyToGameInvitation;
    Callback<Lobby::NotificationInvitationGameStarted> m_notificationInvitationGameStarted;
    Callback<Lobby::NotificationGameEnded> m_notificationGameEnded;
    Callback<Lobby::ResponseGetPlayerStats> m_responseGetPlayerStats;
    Callback<Lobby::ResponseGetPlayerRankingPage> m_responseGetPlayerRankingPage;
    Callback<Lobby::ResponseGetRankingPage> m_responseGetRankingPage;
    Callback<Lobby::ResponseLogout> m_responseLogout;
    Callback<Lobby::NotificationServerConnectionLost> m_notificationServerConnectionLost;
};
