/*
 * Drives a session host with hand-made messages and checks three things: its member list, the
 * messages it queues locally and the packets it sends. With all-to-host connectivity a joiner is
 * admitted while its request is handled; with all-to-all it stays pending until the members in
 * session report a link to it, and a later tick admits or refuses it. Tests pass requests straight
 * to the host's message handler and move the fake clock themselves, so ticks happen only when
 * asked for. Many clear the recorded sends and queued output after their preparation, because the
 * assertions count from that point. The last fixture fills the session with large member data to
 * reach the message size limit.
 */
#include "SessionTestSupport.h"

#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/SessionProtocol.h"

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
using QelNet::P2PSessionManagerHost;
using QelNet::SessionMember;
namespace Protocol = QelNet::SessionProtocol;
using namespace NetTest;

// Derives a port from the node id so that a test can name the endpoint again without storing it:
// 501 gives 42501. The remainder keeps the port within 42000 to 42999; ids that differ by a
// multiple of 1000 would share one.
Endpoint JoinerAt(std::uint64_t nodeId)
{
    return Endpoint::Loopback(static_cast<std::uint16_t>(42000 + nodeId % 1000));
}

// Keeps the order of the host's own list, so comparisons check the position of members as well as
// their ids.
std::vector<std::uint32_t> MemberIds(const P2PSessionManager& manager)
{
    std::vector<std::uint32_t> ids;
    for (const SessionMember& member : manager.GetMembers())
        ids.push_back(member.memberId);
    return ids;
}

// A host with an open session on a started node that nothing polls; joiners are played by hand-made messages
// and every send is recorded with the host's queued output at that moment.
class QelNetSessionHost : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start());
        recorder.probe = [this] { return NetTest::Names(host.output); };
        node.node.AddService(&host);
        host.SetLocalName("Host");
    }
    // The node was given the address of host. Members are destroyed in reverse order of
    // declaration, host before node, so the service has to be taken out before that happens.
    void TearDown() override { node.node.RemoveAllServices(); }

    // The mode is set before the session opens. Calling this again on an open session is allowed
    // and does not add a second host record.
    void Open(std::int32_t mode)
    {
        host.SetConnectivityMode(mode);
        host.SetSessionOpen(true);
    }
    // Returns whether the host took the message, not whether it let the joiner in: a request that
    // is dropped also gives true. Tests therefore look at the member list or the sends for the
    // outcome.
    bool Join(std::uint64_t nodeId, const std::string& name = "Joiner")
    {
        SessionMember request;
        request.name = name;
        auto message = IncomingFrom(nodeId, JoinerAt(nodeId), Protocol::JoinRequest(request));
        return host.OnMessage(*message);
    }
    // Plays a member telling the host which node ids it has a link to. The host is expected to
    // take the message even when it then rejects the list or does not know the sender.
    void Report(std::uint64_t nodeId, const std::vector<std::uint64_t>& connected)
    {
        auto message = IncomingFrom(nodeId, JoinerAt(nodeId), Protocol::ConnectionState(connected));
        EXPECT_TRUE(host.OnMessage(*message));
    }
    template <typename T>
    std::size_t QueuedCount() const
    {
        std::size_t count = 0;
        for (const auto& message : host.output)
            count += IsA<T>(*message) ? 1 : 0;
        return count;
    }
    // Moves the clock one past the tick period, so the periodic work is due when Update is called.
    void Tick()
    {
        net.SetNow(net.Now() + P2PSessionManager::TICK_PERIOD + 1);
        host.Update();
    }

    FakeNet net;
    CapturedLog log;
    TestNode node{"Host"};
    // Needs node to be constructed already, so it has to stay declared after it.
    SendRecorder& recorder = RecordSends(node.node);
    P2PSessionManagerHost host;
};

TEST_F(QelNetSessionHost, OpeningTwiceAddsTheHostsRecordOnce)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_EQ(host.GetMembers().size(), 1u);
    const SessionMember& self = host.GetMembers()[0];
    EXPECT_EQ(self.memberId, 1u);
    EXPECT_TRUE(self.host && self.local && self.connected);
    EXPECT_EQ(self.nodeId, node.node.GetId());
    EXPECT_EQ(self.name, "Host");
    // The second opening must not announce the host again either, so a single create message is
    // queued.
    EXPECT_EQ(QueuedCount<QelNet::MessageCreateMember>(), 1u);
    EXPECT_EQ(host.GetState(), P2PSessionManager::STATE_HOSTING);
}

