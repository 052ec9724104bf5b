// A datagram from the LAN, as the game's network layer hands an offline datagram to the session manager (server
// queries and answers). The input arrives from two senders, from each twice, so repeated and distinct answers
// both run; the manager is made once per process and its found servers are cleared per input.
#include "FuzzSupport.h"

#include "Online/CNetManager.h"
#include "Online/QelNetManager.h"

#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/TransportMessages.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed, as the network layer's statics may end first.
    static CNetManager* manager = new CNetManager(CNetManager::Services{OnlineSettings{}, nullptr, nullptr, nullptr});
    if (size > 0xFFFF)
        return 0;  // more than one datagram holds
    const QelNet::Endpoint senders[] = {QelNet::Endpoint("192.168.1.20", 42130, false),
                                        QelNet::Endpoint("192.168.1.21", 42131, false)};
    for (int round = 0; round < 2; ++round)
    {
        for (const QelNet::Endpoint& sender : senders)
        {
            QelNet::MessageIncomingOfflineData message(
                sender, 0, std::make_unique<QelNet::Buffer>(data, static_cast<std::uint32_t>(size), true, true));
            manager->GetNet().OnOfflineData(message);
        }
    }
    manager->ClearFoundServers();
    return 0;
}
