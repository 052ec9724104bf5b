#pragma once  // Src/Game/Online/LobbyMessages/LobbyRecords.h
#include "Online/LobbyMessages/ApiGenMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// The records nested in lobby messages, each written as its own "Message" tree under its member's element. Every
// member starts at its default (empty, 0, false, a fresh record, an empty list).
namespace Lobby
{
// The outcome of a request, in every response; 1 in "result" is success.
struct CallResult : ApiGen::TMessage<CallResult>
{
    static constexpr const char* NAME = "CallResult";

    std::int32_t token = 0;
    std::int32_t result = 0;
    std::string message;
    std::string errLabel;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("token", self.token);
        visit("result", self.result);
        visit("message", self.message);
        visit("errLabel", self.errLabel);
    }
};

// A named text; the requests the client builds leave it empty.
struct StringMessage : ApiGen::TMessage<StringMessage>
{
    static constexpr const char* NAME = "StringMessage";

    std::string name;
    std::string messageData;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("name", self.name);
        visit("messageData", self.messageData);
    }
};

// An account to create, echoed by the server's answer.
struct AccountCreationData : ApiGen::TMessage<AccountCreationData>
{
    static constexpr const char* NAME = "AccountCreationData";

    std::int32_t id = 0;
    std::string user;
    std::string password;
    std::string email;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("id", self.id);
        visit("user", self.user);
        visit("password", self.password);
        visit("email", self.email);
    }
};

// One user of the lobby.
struct DataUser : ApiGen::TMessage<DataUser>
{
    static constexpr const char* NAME = "DataUser";

    std::string user;
    std::int32_t idUser = 0;
    std::string status;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("user", self.user);
        visit("idUser", self.idUser);
        visit("status", self.status);
    }
};

// The account the server logged in.
struct DataLogin : ApiGen::TMessage<DataLogin>
{
    static constexpr const char* NAME = "DataLogin";

    std::string user;
    std::int32_t idUser = 0;
    std::int32_t groupmask = 0;
    std::string email;
    std::string status;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("user", self.user);
        visit("idUser", self.idUser);
        visit("groupmask", self.groupmask);
        visit("email", self.email);
        visit("status", self.status);
    }
};

// The game an accepted invitation started.
struct DataGame : ApiGen::TMessage<DataGame>
{
    static constexpr const char* NAME = "DataGame";

    std::string mapName;
    std::string sessionId;
    std::int32_t hostId = 0;
    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("mapName", self.mapName);
        visit("sessionId", self.sessionId);
        visit("hostId", self.hostId);
        visit("specific", self.specific);
    }
};

// One invitation: the inviting user, the invited one.
struct DataGameInvitation : ApiGen::TMessage<DataGameInvitation>
{
    static constexpr const char* NAME = "DataGameInvitation";

    DataUser user;
    DataUser userTo;
    bool accepted = false;
    std::int32_t idInvitation = 0;
    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("user", self.user);
        visit("userTo", self.userTo);
        visit("accepted", self.accepted);
        visit("idInvitation", self.idInvitation);
        visit("specific", self.specific);
    }
};

// One reported value of a finished game, in the member that fits its type.
struct GameReportItem : ApiGen::TMessage<GameReportItem>
{
    static constexpr const char* NAME = "GameReportItem";

    std::string key;
    std::string playerName;
    std::int32_t intVal = 0;
    float floatVal = 0.0f;
    std::string strVal;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("key", self.key);
        visit("playerName", self.playerName);
        visit("intVal", self.intVal);
        visit("floatVal", self.floatVal);
        visit("strVal", self.strVal);
    }
};

// The report of a finished game.
struct GameReport : ApiGen::TMessage<GameReport>
{
    static constexpr const char* NAME = "GameReport";

    std::vector<GameReportItem> lstItems;
    StringMessage specific;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("lstItems", self.lstItems);
        visit("specific", self.specific);
    }
};

// One statistic of a player.
struct StatItem : ApiGen::TMessage<StatItem>
{
    static constexpr const char* NAME = "StatItem";

    std::string key;
    std::int32_t intVal = 0;
    float floatVal = 0.0f;
    std::string strVal;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("key", self.key);
        visit("intVal", self.intVal);
        visit("floatVal", self.floatVal);
        visit("strVal", self.strVal);
    }
};

// One line of a ranking page.
struct RankingItem : ApiGen::TMessage<RankingItem>
{
    static constexpr const char* NAME = "RankingItem";

    std::string key;
    std::int32_t intVal = 0;
    float floatVal = 0.0f;
    std::int32_t rank = 0;
    std::int32_t position = 0;
    std::int32_t idPlayer = 0;
    std::string playerName;

    template <typename TSelf, typename TVisitor>
    static void VisitMembers(TSelf& self, TVisitor& visit)
    {
        visit("key", self.key);
        visit("intVal", self.intVal);
        visit("floatVal", self.floatVal);
        visit("rank", self.rank);
        visit("position", self.position);
        visit("idPlayer", self.idPlayer);
        visit("playerName", self.playerName);
    }
};
}