TEST_F(QelNetSessionHost, AJoinerGetsTheSmallestFreeMemberId)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    ASSERT_TRUE(Join(503));
    EXPECT_EQ(MemberIds(host), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // The joiners had received 2, 3 and 4 in order, after the host's 1. Freeing 2 makes it the
    // smallest unused id, ahead of 5.
    ASSERT_TRUE(host.RemoveMember(501));  // member 2 goes
    EXPECT_EQ(host.NextFreeMemberId(), 2u);
    ASSERT_TRUE(Join(504));
    // The new member with id 2 stands second in the list, not at the end, so the ids still read in
    // ascending order.
    EXPECT_EQ(MemberIds(host), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(host.NextFreeMemberId(), 5u);
    EXPECT_EQ(host.FindMemberById(2)->nodeId, 504u);
}

TEST_F(QelNetSessionHost, AnAllToHostJoinIsAnnouncedLocallyThenAnsweredThenAnnouncedToTheOthers)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501, "First"));
    // Without this the first join's create message would still be queued and would show up in the
    // probe checked below.
    host.output.clear();
    recorder.sent.clear();
    ASSERT_TRUE(Join(502, "Second"));
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] Received RequestJoinSession from 127.0.0.1:42502/502"));

    // The joiner gets the response and the earlier member gets the announcement. The joiner is not
    // sent an announcement about itself.
    ASSERT_EQ(recorder.sent.size(), 2u);
    const SentMessage& response = recorder.sent[0];
    EXPECT_EQ(response.kind, Protocol::KIND_JOIN_RESPONSE);
    EXPECT_EQ(response.destination, JoinerAt(502));
    EXPECT_EQ(response.probe, "QelNet::MessageCreateMember ");  // queued before the answer went
    EXPECT_EQ(response.payload[2], 0u);
    const SentMessage& announcement = recorder.sent[1];
    EXPECT_EQ(announcement.kind, Protocol::KIND_MEMBER_CREATED);
    EXPECT_EQ(announcement.destination, JoinerAt(501));

    const SessionMember* joined = host.FindMemberByNodeId(502);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->state, SessionMember::STATE_IN_SESSION);
    EXPECT_EQ(joined->endpoint, JoinerAt(502));
    EXPECT_EQ(joined->name, "Second");
    EXPECT_TRUE(joined->connected);
    EXPECT_FALSE(joined->local || joined->host);
}

TEST_F(QelNetSessionHost, TheResponseMarksOnlyTheJoinerLocal)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    // Takes the last response, the one for 502. Each response is written for its receiver, so the
    // same member list carries a different local flag in the answer that 501 got.
    Buffer response(recorder.Of(3, Protocol::KIND_JOIN_RESPONSE).back().payload.data(),
        static_cast<std::uint32_t>(recorder.Of(3, Protocol::KIND_JOIN_RESPONSE).back().payload.size()), true, true);
    // Skips the four bytes before the member list: the leading 0x03, the message kind, the result
    // and the connectivity mode.
    response.SetPosition(4);
    std::vector<SessionMember> listed;
    ASSERT_TRUE(Protocol::ReadMemberList(response, listed));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].local);  // the host, at an empty endpoint: no transport record of the joiner here
    EXPECT_EQ(listed[0].endpoint.port, 0u);
    EXPECT_EQ(listed[0].endpoint.ip, 0u);
    EXPECT_FALSE(listed[1].local);
    EXPECT_TRUE(listed[2].local);
    EXPECT_TRUE(log.Contains("[Error - P2PSession ] Cannot get remote node info for :127.0.0.1:42502"));
}

TEST_F(QelNetSessionHost, ARepeatedJoinLeavesOneRecordAndAnnouncesTheMemberDestroyedAndCreatedAgain)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    host.output.clear();
    recorder.sent.clear();
    // The old record is removed before the new one is added. That frees id 2, which is then the
    // smallest free id again.
    ASSERT_TRUE(Join(501));
    EXPECT_EQ(host.GetMembers().size(), 3u);
    ASSERT_EQ(host.output.size(), 2u) << NetTest::Names(host.output);
    EXPECT_TRUE(IsA<QelNet::MessageDestroyMember>(*host.output[0]));
    EXPECT_TRUE(IsA<QelNet::MessageCreateMember>(*host.output[1]));
    // Both members hear of the removal; the rejoined member gets its id back.
    EXPECT_EQ(recorder.Of(3, Protocol::KIND_MEMBER_DESTROYED).size(), 2u);
    EXPECT_EQ(host.FindMemberByNodeId(501)->memberId, 2u);
}

