/*
 * Keeps the lobby's accounts, logins, automatch queue, invitations and arranged sessions in memory
 * and answers the requests that reach OnFrame. Creating an account and logging in are open to any
 * client; the other requests pass one login check there, which is why their handlers use the
 * result of UserOf without testing it. Logins, the queue and the sender of an invitation go by
 * client id, while accounts, scores and reports go by user name and so outlast a connection. A
 * session is born either from two queued clients or from an accepted invitation, and both players
 * are then told who hosts. Everything leaves through the send callback.
 */
#include "LobbyServer/LobbyService.h"

#include "Online/LobbyMessages/LobbyMessages.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace LobbyServer
{
CLobbyService::CLobbyService(SendSink send, LineSink lines, std::string mapName)
    : m_send(std::move(send)), m_lines(std::move(lines)), m_map(std::move(mapName))
{
}

void CLobbyService::Line(std::uint32_t client, const std::string& text) const
{
    m_lines("client " + std::to_string(client) + " " + text);
}

// The pointer leads into m_logins and is good only until that login is erased, so callers that
// change logins have to use or copy the name first.
const std::string* CLobbyService::UserOf(std::uint32_t client) const
{
    const auto found = m_logins.find(client);
    return found != m_logins.end() ? &found->second : nullptr;
}

// Login keeps a user on one client at a time, so the first match is the only one. 0 stands for not
// online; the server's client ids start at 1.
std::uint32_t CLobbyService::ClientOf(const std::string& user) const
{
    for (const auto& [client, name] : m_logins)
    {
        if (name == user)
            return client;
    }
    return 0;
}

std::int32_t CLobbyService::IdOf(const std::string& user) const
{
    const auto found = m_accounts.find(user);
    return found != m_accounts.end() ? found->second.id : 0;
}

// An unknown user also gets 0, so a caller that must tell the two apart looks in m_accounts
// itself, as PlayerStats does.
std::int32_t CLobbyService::GetScore(const std::string& user) const
{
    const auto found = m_accounts.find(user);
    return found != m_accounts.end() ? found->second.score : 0;
}

// The session id becomes the host's alias at the connectivity server: it must not be guessable.
std::string CLobbyService::DrawSessionId() const
{
    // Two 32-bit draws fill the 64-bit value. It is printed as 16 hex digits with leading zeros,
    // so 0x1A ends in 1a after fourteen zeros, and the 17th char holds the terminator.
    std::random_device device;
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Builds the negative answer for any response type with a callResult. The handler table stores one
// instance per request, so a refused client gets the response type it is waiting for.
template <typename TResponse>
void CLobbyService::Refuse(std::uint32_t client, const char* label)
{
    TResponse response;
    response.callResult.result = 0;
    response.callResult.errLabel = label;
    m_send(client, response);
}

// Returns true for each request the lobby knows, even a refused one, because false makes the
// server send the frame back as an echo.
bool CLobbyService::OnFrame(std::uint32_t client, const std::string& messageName, const std::string& payload)
{
    // Requests that need no login.
    if (messageName == Lobby::RequestCreateAccount::NAME)
    {
        CreateAccount(client, payload);
        return true;
    }
    if (messageName == Lobby::RequestLogin::NAME)
    {
        Login(client, payload);
        return true;
    }
    // A row sets exactly one of withPayload and withoutPayload; the call below tests the first and
    // otherwise uses the second without a check. A new request needs only a new row.
    struct Handler
    {
        const char* name;
        void (CLobbyService::*withPayload)(std::uint32_t, const std::string&);
        void (CLobbyService::*withoutPayload)(std::uint32_t);
        void (CLobbyService::*refuse)(std::uint32_t, const char*);  // null: the request has no response
    };
    static const Handler HANDLERS[] = {
        {Lobby::RequestLogout::NAME, nullptr, &CLobbyService::Logout, &CLobbyService::Refuse<Lobby::ResponseLogout>},
        {Lobby::RequestChat::NAME, &CLobbyService::Chat, nullptr, nullptr},
        {Lobby::RequestConnectedUserList::NAME, nullptr, &CLobbyService::ConnectedUsers,
            &CLobbyService::Refuse<Lobby::ResponseConnectedUserList>},
        {Lobby::RequestAutomatchRegister::NAME, nullptr, &CLobbyService::AutomatchRegister,
            &CLobbyService::Refuse<Lobby::ResponseAutomatchRegister>},
        {Lobby::RequestAutomatchLeave::NAME, nullptr, &CLobbyService::AutomatchLeave,
            &CLobbyService::Refuse<Lobby::ResponseAutomatchLeave>},
        {Lobby::RequestInvitePlayerToGame::NAME, &CLobbyService::Invite, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseInvitePlayerToGame>},
        {Lobby::RequestCancelInvitation::NAME, &CLobbyService::CancelInvitation, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseCancelInvitation>},
        {Lobby::RequestReplyToGameInvitation::NAME, &CLobbyService::ReplyToInvitation, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseReplyToGameInvitation>},
        {Lobby::RequestSignalGameStarted::NAME, &CLobbyService::SignalGameStarted, nullptr, nullptr},
        {Lobby::RequestSignalConnectionFailed::NAME, &CLobbyService::SignalConnectionFailed, nullptr, nullptr},
        {Lobby::RequestReportGameFinished::NAME, &CLobbyService::Report, nullptr, nullptr},
        {Lobby::RequestGetPlayerStats::NAME, &CLobbyService::PlayerStats, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseGetPlayerStats>},
        {Lobby::RequestGetRankingPage::NAME, &CLobbyService::RankingPage, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseGetRankingPage>},
        {Lobby::RequestGetPlayerRankingPage::NAME, &CLobbyService::PlayerRankingPage, nullptr,
            &CLobbyService::Refuse<Lobby::ResponseGetPlayerRankingPage>},
    };
    for (const Handler& handler : HANDLERS)
    {
        if (messageName != handler.name)
            continue;
        // This check is what lets the handlers dereference UserOf(client). A handler reached by
        // another way would need a check of its own.
        if (UserOf(client) == nullptr)
        {
            Line(client, std::string(handler.name) + " refused: not logged in");
            // Chat, the two signals and the finished-game report have no response type, so before
            // login they leave only the log line.
            if (handler.refuse != nullptr)
                (this->*handler.refuse)(client, "not logged in");
            return true;
        }
        if (handler.withPayload != nullptr)
            (this->*handler.withPayload)(client, payload);
        else
            (this->*handler.withoutPayload)(client);
        return true;
    }
    return false;
}

// Also ends a login whose connection stays open, for Logout and for a user who logs in elsewhere.
// Queue entries must go together with the login, since PairQueue dereferences UserOf for each
// client it takes. Invitations sent to the user stay, as they are tied to the name, and so do
// sessions, so a player who comes back can still report.
void CLobbyService::OnClientClosed(std::uint32_t client)
{
    m_logins.erase(client);
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), client), m_queue.end());
    m_invitations.erase(std::remove_if(m_invitations.begin(), m_invitations.end(),
                            [client](const Invitation& invitation) { return invitation.fromClient == client; }),
        m_invitations.end());
}

