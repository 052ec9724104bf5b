/*
 * Drives the client side of NAT traversal and alias handling, with two closing tests for the
 * server's service. Most tests use a ConnectivityRig with a server and the nodes a and b on a
 * clock that the tests move. They act either by running the net, so that packets travel, or by
 * handing one payload straight to a client with Offer. Results appear first in client.output, read
 * by Output, and once the node has passed them on, in the test node's messages, read by All. Tasks
 * finish in Update, so tests that bypass the net call it themselves before they look at results.
 */
#include "ConnectivityTestSupport.h"

#include "QelNet/AliasRegTask.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/ConnectivityTask.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace QelNet;
using NetTest::All;
using NetTest::Bytes;
using NetTest::ConnectivityRig;
namespace Protocol = ConnectivityProtocol;

// Picks the traversal tasks out of the client's task list in their order there, so tests can index
// them by the order of starting. IsA has to come before the static_cast, since the list also holds
// alias tasks. The pointers are borrowed: once Update removes a finished task, its pointer
// dangles, so call this again after time has passed.
std::vector<const ConnectivityTask*> Traversals(const ClientConnectivity& client)
{
    std::vector<const ConnectivityTask*> tasks;
    for (const auto& task : client.GetTasks())
    {
        if (IsA<ConnectivityTask>(*task))
            tasks.push_back(static_cast<const ConnectivityTask*>(task.get()));
    }
    return tasks;
}

// Reads messages of one type from client.output without removing them. This suits tests that skip
// the node's polling; once the node has taken the messages, All on the test node finds them
// instead. The client keeps ownership of what is returned.
template <typename T>
std::vector<const T*> Output(const ClientConnectivity& client)
{
    std::vector<const T*> found;
    for (const auto& message : client.output)
    {
        if (IsA<T>(*message))
            found.push_back(static_cast<const T*>(message.get()));
    }
    return found;
}

// Describes a partner by node id with a single external address. The internal and fallback lists
// stay empty, so tests that need them fill them in afterwards.
ConnectivityTarget Partner(std::uint64_t nodeId, const Endpoint& external)
{
    ConnectivityTarget target;
    target.m_eTargetType = ConnectivityTarget::TARGET_BY_NODE_ID;
    target.m_idNode = nodeId;
    target.m_endpointExternalAddress = external;
    return target;
}

TEST(QelNetClientConnectivity, TheClientAndItsTasksCarryTheirDescriptors)
{
    EXPECT_EQ(ClientConnectivity::GetStaticClassInfo().name, "QelNet::ClientConnectivity");
    EXPECT_EQ(ClientConnectivity::GetStaticClassInfo().parent, &ServiceClient::GetStaticClassInfo());
    EXPECT_EQ(ConnectivityTask::GetStaticClassInfo().name, "QelNet::ConnectivityTask");
    EXPECT_EQ(AliasRegTask::GetStaticClassInfo().name, "QelNet::AliasRegTask");
    EXPECT_EQ(ConnectToAliasTask::GetStaticClassInfo().name, "QelNet::ConnectToAliasTask");
    for (const ClassInfo* task : {&ConnectivityTask::GetStaticClassInfo(), &AliasRegTask::GetStaticClassInfo(),
             &ConnectToAliasTask::GetStaticClassInfo()})
        EXPECT_EQ(task->parent, &Task::GetStaticClassInfo());
    const ClientConnectivity client;
    EXPECT_TRUE(IsA<ServiceClient>(client));
    EXPECT_FALSE(IsA<Service>(client));
    EXPECT_EQ(client.GetClassName(), "QelNet::ClientConnectivity");
    EXPECT_TRUE(client.IsServerLinkDown());
}

TEST(QelNetClientConnectivity, BrokeringTowardsAnUnknownPartnerReportsNotRegisteredThenFailsAfterTenSeconds)
{
    const Endpoint unknownEndpoint = Endpoint::Loopback(9);
    // The result names the partner the way it was asked for: by node id with a default endpoint,
    // or by endpoint with node id 0.
    struct Case
    {
        const char* name;
        std::function<void(ClientConnectivity&)> ask;
        std::uint64_t nodeId;
        Endpoint endpointOnAnswer;
        Endpoint endpointOnFailure;
    };
    const Case cases[] = {
        {"by node id", [](ClientConnectivity& client) { client.ConnectToNode(777); }, 777, Endpoint(), Endpoint()},
        {"by endpoint", [&](ClientConnectivity& client) { client.ConnectToEndpoint(unknownEndpoint); }, 0,
            unknownEndpoint, unknownEndpoint},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.Link(rig.clientA));
        const std::uint32_t start = rig.net.Now();
        NetTest::CapturedLog log;
        c.ask(rig.clientA);
        ASSERT_EQ(Traversals(rig.clientA).size(), 1u);
        auto results = [&] { return All<MessageNatTraversalResult>(rig.a); };
        ASSERT_TRUE(rig.net.RunUntil([&] { return !results().empty(); }, 1000)) << rig.a.Names();
        // The not-registered answer is a report, not the end. The task keeps running, and the same
        // request later yields a second result when its time runs out.
        EXPECT_EQ(results()[0]->result, MessageNatTraversalResult::RESULT_NOT_REGISTERED);
        EXPECT_EQ(results()[0]->peerNodeId, c.nodeId);
        EXPECT_EQ(results()[0]->peerEndpoint, c.endpointOnAnswer);

        ASSERT_TRUE(rig.net.RunUntil([&] { return results().size() >= 2; }, 12000, 5)) << rig.a.Names();
        EXPECT_EQ(results()[1]->result, MessageNatTraversalResult::RESULT_FAILED);
        EXPECT_EQ(results()[1]->peerNodeId, c.nodeId);
        EXPECT_EQ(results()[1]->peerEndpoint, c.endpointOnFailure);
        EXPECT_EQ(log.CountContaining("[Debug - NatTraversal ] Nat Traversal FAILED to :" +
                                      c.endpointOnFailure.ToString() + " / " + std::to_string(c.nodeId)),
            1u)
            << log.Joined();
        // The failure comes at the first update past the limit, so it lies above TASK_TIME_OUT;
        // the 10 ms on top leave room for the steps of 5 ms in which the clock moves.
        EXPECT_GT(rig.net.Now() - start, ClientConnectivity::TASK_TIME_OUT);
        EXPECT_LE(rig.net.Now() - start, ClientConnectivity::TASK_TIME_OUT + 10);
        EXPECT_TRUE(rig.clientA.GetTasks().empty());
    }
}