TEST_F(QelNetSessionHost, AJoinNamingTheHostsOwnNodeIdSentOutOfBandOrInModeUnsetIsDropped)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    // Each of the three requests is taken by the host but has no effect. The checks at the end
    // cover them together: the host is still the sole member and nothing was sent, not even a
    // refusal.
    ASSERT_TRUE(Join(node.node.GetId()));
    auto outOfBand = OfflineFrom(501, JoinerAt(501), Protocol::JoinRequest(SessionMember()));
    EXPECT_TRUE(host.OnMessage(*outOfBand));
    host.SetConnectivityMode(P2PSessionManager::MODE_UNSET);
    ASSERT_TRUE(Join(501));
    EXPECT_EQ(host.GetMembers().size(), 1u);
    EXPECT_TRUE(recorder.sent.empty());
}

TEST_F(QelNetSessionHost, ALoneAllToAllHostSendsAnEmptyPreJoinListAndAnnouncesNothingYet)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    host.output.clear();
    ASSERT_TRUE(Join(501));
    auto lists = recorder.Of(3, Protocol::KIND_PRE_JOIN_LIST);
    ASSERT_EQ(lists.size(), 1u);
    // After the two leading bytes comes a four-byte count of 0: there is no other member for the
    // joiner to connect to.
    EXPECT_EQ(lists[0].payload, (Bytes{0x03, 0x04, 0, 0, 0, 0}));
    EXPECT_EQ(host.FindMemberByNodeId(501)->state, SessionMember::STATE_PENDING);
    // A pending member is not announced to the local application; that waits for its admission.
    EXPECT_TRUE(host.output.empty());
}

TEST_F(QelNetSessionHost, AnAllToAllAdmissionAnswersFirstThenAnnouncesLocallyThenToTheOthers)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    // Puts a member straight into the session, without a join exchange, so that the joiner has
    // somebody to be connected with.
    host.AddMember(MakeMember(2, 502, 42502, "In"));
    ASSERT_TRUE(Join(501));
    // One entry follows the count: node id 502 as eight bytes, low byte first (0xF6 + 0x01 * 256),
    // port 42502 as 0x06 0xA6 (6 + 166 * 256), then the four address bytes.
    EXPECT_EQ(recorder.Of(3, Protocol::KIND_PRE_JOIN_LIST).at(0).payload,
        (Bytes{0x03, 0x04, 1, 0, 0, 0, 0xF6, 0x01, 0, 0, 0, 0, 0, 0, 0x06, 0xA6, 127, 0, 0, 1}));
    host.output.clear();
    recorder.sent.clear();
    Tick();
    EXPECT_TRUE(recorder.sent.empty());  // the member in session has not reported the joiner yet
    // The link is confirmed by the member in session; the joiner itself sends no report in this
    // test. The admission does not happen here but in the tick that follows.
    Report(502, {501});
    Tick();
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[0].kind, Protocol::KIND_JOIN_RESPONSE);
    EXPECT_EQ(recorder.sent[0].destination, JoinerAt(501));
    // This is the reverse of the all-to-host order, where the create message is already queued
    // when the response goes out.
    EXPECT_EQ(recorder.sent[0].probe, "");  // answered before the local announcement
    EXPECT_EQ(recorder.sent[1].kind, Protocol::KIND_MEMBER_CREATED);
    EXPECT_EQ(recorder.sent[1].destination, JoinerAt(502));
    EXPECT_EQ(recorder.sent[1].probe, "QelNet::MessageCreateMember ");
    EXPECT_EQ(host.FindMemberByNodeId(501)->state, SessionMember::STATE_IN_SESSION);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] CheckConnectedwithEveryOne :501 Is connected with all session "
                             "members"));
}