// Creating an account does not log the client in. Both refusals set only the label and leave the
// result at its default; the password is not copied into the response.
void CLobbyService::CreateAccount(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestCreateAccount request;
    request.FromXmlString(payload);
    const Lobby::AccountCreationData& data = request.accountCreationData;
    Lobby::ResponseCreateAccount response;
    response.accountCreationData.user = data.user;
    response.accountCreationData.email = data.email;
    if (data.user.empty() || data.password.empty())
    {
        response.callResult.errLabel = "user and password are needed";
        Line(client, "RequestCreateAccount refused: no user or password");
    }
    else if (m_accounts.count(data.user) != 0)
    {
        response.callResult.errLabel = "the user exists";
        Line(client, "RequestCreateAccount refused: " + data.user + " exists");
    }
    else
    {
        // The index operator inserts the new account; the count test above has ruled out
        // overwriting an existing one.
        Account& account = m_accounts[data.user];
        account.password = data.password;
        account.email = data.email;
        account.id = m_nextAccountId++;
        response.callResult.result = 1;
        response.accountCreationData.id = account.id;
        Line(client, "RequestCreateAccount: account " + data.user + " created");
    }
    m_send(client, response);
}

void CLobbyService::Login(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestLogin request;
    request.FromXmlString(payload);
    Lobby::ResponseLogin response;
    const auto account = m_accounts.find(request.user);
    // Both causes get the same label, so the answer does not tell whether the user exists. The
    // order matters: the account is read only after the end test.
    if (account == m_accounts.end() || request.password.empty() || account->second.password != request.password)
    {
        response.callResult.errLabel = "unknown user or wrong password";
        Line(client, "RequestLogin refused for " + request.user);
        m_send(client, response);
        return;
    }
    // One client per user: an older login of the same user ends.
    if (const std::uint32_t older = ClientOf(request.user); older != 0 && older != client)
        OnClientClosed(older);
    // Logging in again from the same client skips the clean-up above, so its queue place and
    // invitations stay.
    m_logins[client] = request.user;
    response.callResult.result = 1;
    response.dataLogin.user = request.user;
    response.dataLogin.idUser = account->second.id;
    response.dataLogin.email = account->second.email;
    response.dataLogin.status = "online";
    Line(client, "RequestLogin: " + request.user + " logged in");
    m_send(client, response);
}

