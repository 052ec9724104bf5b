/*
 * Declares the lobby's message types as plain data, each with a wire name and one list of its
 * members. TMessage supplies the rest: its ToXml walks VisitMembers with a writer and its FromXml
 * walks the same list with a reader. The strings passed to visit are the XML element names and
 * thus part of the protocol; the order of the calls is the order written, while reading finds
 * elements by name. A new member needs both a declaration and a visit call: without the call it is
 * neither written nor read, and nothing reports it.
 */
#pragma once  // Src/Game/Online/LobbyMessages/LobbyMessages.h
#include "Online/LobbyMessages/LobbyRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// The lobby protocol: the requests the client sends, the responses and notifications it receives. A message's NAME
// is also the message name of its frame, by which received messages are dispatched. Every member starts at its
// default.
namespace Lobby
{
// Requests, each answered (where it is) by the response of the same stem.
struct RequestCreateAccount : ApiGen::TMessage<RequestCreateAccount>
{
    static constexpr const char* NAME = "RequestCreateAccount";

    AccountCreationData accountCreationData;

    // TSelf is the const type when writing and the plain type when reading, which lets one body
    // serve both; TVisitor is XmlMemberWriter or XmlMemberReader. A member type without a matching
    // overload there, such as double, does not compile.
    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("accountCreationData", self.accountCreationData);
    }
};

// With user set to ann, the tree is a Message holding Name with RequestLogin, and Members holding
// user with ann, then password, then clientVersion. Strings left empty still get their element.
struct RequestLogin : ApiGen::TMessage<RequestLogin>
{
    static constexpr const char* NAME = "RequestLogin";

    std::string user;
    std::string password;
    std::string clientVersion;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("user", self.user);
        visit("password", self.password);
        visit("clientVersion", self.clientVersion);
    }
};

// Has no members, but still goes out as a full tree: TMessage builds Name and an empty Members
// element, and VisitMembers adds nothing to it.
struct RequestLogout : ApiGen::TMessage<RequestLogout>
{
    static constexpr const char* NAME = "RequestLogout";

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& /*self*/, TVisitor& /*visit*/)
    {
    }
};

struct RequestChat : ApiGen::TMessage<RequestChat>
{
    static constexpr const char* NAME = "RequestChat";

    std::int32_t chatType = 0;
    std::string dest;
    // Free text needs no escaping by the caller: the TinyXML printer turns ampersands and
    // less-than signs into entities, and parsing turns them back.
    std::string message;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("chatType", self.chatType);
        visit("dest", self.dest);
        visit("message", self.message);
    }
};

struct RequestConnectedUserList : ApiGen::TMessage<RequestConnectedUserList>
{
    static constexpr const char* NAME = "RequestConnectedUserList";

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& /*self*/, TVisitor& /*visit*/)
    {
    }
};

struct RequestAutomatchRegister : ApiGen::TMessage<RequestAutomatchRegister>
{
    static constexpr const char* NAME = "RequestAutomatchRegister";

    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("specific", self.specific);
    }
};

struct RequestAutomatchLeave : ApiGen::TMessage<RequestAutomatchLeave>
{
    static constexpr const char* NAME = "RequestAutomatchLeave";

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& /*self*/, TVisitor& /*visit*/)
    {
    }
};

// Names the player twice, by number and by text. Both elements are always written, so an id that
// was not set goes out as 0 rather than being absent.
struct RequestInvitePlayerToGame : ApiGen::TMessage<RequestInvitePlayerToGame>
{
    static constexpr const char* NAME = "RequestInvitePlayerToGame";

    std::int32_t idPlayerInvited = 0;
    std::string namePlayerInvited;
    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("idPlayerInvited", self.idPlayerInvited);
        visit("namePlayerInvited", self.namePlayerInvited);
        visit("specific", self.specific);
    }
};

// Unlike RequestInvitePlayerToGame it carries idInvitation and has no specific record. Reordering
// the visit calls would change the text written but not what XmlMemberReader accepts, as it looks
// elements up by name.
struct RequestCancelInvitation : ApiGen::TMessage<RequestCancelInvitation>
{
    static constexpr const char* NAME = "RequestCancelInvitation";

    std::int32_t idPlayerInvited = 0;
    std::int32_t idInvitation = 0;
    std::string namePlayerInvited;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("idPlayerInvited", self.idPlayerInvited);
        visit("idInvitation", self.idInvitation);
        visit("namePlayerInvited", self.namePlayerInvited);
    }
};

