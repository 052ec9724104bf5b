#pragma once  // Src/libs/Qelnet/include/QelNet/TaskJoinSession.h
#include "QelNet/Endpoint.h"
#include "QelNet/SessionMember.h"
#include "QelNet/SessionProtocol.h"
#include "QelNet/Task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
class Message;
class P2PSessionManager;

// The exchange that joins a session: finds the host (by alias through the connectivity server, by node id or by
// endpoint), gets a connection to it, sends the join request, in AllToAll mode connects to every member the host
// names, and waits for the host's answer. Its `result` is the session result code the join ends with. Runs in the
// task manager of the session manager given at construction, which must outlive it. Main thread only.
class TaskJoinSession : public Task
{
public:
    QELNET_DECLARE_CLASS()

    enum JoinType : std::int32_t
    {
        JOIN_BY_ENDPOINT = 1,
        JOIN_BY_NODE_ID = 2,
        JOIN_BY_ALIAS = 3,
    };

    enum JoinState : std::int32_t
    {
        JOIN_START = 0,
        JOIN_CONNECTING_TO_CO_SERVER = 1,
        JOIN_RESOLVING_ALIAS = 2,
        JOIN_CONNECT_HOST_PENDING = 3,
        JOIN_CONNECTED_TO_HOST = 4,
        JOIN_CONNECTING_ALL_MEMBERS = 5,
        JOIN_DONE = 6,
        JOIN_FAILING = 7,  // no connectivity client for a join by alias: waits for the time-out
    };

    static constexpr std::uint32_t RESOLVE_INTERVAL = 1000;  // ms between alias-resolution requests
    static constexpr std::uint32_t ALIAS_FOUND_EXTENSION = 15000;  // ms added to the deadline
    static constexpr std::uint32_t HOST_ANSWER_TIME = 10000;  // ms left at least once the host accepted

    // The target goes into `alias`, `hostNodeId` or `hostEndpoint` before Start.
    TaskJoinSession(P2PSessionManager* manager, std::int32_t type);

    void Start(std::uint32_t timeOutMs) override;
    bool CheckTimeOut(std::uint32_t now) override;
    bool OnMessage(Message& message) override;
    // Sets the result from the state the join failed in while it is still Pending, then closes the connection
    // to every endpoint of the pre-join list.
    void OnFailed() override;

    std::uint64_t hostNodeId = 0;
    Endpoint hostEndpoint;
    std::string alias;
    std::uint32_t nextResolve = 0;
    std::int32_t joinState = JOIN_START;
    std::int32_t joinType;
    std::int32_t result;
    std::vector<SessionMember> members;  // the host's answer
    SessionProtocol::NodeList preJoinList;  // the members to connect to (AllToAll)
    std::int32_t mode = 0;  // the host's connectivity mode

private:
    void StartJoin();
    // Continues with the join request when the transport already holds a connection to the host.
    bool TakeExistingHostConnection(bool byNodeId);
    void SendAliasResolution();
    void SendJoinRequest();
    void ConnectAllMembers();
    void ConnectingToCoServerOnMessage(Message& message);
    void ResolvingAliasOnMessage(Message& message);
    void ConnectHostPendingOnMessage(Message& message);
    bool ConnectedToHostOnMessage(Message& message);

    P2PSessionManager* m_manager;
};

// The enumeration of open sessions. Only its class exists: nothing creates one, and a peer reports the time-out
// of one as MessageEnumComplete.
class TaskEnum : public Task
{
public:
    QELNET_DECLARE_CLASS()
    using Task::Task;
};
}
