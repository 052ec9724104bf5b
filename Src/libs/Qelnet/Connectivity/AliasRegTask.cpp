/*
 * Carries one alias request to the connectivity server and waits for the answer. Start sends at
 * once when the server link is up; otherwise it asks for a connection, and OnMessage sends once
 * the link is accepted. A matching answer becomes a queued result message and ends the task, while
 * a failed task is reported by ClientConnectivity::OnTaskFailed.
 */
#include "QelNet/AliasRegTask.h"

#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/Log.h"
#include "QelNet/TransportMessages.h"

namespace QelNet
{
QELNET_DEFINE_CLASS(AliasRegTask, "QelNet::AliasRegTask", Task)
QELNET_DEFINE_CLASS(ConnectToAliasTask, "QelNet::ConnectToAliasTask", Task)

namespace Protocol = ConnectivityProtocol;

AliasRegTask::AliasRegTask(ClientConnectivity& client, std::uint8_t aliasAction, const std::string& aliasName)
    : Task(&client), alias(aliasName), action(aliasAction), m_client(client)
{
}

void AliasRegTask::Start(std::uint32_t timeOutMs)
{
    Task::Start(timeOutMs);
    if (m_client.IsConnectedToServer())
    {
        SendRequest();
        return;
    }
    phase = PHASE_WAITING_FOR_LINK;
    m_client.ConnectToServer();
}

void AliasRegTask::SendRequest()
{
    m_client.SendToServer(Protocol::AliasRegistration(action, alias));
    Log::Debug(ClientConnectivity::CATEGORY, "%u - Send Alias registration request :%s", GetMilliseconds(),
        alias.c_str());
    phase = PHASE_REQUEST_SENT;
}

bool AliasRegTask::OnMessage(Message& message)
{
    if (state != STATE_RUNNING)
        return false;
    if (phase == PHASE_WAITING_FOR_LINK)
    {
        // The accepted connection may be another peer's, so the server link itself is checked too.
        if (IsA<MessageConnectionAccepted>(message) && m_client.IsConnectedToServer())
        {
            SendRequest();
            // The wait starts afresh here, so time spent connecting is not taken from the time
            // allowed for the answer.
            deadline = GetMilliseconds() + ClientConnectivity::TASK_TIME_OUT;
        }
        return false;
    }

    // Only the server's own reliable data can answer.
    if (!m_client.IsFromServer(message))
        return false;
    Buffer* payload = static_cast<TransportMessage&>(message).GetData();
    if (payload == nullptr)
        return false;
    std::uint16_t header = 0;
    if (!payload->ReadU16(header))
    {
        Log::Error(ClientConnectivity::CATEGORY, "Buffer Read error");
        return false;
    }
    std::uint8_t answeredAction = 0;
    // The low header byte is the service, the high byte the kind. An answer to the other action is
    // left alone, since it belongs to a different request.
    if (header != (Protocol::SERVICE_ID | (Protocol::KIND_ALIAS_REGISTERED << 8)) ||
        !payload->ReadU8(answeredAction) || answeredAction != action)
        return false;
    auto result = std::make_unique<MessageAliasRegistrationResult>();
    result->action = action;
    if (!payload->ReadU8(result->result) || (action == Protocol::ACTION_REGISTER && !payload->ReadString(result->alias)))
    {
        Log::Error(ClientConnectivity::CATEGORY, "Buffer Read error");
        return false;
    }
    // Queued here because ClientConnectivity::OnTaskSucceeded reports only traversals.
    m_client.QueueOutput(std::move(result));
    Succeed();
    return true;
}
}
