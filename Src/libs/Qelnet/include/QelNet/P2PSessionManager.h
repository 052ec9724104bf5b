#pragma once  // Src/libs/Qelnet/include/QelNet/P2PSessionManager.h
#include "QelNet/Buffer.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/SessionMember.h"
#include "QelNet/Task.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QelNet
{
class Endpoint;
class Transport;

// The result codes a join ends with (their texts: ResultCodeToString).
enum SessionResult : std::int32_t
{
    RESULT_OK = 0,
    RESULT_PENDING = 1,
    RESULT_COULD_NOT_CONNECT_HOST = 2,
    RESULT_NO_RESPONSE_FROM_HOST = 3,
    RESULT_COULD_NOT_CONNECT_ALL_MEMBERS = 4,
    RESULT_REFUSED_BY_HOST = 5,
    RESULT_ERROR_IN_PROCESS = 6,
    RESULT_ALIAS_NOT_FOUND = 7,
    RESULT_CANNOT_CONNECT_CONNECTIVITY_SERVER = 8,
    RESULT_NO_ALIAS_RESOLUTION_RESPONSE = 9,
};

// The common part of the host's and the peers' session managers (service id 3): the member list, the session
// state and connectivity mode, session data from other members (kinds 8 and 11), leaving, the 200 ms maintenance
// step and the dump. What they tell the application goes into `output`. The settings (local name, member data,
// announcing members on leave, the mode) are the owner's; the manager keeps them at their defaults otherwise.
// Listens to the node's connectivity client, when there is one, for as long as both are attached.
// Main thread only (the thread that pumps the node).
class P2PSessionManager : public Service, public TaskManager
{
public:
    QELNET_DECLARE_CLASS()

    enum SessionState : std::int32_t
    {
        STATE_OFFLINE = 0,
        STATE_HOSTING = 1,
        STATE_CONNECT_SESSION_PENDING = 2,
        STATE_IN_SESSION = 3,
    };

    enum ConnectivityMode : std::int32_t
    {
        MODE_UNSET = 0,
        MODE_ALL_TO_ALL = 1,  // every member connected to every other; a joiner waits until it is
        MODE_ALL_TO_HOST = 2,  // members connected to the host only; joining is immediate
    };

    static constexpr std::uint8_t SERVICE_ID = 3;
    static constexpr std::uint32_t TICK_PERIOD = 200;  // ms between maintenance steps

    P2PSessionManager();

    // Session data: kinds 8 and 11 are consumed (queued as MessageSessionData when they come from a member the
    // manager takes them from); anything else is left for the host or peer, with the payload's position at 0.
    bool OnMessage(Message& message) override;
    // Registers as a listener of the node's connectivity client (once; detaching either of the two drops it).
    void OnAttach() override;
    // The tasks' update, then the maintenance step when more than TICK_PERIOD has passed since the last.
    void Update() override;

    // Queues MessageSessionEnd (reason: LeaveReason), closes the connection to every member (announcing each as
    // destroyed when announceMembersOnLeave is set or the reason is not 0), empties the list, drops a server link
    // still pending and goes Offline. True.
    virtual bool LeaveSession(std::int32_t reason);
    // The dump: state, mode, members, then the connected endpoints.
    virtual std::string ToString() const;

    // Null when there is none. The pointers stay valid until the list changes.
    SessionMember* FindMemberByNodeId(std::uint64_t nodeId);
    SessionMember* FindMemberById(std::uint32_t memberId);
    // Queues MessageDestroyMember when the member was in session and erases it. False when no member has the id.
    bool RemoveMember(std::uint64_t nodeId);
    // Appends a copy, sorts by member id and queues MessageCreateMember when it is in session.
    void AddMember(const SessionMember& member);

    // "Offline" .. "InSession" and "Unset" .. "AllToHost"; "UNMATCHED ENUM VALUE" for anything else.
    static const char* StateName(std::int32_t state);
    static const char* ModeName(std::int32_t mode);

    std::int32_t GetState() const { return m_state; }
    std::int32_t GetMode() const { return m_mode; }
    // Sets the connectivity mode (the host's; a peer takes the host's when it joins).
    void SetConnectivityMode(std::int32_t mode) { m_mode = mode; }
    const std::vector<SessionMember>& GetMembers() const { return m_members; }
    const std::string& GetLocalName() const { return m_localName; }
    void SetLocalName(const std::string& name) { m_localName = name; }
    // The bytes are not copied: they must outlive every join request the manager sends.
    const ContextData& GetMemberData() const { return m_memberData; }
    void SetMemberData(const ContextData& data) { m_memberData = data; }
    bool GetAnnounceMembersOnLeave() const { return m_announceMembersOnLeave; }
    void SetAnnounceMembersOnLeave(bool announce) { m_announceMembersOnLeave = announce; }
    std::uint32_t GetLastTick() const { return m_lastTick; }
    bool GetConnectionsChanged() const { return m_connectionsChanged; }

    // Reliable send to the endpoint; false, sending nothing, without a node or while the node has no transport.
    bool Send(const Endpoint& destination, const Buffer& message);
    // The node's transport, or null while detached or stopped.
    Transport* GetLiveTransport() const;

protected:
    // The maintenance step.
    virtual void Tick() = 0;
    // Whether relayed data (kind 11) is taken from that member.
    virtual bool TakesRelayedDataFrom(const SessionMember& sender) const = 0;
    // The connection to every member by node id, when there is a transport.
    void DisconnectNode(std::uint64_t nodeId);

    std::vector<SessionMember> m_members;  // the host keeps it sorted by member id
    ContextData m_memberData;
    std::string m_localName;
    std::uint32_t m_period = TICK_PERIOD;
    std::uint32_t m_lastTick = 0;
    bool m_connectionsChanged = false;
    std::int32_t m_state = STATE_OFFLINE;
    std::int32_t m_mode = MODE_ALL_TO_HOST;
    bool m_announceMembersOnLeave = false;
    // Host only: for each member's node id, the node ids it last reported being connected with.
    std::map<std::uint64_t, std::vector<std::uint64_t>> m_connectionMap;

private:
    void HandleSessionData(Message& message, Buffer& payload);
    void HandleRelayedData(Message& message, Buffer& payload);
};

// The service a node runs when it can carry a session on after its host is lost. Only its class exists: a peer
// that finds one attached keeps its session when the host goes.
class HostMigrationHandler : public MessageProcessor
{
public:
    QELNET_DECLARE_CLASS()
};
}