TEST(QelNetClientConnectivity, RegistrationWhileTheLinkIsDownConnectsFirstAndTimesFromTheAcceptance)
{
    // With the server's service the answer arrives; with a node that never answers, the time-out counts from the
    // moment the link was accepted.
    for (const bool serverAnswers : {true, false})
    {
        SCOPED_TRACE(serverAnswers ? "server answers" : "nobody answers");
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        // Node b accepts the connection but does not answer a registration, so the link comes up
        // and the task is left to time out.
        if (!serverAnswers)
            rig.clientA.SetServerEndpoint(rig.b.Address());
        NetTest::OutgoingRecorder& sent = NetTest::AttachRecorder(rig.a.node);
        NetTest::CapturedLog log;
        rig.clientA.RegisterAlias("demo");
        EXPECT_EQ(rig.clientA.GetRegisteredAlias(), "demo");
        ASSERT_EQ(rig.clientA.GetTasks().size(), 1u);
        const auto& task = static_cast<const AliasRegTask&>(*rig.clientA.GetTasks()[0]);
        // The request is parked in its task instead of being sent towards a link that is not
        // there; the alias is already remembered.
        EXPECT_EQ(task.phase, AliasRegTask::PHASE_WAITING_FOR_LINK);
        EXPECT_TRUE(sent.OfKind(Protocol::KIND_ALIAS_REGISTRATION).empty());

        // The handshake runs three seconds late, so a deadline kept from the start would be missed.
        rig.net.SetNow(3000);
        ASSERT_TRUE(rig.net.RunUntil([&] { return !rig.clientA.IsServerLinkDown(); }, 1000));
        const std::uint32_t accepted = rig.net.Now();
        ASSERT_EQ(sent.OfKind(Protocol::KIND_ALIAS_REGISTRATION).size(), 1u);
        EXPECT_EQ(sent.OfKind(Protocol::KIND_ALIAS_REGISTRATION)[0].bytes,
            NetTest::BufferBytes(Protocol::AliasRegistration(0, "demo")));

        auto results = [&] { return All<MessageAliasRegistrationResult>(rig.a); };
        ASSERT_TRUE(rig.net.RunUntil([&] { return !results().empty(); }, 15000, 5)) << rig.a.Names();
        ASSERT_EQ(results().size(), 1u);
        EXPECT_EQ(results()[0]->alias, "demo");
        EXPECT_EQ(results()[0]->action, 0);
        EXPECT_EQ(log.CountContaining(" - Send Alias registration request :demo"), 1u) << log.Joined();
        EXPECT_EQ(log.CountContaining(" - AliasRegTaskl FAILED"), serverAnswers ? 0u : 1u) << log.Joined();
        if (serverAnswers)
        {
            EXPECT_EQ(results()[0]->result, 0);
            EXPECT_EQ(rig.service.GetAliases().at("demo"), rig.a.node.GetId());
            EXPECT_LT(rig.net.Now() - accepted, 100u);
        }
        else
        {
            EXPECT_EQ(results()[0]->result, MessageAliasRegistrationResult::RESULT_TIMED_OUT);
            // A limit counted from RegisterAlias would strike about 3 seconds early here, some 7
            // seconds after the acceptance, and fail this bound.
            EXPECT_GT(rig.net.Now() - accepted, ClientConnectivity::TASK_TIME_OUT);
            EXPECT_LE(rig.net.Now() - accepted, ClientConnectivity::TASK_TIME_OUT + 10);
        }
    }
}

TEST(QelNetClientConnectivity, ARegistrationAnswerCountsOnlyFromTheServerWithTheTasksAction)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.Link(rig.clientA));
    rig.clientA.RegisterAlias("demo");
    ASSERT_EQ(static_cast<const AliasRegTask&>(*rig.clientA.GetTasks()[0]).phase, AliasRegTask::PHASE_REQUEST_SENT);

    // Three answers to turn down: the first has action 1 while the task waits for 0, the second
    // comes from node b, the third came out of band. Taking one of them would end the task with a
    // result that does not belong to it.
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasRegistered(1, 0, "")));
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.b.Address(), Protocol::AliasRegistered(0, 0, "demo")));
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasRegistered(0, 0, "demo"),
        true));
    rig.clientA.Update();
    EXPECT_TRUE(rig.clientA.output.empty());
    ASSERT_EQ(rig.clientA.GetTasks().size(), 1u);

    // The result code is passed through unchanged, so a nonzero code such as 7 ends the task just
    // as 0 does.
    EXPECT_TRUE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasRegistered(0, 7, "demo")));
    rig.clientA.Update();
    const auto results = Output<MessageAliasRegistrationResult>(rig.clientA);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->result, 7);
    EXPECT_EQ(results[0]->alias, "demo");
    EXPECT_TRUE(rig.clientA.GetTasks().empty());
}

