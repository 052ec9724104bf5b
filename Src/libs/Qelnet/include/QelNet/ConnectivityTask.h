#pragma once  // Src/libs/Qelnet/include/QelNet/ConnectivityTask.h
#include "QelNet/ConnectivityTarget.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Task.h"

#include <cstdint>
#include <string>

namespace QelNet
{
class ClientConnectivity;

// One traversal of address translators towards a partner, brokered by the connectivity server: the task waits
// for the server's description of the partner (phase 0), then sends small connectionless probes to every address
// of the partner every 200 ms (phase 1) until the partner answers one or connects; the side with `connect` then
// opens the transport connection, and after 4,000 ms without success asks the server once for a call-back.
// The client turns the outcome into a MessageNatTraversalResult. Main thread only.
class ConnectivityTask : public Task
{
public:
    QELNET_DECLARE_CLASS()

    enum Phase : std::int32_t
    {
        PHASE_WAITING_FOR_SERVER = 0,
        PHASE_PROBING = 1,
    };

    static constexpr std::uint32_t PROBE_INTERVAL = 200;        // ms between probe bursts (at least)
    static constexpr std::uint32_t CALL_BACK_DELAY = 4000;      // ms after the start before the call-back request

    ConnectivityTask(ClientConnectivity& client, const ConnectivityTarget& partner, bool connectAtEnd,
        Phase startPhase);

    // The base start, then the first burst is due at once.
    void Start(std::uint32_t timeOutMs) override;
    // The deadline, the one call-back request, then a probe burst when one is due in phase 1.
    bool CheckTimeOut(std::uint32_t now) override;
    // Phase 0: claims the server's description of its partner (consumed). Phase 1: an incoming connection from the
    // partner or a probe answer naming it ends the task; never consumed.
    bool OnMessage(Message& message) override;

    // Whether a description of a partner from the server is this task's: same node id for a task by node id (or
    // a fresh target), same external address and port for a task by endpoint.
    bool Claims(const ConnectivityTarget& described) const;

    ConnectivityTarget target;
    std::string alias;          // empty: kept for a connection by alias
    Endpoint foundEndpoint;     // the partner's address that answered
    std::int32_t ping = -1;     // ms, -1 until known
    bool connect = false;
    std::int32_t phase = PHASE_WAITING_FOR_SERVER;
    std::uint32_t nextProbe = 0;
    bool callbackAsked = false;

private:
    void SendProbes(std::uint32_t now);

    ClientConnectivity& m_client;
};
}
