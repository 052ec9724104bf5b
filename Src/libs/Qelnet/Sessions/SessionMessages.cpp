/*
 * Defines the session messages as classes derived from Message and gives those that carry session
 * data a one-line text, built by putting their own fields after the text of the base class.
 */
#include "QelNet/SessionMessages.h"

#include <sstream>

namespace QelNet
{
QELNET_DEFINE_CLASS(MessageResponseJoinSession, "QelNet::MessageResponseJoinSession", Message)
QELNET_DEFINE_CLASS(MessageCreateMember, "QelNet::MessageCreateMember", Message)
QELNET_DEFINE_CLASS(MessageDestroyMember, "QelNet::MessageDestroyMember", Message)
QELNET_DEFINE_CLASS(MessageSessionData, "QelNet::MessageSessionData", Message)
QELNET_DEFINE_CLASS(MessageSessionEnd, "QelNet::MessageSessionEnd", Message)
QELNET_DEFINE_CLASS(MessageEnumComplete, "QelNet::MessageEnumComplete", Message)

std::string MessageResponseJoinSession::ToString() const
{
    std::ostringstream text;
    // The host is shown as node id, slash, endpoint, because a join can address it by either one.
    text << Message::ToString() << " Result     : " << result << " Host Infos : " << hostNodeId << "/"
         << hostEndpoint.ToString();
    return text.str();
}

std::string MessageCreateMember::ToString() const
{
    return Message::ToString() + " Member : " + member.ToString();
}

std::string MessageDestroyMember::ToString() const
{
    return Message::ToString() + " Member : " + member.ToString();
}

std::string MessageSessionData::ToString() const
{
    std::ostringstream text;
    // Only the size of the data goes into the text, so a large block still gives one short line.
    text << Message::ToString() << " From : " << from << " Size : " << data.GetSize();
    return text.str();
}

std::string MessageSessionEnd::ToString() const
{
    std::ostringstream text;
    text << Message::ToString() << " Reason : " << reason;
    return text.str();
}
}