TEST(QelNetClientConnectivity, AProbeIsAnsweredFromAnyoneOnlyWhenItNamesThisNode)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    NetTest::OutgoingRecorder& sent = NetTest::AttachRecorder(rig.a.node);
    const Endpoint stranger = Endpoint::Loopback(7);
    const std::uint64_t id = rig.a.node.GetId();

    // The id is off by one, so the probe is meant for another node; answering would tell the
    // sender it had reached its partner.
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, stranger, Protocol::Probe(id + 1, 1000), true));
    EXPECT_TRUE(sent.OfKind(Protocol::KIND_PROBE_ANSWER).empty());

    // Probes come from partners this node may not know yet, so neither the sender nor out-of-band
    // delivery matters. Offer returns false although the probe was answered: a false return does
    // not mean that nothing happened.
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, stranger, Protocol::Probe(id, 1000), true));
    const auto answers = sent.OfKind(Protocol::KIND_PROBE_ANSWER);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].destination, stranger);
    EXPECT_TRUE(answers[0].outOfBand);
    // The answer repeats the time from the probe. The asker subtracts it from its own clock to get
    // the ping, so it must come back untouched.
    EXPECT_EQ(answers[0].bytes, NetTest::BufferBytes(Protocol::ProbeAnswer(id, 1000)));

    NetTest::CapturedLog log;
    // A whole probe has 14 bytes: 2 in front, 8 of node id and 4 of time. This one ends after 5,
    // in the middle of the id, so it has to be logged and left unanswered.
    const std::uint8_t cut[] = {2, Protocol::KIND_PROBE, 1, 2, 3};
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, stranger, Buffer(cut, sizeof(cut), true, true), true));
    EXPECT_EQ(log.CountContaining("[Error - Buffer ] Error Reading from buffer"), 1u) << log.Joined();
    EXPECT_EQ(sent.OfKind(Protocol::KIND_PROBE_ANSWER).size(), 1u);
}

TEST(QelNetClientConnectivity, AnUnclaimedPartnerStartsProbingWithTheMessagesConnectFlag)
{
    for (const bool connect : {false, true})
    {
        SCOPED_TRACE(connect ? "connect" : "no connect");
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        // The server may announce a partner that this node did not ask for, as happens to the
        // other side of a traversal. That starts a task which goes straight to probing, with no
        // started message because no local request is waiting.
        EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(),
            Protocol::Partner(Partner(99, rig.b.Address()), connect)));
        const auto tasks = Traversals(rig.clientA);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0]->phase, ConnectivityTask::PHASE_PROBING);
        EXPECT_EQ(tasks[0]->connect, connect);
        EXPECT_EQ(tasks[0]->target.m_idNode, 99u);
        EXPECT_EQ(tasks[0]->state, Task::STATE_RUNNING);
        EXPECT_TRUE(rig.clientA.output.empty());
    }
}

TEST(QelNetClientConnectivity, ATaskClaimsThePartnerByNodeIdOrByExternalEndpointByItsKind)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.Link(rig.clientA));
    const Endpoint wanted = Endpoint::Loopback(5555);
    rig.clientA.ConnectToNode(99);
    rig.clientA.ConnectToEndpoint(wanted);
    ASSERT_EQ(Traversals(rig.clientA).size(), 2u);

    // Node id 0 is the endpoint task's own id, but its endpoint differs: nobody claims it, a third task starts.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(0, rig.b.Address()), false));
    EXPECT_EQ(Traversals(rig.clientA).size(), 3u);
    EXPECT_TRUE(Output<MessageConnectivityStarted>(rig.clientA).empty());

    // The endpoint task began without a node id. Claiming the description fills in 42, which it
    // needs to recognise the partner's probe answers later.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(42, wanted), true));
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(99, rig.b.Address()), true));
    const auto tasks = Traversals(rig.clientA);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0]->phase, ConnectivityTask::PHASE_PROBING);
    EXPECT_EQ(tasks[1]->phase, ConnectivityTask::PHASE_PROBING);
    EXPECT_EQ(tasks[1]->target.m_idNode, 42u);
    // The started messages follow the order in which the descriptions came, 42 before 99, and not
    // the order of the tasks.
    const auto started = Output<MessageConnectivityStarted>(rig.clientA);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]->nodeId, 42u);
    EXPECT_EQ(started[0]->externalEndpoint, wanted);
    EXPECT_EQ(started[1]->nodeId, 99u);
    EXPECT_EQ(started[1]->externalEndpoint, rig.b.Address());
}

TEST(QelNetClientConnectivity, AResolutionAnswerATaskConsumedIsNotQueued)
{
    // Takes each resolution answer it is offered, to show that the client asks its tasks before it
    // queues the message for output.
    class TakesResolutions : public Task
    {
    public:
        using Task::Task;
        bool OnMessage(Message& message) override { return IsA<MessageAliasResolutionResult>(message); }
    };
    for (const bool withTask : {false, true})
    {
        SCOPED_TRACE(withTask ? "a task takes it" : "no task");
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        if (withTask)
            rig.clientA.StartTask(std::make_unique<TakesResolutions>(&rig.clientA), 10000);
        ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasResolved("demo", true, 5));
        const auto results = Output<MessageAliasResolutionResult>(rig.clientA);
        if (withTask)
        {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->alias, "demo");
        EXPECT_TRUE(results[0]->success);
        EXPECT_EQ(results[0]->nodeId, 5u);
    }
}

