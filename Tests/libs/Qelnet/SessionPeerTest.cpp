/*
 * Exercises the peer side of a session without a network: incoming messages are built by hand,
 * passed straight to the manager, and the outcome is read from its output queue, its member list
 * and the captured log. The first fixture starts with the peer in session and covers data,
 * announcements, removals, lost connections and leaving. The second puts a join task into a chosen
 * state and feeds it the host's answers or lets its time run out. The remaining tests pin the size
 * limits and bytes of the protocol's lists and the class descriptors. Time moves when a test sets
 * the clock.
 */
#include "SessionTestSupport.h"

#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/SessionProtocol.h"
#include "QelNet/TaskJoinSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using QelNet::Buffer;
using QelNet::Endpoint;
using QelNet::IsA;
using QelNet::P2PSessionManager;
using QelNet::P2PSessionManagerPeer;
using QelNet::SessionMember;
using QelNet::TaskJoinSession;
namespace Protocol = QelNet::SessionProtocol;
using namespace NetTest;

// Invented remote nodes; none of them exists on the transport. The peer's own id and port come
// from the started node.
constexpr std::uint64_t HOST_ID = 100;
constexpr std::uint64_t OTHER_ID = 300;
const Endpoint HOST_AT = Endpoint::Loopback(41901);
const Endpoint OTHER_AT = Endpoint::Loopback(41903);

// Lets a test put a value outside the state table.
class PeerWithState : public P2PSessionManagerPeer
{
public:
    void ForceState(std::int32_t state) { m_state = state; }
};

// Builds a data payload of the given kind. A sender of 0 or more is written as one byte between
// the header and the text, which is where relayed data names its member; the default -1 leaves
// that byte out, as direct data needs.
Buffer SessionData(std::uint8_t kind, const std::string& text, int firstSender = -1)
{
    Buffer payload = Protocol::Start(kind);
    if (firstSender >= 0)
        payload.WriteU8(static_cast<std::uint8_t>(firstSender));
    payload.WriteString(text);
    return payload;
}

// A peer in session with a host (member 1), itself (member 2) and another member (3), on a started node that
// nothing polls: messages are handed to the peer by the test.
class QelNetSessionPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start());
        // Enter uses the node's own id and port, so it has to follow the start. The entry with
        // that id is the local member, number 2.
        node.node.AddService(&peer);
        Enter();
        ASSERT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
    }
    void Enter()
    {
        EnterSession(peer, HOST_ID, HOST_AT,
            {MakeMember(1, HOST_ID, HOST_AT.port, "Host", true), MakeMember(2, node.node.GetId(), node.Port(), "Me"),
                MakeMember(3, OTHER_ID, OTHER_AT.port, "Other")},
            P2PSessionManager::MODE_ALL_TO_HOST);
    }
    void TearDown() override { node.node.RemoveAllServices(); }

    // Returns what the manager returns: true when it consumed the message, false when it left it
    // for others, even if it acted on it.
    bool Offer(QelNet::Message& message) { return peer.OnMessage(message); }

    FakeNet net;
    CapturedLog log;
    TestNode node{"Peer"};
    PeerWithState peer;
};

TEST_F(QelNetSessionPeer, SessionDataFromAMemberIsQueuedAndFromAnyoneElseSkippedWithALine)
{
    auto fromOther = IncomingFrom(OTHER_ID, OTHER_AT, SessionData(Protocol::KIND_SESSION_DATA, "hello"));
    EXPECT_TRUE(Offer(*fromOther));
    auto data = NetTest::OfClass<QelNet::MessageSessionData>(peer.output);
    ASSERT_EQ(data.size(), 1u);
    // The sender's node id 300 is translated to its member id 3; the payload itself does not name
    // the sender in this kind.
    EXPECT_EQ(data[0]->from, 3u);
    EXPECT_EQ(data[0]->data.ToString(), "hello");

    peer.output.clear();
    auto fromStranger = IncomingFrom(777, Endpoint::Loopback(41999), SessionData(Protocol::KIND_SESSION_DATA, "x"));
    // Consumed although nothing is queued, so data from a non-member goes no further than the log
    // line.
    EXPECT_TRUE(Offer(*fromStranger));
    EXPECT_TRUE(peer.output.empty());
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] Skipping Session message from unknown member 127.0.0.1:41999/777"))
        << log.Joined();
}

