#pragma once  // Src/libs/Qelnet/include/QelNet/ServicePinger.h
#include "QelNet/Buffer.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/Task.h"

namespace QelNet
{
// The default service of every node (service id 4): answers ping requests that arrive as out-of-band datagrams,
// without a connection, by echoing the requester's token. Request: 04 00, u32 token. Reply: 04 01, the token,
// then `payload` as a nested block (10 bytes with the empty payload). Sends no pings itself. Main thread only.
class ServicePinger : public Service, public TaskManager
{
public:
    QELNET_DECLARE_CLASS()

    static constexpr std::uint8_t SERVICE_ID = 4;
    static constexpr std::uint8_t KIND_REQUEST = 0;
    static constexpr std::uint8_t KIND_REPLY = 1;

    ServicePinger() : Service(SERVICE_ID, "ServicePinger") {}
    ~ServicePinger() override;

    // Consumes out-of-band ping requests (answered to their sender); passes on everything else, replies included.
    // A request too short for its token gives one Error line ("Buffer Read error") and is passed on.
    bool OnMessage(Message& message) override;
    void Update() override;

    Buffer payload;
};
}