TEST(QelNetClientConnectivity, ABurstProbesEveryAddressInternalOnesFirstAtLeast200MsApart)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    NetTest::RawUdp internal1, internal2, external, fallback;
    ConnectivityTarget target = Partner(99, Endpoint::Loopback(external.Port()));
    target.m_vecInternalAddresses = {Endpoint::Loopback(internal1.Port()), Endpoint::Loopback(internal2.Port())};
    target.m_vecFallbackAddresses = {Endpoint::Loopback(fallback.Port())};
    NetTest::OutgoingRecorder& sent = NetTest::AttachRecorder(rig.a.node);
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(target, false));
    rig.net.Run(1000);

    const auto probes = sent.OfKind(Protocol::KIND_PROBE);
    // A burst is one probe to each of the 4 addresses. With 200 ms between bursts, one second
    // holds 4 or 5 of them, which gives 16 to 20 probes; a count that is not a multiple of 4 means
    // a burst was cut short.
    ASSERT_EQ(probes.size() % 4, 0u);
    ASSERT_GE(probes.size(), 16u);
    ASSERT_LE(probes.size(), 20u);
    const Endpoint order[] = {target.m_vecInternalAddresses[0], target.m_vecInternalAddresses[1],
        target.m_endpointExternalAddress, target.m_vecFallbackAddresses[0]};
    std::uint32_t previousTime = 0;
    for (std::size_t i = 0; i < probes.size(); ++i)
    {
        ASSERT_EQ(probes[i].bytes.size(), 14u);
        EXPECT_TRUE(probes[i].outOfBand);
        EXPECT_EQ(probes[i].destination, order[i % 4]) << i;
        Buffer reader(probes[i].bytes.data(), 14, true, true);
        reader.SetPosition(2);
        std::uint64_t nodeId = 0;
        std::uint32_t time = 0;
        ASSERT_TRUE(reader.ReadU64(nodeId) && reader.ReadU32(time));
        EXPECT_EQ(nodeId, 99u);
        // All four probes of a burst carry one time. A new burst begins at i = 4, 8, 12 and so on,
        // and there the gap to the previous one is measured; i = 0 has nothing before it.
        if (i % 4 != 0)
        {
            EXPECT_EQ(time, previousTime);
        }
        else if (i > 0)
        {
            EXPECT_GE(time - previousTime, ConnectivityTask::PROBE_INTERVAL) << i;
        }
        previousTime = time;
    }
}

TEST(QelNetClientConnectivity, OnlyThePartnersAnswerOrConnectionEndsATraversal)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    const Endpoint partnerAddress = Endpoint::Loopback(5000);
    NetTest::CapturedLog log;
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(99, partnerAddress), false));
    EXPECT_EQ(log.CountContaining("[Debug - NatTraversal ] Starting Nat Traversal Sequence To : 127.0.0.1:5000 / 99 - "
                                  "Type : 0"),
        1u)
        << log.Joined();
    // Two traversals now share one address but have different ids, 99 and 100, so an end by
    // address alone would hit both.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(100, partnerAddress), false));
    rig.net.SetNow(1500);

    // The address is right, but the id 98 belongs to neither task. The id decides, since behind a
    // NAT the address can differ from the one announced.
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, partnerAddress, Protocol::ProbeAnswer(98, 1200), true));
    MessageIncomingConnection stranger(partnerAddress, 98);
    rig.clientA.OnMessage(stranger);
    rig.clientA.Update();
    EXPECT_EQ(Traversals(rig.clientA).size(), 2u);
    EXPECT_TRUE(rig.clientA.output.empty());

    // The partner connects from port 5001, not the announced 5000, and is still recognised. The
    // message is not consumed, so that others can handle the connection too.
    MessageIncomingConnection fromPartner(Endpoint::Loopback(5001), 99);
    EXPECT_FALSE(rig.clientA.OnMessage(fromPartner));
    EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, Endpoint::Loopback(5002), Protocol::ProbeAnswer(100, 1200), true));
    rig.clientA.Update();
    EXPECT_TRUE(rig.clientA.GetTasks().empty());
    const auto results = Output<MessageNatTraversalResult>(rig.clientA);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->result, MessageNatTraversalResult::RESULT_SUCCEEDED);
    EXPECT_EQ(results[0]->peerNodeId, 99u);
    // A connection carries no probe time, so its ping is 0. The probe answer below gives 1500 -
    // 1200 = 300.
    EXPECT_EQ(results[0]->ping, 0);
    EXPECT_EQ(results[0]->peerEndpoint, Endpoint::Loopback(5001));
    EXPECT_EQ(results[1]->peerNodeId, 100u);
    EXPECT_EQ(results[1]->ping, 300);
    EXPECT_EQ(results[1]->peerEndpoint, Endpoint::Loopback(5002));
    // The log line keeps the announced address with port 5000, while the result has the one the
    // partner was seen at.
    EXPECT_EQ(log.CountContaining("[Debug - NatTraversal ] Nat Traversal SUCCEDED to :127.0.0.1:5000 / 99"), 1u)
        << log.Joined();
}

TEST(QelNetClientConnectivity, TheCallBackRequestGoesOnceAtTheFirstCheckAfterFourSecondsOnlyWithConnect)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.Link(rig.clientA));
    NetTest::OutgoingRecorder& sent = NetTest::AttachRecorder(rig.a.node);
    const std::uint32_t start = rig.net.Now();
    NetTest::CapturedLog log;
    rig.clientA.ConnectToNode(99);
    // This second traversal has no connect flag. It runs alongside and must not ask for a
    // call-back; the count of log lines at the end covers that.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(100, rig.b.Address()), false));

    auto requests = [&] { return sent.OfKind(Protocol::KIND_CALL_BACK_REQUEST); };
    ASSERT_TRUE(rig.net.RunUntil([&] { return !requests().empty(); }, 5000));
    // The delay must be exceeded, not just reached: with a clock moving 1 ms a step, a delay of
    // 4000 gives a request at 4001.
    EXPECT_EQ(rig.net.Now() - start, ConnectivityTask::CALL_BACK_DELAY + 1);
    EXPECT_EQ(requests()[0].destination, rig.server.Address());
    EXPECT_FALSE(requests()[0].outOfBand);
    EXPECT_EQ(requests()[0].bytes, NetTest::BufferBytes(Protocol::CallBackRequest(99, rig.a.Port())));
    // Five more seconds end at about 9 of the 10 seconds the task may live, so it is still running
    // and could have asked again.
    rig.net.Run(1000, 5);
    EXPECT_EQ(requests().size(), 1u);
    // The server gave no address for 99, so the line shows an empty endpoint as :0.
    EXPECT_EQ(log.CountContaining("[Debug - NatTraversal ] Asking Callback to : :0 - 99"), 1u) << log.Joined();
    EXPECT_EQ(log.CountContaining("Asking Callback"), 1u) << log.Joined();
}

