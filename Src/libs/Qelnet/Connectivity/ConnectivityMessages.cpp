/*
 * Defines the classes for the messages that report connectivity outcomes, and renders six of them
 * as readable text. Each ToString here starts with the text of the base Message and then appends
 * its own labelled values, so the common part is built in one place. The methods are const and
 * build their result in a local stream, so calls share no state.
 */
#include "QelNet/ConnectivityMessages.h"

#include <sstream>

namespace QelNet
{
// ConnectivityTask picks MessageConnectivityServerTop out of the incoming messages with IsA before
// it casts, so the class given here must match the real type of the object.
QELNET_DEFINE_CLASS(MessageNatTraversalResult, "QelNet::MessageNatTraversalResult", Message)
QELNET_DEFINE_CLASS(MessageAliasRegistrationResult, "QelNet::MessageAliasRegistrationResult", Message)
QELNET_DEFINE_CLASS(MessageAliasResolutionResult, "QelNet::MessageAliasResolutionResult", Message)
QELNET_DEFINE_CLASS(MessageConnectionByAliasResult, "QelNet::MessageConnectionByAliasResult", Message)
QELNET_DEFINE_CLASS(MessageConnectivityStarted, "QelNet::MessageConnectivityStarted", Message)
QELNET_DEFINE_CLASS(MessageConnectivityRegisteredNodes, "QelNet::MessageConnectivityRegisteredNodes", Message)
QELNET_DEFINE_CLASS(MessageConnectivityServerTop, "QelNet::MessageConnectivityServerTop", Message)

std::string MessageNatTraversalResult::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " result : " << result << " peer endpoint  : " << peerEndpoint.ToString()
         << " peer id node   : " << peerNodeId;
    return text.str();
}

std::string MessageAliasRegistrationResult::ToString() const
{
    // Bytes are shown as numbers, not as characters.
    std::ostringstream text;
    text << Message::ToString() << " Result  : " << static_cast<unsigned>(result)
         << " Action  : " << static_cast<unsigned>(action) << " Alias   : " << alias;
    return text.str();
}

std::string MessageAliasResolutionResult::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " Success  : " << (success ? 1 : 0) << " Alias  : " << alias
         << " IdNode   : " << nodeId;
    return text.str();
}

std::string MessageConnectionByAliasResult::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " Result  : " << result << " Alias  : " << alias << " IdNode   : " << nodeId
         << " Endpoint   : " << endpoint.ToString();
    return text.str();
}

std::string MessageConnectivityStarted::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " External Endp  : " << externalEndpoint.ToString()
         << " Id Node        : " << nodeId;
    return text.str();
}

std::string MessageConnectivityRegisteredNodes::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " registered nodes : " << '\n';
    // One line goes out per node, in list order, and each ends with a line break, so the text ends
    // with one too. An empty list leaves just the heading line.
    for (const auto& [id, endpoint] : nodes)
        text << id << " : " << endpoint.ToString() << '\n';
    return text.str();
}
}
