#pragma once  // Src/libs/Qelnet/include/QelNet/P2PSessionManagerPeer.h
#include "QelNet/Endpoint.h"
#include "QelNet/P2PSessionManager.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QelNet
{
// The session manager of a node that joins a session: runs the join task, then follows the host's announcements
// of arriving and leaving members (kinds 6 and 7, taken only from the host) and reports its connections to the
// host after each change. Leaves the session when the host is lost, unless a HostMigrationHandler is attached.
// Main thread only.
class P2PSessionManagerPeer : public P2PSessionManager
{
public:
    QELNET_DECLARE_CLASS()

    static constexpr std::uint32_t JOIN_TIME_OUT = 15000;  // ms

    // Starts a join by alias and goes ConnectSessionPending. False with "Join Already Pending - Retry Later" while
    // a join task exists; false without a line in any state but Offline.
    bool JoinSession(const std::string& alias);

    bool OnMessage(Message& message) override;

    void OnTaskSucceeded(std::unique_ptr<Task> task) override;
    void OnTaskFailed(std::unique_ptr<Task> task) override;
    void OnTaskTimeOut(std::unique_ptr<Task> task) override;

    // Kind 5 to the host with the ids of every node the transport is connected with.
    void SendConnectionState();

    std::uint64_t GetHostNodeId() const { return m_hostNodeId; }
    const Endpoint& GetHostEndpoint() const { return m_hostEndpoint; }

protected:
    // Sends the connection state after a change.
    void Tick() override;
    // Only the host relays.
    bool TakesRelayedDataFrom(const SessionMember& sender) const override;

private:
    bool HandleConnectionEvent(Message& message);
    void HandleMemberCreated(Buffer& payload);
    void HandleMemberDestroyed(Buffer& payload);
    bool HasJoinTask() const;

    std::uint64_t m_hostNodeId = 0;
    Endpoint m_hostEndpoint;
};
}