TEST(QelNetClientConnectivity, ServerKindsFromAnotherSenderOrOutOfBandChangeNothing)
{
    struct Case
    {
        const char* name;
        Buffer payload;
    };
    const Endpoint elsewhere = Endpoint::Loopback(6000);
    const Case cases[] = {
        {"call-back order", Protocol::CallBackOrder(elsewhere)},
        {"resolution", Protocol::AliasResolved("demo", true, 5)},
        {"partner", Protocol::Partner(Partner(99, elsewhere), true)},
        {"not registered", Protocol::NodeAnswer(99, false)},
        {"registered nodes", Protocol::RegisteredNodes({{3, elsewhere}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.b.Address(), c.payload, false, rig.b.node.GetId()));
        EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), c.payload, true));
        rig.net.Run(50);
        EXPECT_TRUE(rig.clientA.GetTasks().empty());
        EXPECT_TRUE(rig.clientA.output.empty());
        EXPECT_EQ(rig.a.node.GetTransport()->GetRemoteNodeCount(), 0u);
        EXPECT_EQ(rig.a.Names(), "");
    }

    // The same call-back order from the server is obeyed.
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    EXPECT_TRUE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::CallBackOrder(rig.b.Address())));
    EXPECT_TRUE(rig.net.RunUntil([&] { return rig.a.node.IsConnected(rig.b.Address()); }, 1000));
}

TEST(QelNetClientConnectivity, MalformedServerPayloadsAreLoggedDroppedAndEndNoTask)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        const char* line;
    };
    // Each payload stops before its end. The node answer has its 8-byte id but no flag after it,
    // the registered list announces 2 nodes and holds 1, and the resolution has one byte of its
    // node id. The resolution reports with a line of its own.
    const Case cases[] = {
        {"short node answer", {2, 4, 1, 0, 0, 0, 0, 0, 0, 0}, "[Error - Buffer ] Error Reading from buffer"},
        {"short endpoint answer", {2, 5, 0x2D, 0xA0, 0x7F, 0, 0, 1}, "[Error - Buffer ] Error Reading from buffer"},
        {"cut registered list", {2, 7, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0xA0, 0x7F, 0, 0, 1},
            "[Error - Buffer ] Error Reading from buffer"},
        {"partner without its connect byte", [] {
             Bytes bytes = NetTest::BufferBytes(Protocol::Partner(Partner(99, Endpoint::Loopback(5)), true));
             // Built whole and then cut, so everything up to the connect byte reads well and the
             // failure comes at the last step, when the addresses are already parsed.
             bytes.pop_back();
             return bytes;
         }(),
            "[Error - Buffer ] Error Reading from buffer"},
        {"short resolution", {2, 14, 4, 0, 0, 0, 'd', 'e', 'm', 'o', 1, 5}, "[Error - NatTraversal ] Buffer Read error"},
        {"short call-back order", {2, 16, 0x2D, 0xA0, 0x7F}, "[Error - Buffer ] Error Reading from buffer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.Link(rig.clientA));
        rig.clientA.ConnectToNode(99);
        NetTest::CapturedLog log(LOG_ERROR);
        EXPECT_FALSE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(),
            Buffer(c.payload.data(), static_cast<std::uint32_t>(c.payload.size()), true, true)));
        EXPECT_EQ(log.CountContaining(c.line), 1u) << log.Joined();
        rig.clientA.Update();
        EXPECT_TRUE(rig.clientA.output.empty());
        ASSERT_EQ(Traversals(rig.clientA).size(), 1u);
        EXPECT_EQ(Traversals(rig.clientA)[0]->state, Task::STATE_RUNNING);
        // A partner description that was half read must not touch the waiting task, which would
        // otherwise probe with incomplete data. The task goes on waiting for a proper answer.
        EXPECT_EQ(Traversals(rig.clientA)[0]->phase, ConnectivityTask::PHASE_WAITING_FOR_SERVER);
    }
}