TEST_F(QelNetSessionHost, APendingMemberNeverConnectedIsRefusedAfterTenSecondsWithoutADestroyMessage)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    ASSERT_TRUE(Join(501));
    host.output.clear();
    // At exactly 10000 the joiner is still pending; the refusal comes with the Tick that takes the
    // clock beyond it.
    net.SetNow(10000);
    host.Update();
    EXPECT_TRUE(recorder.Of(3, Protocol::KIND_JOIN_RESPONSE).empty());
    EXPECT_NE(host.FindMemberByNodeId(501), nullptr);
    Tick();
    auto refusals = recorder.Of(3, Protocol::KIND_JOIN_RESPONSE);
    ASSERT_EQ(refusals.size(), 1u);
    // A refusal is four bytes long: it ends after the result and the connectivity mode and has no
    // member list.
    EXPECT_EQ(refusals[0].payload, (Bytes{0x03, 0x03, QelNet::RESULT_COULD_NOT_CONNECT_ALL_MEMBERS, 0x01}));
    EXPECT_EQ(host.FindMemberByNodeId(501), nullptr);
    // The pending member had never been announced as created, so there is nothing to take back
    // locally.
    EXPECT_EQ(QueuedCount<QelNet::MessageDestroyMember>(), 0u);
}

TEST_F(QelNetSessionHost, OfTwoMembersReportingNoLinkWithEachOtherTheEarlierGoesAtTheNextTick)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    host.AddMember(MakeMember(2, 501, 42501, "A"));
    host.AddMember(MakeMember(3, 502, 42502, "B"));
    // Both reports are empty, so the link is missing from either side. Removing 501 settles it:
    // 502 then has no unconnected partner left and stays, which is why one destroy message is
    // expected and not two.
    Report(501, {});
    Report(502, {});
    host.output.clear();
    Tick();
    ASSERT_EQ(host.output.size(), 1u) << NetTest::Names(host.output);
    EXPECT_EQ(static_cast<const QelNet::MessageDestroyMember&>(*host.output[0]).member.nodeId, 501u);
    // The removed member's report goes with it, so it cannot count in later ticks.
    EXPECT_EQ(host.GetConnectionMap().count(501), 0u);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] No Connection between 502 and 501\nNo Connection between 501 and "
                             "502\n"))
        << log.Joined();
    // A report that lists the other keeps the member.
    Report(502, {501});
    host.output.clear();
    Tick();
    EXPECT_TRUE(host.output.empty()) << NetTest::Names(host.output);
}

TEST_F(QelNetSessionHost, ConnectionReportsKeepTheMapAndRefuseListsAboveSixtyFour)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    host.AddMember(MakeMember(2, 501, 42501, "A"));
    // 64 is the longest list accepted. The repeated 7 is stored 64 times, as duplicates are not
    // merged.
    Report(501, std::vector<std::uint64_t>(64, 7));
    EXPECT_EQ(host.GetConnectionMap().at(501).size(), 64u);
    EXPECT_TRUE(host.FindMemberByNodeId(501)->reported);
    // The list of 65 is refused as a whole and the earlier one stays. The two lists use different
    // values, so the text compared at the end, all sevens, shows that no 8 was taken over.
    Report(501, std::vector<std::uint64_t>(65, 8));
    EXPECT_EQ(host.GetConnectionMap().at(501).size(), 64u);
    EXPECT_TRUE(log.Contains("[Error - P2PSession ] Buffer read"));
    // A report from a node that is not a member is logged and leaves no entry in the map.
    Report(777, {501});
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] Not member any more"));
    EXPECT_EQ(host.GetConnectionMap().count(777), 0u);
    EXPECT_EQ(host.ConnectionMapToString(), "Host connection map : \n501 : 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 "
                                            "7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 "
                                            "7 7 7 7 7 \n");
}

TEST_F(QelNetSessionHost, DataForAllReachesEveryMemberAndTheSenderWithOneMessageForTheHost)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    host.output.clear();
    recorder.sent.clear();
    Buffer toAll = Protocol::Start(Protocol::KIND_DATA_TO_ALL);
    toAll.WriteString("all");
    auto message = IncomingFrom(501, JoinerAt(501), toAll);
    EXPECT_TRUE(host.OnMessage(*message));
    auto relayed = recorder.Of(3, Protocol::KIND_RELAYED_DATA);
    // The sender 501 is among the receivers. The host's own record gets no packet; its copy is the
    // one queued message checked below.
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[0].destination, JoinerAt(501));
    EXPECT_EQ(relayed[1].destination, JoinerAt(502));
    // After the two leading bytes come the sender's member id, 2, and the data as it was written:
    // a four-byte length of 3 and the text.
    EXPECT_EQ(relayed[0].payload, (Bytes{0x03, 0x0B, 0x02, 0x03, 0, 0, 0, 'a', 'l', 'l'}));
    ASSERT_EQ(host.output.size(), 1u);
    const auto& data = static_cast<const QelNet::MessageSessionData&>(*host.output[0]);
    EXPECT_EQ(data.from, 2u);
    EXPECT_EQ(data.data.ToString(), "all");
}

