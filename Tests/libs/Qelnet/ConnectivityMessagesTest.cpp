/*
 * Fills connectivity messages field by field and compares their ToString text character by
 * character. The uneven spaces before the colons are part of the expected text, so a change in
 * spacing fails as surely as a change in wording. The end of the test also checks type tests with
 * IsA and the target a newly built message starts with.
 */
#include "QelNet/ConnectivityMessages.h"

#include <gtest/gtest.h>

namespace
{
using QelNet::Endpoint;

TEST(QelNetConnectivityMessages, TextsNameTheClassAndEveryField)
{
    QelNet::MessageNatTraversalResult traversal;
    traversal.result = 0;
    traversal.peerEndpoint = Endpoint::Loopback(41006);
    traversal.peerNodeId = 5;
    EXPECT_EQ(traversal.ToString(), "Message Type : QelNet::MessageNatTraversalResult result : 0 peer endpoint  : "
                                    "127.0.0.1:41006 peer id node   : 5");

    QelNet::MessageAliasRegistrationResult registration;
    registration.result = 4;
    registration.action = 0;
    registration.alias = "demo";
    EXPECT_EQ(registration.ToString(),
        "Message Type : QelNet::MessageAliasRegistrationResult Result  : 4 Action  : 0 Alias   : demo");

    QelNet::MessageAliasResolutionResult resolution;
    resolution.alias = "demo";
    // A bool is printed as 1, not as true.
    resolution.success = true;
    resolution.nodeId = 9;
    EXPECT_EQ(resolution.ToString(),
        "Message Type : QelNet::MessageAliasResolutionResult Success  : 1 Alias  : demo IdNode   : 9");

    QelNet::MessageConnectionByAliasResult byAlias;
    // A negative result has to keep its sign in the text.
    byAlias.result = -1;
    byAlias.alias = "x";
    byAlias.nodeId = 3;
    byAlias.endpoint = Endpoint::Loopback(7);
    EXPECT_EQ(byAlias.ToString(), "Message Type : QelNet::MessageConnectionByAliasResult Result  : -1 Alias  : x "
                                  "IdNode   : 3 Endpoint   : 127.0.0.1:7");

    QelNet::MessageConnectivityStarted started;
    started.externalEndpoint = Endpoint::Loopback(41005);
    started.nodeId = 12;
    EXPECT_EQ(started.ToString(), "Message Type : QelNet::MessageConnectivityStarted External Endp  : "
                                  "127.0.0.1:41005 Id Node        : 12");

    QelNet::MessageConnectivityRegisteredNodes registered;
    // With no nodes the heading and its line break remain.
    EXPECT_EQ(registered.ToString(), "Message Type : QelNet::MessageConnectivityRegisteredNodes registered nodes : \n");
    // Node 2 is put before node 1 on purpose: the text follows the order of the list and does not
    // sort by id.
    registered.nodes = {{2, Endpoint::Loopback(1)}, {1, Endpoint::Loopback(2)}};
    EXPECT_EQ(registered.ToString(), "Message Type : QelNet::MessageConnectivityRegisteredNodes registered nodes : \n"
                                     "2 : 127.0.0.1:1\n1 : 127.0.0.1:2\n");

    const QelNet::MessageConnectivityServerTop top;
    EXPECT_EQ(top.ToString(), "Message Type : QelNet::MessageConnectivityServerTop");
    // IsA accepts the base class of a message and refuses a sibling type.
    EXPECT_TRUE(QelNet::IsA<QelNet::Message>(top));
    EXPECT_FALSE(QelNet::IsA<QelNet::MessageConnectivityStarted>(top));
    // No target was set, so this is the default.
    EXPECT_EQ(top.target.m_eTargetType, QelNet::ConnectivityTarget::TARGET_NEW);
}
}
