#pragma once  // Src/libs/Qelnet/include/QelNet/AliasRegTask.h
#include "QelNet/Task.h"

#include <cstdint>
#include <string>

namespace QelNet
{
class ClientConnectivity;

// Registers an alias with the connectivity server: sends the request at once when the server link is up,
// otherwise opens the link and sends when it is accepted (the deadline then starts again). The server's answer
// (kind 12 with the task's action, from the server) is queued as a MessageAliasRegistrationResult and ends the
// task. Main thread only.
class AliasRegTask : public Task
{
public:
    QELNET_DECLARE_CLASS()

    enum Phase : std::int32_t
    {
        PHASE_WAITING_FOR_LINK = 0,
        PHASE_REQUEST_SENT = 1,
    };

    AliasRegTask(ClientConnectivity& client, std::uint8_t aliasAction, const std::string& aliasName);

    void Start(std::uint32_t timeOutMs) override;
    bool OnMessage(Message& message) override;

    std::string alias;
    std::uint8_t action = 0;  // 0: register the alias
    std::int32_t phase = PHASE_WAITING_FOR_LINK;

private:
    void SendRequest();

    ClientConnectivity& m_client;
};

// A connection by alias as a task of its own. Only the class and its descriptor exist: nothing creates one, and
// a connection by alias reports through MessageConnectionByAliasResult.
class ConnectToAliasTask : public Task
{
public:
    QELNET_DECLARE_CLASS()
    using Task::Task;
};
}