TEST_F(QelNetSessionPeer, RelayedDataIsTakenOnlyFromTheHostAndOnlyForAListedMember)
{
    struct Case { const char* name; std::uint64_t from; int firstSender; bool queued; };
    // All four cases arrive from the host's endpoint, so it is the sending node id that decides.
    // An accepted message reports the member named in the payload, 3, and not the host that passed
    // it on.
    const Case cases[] = {
        {"from the host, naming member 3", HOST_ID, 3, true},
        {"from the host, naming no member", HOST_ID, 9, false},
        {"from a member that is not the host", OTHER_ID, 3, false},
        {"from a stranger", 777, 3, false},
    };
    for (const Case& c : cases)
    {
        peer.output.clear();
        auto message =
            IncomingFrom(c.from, HOST_AT, SessionData(Protocol::KIND_RELAYED_DATA, "relayed", c.firstSender));
        EXPECT_TRUE(Offer(*message)) << c.name;  // consumed either way
        auto data = NetTest::OfClass<QelNet::MessageSessionData>(peer.output);
        ASSERT_EQ(data.size(), c.queued ? 1u : 0u) << c.name;
        if (c.queued)
        {
            EXPECT_EQ(data[0]->from, 3u);
            EXPECT_EQ(data[0]->data.ToString(), "relayed");
        }
    }
    // A payload cut before the member id.
    peer.output.clear();
    // The header alone: reading the member id fails, which is logged, and the message is still
    // consumed.
    auto cut = IncomingFrom(HOST_ID, HOST_AT, Protocol::Start(Protocol::KIND_RELAYED_DATA));
    EXPECT_TRUE(Offer(*cut));
    EXPECT_TRUE(peer.output.empty());
    EXPECT_TRUE(log.Contains("[Error - P2PSession ] Buffer read"));
}

TEST_F(QelNetSessionPeer, RemovalOfTheLocalMemberByTheHostEndsTheSessionAndFromAnyoneElseChangesNothing)
{
    // Sent by member 3 about member 2. Unlike refused relayed data, this is not consumed, and the
    // member list stays whole.
    auto fromOther = IncomingFrom(OTHER_ID, OTHER_AT, Protocol::MemberDestroyed(2));
    EXPECT_FALSE(Offer(*fromOther));
    EXPECT_TRUE(peer.output.empty());
    EXPECT_EQ(peer.GetMembers().size(), 3u);

    auto fromHost = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberDestroyed(2));
    EXPECT_TRUE(Offer(*fromHost));
    // One session end and three destroyed members. The end comes first and the members follow in
    // list order with ids 1 to 3, so the loop index serves as the expected id too. The local
    // member is among them.
    ASSERT_EQ(peer.output.size(), 4u) << Names(peer.output);
    ASSERT_TRUE(IsA<QelNet::MessageSessionEnd>(*peer.output[0]));
    EXPECT_EQ(static_cast<const QelNet::MessageSessionEnd&>(*peer.output[0]).reason, QelNet::LEAVE_REMOVED_BY_HOST);
    for (std::uint32_t i = 1; i < 4; ++i)
    {
        ASSERT_TRUE(IsA<QelNet::MessageDestroyMember>(*peer.output[i]));
        EXPECT_EQ(static_cast<const QelNet::MessageDestroyMember&>(*peer.output[i]).member.memberId, i);
    }
    EXPECT_TRUE(peer.GetMembers().empty());
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_OFFLINE);
}

TEST_F(QelNetSessionPeer, RemovalOfAnotherMemberByTheHostDestroysItAndAnUnknownIdNothing)
{
    // Valid because it comes from the host, so it is consumed, but no member has id 9 and nothing
    // is announced.
    auto unknown = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberDestroyed(9));
    EXPECT_TRUE(Offer(*unknown));
    EXPECT_TRUE(peer.output.empty());

    auto removal = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberDestroyed(3));
    EXPECT_TRUE(Offer(*removal));
    auto destroyed = NetTest::OfClass<QelNet::MessageDestroyMember>(peer.output);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0]->member.nodeId, OTHER_ID);
    EXPECT_EQ(peer.GetMembers().size(), 2u);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
}

