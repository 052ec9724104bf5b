/*
 * Tests message routing through services and listeners, the stage chain and the task manager, with
 * hand-built messages and no network. A processor or listener consumes a message by returning
 * true, which keeps it from those after it. The stage and task classes write each call into a
 * shared trace, and comparing that trace checks the order of calls as well as their number. The
 * task tests run on a fake clock, so time moves only when a test sets it.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/StagedMessageProcessor.h"
#include "QelNet/Task.h"
#include "QelNet/TransportMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelNet;

std::unique_ptr<Buffer> Payload(const std::vector<std::uint8_t>& bytes)
{
    return std::make_unique<Buffer>(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, true);
}

// A service that consumes what its envelope test accepts and remembers the first field it read.
class TestService : public Service
{
public:
    TestService(std::uint8_t id, const char* name) : Service(id, name) {}
    bool OnMessage(Message& message) override
    {
        Buffer* payload = nullptr;
        std::uint16_t header = 0;
        // The two outputs are used only after a true result. Returning false leaves the message to
        // the next processor.
        if (!ReadServiceHeader(message, payload, header))
            return false;
        lastHeader = header;
        // Taken after the header and before the field is read, so it shows where the service's own
        // data begins.
        lastPosition = payload->GetPosition();
        payload->ReadU8(lastField);
        return true;
    }
    std::uint16_t lastHeader = 0;
    std::uint32_t lastPosition = 0;
    std::uint8_t lastField = 0;
};

// Offers the message to the processors in turn, as the node does; true when one consumed it.
bool Offer(std::vector<MessageProcessor*> processors, Message& message)
{
    // Order matters: the first processor to return true ends the walk, and the rest never see the
    // message.
    for (MessageProcessor* processor : processors)
    {
        if (processor->OnMessage(message))
            return true;
    }
    return false;
}

TEST(QelNetServices, EnvelopeGoesToTheServiceOfItsFirstByte)
{
    TestService pinger(4, "ServicePinger");
    TestService sessions(3, "ServiceP2PSessionManager");
    // The pinger comes first on purpose, so messages for the other service pass through a refusal
    // before they are accepted.
    const std::vector<MessageProcessor*> processors = {&pinger, &sessions};

    MessageIncomingOfflineData single(Endpoint(), 0, Payload({4}));
    EXPECT_FALSE(Offer(processors, single));  // too short for any service: reaches the game

    MessageIncomingOfflineData toSessions(Endpoint(), 0, Payload({3, 9, 0x77}));
    ASSERT_TRUE(Offer(processors, toSessions));
    // The first byte is the low half of the header: bytes 3 and 9 give 3 + 2304 = 2307.
    EXPECT_EQ(sessions.lastHeader, 3 + 9 * 256);
    EXPECT_EQ(sessions.lastPosition, 2u);  // although the ping service moved the position first
    EXPECT_EQ(sessions.lastField, 0x77);

    // Two bytes are just enough: a header of 4 + 256 = 260 with no field after it.
    MessageIncomingData reliable(Endpoint(), 0, Payload({4, 1}));
    EXPECT_TRUE(Offer(processors, reliable));
    EXPECT_EQ(pinger.lastHeader, 4 + 256);

    // The same bytes as above, but in a message that carries no incoming data, so the class of the
    // message decides as well as its first byte.
    MessageConnectionLost lost(Endpoint(), 0, Payload({4, 1}));
    EXPECT_FALSE(Offer(processors, lost));
    // Has no buffer at all, which must lead to a refusal and not to a read.
    MessageIncomingData empty;
    EXPECT_FALSE(Offer(processors, empty));

    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    // The connectivity header wants 2 as its first byte; the service message, which starts with 4,
    // is turned down below.
    MessageIncomingData connectivity(Endpoint(), 0, Payload({2, 5}));
    EXPECT_TRUE(ReadConnectivityHeader(connectivity, payload, header));
    EXPECT_EQ(header, 2 + 5 * 256);
    EXPECT_FALSE(ReadConnectivityHeader(reliable, payload, header));
    EXPECT_EQ(pinger.name, "ServicePinger");
}

// Accepts the messages whose node id it was told to take.
class Listener : public MessageProcessor
{
public:
    explicit Listener(std::uint64_t taken) : m_taken(taken) {}
    bool OnMessage(Message& message) override
    {
        ++offered;
        // The cast holds because this test produces nothing but transport messages.
        return static_cast<TransportMessage&>(message).nodeId == m_taken;
    }
    int offered = 0;

private:
    std::uint64_t m_taken;
};

TEST(QelNetServices, OutputAcceptedByAListenerIsDeletedAndTheRestFollowsEarlierOutput)
{
    MessageProcessor earlier;
    earlier.output.push_back(std::make_unique<MessageConnectionLost>(Endpoint(), 1));
    MessageProcessor producer;
    Listener first(2);
    Listener second(3);
    // Set directly, because AddListener refuses processors that belong to no node.
    producer.listeners = {&first, &second};
    producer.output.push_back(std::make_unique<MessageConnectionLost>(Endpoint(), 2));
    producer.output.push_back(std::make_unique<MessageConnectionLost>(Endpoint(), 3));
    producer.output.push_back(std::make_unique<MessageConnectionLost>(Endpoint(), 4));

    MessageList forGame;
    CollectProcessorOutput(earlier, forGame);
    // Message 2 is taken by the first listener. Message 3 is refused by the first and taken by the
    // second. Message 4 is refused by both and lands behind the earlier output, which gives 3
    // offers to the first and 2 to the second.
    CollectProcessorOutput(producer, forGame);
    ASSERT_EQ(forGame.size(), 2u);
    EXPECT_EQ(static_cast<TransportMessage&>(*forGame[0]).nodeId, 1u);
    EXPECT_EQ(static_cast<TransportMessage&>(*forGame[1]).nodeId, 4u);
    EXPECT_EQ(first.offered, 3);
    EXPECT_EQ(second.offered, 2);  // never saw the one the first listener took
    EXPECT_TRUE(producer.output.empty());

    // Detaching must drop the links, so the producer keeps no pointers to its listeners.
    producer.OnDetach();
    EXPECT_TRUE(producer.listeners.empty());
}

// A stage that records the node ids it handles in both directions.
class RecordingStage : public StagedMessageProcessor
{
public:
    RecordingStage(std::vector<std::string>& trace, const char* name) : m_trace(trace), m_name(name) {}
    void ProcessIncoming(std::unique_ptr<Message> message) override
    {
        m_trace.push_back(m_name + " in");
        // The base call passes the message on to the next step; without it the message would end
        // in this stage.
        StagedMessageProcessor::ProcessIncoming(std::move(message));
    }
    void ProcessOutgoing(std::unique_ptr<Message> message) override
    {
        m_trace.push_back(m_name + " out");
        StagedMessageProcessor::ProcessOutgoing(std::move(message));
    }

private:
    std::vector<std::string>& m_trace;
    std::string m_name;
};

TEST(QelNetStageChain, WithoutStagesMessagesPassStraightThrough)
{
    StageChain chain;
    chain.PushIncoming(std::make_unique<MessageIncomingData>());
    chain.PushOutgoing(std::make_unique<MessageOutgoingData>());
    chain.Process();
    ASSERT_EQ(chain.incomingOut.size(), 1u);
    ASSERT_EQ(chain.outgoingOut.size(), 1u);
    EXPECT_TRUE(IsA<MessageIncomingData>(*chain.incomingOut.front()));
    EXPECT_TRUE(IsA<MessageOutgoingData>(*chain.outgoingOut.front()));
    // One pass must leave nothing waiting in the input queues.
    EXPECT_TRUE(chain.incomingIn.empty() && chain.outgoingIn.empty());
}

TEST(QelNetStageChain, TwoStagesCarryBothDirectionsAcrossInOnePass)
{
    // Declared before the chain, because the stages hold a reference to it and must be destroyed
    // first.
    std::vector<std::string> trace;
    StageChain chain;
    chain.AppendStage(std::make_unique<RecordingStage>(trace, "stage0"));
    chain.AppendStage(std::make_unique<RecordingStage>(trace, "stage1"));
    chain.PushIncoming(std::make_unique<MessageIncomingData>());
    chain.PushOutgoing(std::make_unique<MessageOutgoingData>());
    chain.Process();
    EXPECT_EQ(chain.incomingOut.size(), 1u);
    EXPECT_EQ(chain.outgoingOut.size(), 1u);
    // Incoming messages run from stage0 to stage1 and outgoing ones from stage1 to stage0. The
    // directions take turns, one stage each, and a single Process call carries both to the end.
    EXPECT_EQ(trace, (std::vector<std::string>{"stage0 in", "stage1 out", "stage1 in", "stage0 out"}));
}

class ScriptedTask : public Task
{
public:
    ScriptedTask(TaskManager* manager, std::vector<std::string>& trace, std::string name)
        : Task(manager), m_trace(trace), m_name(std::move(name))
    {
    }
    // Marks the moment the manager lets go of the task, so the trace shows that the callbacks come
    // before it.
    ~ScriptedTask() override { m_trace.push_back(m_name + " deleted"); }
    bool OnMessage(Message&) override
    {
        m_trace.push_back(m_name + " saw message");
        // Only settles the outcome. OnSucceeded is not called from here but by the manager's next
        // Update.
        if (succeedOnMessage)
            Succeed();
        return acceptMessages;
    }
    void OnFailed() override { m_trace.push_back(m_name + " OnFailed"); }
    void OnSucceeded() override { m_trace.push_back(m_name + " OnSucceeded"); }
    void OnTimeOut() override
    {
        m_trace.push_back(m_name + " OnTimeOut");
        // The base version turns the time-out into a failure, which brings on OnFailed and the
        // manager's report.
        Task::OnTimeOut();
    }
    bool acceptMessages = false;
    bool succeedOnMessage = false;

private:
    std::vector<std::string>& m_trace;
    std::string m_name;
};

class RecordingManager : public TaskManager
{
public:
    explicit RecordingManager(std::vector<std::string>& trace) : m_trace(trace) {}
    void OnTaskSucceeded(std::unique_ptr<Task> task) override
    {
        m_trace.push_back("manager succeeded");
        if (queueOnSuccess)
        {
            // Cleared first, so the success of a later task does not queue another one.
            queueOnSuccess = false;
            QueueTask(std::make_unique<ScriptedTask>(this, m_trace, "queued"), 100);
        }
        // Hands the task on; the base version deletes it, which puts the "deleted" entry after the
        // manager's own.
        TaskManager::OnTaskSucceeded(std::move(task));
    }
    void OnTaskFailed(std::unique_ptr<Task> task) override
    {
        m_trace.push_back("manager failed");
        TaskManager::OnTaskFailed(std::move(task));
    }
    bool queueOnSuccess = false;

private:
    std::vector<std::string>& m_trace;
};

TEST(QelNetTasks, DeadlineIsInclusiveAndTheDefaultTimeOutChainDeletesTheTask)
{
    NetTest::FakeClock clock;
    // Tasks write to the trace even from their destructors, so it is declared before the manager
    // and outlives it.
    std::vector<std::string> trace;
    RecordingManager manager(trace);
    NetTest::FakeClock::SetMilliseconds(1000);
    manager.StartTask(std::make_unique<ScriptedTask>(&manager, trace, "join"), 15000);
    // Valid only while the manager keeps the task, so it is not used after the update that removes
    // it.
    const Task& task = *manager.GetTasks().front();
    EXPECT_EQ(task.startTime, 1000u);
    // The deadline is the start time plus the time-out: 1000 + 15000 = 16000.
    EXPECT_EQ(task.deadline, 16000u);
    EXPECT_EQ(task.state, Task::STATE_RUNNING);

    // Exactly at the deadline the task is still running; one millisecond later it times out.
    NetTest::FakeClock::SetMilliseconds(16000);
    manager.Update();
    ASSERT_EQ(manager.GetTasks().size(), 1u);
    EXPECT_TRUE(trace.empty());

    NetTest::FakeClock::SetMilliseconds(16001);
    manager.Update();
    EXPECT_TRUE(manager.GetTasks().empty());
    EXPECT_EQ(trace, (std::vector<std::string>{"join OnTimeOut", "join OnFailed", "manager failed", "join deleted"}));
}

TEST(QelNetTasks, OutcomeDecidedInAMessageIsReportedAtTheNextUpdate)
{
    NetTest::FakeClock clock;
    std::vector<std::string> trace;
    RecordingManager manager(trace);
    auto first = std::make_unique<ScriptedTask>(&manager, trace, "first");
    // The switches are set while the test still owns the task, before it is moved into the
    // manager.
    first->acceptMessages = true;
    first->succeedOnMessage = true;
    auto second = std::make_unique<ScriptedTask>(&manager, trace, "second");
    second->acceptMessages = true;
    manager.StartTask(std::move(first), 100);
    manager.StartTask(std::move(second), 100);

    MessageIncomingData message;
    EXPECT_TRUE(manager.OfferMessage(message));
    // Every task sees the message even though the first one accepted it, unlike the processors,
    // where the first taker ends the walk.
    EXPECT_EQ(trace, (std::vector<std::string>{"first saw message", "second saw message"}));
    EXPECT_EQ(manager.GetTasks().size(), 2u);

    // Past the deadline, yet the success decided earlier wins: a finished task is not checked again.
    NetTest::FakeClock::SetMilliseconds(500);
    trace.clear();
    manager.Update();
    ASSERT_EQ(manager.GetTasks().size(), 0u);
    // The first task is reported and deleted before the second is looked at. Both had a deadline
    // of 100, so at 500 the undecided one times out.
    EXPECT_EQ(trace, (std::vector<std::string>{"first OnSucceeded", "manager succeeded", "first deleted",
                         "second OnTimeOut", "second OnFailed", "manager failed", "second deleted"}));
}

TEST(QelNetTasks, TaskQueuedDuringAnUpdateStartsAtTheEndOfTheNextOne)
{
    NetTest::FakeClock clock;
    std::vector<std::string> trace;
    RecordingManager manager(trace);
    manager.queueOnSuccess = true;
    manager.StartTask(std::make_unique<ScriptedTask>(&manager, trace, "first"), 100);
    // The manager gives out its tasks as const, so the cast lets the test settle the outcome from
    // outside.
    const_cast<Task&>(*manager.GetTasks().front()).Succeed();

    manager.Update();
    EXPECT_TRUE(manager.GetTasks().empty());
    // The task queued from the success callback waits in a list of its own and is not started by
    // the update that was running.
    ASSERT_EQ(manager.GetNewTasks().size(), 1u);
    EXPECT_EQ(manager.GetNewTasks().front()->state, Task::STATE_NEW);

    NetTest::FakeClock::SetMilliseconds(50);
    manager.Update();
    ASSERT_EQ(manager.GetTasks().size(), 1u);
    const Task& started = *manager.GetTasks().front();
    EXPECT_EQ(started.state, Task::STATE_RUNNING);
    EXPECT_EQ(started.startTime, 50u);
    // The 100 ms count from the start at 50 and not from the queueing at 0, hence 150.
    EXPECT_EQ(started.deadline, 150u);

    // Clearing destroys a task that is still running, as the last trace entry shows.
    manager.ClearTasks();
    EXPECT_EQ(trace.back(), "queued deleted");
}
}