void CLobbyService::Logout(std::uint32_t client)
{
    // Logged first, because the next line erases the name UserOf points to. The response still
    // arrives, as sending goes by client id and needs no login.
    Line(client, "RequestLogout: " + *UserOf(client) + " logged out");
    OnClientClosed(client);
    Lobby::ResponseLogout response;
    response.callResult.result = 1;
    m_send(client, response);
}

void CLobbyService::Chat(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestChat request;
    request.FromXmlString(payload);
    Lobby::NotificationChat chat;
    chat.chatType = request.chatType;
    // The sender's name comes from the login and not from the request, so a client cannot speak
    // under another name.
    chat.msgfrom = *UserOf(client);
    chat.msgto = request.dest;
    chat.message = request.message;
    Line(client, "RequestChat from " + chat.msgfrom + " to " + std::to_string(m_logins.size()) + " users");
    // The sender's own client is among the receivers. The send callback must not change m_logins
    // during this loop; the server's only appends to output buffers.
    for (const auto& [other, user] : m_logins)
        m_send(other, chat);
}

void CLobbyService::ConnectedUsers(std::uint32_t client)
{
    Lobby::ResponseConnectedUserList response;
    response.callResult.result = 1;
    for (const auto& [other, user] : m_logins)
    {
        Lobby::DataUser entry;
        entry.user = user;
        entry.idUser = IdOf(user);
        entry.status = "online";
        response.lstUsers.push_back(entry);
    }
    Line(client, "RequestConnectedUserList: " + std::to_string(response.lstUsers.size()) + " users");
    m_send(client, response);
}

void CLobbyService::AutomatchRegister(std::uint32_t client)
{
    // A second registration keeps the place in the queue and is answered as a success. A client
    // listed twice could be paired with itself.
    if (std::find(m_queue.begin(), m_queue.end(), client) == m_queue.end())
        m_queue.push_back(client);
    Line(client, "RequestAutomatchRegister: " + *UserOf(client) + " waits for an opponent");
    Lobby::ResponseAutomatchRegister response;
    response.callResult.result = 1;
    m_send(client, response);
    // Pairing comes after the response, so the client learns that it is registered before it hears
    // of an opponent.
    PairQueue();
}

void CLobbyService::AutomatchLeave(std::uint32_t client)
{
    // Erasing a client that is not in the queue changes nothing, and the answer is still a
    // success.
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), client), m_queue.end());
    Line(client, "RequestAutomatchLeave: " + *UserOf(client) + " left the queue");
    Lobby::ResponseAutomatchLeave response;
    response.callResult.result = 1;
    m_send(client, response);
}