TEST_F(QelNetSessionPeer, AnnouncementsAreTakenFromTheHostOnceAndNeverPastAFullSession)
{
    // The transport has no connection to node 400. In the all-to-host mode set by the fixture that
    // does not matter, and the member is taken.
    auto newcomer = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberCreated(MakeMember(4, 400, 41904, "New")));
    EXPECT_TRUE(Offer(*newcomer));
    auto created = NetTest::OfClass<QelNet::MessageCreateMember>(peer.output);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->member.nodeId, 400u);
    ASSERT_EQ(peer.GetMembers().size(), 4u);

    peer.output.clear();
    // New member id 5 but the node id of member 3: a repeat is recognised by node id, and is
    // consumed without a second entry.
    auto repeated = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberCreated(MakeMember(5, OTHER_ID, 41905, "Again")));
    EXPECT_TRUE(Offer(*repeated));
    auto fromOther = IncomingFrom(OTHER_ID, OTHER_AT, Protocol::MemberCreated(MakeMember(6, 600, 41906, "Forged")));
    EXPECT_FALSE(Offer(*fromOther));
    EXPECT_TRUE(peer.output.empty()) << Names(peer.output);
    EXPECT_EQ(peer.GetMembers().size(), 4u);

    // Fills the list with distinct node ids. They share port 42000, which is accepted because
    // endpoints are not what makes an entry a repeat.
    for (std::uint32_t id = 10; peer.GetMembers().size() < Protocol::MAX_LISTED_MEMBERS; ++id)
    {
        auto filling = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberCreated(MakeMember(id, 1000 + id, 42000, "F")));
        ASSERT_TRUE(Offer(*filling));
    }
    peer.output.clear();
    // A full list turns the host's announcement into a consumed message without effect; the
    // session goes on.
    auto beyond = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberCreated(MakeMember(99, 9999, 42001, "Beyond")));
    EXPECT_TRUE(Offer(*beyond));
    EXPECT_TRUE(peer.output.empty());
    EXPECT_EQ(peer.GetMembers().size(), Protocol::MAX_LISTED_MEMBERS);
}

TEST_F(QelNetSessionPeer, AnAnnouncedMemberTheTransportDoesNotKnowEndsAnAllToAllSession)
{
    // Here members must be connected to one another. Node 400 is unknown to the transport, so the
    // peer cannot take part and leaves instead of announcing the newcomer.
    EnterSession(peer, HOST_ID, HOST_AT, {}, P2PSessionManager::MODE_ALL_TO_ALL);
    auto newcomer = IncomingFrom(HOST_ID, HOST_AT, Protocol::MemberCreated(MakeMember(4, 400, 41904, "New")));
    EXPECT_TRUE(Offer(*newcomer));
    auto ends = NetTest::OfClass<QelNet::MessageSessionEnd>(peer.output);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->reason, QelNet::LEAVE_UNREACHABLE_MEMBER);
    EXPECT_TRUE(NetTest::OfClass<QelNet::MessageCreateMember>(peer.output).empty());
}

TEST_F(QelNetSessionPeer, LeavingOnItsOwnQueuesOnlyTheEndUnlessMembersAreToBeAnnounced)
{
    peer.LeaveSession(QelNet::LEAVE_LOCAL);
    // The three members go without destruction messages in this case, in contrast to a removal by
    // the host.
    ASSERT_EQ(peer.output.size(), 1u) << Names(peer.output);
    EXPECT_EQ(NetTest::OfClass<QelNet::MessageSessionEnd>(peer.output).at(0)->reason, QelNet::LEAVE_LOCAL);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] LeaveSession  with reason : 0"));

    // Back into the session, since the first call ended it. With the setting on, the same leave
    // also announces all three members, the local one included.
    Enter();
    peer.SetAnnounceMembersOnLeave(true);
    peer.LeaveSession(QelNet::LEAVE_LOCAL);
    EXPECT_EQ(NetTest::OfClass<QelNet::MessageDestroyMember>(peer.output).size(), 3u);
}

TEST_F(QelNetSessionPeer, LosingTheHostLeavesUnlessAHostMigrationHandlerIsAttached)
{
    // The handler's presence on the node is enough to keep the peer in session when the host is
    // gone; members and state stay untouched.
    QelNet::HostMigrationHandler migration;
    node.node.AddService(&migration);
    QelNet::MessageConnectionLost lost(HOST_AT, HOST_ID);
    EXPECT_FALSE(Offer(lost));
    EXPECT_TRUE(peer.output.empty());
    EXPECT_EQ(peer.GetMembers().size(), 3u);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] P2PSessionManagerPeer::OnMessage - Host is lost"));

    node.node.RemoveService(&migration);
    // A closed connection counts as a lost host just as a broken one does. The members are
    // announced as destroyed although SetAnnounceMembersOnLeave was not called.
    QelNet::MessageDisconnection closed(HOST_AT, HOST_ID);
    EXPECT_FALSE(Offer(closed));
    auto ends = NetTest::OfClass<QelNet::MessageSessionEnd>(peer.output);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->reason, QelNet::LEAVE_HOST_LOST);
    EXPECT_EQ(NetTest::OfClass<QelNet::MessageDestroyMember>(peer.output).size(), 3u);
}

