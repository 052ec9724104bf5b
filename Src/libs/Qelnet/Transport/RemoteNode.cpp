/*
 * Describes a remote peer, works out whether it sits behind address translation, and renders it as
 * text. The NAT answer is computed once and kept until Reset, so the active and local endpoints
 * must be filled in before the first IsBehindNat call or long-form ToString.
 */
#include "QelNet/RemoteNode.h"

namespace QelNet
{
bool RemoteNode::IsBehindNat()
{
    if (behindNatKnown)
        return behindNat;
    bool answer = true;
    if (activeEndpoint.address == "127.0.0.1")
    {
        answer = false;
    }
    else
    {
        for (const Endpoint& local : localEndpoints)
        {
            // Both parts must match: a listed address seen with another port still counts as
            // behind NAT.
            if (local.address == activeEndpoint.address && local.port == activeEndpoint.port)
            {
                answer = false;
                break;
            }
        }
    }
    behindNat = answer;
    behindNatKnown = true;
    return answer;
}

void RemoteNode::Reset()
{
    // The id and the local endpoints keep their values here.
    activeEndpoint.host.clear();
    activeEndpoint.address.clear();
    activeEndpoint.ip = 0;
    activeEndpoint.port = 0;
    behindNat = false;
    behindNatKnown = false;
    mtu = 0;
}

void RemoteNode::ToString(std::string& outText, bool shortForm)
{
    outText = "Id : " + std::to_string(id) + " Active endpoint : " + activeEndpoint.ToString();
    if (shortForm)
        return;
    outText += " Local endpoints :";
    for (const Endpoint& local : localEndpoints)
        outText += local.ToString();
    outText += " Behind Nat: ";
    outText += IsBehindNat() ? "1" : "0";
    outText += " Mtu : " + std::to_string(mtu);
    outText += " Our address as he sees it : " + addressAsSeenByPeer.ToString();
}
}