// Takes clients from the front two at a time, and the one who waited longer hosts: a queue of 4,
// 9, 6 makes 4 the host of 9 and leaves 6 waiting. Afterwards at most one client is left.
void CLobbyService::PairQueue()
{
    while (m_queue.size() >= 2)
    {
        const std::uint32_t host = m_queue[0];
        const std::uint32_t join = m_queue[1];
        m_queue.erase(m_queue.begin(), m_queue.begin() + 2);
        const std::string id = DrawSessionId();
        Session& session = m_sessions[id];
        session.map = m_map;
        // UserOf cannot be null here: only logged-in clients enter the queue, and OnClientClosed
        // removes them from it along with their login.
        session.hostUser = *UserOf(host);
        session.joinUser = *UserOf(join);
        session.hostClient = host;
        session.joinClient = join;
        m_sessionOrder.push_back(id);
        m_lines("session " + id + " arranged: " + session.hostUser + " hosts " + session.joinUser + " on " + m_map);
        // Each side gets the same session id and map, but the other player's name and its own host
        // flag.
        for (const bool isHost : {true, false})
        {
            Lobby::NotificationAutomatchOpponentFound found;
            found.opponentName = isHost ? session.joinUser : session.hostUser;
            found.opponentId = IdOf(found.opponentName);
            found.sessionId = id;
            found.host = isHost;
            found.map = m_map;
            m_send(isHost ? host : join, found);
        }
    }
}

void CLobbyService::Invite(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestInvitePlayerToGame request;
    request.FromXmlString(payload);
    // A reference into m_logins is enough here, since nothing in this method changes the logins.
    const std::string& from = *UserOf(client);
    Lobby::ResponseInvitePlayerToGame response;
    const std::uint32_t invited = ClientOf(request.namePlayerInvited);
    // Inviting oneself gets the same refusal as inviting someone offline. Past this point sender
    // and receiver are different clients.
    if (invited == 0 || invited == client)
    {
        response.callResult.errLabel = "no such player online";
        Line(client, "RequestInvitePlayerToGame refused: " + request.namePlayerInvited + " is not online");
        m_send(client, response);
        return;
    }
    Invitation invitation;
    invitation.id = m_nextInvitationId++;
    invitation.fromClient = client;
    invitation.fromUser = from;
    invitation.toUser = request.namePlayerInvited;
    // Earlier invitations to the same player are not looked for, so a repeated request adds
    // another entry with an id of its own.
    m_invitations.push_back(invitation);
    response.callResult.result = 1;
    response.playerInvited.user = invitation.toUser;
    response.playerInvited.idUser = IdOf(invitation.toUser);
    response.invitation.user.user = from;
    response.invitation.user.idUser = IdOf(from);
    response.invitation.userTo = response.playerInvited;
    response.invitation.idInvitation = invitation.id;
    Line(client, "RequestInvitePlayerToGame: " + from + " invites " + invitation.toUser);
    m_send(client, response);
    // Both players get their lists anew after the response, as the new entry belongs to the sent
    // list of one and the received list of the other.
    SendInvitations(from);
    SendInvitations(invitation.toUser);
}

// Sends the user's complete lists and not just the change, so after the last invitation is gone
// the client receives two empty ones. A user who is not online is skipped.
void CLobbyService::SendInvitations(const std::string& user)
{
    const std::uint32_t client = ClientOf(user);
    if (client == 0)
        return;
    Lobby::NotificationGameInvitations notification;
    for (const Invitation& invitation : m_invitations)
    {
        if (invitation.toUser != user && invitation.fromUser != user)
            continue;
        Lobby::DataGameInvitation entry;
        entry.user.user = invitation.fromUser;
        entry.user.idUser = IdOf(invitation.fromUser);
        entry.userTo.user = invitation.toUser;
        entry.userTo.idUser = IdOf(invitation.toUser);
        entry.idInvitation = invitation.id;
        (invitation.toUser == user ? notification.lstInvitations : notification.lstInvitationsSent).push_back(entry);
    }
    m_send(client, notification);
}