TEST_F(QelNetSessionPeer, LosingAnotherMemberMarksItAndReportsOnceAtTheNextStep)
{
    QelNet::MessageConnectionLost lost(OTHER_AT, OTHER_ID);
    EXPECT_FALSE(Offer(lost));
    // The member stays in the list at index 2 and is only marked, because it is the host that
    // decides about removals.
    EXPECT_FALSE(peer.GetMembers()[2].connected);
    EXPECT_TRUE(peer.GetConnectionsChanged());

    std::vector<std::uint32_t> ticks;
    // Counted before the loop so that a report logged earlier, for instance while entering the
    // session, does not disturb the difference.
    const std::size_t reportsBefore = log.CountContaining("Sent connection State");
    for (std::uint32_t step = 0; step < 1000; ++step)
    {
        // Advances 1 ms per update and notes when the manager's tick moves. Most updates fall
        // between two ticks and must not move it.
        net.SetNow(net.Now() + 1);
        const std::uint32_t before = peer.GetLastTick();
        peer.Update();
        if (peer.GetLastTick() != before)
            ticks.push_back(peer.GetLastTick());
        if (step == 500)
        {
            // Comes halfway through, well after the loss was reported, so the two changes cannot
            // be merged into a single report and time remains for the second.
            QelNet::MessageIncomingConnection arrived(OTHER_AT, OTHER_ID);
            EXPECT_FALSE(Offer(arrived));
        }
    }
    ASSERT_GE(ticks.size(), 4u);
    // The gap is strictly longer than the period: an update exactly one period after the last tick
    // does nothing yet.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i] - ticks[i - 1], P2PSessionManager::TICK_PERIOD);
    // At least four ticks passed but two reports were sent, so a tick without a change stays
    // silent.
    EXPECT_EQ(log.CountContaining("Sent connection State") - reportsBefore, 2u);  // one per change
}

TEST_F(QelNetSessionPeer, TheDumpNamesStateModeMembersAndAnUnknownStateAsUnmatched)
{
    const std::string dump = peer.ToString();
    const std::string head = "State :InSession\nConnectivity Mode :AllToHost\nSession Members :\n   Name   : Host\n";
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix check.
    EXPECT_EQ(dump.rfind(head, 0), 0u) << dump;
    EXPECT_NE(dump.find("\nConnected Endpoints :\n"), std::string::npos);
    // 7 lies outside the state table; the lookup has to fall back to a fixed text. The calls below
    // do the same for a mode above the two in use and for a negative state.
    peer.ForceState(7);
    EXPECT_EQ(peer.ToString().rfind("State :UNMATCHED ENUM VALUE\n", 0), 0u);
    EXPECT_STREQ(P2PSessionManager::ModeName(3), "UNMATCHED ENUM VALUE");
    EXPECT_STREQ(P2PSessionManager::StateName(-1), "UNMATCHED ENUM VALUE");
}

TEST_F(QelNetSessionPeer, AnEnumerationThatTimesOutCompletesWithItsExactText)
{
    peer.StartTask(std::make_unique<QelNet::TaskEnum>(&peer), 100);
    // The task was given 100 ms, so 101 ms later is the first moment at which it is overdue.
    net.SetNow(net.Now() + 101);
    peer.Update();
    auto complete = NetTest::OfClass<QelNet::MessageEnumComplete>(peer.output);
    ASSERT_EQ(complete.size(), 1u) << Names(peer.output);
    EXPECT_EQ(complete[0]->ToString(), "Message Type : QelNet::MessageEnumComplete");
    EXPECT_TRUE(log.Contains("[Error - P2PSession ] OnTaskTimeOut : Task : QelNet::TaskEnum"));
}