struct RequestReplyToGameInvitation : ApiGen::TMessage<RequestReplyToGameInvitation>
{
    static constexpr const char* NAME = "RequestReplyToGameInvitation";

    // Written as 1 or 0. On reading, the word true is not a valid number, so the member would keep
    // its value.
    bool response = false;
    std::int32_t idInvitation = 0;
    std::int32_t idPlayerTo = 0;
    std::string namePlayerTo;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("response", self.response);
        visit("idInvitation", self.idInvitation);
        visit("idPlayerTo", self.idPlayerTo);
        visit("namePlayerTo", self.namePlayerTo);
    }
};

// The element is idSession here but sessionId in NotificationAutomatchOpponentFound and DataGame.
// Lookup is by exact name, so the two spellings cannot be exchanged.
struct RequestSignalGameStarted : ApiGen::TMessage<RequestSignalGameStarted>
{
    static constexpr const char* NAME = "RequestSignalGameStarted";

    bool isHost = false;
    std::string idSession;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("isHost", self.isHost);
        visit("idSession", self.idSession);
    }
};

struct RequestSignalConnectionFailed : ApiGen::TMessage<RequestSignalConnectionFailed>
{
    static constexpr const char* NAME = "RequestSignalConnectionFailed";

    bool wasHost = false;
    std::string infos;
    std::string idSession;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("wasHost", self.wasHost);
        visit("infos", self.infos);
        visit("idSession", self.idSession);
    }
};

struct RequestReportGameFinished : ApiGen::TMessage<RequestReportGameFinished>
{
    static constexpr const char* NAME = "RequestReportGameFinished";

    std::string idSession;
    // Among the deepest trees: Message, Members, report, Message, Members, lstItems, ListElement,
    // Message, Members, key make 10 elements, well under the MAX_TEXT_DEPTH of 32. A further list
    // of records inside GameReportItem would add 4 more.
    GameReport report;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("idSession", self.idSession);
        visit("report", self.report);
    }
};

struct RequestGetPlayerStats : ApiGen::TMessage<RequestGetPlayerStats>
{
    static constexpr const char* NAME = "RequestGetPlayerStats";

    std::string namePlayer;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("namePlayer", self.namePlayer);
    }
};

struct RequestGetRankingPage : ApiGen::TMessage<RequestGetRankingPage>
{
    static constexpr const char* NAME = "RequestGetRankingPage";

    std::string statName;
    std::int32_t offset = 0;
    // Starts at 0 and is sent as 0 unless the caller sets it; no usual page size is filled in
    // here.
    std::int32_t pageSize = 0;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("statName", self.statName);
        visit("offset", self.offset);
        visit("pageSize", self.pageSize);
    }
};

// Takes a player name where RequestGetRankingPage takes an offset; the offset comes back in
// ResponseGetPlayerRankingPage instead.
struct RequestGetPlayerRankingPage : ApiGen::TMessage<RequestGetPlayerRankingPage>
{
    static constexpr const char* NAME = "RequestGetPlayerRankingPage";

    std::string statName;
    std::string playerName;
    std::int32_t pageSize = 0;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("statName", self.statName);
        visit("playerName", self.playerName);
        visit("pageSize", self.pageSize);
    }
};

// Responses.
struct ResponseCreateAccount : ApiGen::TMessage<ResponseCreateAccount>
{
    // ReadHeader stores the received Name without comparing it with NAME, so the type must be
    // chosen by the frame's name before FromXml runs.
    static constexpr const char* NAME = "ResponseCreateAccount";

    // Starts with result 0. In a new object a missing element leaves it there, which is not the
    // success value 1.
    CallResult callResult;
    AccountCreationData accountCreationData;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
        visit("accountCreationData", self.accountCreationData);
    }
};

struct ResponseLogin : ApiGen::TMessage<ResponseLogin>
{
    static constexpr const char* NAME = "ResponseLogin";

    CallResult callResult;
    DataLogin dataLogin;
    // Has to arrive as escaped text or CDATA: FindText returns the value of the element's first
    // child node, and for a nested element that would be only its tag name.
    std::string xmlServerParams;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
        visit("dataLogin", self.dataLogin);
        visit("xmlServerParams", self.xmlServerParams);
    }
};

struct ResponseLogout : ApiGen::TMessage<ResponseLogout>
{
    static constexpr const char* NAME = "ResponseLogout";

    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
    }
};