TEST(QelNetClientConnectivity, APartnerWithMoreAddressesThanTheBoundIsRefusedWholeClaimedOrNot)
{
    struct Case
    {
        const char* name;
        std::size_t internal;
        std::size_t fallback;
        bool claimed;  // a traversal of this node waits for the description
        bool taken;
    };
    const std::size_t most = ClientConnectivity::MAX_PARTNER_ADDRESSES;
    // The bound covers internal and fallback addresses together, without the external one: most
    // plus 1 is refused though each list alone would pass. Writing most - most / 2 keeps the sum
    // right for an odd bound.
    const Case cases[] = {
        {"at the bound", most / 2, most - most / 2, false, true},
        {"one internal too many", most + 1, 0, false, false},
        {"one fallback too many", 0, most + 1, false, false},
        {"a hundred thousand", 50000, 50000, false, false},
        {"claimed, at the bound", most, 0, true, true},
        {"claimed, too many", most, 1, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectivityRig rig;
        ASSERT_TRUE(rig.started);
        if (c.claimed)
        {
            ASSERT_TRUE(rig.Link(rig.clientA));
            rig.clientA.ConnectToNode(99);
        }
        ConnectivityTarget target = Partner(99, Endpoint::Loopback(6000));
        for (std::size_t i = 0; i < c.internal; ++i)
            target.m_vecInternalAddresses.push_back(Endpoint::Loopback(static_cast<std::uint16_t>(7000 + i % 5000)));
        for (std::size_t i = 0; i < c.fallback; ++i)
            target.m_vecFallbackAddresses.push_back(Endpoint::Loopback(static_cast<std::uint16_t>(12000 + i % 5000)));
        NetTest::CapturedLog log(LOG_ERROR);
        ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(target, false));
        EXPECT_EQ(log.CountContaining("ClientConnectivity - partner 99 refused: "), c.taken ? 0u : 1u) << log.Joined();
        const auto tasks = Traversals(rig.clientA);
        // A refusal starts no task, but it leaves a claimed one in place, still waiting and
        // without addresses; the list is not cut down to the bound.
        ASSERT_EQ(tasks.size(), c.taken || c.claimed ? 1u : 0u);
        if (!tasks.empty())
        {
            EXPECT_EQ(tasks[0]->phase, c.taken ? ConnectivityTask::PHASE_PROBING
                                               : ConnectivityTask::PHASE_WAITING_FOR_SERVER);
            EXPECT_EQ(tasks[0]->target.m_vecInternalAddresses.size(), c.taken ? c.internal : 0u);
        }
        // A started message belongs to a traversal this node asked for, so an unasked one is taken
        // without it.
        EXPECT_EQ(Output<MessageConnectivityStarted>(rig.clientA).size(), c.taken && c.claimed ? 1u : 0u);
    }
}

TEST(QelNetClientConnectivity, PartnersTheServerAnnouncesStartTraversalsOnlyUpToTheBoundInFlight)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    NetTest::CapturedLog log(LOG_ERROR);
    // Three over the bound, and each refusal logs a line. The ids differ so that no description is
    // claimed by a task already running.
    const std::uint64_t offered = ClientConnectivity::MAX_TRAVERSALS + 3;
    for (std::uint64_t nodeId = 1; nodeId <= offered; ++nodeId)
    {
        ConnectivityRig::Offer(rig.clientA, rig.server.Address(),
            Protocol::Partner(Partner(nodeId, rig.b.Address()), false));
    }
    EXPECT_EQ(Traversals(rig.clientA).size(), ClientConnectivity::MAX_TRAVERSALS);
    EXPECT_EQ(log.CountContaining("traversals already running"), 3u) << log.Joined();

    // Once they have ended, the server may start others.
    ASSERT_TRUE(rig.net.RunUntil([&] { return Traversals(rig.clientA).empty(); }, 12000, 5));
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(500, rig.b.Address()), false));
    EXPECT_EQ(Traversals(rig.clientA).size(), 1u);
}

TEST(QelNetClientConnectivity, CallBackOrdersAreObeyedOnlyUpToTheBoundStillConnecting)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    NetTest::CapturedLog log(LOG_ERROR);
    // Nobody answers at these ports: every connection stays in its handshake.
    for (std::uint16_t i = 0; i < 100; ++i)
    {
        // Offer returns true for refused orders as well: the message counts as handled, and the
        // log tells how many were turned down.
        EXPECT_TRUE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(),
            Protocol::CallBackOrder(Endpoint::Loopback(static_cast<std::uint16_t>(7000 + i)))));
    }
    // A second order towards an endpoint still connecting is no new call-back.
    EXPECT_TRUE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(),
        Protocol::CallBackOrder(Endpoint::Loopback(7000))));
    rig.net.Run(5);
    EXPECT_EQ(rig.a.node.GetTransport()->GetRemoteNodeCount(), ClientConnectivity::MAX_CALL_BACKS);
    // The repeated order for port 7000 must not count as a refusal; it would raise the number to
    // one more than 100 - MAX_CALL_BACKS.
    EXPECT_EQ(log.CountContaining("call-backs still connecting"), 100u - ClientConnectivity::MAX_CALL_BACKS)
        << log.Joined();

    // After the handshakes have given up, orders are obeyed again.
    rig.net.Run((QelNet::Transport::CONNECT_TIME_OUT + 100) / 10, 10);
    const std::size_t refused = log.CountContaining("call-backs still connecting");
    EXPECT_TRUE(ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::CallBackOrder(rig.b.Address())));
    EXPECT_EQ(log.CountContaining("call-backs still connecting"), refused);
    EXPECT_TRUE(rig.net.RunUntil([&] { return rig.a.node.IsConnected(rig.b.Address()); }, 1000));
}

TEST(QelNetClientConnectivity, TwoClientsTraverseThroughTheServerAndTheAskerConnects)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.Link(rig.clientA));
    ASSERT_TRUE(rig.Link(rig.clientB));
    // B came second: the server listed A for it.
    const auto listed = All<MessageConnectivityRegisteredNodes>(rig.b);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0]->nodes.size(), 1u);
    EXPECT_EQ(listed[0]->nodes[0].first, rig.a.node.GetId());
    EXPECT_EQ(listed[0]->nodes[0].second, rig.a.Address());

    // Node a asks, the server describes each node to the other, and both probe. The asker's
    // connect flag makes it the one to connect once the way is open.
    rig.clientA.ConnectToNode(rig.b.node.GetId());
    auto done = [&] {
        return !All<MessageNatTraversalResult>(rig.a).empty() && !All<MessageNatTraversalResult>(rig.b).empty() &&
               rig.a.node.IsConnected(rig.b.node.GetId());
    };
    ASSERT_TRUE(rig.net.RunUntil(done, 3000)) << rig.a.Names() << "/" << rig.b.Names();
    const auto started = All<MessageConnectivityStarted>(rig.a);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->nodeId, rig.b.node.GetId());
    const auto* atA = All<MessageNatTraversalResult>(rig.a)[0];
    EXPECT_EQ(atA->result, MessageNatTraversalResult::RESULT_SUCCEEDED);
    EXPECT_EQ(atA->peerNodeId, rig.b.node.GetId());
    EXPECT_EQ(atA->peerEndpoint, rig.b.Address());
    EXPECT_GE(atA->ping, 0);
    EXPECT_EQ(All<MessageNatTraversalResult>(rig.b)[0]->result, MessageNatTraversalResult::RESULT_SUCCEEDED);
    EXPECT_EQ(All<MessageNatTraversalResult>(rig.b)[0]->peerNodeId, rig.a.node.GetId());
}