// The join task on a peer whose node has no connectivity client and is polled by nobody: the host's answers are
// handed to the peer by the test.
class QelNetJoinTask : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start());
        node.node.AddService(&peer);
    }
    void TearDown() override { node.node.RemoveAllServices(); }

    // A join by node id towards HOST_ID, put in the given state.
    TaskJoinSession& StartInState(std::int32_t joinState)
    {
        // StartTask runs the join's own start, which sets a state by itself. The wanted state and
        // the endpoint are therefore written afterwards, or they would be overwritten. The
        // reference is valid for as long as the peer keeps the task.
        auto task = std::make_unique<TaskJoinSession>(&peer, TaskJoinSession::JOIN_BY_NODE_ID);
        TaskJoinSession& kept = *task;
        kept.hostNodeId = HOST_ID;
        peer.StartTask(std::move(task), P2PSessionManagerPeer::JOIN_TIME_OUT);
        kept.joinState = joinState;
        kept.hostEndpoint = HOST_AT;
        return kept;
    }
    const QelNet::MessageResponseJoinSession* Response() const
    {
        auto responses = NetTest::OfClass<QelNet::MessageResponseJoinSession>(peer.output);
        // Null for no response and also for more than one, so a non-null result means the join was
        // answered exactly once.
        return responses.size() == 1 ? responses[0] : nullptr;
    }

    FakeNet net;
    CapturedLog log;
    TestNode node{"Peer"};
    P2PSessionManagerPeer peer;
};

TEST_F(QelNetJoinTask, WithoutAClientAJoinByAliasSaysItWillFailAndEndsInErrorAfterItsTimeOut)
{
    // The missing client is noticed at the start and logged, yet the call returns true and the
    // join stays pending until its time is up.
    EXPECT_TRUE(peer.JoinSession("demo"));
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_CONNECT_SESSION_PENDING);
    EXPECT_TRUE(log.Contains("[Error - P2PSession ] TaskJoinSession::StartJoin by alias - Will fail - no connectivity "
                             "client attached "))
        << log.Joined();
    EXPECT_FALSE(peer.JoinSession("demo"));
    EXPECT_TRUE(log.Contains("[Info - P2PSession ] Join Already Pending - Retry Later"));

    // The deadline itself, 15000, still belongs to the join; one millisecond later it is over. The
    // expired task is then removed and the peer is offline again, ready for another join.
    net.SetNow(15000);
    peer.Update();
    EXPECT_EQ(Response(), nullptr);
    net.SetNow(15001);
    peer.Update();
    ASSERT_NE(Response(), nullptr) << Names(peer.output);
    EXPECT_EQ(Response()->result, QelNet::RESULT_ERROR_IN_PROCESS);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_OFFLINE);
    EXPECT_TRUE(peer.GetTasks().empty());
}

TEST_F(QelNetJoinTask, AnAnswerForAnotherAliasLeavesTheResolutionWaiting)
{
    auto task = std::make_unique<TaskJoinSession>(&peer, TaskJoinSession::JOIN_BY_ALIAS);
    TaskJoinSession& join = *task;
    join.alias = "demo";
    peer.StartTask(std::move(task), 15000);
    join.joinState = TaskJoinSession::JOIN_RESOLVING_ALIAS;

    // A successful answer with a usable node id, so the alias is the one thing that can make the
    // task ignore it.
    QelNet::MessageAliasResolutionResult other;
    other.alias = "other";
    other.success = true;
    other.nodeId = 5;
    EXPECT_FALSE(peer.OnMessage(other));
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_RESOLVING_ALIAS);
    EXPECT_EQ(join.hostNodeId, 0u);

    // The right alias with a negative answer also leaves the task waiting, so that it can ask
    // again. Neither answer is consumed.
    QelNet::MessageAliasResolutionResult own = other;
    own.alias = "demo";
    own.success = false;
    EXPECT_FALSE(peer.OnMessage(own));
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_RESOLVING_ALIAS);
    own.success = true;
    EXPECT_FALSE(peer.OnMessage(own));
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_CONNECT_HOST_PENDING);
    EXPECT_EQ(join.hostNodeId, 5u);
    // Once the alias is resolved the task carries on as a join by node id, using the 5 from the
    // answer.
    EXPECT_EQ(join.joinType, TaskJoinSession::JOIN_BY_NODE_ID);
    // Started with 15000 ms, the join gets another 15000 on top when the alias is found, so a slow
    // resolution does not eat up the time for connecting.
    EXPECT_EQ(join.deadline, 30000u);
}

TEST_F(QelNetJoinTask, AnEmptyPreJoinListGoesStraightToWaitingForTheResponseWithoutConnecting)
{
    TaskJoinSession& join = StartInState(TaskJoinSession::JOIN_CONNECTED_TO_HOST);
    auto list = IncomingFrom(HOST_ID, HOST_AT, Protocol::PreJoinList({}));
    EXPECT_TRUE(peer.OnMessage(*list));
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_CONNECTING_ALL_MEMBERS);
    // A poll gives the transport the chance to act on a connect request; the count of zero shows
    // that none was made.
    node.Poll();
    EXPECT_EQ(node.node.GetTransport()->GetRemoteNodeCount(), 0u);
}