struct ResponseConnectedUserList : ApiGen::TMessage<ResponseConnectedUserList>
{
    static constexpr const char* NAME = "ResponseConnectedUserList";

    CallResult callResult;
    // Reading replaces the list when its element exists, even when that element is empty; with no
    // element at all the old entries stay. The entry type must derive from CMessage, since
    // AddListEntry takes each record as one.
    std::vector<DataUser> lstUsers;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
        visit("lstUsers", self.lstUsers);
    }
};

// Shares its layout with ResponseLogout and ResponseAutomatchLeave: the texts differ only in Name
// and values, so the member elements cannot show which request was answered.
struct ResponseAutomatchRegister : ApiGen::TMessage<ResponseAutomatchRegister>
{
    static constexpr const char* NAME = "ResponseAutomatchRegister";

    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
    }
};

struct ResponseAutomatchLeave : ApiGen::TMessage<ResponseAutomatchLeave>
{
    static constexpr const char* NAME = "ResponseAutomatchLeave";

    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
    }
};

// The invitation itself holds two DataUser records, user and userTo, next to playerInvited here.
// Each is read from its own element, so a user found in one is not copied to the others.
struct ResponseInvitePlayerToGame : ApiGen::TMessage<ResponseInvitePlayerToGame>
{
    static constexpr const char* NAME = "ResponseInvitePlayerToGame";

    CallResult callResult;
    DataUser playerInvited;
    DataGameInvitation invitation;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("callResult", self.callResult);
        visit("playerInvited", self.playerInvited);
        visit("invitation", self.invitation);
    }
};

struct ResponseCancelInvitation : ApiGen::TMessage<ResponseCancelInvitation>
{
    static constexpr const char* NAME = "ResponseCancelInvitation";

    std::int32_t idInvitation = 0;
    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("idInvitation", self.idInvitation);
        visit("callResult", self.callResult);
    }
};

struct ResponseReplyToGameInvitation : ApiGen::TMessage<ResponseReplyToGameInvitation>
{
    static constexpr const char* NAME = "ResponseReplyToGameInvitation";

    std::int32_t idInvitation = 0;
    // In a new object false covers three cases alike: a 0 was sent, the element was missing, or
    // its text was not 0 or 1.
    bool response = false;
    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("idInvitation", self.idInvitation);
        visit("response", self.response);
        visit("callResult", self.callResult);
    }
};

struct ResponseGetPlayerStats : ApiGen::TMessage<ResponseGetPlayerStats>
{
    static constexpr const char* NAME = "ResponseGetPlayerStats";

    std::string namePlayer;
    // The number of statistics is simply the number of entries read; no separate count is sent.
    std::vector<StatItem> lstStats;
    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("namePlayer", self.namePlayer);
        visit("lstStats", self.lstStats);
        visit("callResult", self.callResult);
    }
};

struct ResponseGetRankingPage : ApiGen::TMessage<ResponseGetRankingPage>
{
    static constexpr const char* NAME = "ResponseGetRankingPage";

    std::string statName;
    std::int32_t offset = 0;
    std::int32_t pageSize = 0;
    // Separate from the size of lstRanking, which is however many entries arrived. A text of
    // 3000000000 does not fit int32_t, so extraction fails and the member keeps its value.
    std::int32_t totalRecords = 0;
    std::vector<RankingItem> lstRanking;
    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("statName", self.statName);
        visit("offset", self.offset);
        visit("pageSize", self.pageSize);
        visit("totalRecords", self.totalRecords);
        visit("lstRanking", self.lstRanking);
        visit("callResult", self.callResult);
    }
};

struct ResponseGetPlayerRankingPage : ApiGen::TMessage<ResponseGetPlayerRankingPage>
{
    static constexpr const char* NAME = "ResponseGetPlayerRankingPage";

    std::string statName;
    std::string playerName;
    std::int32_t offset = 0;
    std::int32_t pageSize = 0;
    std::int32_t totalRecords = 0;
    std::vector<RankingItem> lstRanking;
    CallResult callResult;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("statName", self.statName);
        visit("playerName", self.playerName);
        visit("offset", self.offset);
        visit("pageSize", self.pageSize);
        visit("totalRecords", self.totalRecords);
        visit("lstRanking", self.lstRanking);
        visit("callResult", self.callResult);
    }
};