TEST_F(QelNetSessionHost, DataForOneMemberGoesOnlyToThatMemberAndForNoMemberNowhere)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    recorder.sent.clear();
    // 9 belongs to nobody and comes first, so that the check inside the loop still finds no sends;
    // 3 is the member with node id 502.
    for (std::uint8_t addressee : {9, 3})
    {
        Buffer toOne = Protocol::Start(Protocol::KIND_DATA_TO_MEMBER);
        toOne.WriteU8(addressee);
        toOne.WriteString("one");
        auto message = IncomingFrom(501, JoinerAt(501), toOne);
        EXPECT_TRUE(host.OnMessage(*message));
        if (addressee == 9)
        {
            EXPECT_TRUE(recorder.sent.empty());
        }
    }
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].destination, JoinerAt(502));
    EXPECT_EQ(recorder.sent[0].payload, (Bytes{0x03, 0x0B, 0x02, 0x03, 0, 0, 0, 'o', 'n', 'e'}));
    // A stranger's request is ignored; the host itself takes no relayed data.
    auto stranger = IncomingFrom(777, JoinerAt(777), Protocol::Start(Protocol::KIND_DATA_TO_ALL));
    EXPECT_TRUE(host.OnMessage(*stranger));
    Buffer relayed = Protocol::RelayedData(2, Buffer());
    auto fromMember = IncomingFrom(501, JoinerAt(501), relayed);
    host.output.clear();
    // Relayed data travels from the host to members. When it comes the other way the host takes
    // the message, but neither queues nor forwards it.
    EXPECT_TRUE(host.OnMessage(*fromMember));
    EXPECT_TRUE(host.output.empty());
    EXPECT_EQ(recorder.sent.size(), 1u);
}

TEST_F(QelNetSessionHost, AnEnumerationIsAnsweredWithTheNameAndTheSessionData)
{
    const std::uint8_t sessionBytes[] = {1, 2};
    host.SetSessionData(QelNet::ContextData(sessionBytes, 2));
    // The session has not been opened in this test, and the request comes as an offline message
    // with node id 0; it is answered all the same.
    auto request = OfflineFrom(0, JoinerAt(9), Protocol::Start(Protocol::KIND_ENUMERATE));
    EXPECT_TRUE(host.OnMessage(*request));
    auto answers = recorder.Of(3, Protocol::KIND_ENUMERATION_ANSWER);
    ASSERT_EQ(answers.size(), 1u);
    // The name and the session data each follow a four-byte length, 4 for "Host" and 2 for the two
    // data bytes.
    EXPECT_EQ(answers[0].payload, (Bytes{0x03, 0x01, 4, 0, 0, 0, 'H', 'o', 's', 't', 2, 0, 0, 0, 1, 2}));
}

TEST_F(QelNetSessionHost, AMemberTheHostLostIsRemovedAtTheNextAllToHostTick)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(Join(501));
    ASSERT_TRUE(Join(502));
    host.output.clear();
    recorder.sent.clear();
    QelNet::MessageConnectionLost lost(JoinerAt(501), 501);
    // The host returns false here, unlike for session messages, and the member is not removed
    // until the next tick.
    EXPECT_FALSE(host.OnMessage(lost));
    Tick();
    EXPECT_EQ(host.FindMemberByNodeId(501), nullptr);
    ASSERT_EQ(host.output.size(), 1u);
    EXPECT_TRUE(IsA<QelNet::MessageDestroyMember>(*host.output[0]));
    // Two sends for two joiners: the destroy message also goes to the endpoint of the lost member
    // itself.
    EXPECT_EQ(recorder.Of(3, Protocol::KIND_MEMBER_DESTROYED).size(), 2u);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] Send Destroy member : 2"));
}