// Removes all invitations from this client to the named player, however many there are, while the
// response has room for one id. When none matches, the result is 0 and the id keeps its default.
void CLobbyService::CancelInvitation(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestCancelInvitation request;
    request.FromXmlString(payload);
    const std::string from = *UserOf(client);
    Lobby::ResponseCancelInvitation response;
    const std::size_t before = m_invitations.size();
    m_invitations.erase(std::remove_if(m_invitations.begin(), m_invitations.end(),
                            [&](const Invitation& invitation)
                            {
                                if (invitation.fromClient != client || invitation.toUser != request.namePlayerInvited)
                                    return false;
                                response.idInvitation = invitation.id;
                                return true;
                            }),
        m_invitations.end());
    // The list is shorter only if something was erased, so comparing the sizes tells whether there
    // was anything to cancel.
    response.callResult.result = m_invitations.size() < before ? 1 : 0;
    Line(client, "RequestCancelInvitation: " + from + " to " + request.namePlayerInvited);
    m_send(client, response);
    SendInvitations(from);
    SendInvitations(request.namePlayerInvited);
}

void CLobbyService::ReplyToInvitation(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestReplyToGameInvitation request;
    request.FromXmlString(payload);
    const std::string user = *UserOf(client);
    // The invitation is found by the two names; with several between the same players the earliest
    // is taken, since new ones are added at the end.
    const auto found = std::find_if(m_invitations.begin(), m_invitations.end(),
        [&](const Invitation& invitation)
        { return invitation.toUser == user && invitation.fromUser == request.namePlayerTo; });
    Lobby::ResponseReplyToGameInvitation response;
    response.response = request.response;
    if (found == m_invitations.end())
    {
        response.callResult.errLabel = "no such invitation";
        Line(client, "RequestReplyToGameInvitation refused: no invitation from " + request.namePlayerTo);
        m_send(client, response);
        return;
    }
    // Copied because the erase on the next line invalidates the iterator, while the names and the
    // id are needed to the end of the method.
    const Invitation invitation = *found;
    m_invitations.erase(found);
    response.idInvitation = invitation.id;
    // The result says that the reply was taken, for a refusal as well as for an acceptance; the
    // player's choice travels in response.response.
    response.callResult.result = 1;
    Line(client, "RequestReplyToGameInvitation: " + user + (request.response ? " accepts " : " declines ") +
                     invitation.fromUser);
    m_send(client, response);
    SendInvitations(user);
    SendInvitations(invitation.fromUser);
    // Only an accepted invitation whose sender is still logged in becomes a game. The reply and
    // the refreshed lists have gone out by then in either case.
    if (!request.response || ClientOf(invitation.fromUser) == 0)
        return;

    const std::string id = DrawSessionId();
    Session& session = m_sessions[id];
    session.map = m_map;
    // The player who sent the invitation hosts, and the one who accepted joins. As in PairQueue,
    // the session enters both m_sessions and m_sessionOrder.
    session.hostUser = invitation.fromUser;
    session.joinUser = user;
    session.hostClient = ClientOf(invitation.fromUser);
    session.joinClient = client;
    m_sessionOrder.push_back(id);
    m_lines("session " + id + " arranged: " + session.hostUser + " hosts " + session.joinUser + " on " + m_map);
    for (const bool isHost : {true, false})
    {
        Lobby::NotificationInvitationGameStarted started;
        started.host = isHost;
        started.opponentName = isHost ? session.joinUser : session.hostUser;
        started.opponentId = IdOf(started.opponentName);
        started.idInvitation = invitation.id;
        started.game.mapName = m_map;
        started.game.sessionId = id;
        // Both players receive the host's account id here, while opponentId differs between them.
        started.game.hostId = IdOf(session.hostUser);
        m_send(isHost ? session.hostClient : session.joinClient, started);
    }
}

