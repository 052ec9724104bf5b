/*
 * Answers offline ping requests with their own token and the configured payload. Each offline
 * message is first offered to the running tasks, and only one that they leave is read as a
 * request.
 */
#include "QelNet/ServicePinger.h"

#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"

namespace QelNet
{
QELNET_DEFINE_CLASS(ServicePinger, "ServicePinger", Service)

ServicePinger::~ServicePinger()
{
    payload.Clear();
    ClearTasks();
}

bool ServicePinger::OnMessage(Message& message)
{
    if (!IsA<MessageIncomingOfflineData>(message))
        return false;
    if (OfferMessage(message))
        return true;
    Buffer* request = nullptr;
    std::uint16_t header = 0;
    if (!ReadServiceHeader(message, request, header))
        return false;
    if ((header >> 8) != KIND_REQUEST)
    {
        TaskManager::Update();
        return false;
    }
    std::uint32_t token = 0;
    if (!request->ReadU32(token))
    {
        Log::Error("Services", "Buffer Read error");
        return false;
    }
    Buffer reply;
    // The kind goes into the high byte, hence the factor 256. The token is sent back unchanged, so
    // the asker can match the reply to its request.
    reply.WriteU16(SERVICE_ID + KIND_REPLY * 256);
    reply.WriteU32(token);
    payload.Write(&reply);
    if (node != nullptr)
    {
        const auto& incoming = static_cast<const TransportMessage&>(message);
        node->SendOutOfBand(incoming.endpoint, reply.GetData(), reply.GetSize());
    }
    return true;
}

void ServicePinger::Update()
{
    TaskManager::Update();
}
}