TEST_F(QelNetJoinTask, AListFromAnotherNodeIsNotTaken)
{
    TaskJoinSession& join = StartInState(TaskJoinSession::JOIN_CONNECTED_TO_HOST);
    // The join was started towards HOST_ID. A list from any other node is left unconsumed and must
    // not steer which nodes the peer connects to.
    auto list = IncomingFrom(OTHER_ID, OTHER_AT, Protocol::PreJoinList({}));
    EXPECT_FALSE(peer.OnMessage(*list));
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_CONNECTED_TO_HOST);
}

TEST_F(QelNetJoinTask, PreJoinListsAreReadUpToSixtyFourEntries)
{
    for (std::uint32_t count : {64u, 65u})
    {
        // Drops the join of the previous round, so the list is offered to a single task in its
        // initial state.
        peer.ClearTasks();
        TaskJoinSession& join = StartInState(TaskJoinSession::JOIN_CONNECTED_TO_HOST);
        Protocol::NodeList nodes;
        for (std::uint32_t i = 0; i < count; ++i)
            nodes.emplace_back(1000 + i, Endpoint::Loopback(static_cast<std::uint16_t>(43000 + i)));
        auto list = IncomingFrom(HOST_ID, HOST_AT, Protocol::PreJoinList(nodes));
        const bool taken = peer.OnMessage(*list);
        // A list of 65 is refused as a whole: it is not cut to 64, nothing is stored, and the join
        // waits on as if it had not come.
        EXPECT_EQ(taken, count == 64u) << count;
        EXPECT_EQ(join.preJoinList.size(), count == 64u ? 64u : 0u) << count;
        EXPECT_EQ(join.joinState,
            count == 64u ? TaskJoinSession::JOIN_CONNECTING_ALL_MEMBERS : TaskJoinSession::JOIN_CONNECTED_TO_HOST);
    }
}

// One answer from the host and the result expected of it. The joinState values cover both points
// at which a response may arrive, before and after the pre-join list.
struct FailureCase
{
    const char* name;
    std::int32_t joinState;
    std::uint8_t response;
    int listed;  // members written after a response 0; -1: the count says 2 but the records stop after one
    std::int32_t result;
};
// With response 0 the host has accepted, so these cases fail because the member list cannot be
// read, and end in the general error. With 4 or 5 the host's own result is passed on.
const FailureCase FAILURES[] = {
    {"CutListInState4", TaskJoinSession::JOIN_CONNECTED_TO_HOST, 0, -1, QelNet::RESULT_ERROR_IN_PROCESS},
    {"CutListInState5", TaskJoinSession::JOIN_CONNECTING_ALL_MEMBERS, 0, -1, QelNet::RESULT_ERROR_IN_PROCESS},
    {"RefusalInState4", TaskJoinSession::JOIN_CONNECTED_TO_HOST, 5, 0, QelNet::RESULT_REFUSED_BY_HOST},
    {"RefusalInState5", TaskJoinSession::JOIN_CONNECTING_ALL_MEMBERS, 4, 0,
        QelNet::RESULT_COULD_NOT_CONNECT_ALL_MEMBERS},
    {"SixtySixMembers", TaskJoinSession::JOIN_CONNECTED_TO_HOST, 0, 66, QelNet::RESULT_ERROR_IN_PROCESS},
};
class JoinTaskFailure : public QelNetJoinTask, public testing::WithParamInterface<FailureCase> {};