void CLobbyService::SignalGameStarted(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestSignalGameStarted request;
    request.FromXmlString(payload);
    Line(client, "RequestSignalGameStarted: " + *UserOf(client) + " in session " + request.idSession);
}

// Both players of the failed game wait again, in their old order; one whose client has gone is dropped.
void CLobbyService::SignalConnectionFailed(std::uint32_t client, const std::string& /*payload*/)
{
    const std::string user = *UserOf(client);
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it)
    {
        Session& session = it->second;
        // Matched by client id and not by name, so a player who has reconnected since is not found
        // in the older session.
        if (session.failed || (session.hostClient != client && session.joinClient != client))
            continue;
        // Marked before the players are queued again, so that a later signal does not pick this
        // session a second time.
        session.failed = true;
        Line(client, "RequestSignalConnectionFailed: " + user + " in session " + it->first);
        // The host goes in first. With an empty queue the same two are paired again with the same
        // host; with 7 already waiting, host 3 and joiner 5 give 7, 3, 5, so 7 hosts 3 and 5
        // waits.
        for (const std::uint32_t player : {session.hostClient, session.joinClient})
        {
            if (UserOf(player) != nullptr && std::find(m_queue.begin(), m_queue.end(), player) == m_queue.end())
                m_queue.push_back(player);
        }
        PairQueue();
        // One signal ends one session. Going on could meet the session PairQueue has just arranged
        // for the same client.
        return;
    }
    Line(client, "RequestSignalConnectionFailed: " + user + " is in no open session");
}

void CLobbyService::Report(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestReportGameFinished request;
    request.FromXmlString(payload);
    const std::string user = *UserOf(client);
    const auto session = m_sessions.find(request.idSession);
    // Compared by user name, so a report still counts after the player has reconnected under
    // another client id. An unknown session and a session of other players get the same line.
    if (session == m_sessions.end() ||
        (session->second.hostUser != user && session->second.joinUser != user))
    {
        Line(client, "report refused from " + user + ": not a player of a session the server arranged");
        return;
    }
    // Inserting the name both tests and records it: the insert fails for a name already there. It
    // happens before any points are added, so a repeated report cannot count twice.
    if (!session->second.reported.insert(user).second)
    {
        Line(client, "report refused from " + user + ": session " + request.idSession + " reported already");
        return;
    }
    std::string line = "report " + request.idSession + " from " + user + ":";
    const char* separator = " ";
    // Builds one line, with a blank before the first item and a comma between the others. If A
    // reports Points 120 for itself and Points 80 for B, it ends in "Points A 120, Points B 80"
    // and only A's score rises, by 120; B's points need B's own report.
    for (const Lobby::GameReportItem& item : request.report.lstItems)
    {
        const std::string value = item.strVal.empty() ? std::to_string(item.intVal) : item.strVal;
        line += separator + item.key + " " + item.playerName + " " + value;
        separator = ", ";
        // A reporter adds only its own points.
        if (item.key == "Points" && item.playerName == user)
            m_accounts[user].score += item.intVal;
    }
    m_lines(line);
}

void CLobbyService::PlayerStats(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestGetPlayerStats request;
    request.FromXmlString(payload);
    Lobby::ResponseGetPlayerStats response;
    response.namePlayer = request.namePlayer;
    // Looked up here because GetScore gives 0 both for an unknown player and for one without
    // points.
    if (m_accounts.count(request.namePlayer) != 0)
    {
        Lobby::StatItem score;
        score.key = LADDER_STATISTIC;
        score.intVal = GetScore(request.namePlayer);
        response.lstStats.push_back(score);
        response.callResult.result = 1;
    }
    else
    {
        response.callResult.errLabel = "unknown player";
    }
    Line(client, "RequestGetPlayerStats for " + request.namePlayer);
    m_send(client, response);
}

