#pragma once  // Src/libs/Qelnet/include/QelNet/P2PSessionManagerHost.h
#include "QelNet/P2PSessionManager.h"
#include "QelNet/SessionMember.h"

#include <cstdint>
#include <string>

namespace QelNet
{
class Endpoint;

// The session manager of the node that hosts a session: opens and closes it, answers enumerations, admits joiners
// (at once in AllToHost mode, in AllToAll mode once the joiner is connected to every member), announces arrivals
// and departures, removes members whose connections fail and relays session data. Its own member is id 1. The
// member list holds one record per node, so at most the host and one member per transport node; join requests are
// taken only over a connection. Main thread only.
class P2PSessionManagerHost : public P2PSessionManager
{
public:
    QELNET_DECLARE_CLASS()

    static constexpr std::uint32_t ADMISSION_TIME_OUT = 10000;  // ms a pending AllToAll joiner gets

    // True opens the session (once: the host's record is added when it was not hosting); false closes it, leaving
    // the session with reason 0 and dropping a pending server link. Nothing when already in that state.
    void SetSessionOpen(bool open);

    bool OnMessage(Message& message) override;

    // Kind 3 to the endpoint: the result and the mode and, for result 0, every member in session, the one at
    // that endpoint marked local and the host's own record at the address the joiner sees it at. A result 0
    // whose member list does not fit in one message (ReliableChannel::MAX_MESSAGE_SIZE) is not sent: the join
    // is refused with RESULT_REFUSED_BY_HOST instead (one Error line) and the answer is false.
    bool SendResponseJoinSession(const Endpoint& destination, std::uint8_t result);
    // Kind 7 for the member id to every member but this node, the removed one included.
    void SendDestroyMember(std::uint32_t memberId);
    // Whether every member that reported its connections lists the candidate (with fewer than two members in
    // session: whether the transport holds a connection to it).
    bool CheckConnectedwithEveryOne(std::uint64_t candidateNodeId);
    // "Host connection map : " and one line per reporting member, in node-id order.
    std::string ConnectionMapToString() const;
    // The smallest member id from 1 up that no member has.
    std::uint32_t NextFreeMemberId() const;

    // The bytes are not copied: they must outlive every enumeration answer.
    void SetSessionData(const ContextData& data) { m_sessionData = data; }
    const ContextData& GetSessionData() const { return m_sessionData; }
    const std::map<std::uint64_t, std::vector<std::uint64_t>>& GetConnectionMap() const { return m_connectionMap; }

protected:
    void Tick() override;
    // The host takes relayed data from no one: it relays it itself.
    bool TakesRelayedDataFrom(const SessionMember& sender) const override;

private:
    void HandleEnumeration(Message& message);
    void HandleJoinRequest(Message& message, Buffer& payload);
    void HandleConnectionState(Message& message, Buffer& payload);
    void HandleDataToMember(Message& message, Buffer& payload);
    void HandleDataToAll(Message& message, Buffer& payload);
    // Kind 3 as SendResponseJoinSession builds it; `joining`, when not null, is listed as in session (at its
    // place by member id), as it will be once admitted.
    Buffer MakeJoinResponse(const Endpoint& destination, std::uint8_t result, const SessionMember* joining);
    // False, with the Error line and the refusal sent, when the answer passes the message limit.
    bool FitsOrRefuse(const Buffer& answer, const Endpoint& destination);
    // Kind 6 with the member's record to every member in session but the new one and this node.
    void AnnounceMember(const SessionMember& member);
    // The joiner's earlier record goes, as the maintenance removes a member, before it joins again.
    void RemoveEarlierRecord(std::uint64_t nodeId);
    void TickAllToAll();
    void TickAllToHost();
    std::uint64_t OwnNodeId() const;

    ContextData m_sessionData;
};
}