TEST(QelNetClientConnectivity, ADetachedClientLogsBothSpellingsOfNotAttached)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    // Started while the client is still attached, so that a running traversal is there for Update
    // to work on after the removal.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::Partner(Partner(99, rig.b.Address()), false));
    rig.a.node.RemoveService(&rig.clientA);

    NetTest::CapturedLog log;
    rig.clientA.ConnectToServer();
    rig.clientA.DisconnectFromServer();
    // Unlike the five calls around it, this question logs nothing; the total of 6 lines at the end
    // holds it to that.
    EXPECT_FALSE(rig.clientA.IsConnectedToServer());
    rig.clientA.ConnectToNode(5);
    rig.clientA.ConnectToEndpoint(rig.b.Address());
    rig.clientA.ResolveAlias("demo");
    EXPECT_EQ(log.CountContaining("[Error - NatTraversal ] ClientConnectivity -Not attached To Node"), 5u)
        << log.Joined();
    EXPECT_EQ(Traversals(rig.clientA).size(), 1u);

    // The clock moves past the probe interval of the remaining traversal, and Update then yields
    // the second spelling, with a space after the dash.
    rig.net.SetNow(300);
    rig.clientA.Update();
    EXPECT_EQ(log.CountContaining("[Error - NatTraversal ] ClientConnectivity - Not attached To Node"), 1u)
        << log.Joined();
    EXPECT_EQ(log.lines.size(), 6u) << log.Joined();
}

TEST(QelNetClientConnectivity, OnAStoppedNodeNothingReachesTheTransport)
{
    NetTest::FakeNet net;
    NetTest::TestNode stopped("Stopped");
    ClientConnectivity client;
    client.SetServerEndpoint(Endpoint::Loopback(41005));
    stopped.node.AddService(&client);
    client.ConnectToServer();
    client.DisconnectFromServer();
    EXPECT_FALSE(client.IsConnectedToServer());
    // Registration is kept as a task even now, and is the single task counted further down;
    // ConnectToNode and ConnectToEndpoint start none.
    client.RegisterAlias("demo");
    // Even with the link believed up, no request and no traversal.
    MessageConnectionAccepted accepted(client.GetServerEndpoint(), 1);
    client.OnMessage(accepted);
    ASSERT_FALSE(client.IsServerLinkDown());
    client.ConnectToNode(5);
    client.ConnectToEndpoint(Endpoint::Loopback(5));
    client.ResolveAlias("demo");
    EXPECT_FALSE(ConnectivityRig::Offer(client, Endpoint::Loopback(7), Protocol::Probe(stopped.node.GetId(), 1), true));
    EXPECT_TRUE(ConnectivityRig::Offer(client, client.GetServerEndpoint(), Protocol::CallBackOrder(Endpoint::Loopback(8))));
    EXPECT_EQ(client.GetTasks().size(), 1u);
    // Both ends of the outgoing chain are looked at, so a packet would be found whether or not it
    // had passed the stages.
    EXPECT_TRUE(stopped.node.GetStageChain().outgoingIn.empty());
    EXPECT_TRUE(stopped.node.GetStageChain().outgoingOut.empty());

    // The registration still ends after its limit, so the caller gets a result even without a
    // transport.
    net.SetNow(ClientConnectivity::TASK_TIME_OUT + 1);
    client.Update();
    const auto results = Output<MessageAliasRegistrationResult>(client);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->result, MessageAliasRegistrationResult::RESULT_TIMED_OUT);
    stopped.node.RemoveService(&client);
}

// A stand-in for a session manager: listens to the client's output and takes the resolution answers.
class ListeningManager : public MessageProcessor
{
public:
    bool OnMessage(Message& message) override
    {
        if (!IsA<MessageAliasResolutionResult>(message))
            return false;
        ++offered;
        return true;
    }
    int offered = 0;  // resolution answers taken
};