// Sorted anew for each request, highest score first. The stable sort leaves equal scores in the
// order of m_accounts, so pages asked for one after another agree as long as no score or account
// changes.
std::vector<std::string> CLobbyService::Ranking() const
{
    std::vector<std::string> users;
    for (const auto& [user, account] : m_accounts)
        users.push_back(user);
    std::stable_sort(users.begin(), users.end(),
        [this](const std::string& a, const std::string& b) { return GetScore(a) > GetScore(b); });
    return users;
}

namespace
{
// Shared by both ranking responses, which have the same page fields. The caller sets statName
// beforehand, because each row copies it as its key. Score and id come in as functions, as this
// free function has no access to the service's private members.
template <typename TResponse>
void FillPage(TResponse& response, const std::vector<std::string>& ranking, std::int32_t offset,
    std::int32_t pageSize, const std::function<std::int32_t(const std::string&)>& score,
    const std::function<std::int32_t(const std::string&)>& id)
{
    response.offset = offset;
    response.pageSize = pageSize;
    response.totalRecords = static_cast<std::int32_t>(ranking.size());
    // Stops at the end of the page or of the ranking, whichever comes first: with 25 users, offset
    // 20 and page size 10 it fills rows 20 to 24. An offset beyond the last user gives an empty
    // page that still counts as a success and carries the total.
    for (std::int32_t i = offset; i < offset + pageSize && i < static_cast<std::int32_t>(ranking.size()); ++i)
    {
        Lobby::RankingItem item;
        item.key = response.statName;
        item.playerName = ranking[static_cast<std::size_t>(i)];
        item.intVal = score(item.playerName);
        // The rank counts from 1 and the position from 0, so the first user has rank 1 at position
        // 0.
        item.rank = i + 1;
        item.position = i;
        item.idPlayer = id(item.playerName);
        response.lstRanking.push_back(item);
    }
    response.callResult.result = 1;
}
}

void CLobbyService::RankingPage(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestGetRankingPage request;
    request.FromXmlString(payload);
    Lobby::ResponseGetRankingPage response;
    response.statName = LADDER_STATISTIC;
    // Offset and size come from the client. A negative offset would become a huge index in
    // FillPage, and the upper limit bounds the length of one response.
    const std::int32_t offset = std::max(request.offset, 0);
    const std::int32_t pageSize = std::clamp(request.pageSize, 0, MAX_PAGE_SIZE);
    FillPage(response, Ranking(), offset, pageSize, [this](const std::string& u) { return GetScore(u); },
        [this](const std::string& u) { return IdOf(u); });
    Line(client, "RequestGetRankingPage from " + std::to_string(offset));
    m_send(client, response);
}

void CLobbyService::PlayerRankingPage(std::uint32_t client, const std::string& payload)
{
    Lobby::RequestGetPlayerRankingPage request;
    request.FromXmlString(payload);
    Lobby::ResponseGetPlayerRankingPage response;
    response.statName = LADDER_STATISTIC;
    response.playerName = request.playerName;
    // Kept in a local, so that the place searched for and the rows filled come from the same
    // ordering.
    const std::vector<std::string> ranking = Ranking();
    const std::int32_t pageSize = std::clamp(request.pageSize, 0, MAX_PAGE_SIZE);
    const auto place = std::find(ranking.begin(), ranking.end(), request.playerName);
    // For a player not in the ranking this equals the number of users, and the offset below then
    // ignores it and shows the first page.
    const std::int32_t position = static_cast<std::int32_t>(place - ranking.begin());
    // The page that holds the player in its middle, where the list allows.
    const std::int32_t offset = place == ranking.end() ? 0 : std::max(position - pageSize / 2, 0);
    // Position 10 with page size 5 gives offset 10 - 2 = 8 and rows 8 to 12, with the player
    // third. Position 1 would give -1 and is raised to 0. Near the end the page is not moved back,
    // so the last of 25 users gets offset 22 and three rows.
    FillPage(response, ranking, offset, pageSize, [this](const std::string& u) { return GetScore(u); },
        [this](const std::string& u) { return IdOf(u); });
    Line(client, "RequestGetPlayerRankingPage around " + request.playerName);
    m_send(client, response);
}
}
