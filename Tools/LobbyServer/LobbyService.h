#pragma once  // Tools/LobbyServer/LobbyService.h
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ApiGen
{
class CMessage;
}

namespace LobbyServer
{
// The lobby protocol of the test server: accounts (kept in memory, passwords included, never printed), logins,
// chat, the automatch queue, invitations, the sessions it arranges, game reports and the ladder score they add
// up. Answers and notifications go out through the send sink to client numbers; lines name message names, users
// and session ids, never a payload or a password. One thread.
class CLobbyService
{
public:
    static constexpr const char* DEFAULT_MAP = "Map_Chal01_Ringfield";
    static constexpr const char* LADDER_STATISTIC = "GeneralLadderScore";
    static constexpr std::int32_t MAX_PAGE_SIZE = 100;

    using SendSink = std::function<void(std::uint32_t client, const ApiGen::CMessage& message)>;
    using LineSink = std::function<void(const std::string& line)>;

    CLobbyService(SendSink send, LineSink lines, std::string mapName = DEFAULT_MAP);

    // Handles a frame of one of the sixteen requests and answers true; false for any other name (which the
    // server echoes).
    bool OnFrame(std::uint32_t client, const std::string& messageName, const std::string& payload);
    // The client's login, queue place and invitations go; a session it is in stays for the other's report.
    void OnClientClosed(std::uint32_t client);

    // The ladder score of a user, 0 when unknown.
    std::int32_t GetScore(const std::string& user) const;
    // Session ids in the order they were drawn.
    const std::vector<std::string>& GetSessionIds() const { return m_sessionOrder; }

private:
    struct Account
    {
        std::string password;
        std::string email;
        std::int32_t id = 0;
        std::int32_t score = 0;
    };
    struct Session
    {
        std::string map;
        std::string hostUser;
        std::string joinUser;
        std::uint32_t hostClient = 0;
        std::uint32_t joinClient = 0;
        std::set<std::string> reported;  // users whose report was taken
        bool failed = false;             // its players were put back in the queue
    };
    struct Invitation
    {
        std::int32_t id = 0;
        std::uint32_t fromClient = 0;
        std::string fromUser;
        std::string toUser;
    };

    // The logged-in user of the client, or null.
    const std::string* UserOf(std::uint32_t client) const;
    std::uint32_t ClientOf(const std::string& user) const;
    std::int32_t IdOf(const std::string& user) const;
    std::string DrawSessionId() const;
    void Line(std::uint32_t client, const std::string& text) const;

    void CreateAccount(std::uint32_t client, const std::string& payload);
    void Login(std::uint32_t client, const std::string& payload);
    void Logout(std::uint32_t client);
    void Chat(std::uint32_t client, const std::string& payload);
    void ConnectedUsers(std::uint32_t client);
    void AutomatchRegister(std::uint32_t client);
    void AutomatchLeave(std::uint32_t client);
    void PairQueue();
    void Invite(std::uint32_t client, const std::string& payload);
    void CancelInvitation(std::uint32_t client, const std::string& payload);
    void ReplyToInvitation(std::uint32_t client, const std::string& payload);
    void SendInvitations(const std::string& user);
    void SignalGameStarted(std::uint32_t client, const std::string& payload);
    void SignalConnectionFailed(std::uint32_t client, const std::string& payload);
    void Report(std::uint32_t client, const std::string& payload);
    void PlayerStats(std::uint32_t client, const std::string& payload);
    void RankingPage(std::uint32_t client, const std::string& payload);
    void PlayerRankingPage(std::uint32_t client, const std::string& payload);
    // Users by score, highest first, then by name.
    std::vector<std::string> Ranking() const;
    // A refusal of a request with a response, for a client not logged in.
    template <typename TResponse>
    void Refuse(std::uint32_t client, const char* label);

    SendSink m_send;
    LineSink m_lines;
    std::string m_map;
    std::map<std::string, Account> m_accounts;
    std::map<std::uint32_t, std::string> m_logins;  // client number to user
    std::vector<std::uint32_t> m_queue;             // automatch, in registration order
    std::map<std::string, Session> m_sessions;
    std::vector<std::string> m_sessionOrder;
    std::vector<Invitation> m_invitations;
    std::int32_t m_nextAccountId = 1;
    std::int32_t m_nextInvitationId = 1;
};
}