TEST(QelNetClientConnectivity, AListenerLinkLastsWhileBothAreAttachedToOneNode)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ListeningManager manager;
    EXPECT_FALSE(rig.clientA.AddListener(manager));  // not attached yet
    rig.a.node.AddService(&manager);
    // A link needs both sides on the same node and is made once; the refused calls leave the list
    // as it was, so the size stays 1.
    EXPECT_TRUE(rig.clientA.AddListener(manager));
    EXPECT_FALSE(rig.clientA.AddListener(manager));
    EXPECT_FALSE(rig.clientB.AddListener(manager));  // another node
    EXPECT_EQ(rig.clientA.listeners.size(), 1u);
    EXPECT_TRUE(manager.IsListening(rig.clientA));

    // The answer goes to the manager, not to the game.
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasResolved("demo", false, 0));
    // Output is handed over when the node is polled: listeners first, then the game gets what none
    // of them took.
    rig.a.Poll();
    EXPECT_EQ(manager.offered, 1);
    EXPECT_TRUE(All<MessageAliasResolutionResult>(rig.a).empty());

    // Detaching the client drops the link on both sides; the next attachment registers once again.
    rig.a.node.RemoveService(&rig.clientA);
    EXPECT_TRUE(rig.clientA.listeners.empty());
    // Each side keeps track of the other, so both have to drop the link or one would be left with
    // a dangling pointer.
    EXPECT_FALSE(manager.IsListening(rig.clientA));
    rig.a.node.AddService(&rig.clientA);
    EXPECT_TRUE(rig.clientA.AddListener(manager));
    EXPECT_FALSE(rig.clientA.AddListener(manager));
    EXPECT_EQ(rig.clientA.listeners.size(), 1u);

    // So does detaching the manager: the client's output then reaches the game.
    rig.a.node.RemoveService(&manager);
    EXPECT_TRUE(rig.clientA.listeners.empty());
    ConnectivityRig::Offer(rig.clientA, rig.server.Address(), Protocol::AliasResolved("demo", false, 0));
    rig.a.Poll();
    EXPECT_EQ(manager.offered, 1);
    EXPECT_EQ(All<MessageAliasResolutionResult>(rig.a).size(), 1u);

    // A client destroyed first leaves no pointer behind in its listener, and the other way round.
    rig.a.node.AddService(&manager);
    {
        ClientConnectivity shortLived;
        shortLived.node = &rig.a.node;  // attached in all but the node's list, so the destructor does the work
        // The end of this scope destroys the client while the manager lives on. The destructor has
        // to take the client out of the manager, which is detached further down and would
        // otherwise still know a dead client.
        ASSERT_TRUE(shortLived.AddListener(manager));
        EXPECT_TRUE(manager.IsListening(shortLived));
    }
    {
        ListeningManager shortManager;
        shortManager.node = &rig.a.node;
        ASSERT_TRUE(rig.clientA.AddListener(shortManager));
    }
    EXPECT_TRUE(rig.clientA.listeners.empty());
    rig.a.node.RemoveService(&manager);
}

TEST(ConnectivityServerService, RegistersAliasesPerNodeAndForgetsANodeWithItsConnection)
{
    ConnectivityRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.Link(rig.clientA));
    ASSERT_TRUE(rig.Link(rig.clientB));
    ASSERT_EQ(rig.service.GetRegistrations().size(), 2u);
    EXPECT_EQ(rig.service.GetRegistrations()[0].nodeId, rig.a.node.GetId());
    EXPECT_EQ(rig.service.GetRegistrations()[0].external, rig.a.Address());
    // With no address translation in between, the address the node reports for itself equals the
    // one the server sees.
    EXPECT_EQ(rig.service.GetRegistrations()[0].internals, std::vector<Endpoint>{rig.a.Address()});

    rig.clientA.RegisterAlias("demo");
    ASSERT_TRUE(rig.net.RunUntil([&] { return rig.service.GetAliases().count("demo") == 1; }, 1000));
    EXPECT_EQ(rig.service.GetAliases().at("demo"), rig.a.node.GetId());
    // The later registration of an alias wins: demo moves from a to b.
    rig.clientB.RegisterAlias("demo");
    ASSERT_TRUE(rig.net.RunUntil([&] { return All<MessageAliasRegistrationResult>(rig.b).size() == 1; }, 1000));
    EXPECT_EQ(rig.service.GetAliases().at("demo"), rig.b.node.GetId());

    rig.clientA.ResolveAlias("demo");
    rig.clientA.ResolveAlias("nobody");
    ASSERT_TRUE(rig.net.RunUntil([&] { return All<MessageAliasResolutionResult>(rig.a).size() == 2; }, 1000));
    // The answers come in the order of the requests. An unknown alias gets an answer too, with
    // success false, so the asker need not wait for a time-out.
    EXPECT_TRUE(All<MessageAliasResolutionResult>(rig.a)[0]->success);
    EXPECT_EQ(All<MessageAliasResolutionResult>(rig.a)[0]->nodeId, rig.b.node.GetId());
    EXPECT_FALSE(All<MessageAliasResolutionResult>(rig.a)[1]->success);

    rig.clientB.DisconnectFromServer();
    // The end of the connection removes b's registration and with it the alias pointing at b. Node
    // a stays registered, but demo does not fall back to it.
    ASSERT_TRUE(rig.net.RunUntil([&] { return rig.service.GetRegistrations().size() == 1; }, 2000));
    EXPECT_EQ(rig.service.GetRegistrations()[0].nodeId, rig.a.node.GetId());
    EXPECT_EQ(rig.service.GetAliases().count("demo"), 0u);
    EXPECT_TRUE(rig.clientB.IsServerLinkDown());
}

TEST(ConnectivityServerService, IgnoresARequestThatDoesNotParseWithALine)
{
    NetTest::FakeNet net;
    NetTest::TestNode server("Server");
    NetTest::TestNode a("A");
    std::vector<std::string> lines;
    // The service reports through this callback, which stores the lines by reference; the vector
    // is declared first so that it outlives the service.
    ConnectivityServer::CConnectivityService service([&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(InitWinsock() && server.Start() && a.Start());
    server.node.AddService(&service);
    net.nodes = {&server, &a};
    a.node.GetTransport()->Connect(server.Address());
    ASSERT_TRUE(net.RunUntil([&] { return service.GetRegistrations().size() == 1; }, 1000));
    // The alias claims 9 characters and has 1. It is sent through the node rather than with Offer,
    // so it takes the server's normal receiving path.
    const std::uint8_t cut[] = {2, Protocol::KIND_ALIAS_REGISTRATION, 0, 9, 0, 0, 0, 'd'};
    a.node.SendData(server.Address(), cut, sizeof(cut));
    ASSERT_TRUE(net.RunUntil([&] { return lines.size() >= 3; }, 1000));
    EXPECT_NE(lines.back().find("kind 11 from node " + std::to_string(a.node.GetId()) + " does not parse"),
        std::string::npos)
        << lines.back();
    // A request cut short must not register the part that did arrive, here the single letter d.
    EXPECT_TRUE(service.GetAliases().empty());
    server.node.RemoveService(&service);
}
}