TEST_P(JoinTaskFailure, EndsWithTheHostsResultOrErrorInProcess)
{
    const FailureCase& c = GetParam();
    StartInState(c.joinState);
    // Written field by field, because the malformed lists could not be produced through
    // JoinResponse: header, response, mode and, for an acceptance, a four-byte count with the
    // records.
    Buffer response = Protocol::Start(Protocol::KIND_JOIN_RESPONSE);
    response.WriteU8(c.response);
    response.WriteU8(P2PSessionManager::MODE_ALL_TO_HOST);
    if (c.response == 0)
    {
        response.WriteU32(c.listed < 0 ? 2u : static_cast<std::uint32_t>(c.listed));
        for (int i = 0; i < (c.listed < 0 ? 1 : c.listed); ++i)
            MakeMember(static_cast<std::uint32_t>(i + 1), 2000u + i, 44000, "M").Write(&response);
    }
    auto message = IncomingFrom(HOST_ID, HOST_AT, response);
    EXPECT_TRUE(peer.OnMessage(*message));
    ASSERT_NE(Response(), nullptr) << Names(peer.output);
    EXPECT_EQ(Response()->result, c.result);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_OFFLINE);
    // In the cut case one complete record was readable, but it must not be left behind in the
    // list.
    EXPECT_TRUE(peer.GetMembers().empty());
}
// The table's names become part of the test names, so they have to be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(QelNetTaskJoinSession, JoinTaskFailure, testing::ValuesIn(FAILURES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QelNetJoinTask, TimingOutMapsTheStateToItsResult)
{
    struct Case { std::int32_t joinState; std::int32_t result; };
    const Case cases[] = {
        {TaskJoinSession::JOIN_CONNECTING_TO_CO_SERVER, QelNet::RESULT_CANNOT_CONNECT_CONNECTIVITY_SERVER},
        {TaskJoinSession::JOIN_RESOLVING_ALIAS, QelNet::RESULT_NO_ALIAS_RESOLUTION_RESPONSE},
        {TaskJoinSession::JOIN_CONNECT_HOST_PENDING, QelNet::RESULT_COULD_NOT_CONNECT_HOST},
        {TaskJoinSession::JOIN_CONNECTED_TO_HOST, QelNet::RESULT_NO_RESPONSE_FROM_HOST},
        {TaskJoinSession::JOIN_FAILING, QelNet::RESULT_ERROR_IN_PROCESS},
        {TaskJoinSession::JOIN_CONNECTING_ALL_MEMBERS, QelNet::RESULT_PENDING},
    };
    // Output and clock are reset in each round. Response accepts a single message, and a start at
    // 0 puts the deadline at 15000 again, which 15001 passes.
    for (const Case& c : cases)
    {
        peer.output.clear();
        net.SetNow(0);
        StartInState(c.joinState);
        net.SetNow(15001);
        peer.Update();
        ASSERT_NE(Response(), nullptr) << c.joinState;
        EXPECT_EQ(Response()->result, c.result) << c.joinState;
    }
}

TEST_F(QelNetJoinTask, EveryPreJoinEndpointIsDisconnectedOnFailure)
{
    StartInState(TaskJoinSession::JOIN_CONNECTED_TO_HOST);
    const Endpoint first = Endpoint::Loopback(43101);
    const Endpoint second = Endpoint::Loopback(43102);
    // Nothing needs to listen on these ports: the transport counts both as remote nodes as soon as
    // the connection attempts begin.
    auto list = IncomingFrom(HOST_ID, HOST_AT, Protocol::PreJoinList({{501, first}, {502, second}}));
    ASSERT_TRUE(peer.OnMessage(*list));
    node.Poll();
    ASSERT_EQ(node.node.GetTransport()->GetRemoteNodeCount(), 2u);
    // The text stops before the last digit of the port, so it matches 43101 and 43102 alike.
    EXPECT_EQ(log.CountContaining("TaskJoinSession::ConnectAllMembers - Connecting to endpoint: 127.0.0.1:4310"), 2u);

    Buffer refusal = Protocol::Start(Protocol::KIND_JOIN_RESPONSE);
    refusal.WriteU8(QelNet::RESULT_COULD_NOT_CONNECT_ALL_MEMBERS);
    refusal.WriteU8(P2PSessionManager::MODE_ALL_TO_ALL);
    auto answer = IncomingFrom(HOST_ID, HOST_AT, refusal);
    ASSERT_TRUE(peer.OnMessage(*answer));
    // The disconnects requested by the failing join take effect in this poll. They are expected in
    // the order of the list.
    node.Poll();
    auto closed = All<QelNet::MessageDisconnection>(node);
    ASSERT_EQ(closed.size(), 2u) << node.Names();
    EXPECT_EQ(closed[0]->endpoint, first);
    EXPECT_EQ(closed[1]->endpoint, second);
}