// Three members in session whose data take most of a message: the answer to a joiner bringing as much again
// passes the 1 MiB limit, one bringing a little still fits.
class QelNetSessionHostFullAnswer : public QelNetSessionHost
{
protected:
    // Three times 340000 is 1020000, which leaves 28576 bytes below the limit of 1048576 for the
    // rest of the answer. A fourth block brings the data alone to 1360000, while 100 bytes more
    // still fit.
    static constexpr std::uint32_t DATA_BYTES = 340000;

    // Adds members 2 to 4 with node ids 501 to 503, leaving id 1 to the host, so the session has
    // to be open already. Clears the queued output but not the recorded sends.
    void FillSession()
    {
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            SessionMember member = MakeMember(2 + i, 501 + i, static_cast<std::uint16_t>(42501 + i), "Big");
            member.data = Data(DATA_BYTES);
            host.AddMember(member);
        }
        host.output.clear();
    }
    static Buffer Data(std::uint32_t size)
    {
        const Bytes bytes(size, 0x5A);
        return Buffer(bytes.data(), size, true, true);
    }
    bool JoinWith(std::uint64_t nodeId, std::uint32_t dataBytes)
    {
        SessionMember request;
        request.name = "Joiner";
        request.data = Data(dataBytes);
        auto message = IncomingFrom(nodeId, JoinerAt(nodeId), Protocol::JoinRequest(request));
        return host.OnMessage(*message);
    }
    // Expects that the caller cleared both the sends and the queued output just before the
    // refusal. The log is counted from the start of the test, so this fits one refusal per test.
    void ExpectRefused(std::uint64_t nodeId, std::int32_t mode)
    {
        EXPECT_EQ(host.FindMemberByNodeId(nodeId), nullptr);
        EXPECT_TRUE(host.output.empty()) << NetTest::Names(host.output);
        ASSERT_EQ(recorder.sent.size(), 1u);
        EXPECT_EQ(recorder.sent[0].destination, JoinerAt(nodeId));
        const Bytes refusal{0x03, Protocol::KIND_JOIN_RESPONSE, QelNet::RESULT_REFUSED_BY_HOST,
            static_cast<std::uint8_t>(mode)};
        EXPECT_EQ(recorder.sent[0].payload, refusal);
        EXPECT_EQ(log.CountContaining("above the message limit of 1048576: join refused"), 1u) << log.Joined();
    }
};

TEST_F(QelNetSessionHostFullAnswer, AnAllToHostJoinerThatCannotBeAnsweredIsRefusedNotAdmitted)
{
    Open(P2PSessionManager::MODE_ALL_TO_HOST);
    FillSession();
    recorder.sent.clear();
    ASSERT_TRUE(JoinWith(601, DATA_BYTES));
    ExpectRefused(601, P2PSessionManager::MODE_ALL_TO_HOST);

    // The same full session then admits a joiner with little data, which shows that the refusal
    // depends on the size of the answer and not on the number of members.
    recorder.sent.clear();
    ASSERT_TRUE(JoinWith(602, 100));
    ASSERT_NE(host.FindMemberByNodeId(602), nullptr);
    const auto answers = recorder.Of(3, Protocol::KIND_JOIN_RESPONSE);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].payload[2], QelNet::RESULT_OK);
    EXPECT_GT(answers[0].payload.size(), 3u * DATA_BYTES);
    // One announcement goes to each of the three earlier members, and none to the refused node
    // 601.
    EXPECT_EQ(recorder.Of(3, Protocol::KIND_MEMBER_CREATED).size(), 3u);
}

TEST_F(QelNetSessionHostFullAnswer, AnAllToAllJoinerThatCannotBeAnsweredIsRefusedAtItsAdmission)
{
    Open(P2PSessionManager::MODE_ALL_TO_ALL);
    FillSession();
    // The size does not matter yet: the joiner becomes pending, and the full answer is first due
    // at its admission.
    ASSERT_TRUE(JoinWith(601, DATA_BYTES));
    // Each member lists the other two as well as 601. If one of those links were missing, the tick
    // would remove a member and the check for an empty output would fail.
    Report(501, {502, 503, 601});
    Report(502, {501, 503, 601});
    Report(503, {501, 502, 601});
    host.output.clear();
    // Removes the pre-join list from the record, so the refusal is the single send that remains.
    recorder.sent.clear();
    Tick();
    ExpectRefused(601, P2PSessionManager::MODE_ALL_TO_ALL);
}
}