// Notifications. The client raises ConnectionWithOpponentFailed, ConnectionWithOpponentSuccedeed,
// ServerConnectionLost and GameEnded itself too.
struct NotificationChat : ApiGen::TMessage<NotificationChat>
{
    static constexpr const char* NAME = "NotificationChat";

    std::int32_t chatType = 0;
    std::string msgfrom;
    // Best read into a new object: an empty element has no text node, so reading an empty msgto
    // over an older message would keep the old text.
    std::string msgto;
    std::string message;
    std::string stringParam1;
    std::string stringParam2;
    std::int32_t intParam1 = 0;
    std::int32_t intParam2 = 0;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("chatType", self.chatType);
        visit("msgfrom", self.msgfrom);
        visit("msgto", self.msgto);
        visit("message", self.message);
        visit("stringParam1", self.stringParam1);
        visit("stringParam2", self.stringParam2);
        visit("intParam1", self.intParam1);
        visit("intParam2", self.intParam2);
    }
};

struct NotificationConnectionWithOpponentFailed : ApiGen::TMessage<NotificationConnectionWithOpponentFailed>
{
    static constexpr const char* NAME = "NotificationConnectionWithOpponentFailed";

    std::string reason;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("reason", self.reason);
    }
};

struct NotificationConnectionWithOpponentSuccedeed : ApiGen::TMessage<NotificationConnectionWithOpponentSuccedeed>
{
    // Keep this spelling exactly, Succedeed included: received messages are dispatched by this
    // string, and another spelling would not match frames sent under this name.
    static constexpr const char* NAME = "NotificationConnectionWithOpponentSuccedeed";

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& /*self*/, TVisitor& /*visit*/)
    {
    }
};

struct NotificationServerConnectionLost : ApiGen::TMessage<NotificationServerConnectionLost>
{
    static constexpr const char* NAME = "NotificationServerConnectionLost";

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& /*self*/, TVisitor& /*visit*/)
    {
    }
};

struct NotificationGameEnded : ApiGen::TMessage<NotificationGameEnded>
{
    static constexpr const char* NAME = "NotificationGameEnded";

    // In a new object a missing or unreadable text leaves false, so the true case has to be sent
    // as 1.
    bool gotDisconnectedFromOpponent = false;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("gotDisconnectedFromOpponent", self.gotDisconnectedFromOpponent);
    }
};

// Flat values plus one nested StringMessage. The visitor picks its overload from each member's
// type, so changing opponentId to a string would alter how it is read without touching
// VisitMembers.
struct NotificationAutomatchOpponentFound : ApiGen::TMessage<NotificationAutomatchOpponentFound>
{
    static constexpr const char* NAME = "NotificationAutomatchOpponentFound";

    std::string opponentName;
    std::int32_t opponentId = 0;
    std::string sessionId;
    bool host = false;
    std::string map;
    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("opponentName", self.opponentName);
        visit("opponentId", self.opponentId);
        visit("sessionId", self.sessionId);
        visit("host", self.host);
        visit("map", self.map);
        visit("specific", self.specific);
    }
};

struct NotificationGameInvitations : ApiGen::TMessage<NotificationGameInvitations>
{
    static constexpr const char* NAME = "NotificationGameInvitations";

    // Two lists told apart by full element name, so a lookup of lstInvitations does not match
    // lstInvitationsSent although one name begins with the other. The deepest path, through a
    // DataUser in an entry, is again 10 elements.
    std::vector<DataGameInvitation> lstInvitations;
    std::vector<DataGameInvitation> lstInvitationsSent;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("lstInvitations", self.lstInvitations);
        visit("lstInvitationsSent", self.lstInvitationsSent);
    }
};

struct NotificationInvitationGameStarted : ApiGen::TMessage<NotificationInvitationGameStarted>
{
    static constexpr const char* NAME = "NotificationInvitationGameStarted";

    bool host = false;
    std::string opponentName;
    std::int32_t opponentId = 0;
    std::int32_t idInvitation = 0;
    // Brings its own specific record: Message, Members, game, Message, Members, specific, Message,
    // Members, name make 9 elements. In a new object a missing game element leaves a default
    // DataGame, with hostId 0 and empty texts.
    DataGame game;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("host", self.host);
        visit("opponentName", self.opponentName);
        visit("opponentId", self.opponentId);
        visit("idInvitation", self.idInvitation);
        visit("game", self.game);
    }
};
}