TEST(QelNetSessionProtocol, ListsFromTheWireAreBoundedAndNeverReserveMoreThanTheirBytes)
{
    struct Case { const char* name; std::uint32_t count; bool ok; };
    const Case cases[] = {{"AtTheBound", 0, true}, {"AboveTheBound", 1, false}};
    // The count here is the excess over the limit: 0 gives a list of exactly the permitted size
    // and 1 gives the smallest one that is too long.
    for (const Case& c : cases)
    {
        Protocol::NodeList nodes(Protocol::MAX_LISTED_NODES + c.count, {7, Endpoint::Loopback(1)});
        Buffer preJoin = Protocol::PreJoinList(nodes);
        // Position 2 is just behind the header. The join response below is read from 4, since its
        // response and mode bytes come before the list.
        preJoin.SetPosition(2);
        Protocol::NodeList readNodes;
        EXPECT_EQ(Protocol::ReadPreJoinList(preJoin, readNodes), c.ok) << c.name;
        // A refused list leaves the output empty, without the entries that would still have
        // fitted.
        EXPECT_EQ(readNodes.size(), c.ok ? nodes.size() : 0u);

        Buffer state = Protocol::ConnectionState(std::vector<std::uint64_t>(Protocol::MAX_LISTED_NODES + c.count, 9));
        state.SetPosition(2);
        std::vector<std::uint64_t> ids;
        EXPECT_EQ(Protocol::ReadNodeIds(state, ids), c.ok) << c.name;

        Buffer response = Protocol::JoinResponse(0, 2,
            std::vector<SessionMember>(Protocol::MAX_LISTED_MEMBERS + c.count, MakeMember(1, 1, 1, "")));
        response.SetPosition(4);
        std::vector<SessionMember> members;
        EXPECT_EQ(Protocol::ReadMemberList(response, members), c.ok) << c.name;
        EXPECT_EQ(members.size(), c.ok ? Protocol::MAX_LISTED_MEMBERS : 0u);
    }
    // A count the bytes cannot hold: nothing is reserved for it and the read fails.
    Buffer huge = Protocol::Start(Protocol::KIND_CONNECTION_STATE);
    // Claims 64 ids, which would take 512 bytes, but supplies 8. The count is within the limit, so
    // it is the comparison with the remaining bytes that must stop it. A capacity of 0 shows that
    // no memory was set aside first.
    huge.WriteU32(64);
    huge.WriteU64(1);
    huge.SetPosition(2);
    std::vector<std::uint64_t> ids;
    EXPECT_FALSE(Protocol::ReadNodeIds(huge, ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids.capacity(), 0u);
}

TEST(QelNetSessionProtocol, AJoinResponseHasTheHandMadeImage)
{
    SessionMember ana = MakeMember(2, 5, 41005, "Ana");
    // Two header bytes, response 0, mode 2 and a four-byte count of 1, then Ana's 33-byte record:
    // 2+1+1+4+33 = 41.
    const Bytes expected = {0x03, 0x03, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00,
        0x00, 0x41, 0x6E, 0x61, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(expected.size(), 41u);
    EXPECT_EQ(BufferBytes(Protocol::JoinResponse(0, P2PSessionManager::MODE_ALL_TO_HOST, {ana})), expected);
    // A refusal carries no list.
    EXPECT_EQ(BufferBytes(Protocol::JoinResponse(5, P2PSessionManager::MODE_ALL_TO_ALL, {ana})),
        (Bytes{0x03, 0x03, 0x05, 0x01}));
}
}

namespace
{
TEST(QelNetSessionClasses, DescriptorsNameTheClassesAndTheirParents)
{
    using QelNet::ClassInfo;
    struct Case { const ClassInfo& info; const char* name; const ClassInfo& parent; };
    const Case cases[] = {
        {P2PSessionManager::GetStaticClassInfo(), "QelNet::P2PSessionManager", QelNet::Service::GetStaticClassInfo()},
        {QelNet::P2PSessionManagerHost::GetStaticClassInfo(), "QelNet::P2PSessionManagerHost",
            P2PSessionManager::GetStaticClassInfo()},
        {P2PSessionManagerPeer::GetStaticClassInfo(), "QelNet::P2PSessionManagerPeer",
            P2PSessionManager::GetStaticClassInfo()},
        {QelNet::HostMigrationHandler::GetStaticClassInfo(), "QelNet::HostMigrationHandler",
            QelNet::MessageProcessor::GetStaticClassInfo()},
        {TaskJoinSession::GetStaticClassInfo(), "QelNet::TaskJoinSession", QelNet::Task::GetStaticClassInfo()},
        {QelNet::TaskEnum::GetStaticClassInfo(), "QelNet::TaskEnum", QelNet::Task::GetStaticClassInfo()},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.info.name, c.name);
        // Compares addresses, not names: the parent has to be the very descriptor object that the
        // parent class returns.
        EXPECT_EQ(c.info.parent, &c.parent) << c.name;
    }
    P2PSessionManagerPeer peer;
    // The peer manager carries the name and id of the session service in general, without a hint
    // of its role.
    EXPECT_EQ(peer.name, "ServiceP2PSessionManager");
    EXPECT_EQ(peer.serviceId, 3u);
    EXPECT_TRUE(IsA<QelNet::Service>(peer));
}
}
