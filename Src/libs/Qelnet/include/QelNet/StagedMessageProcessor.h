#pragma once  // Src/libs/Qelnet/include/QelNet/StagedMessageProcessor.h
#include "QelNet/ClassInfo.h"
#include "QelNet/Message.h"

#include <memory>
#include <vector>

namespace QelNet
{
// A stage between the transport and the processors that may transform messages both ways. The default stage
// passes everything through. Main thread only.
class StagedMessageProcessor : public Described
{
public:
    QELNET_DECLARE_CLASS()

    StagedMessageProcessor() = default;
    virtual ~StagedMessageProcessor() = default;
    StagedMessageProcessor(const StagedMessageProcessor&) = delete;
    StagedMessageProcessor& operator=(const StagedMessageProcessor&) = delete;

    // Drains `outgoingIn` through ProcessOutgoing, then `incomingIn` through ProcessIncoming, each in order.
    virtual void Process();
    virtual void ProcessIncoming(std::unique_ptr<Message> message);
    virtual void ProcessOutgoing(std::unique_ptr<Message> message);
    virtual void PushOutgoing(std::unique_ptr<Message> message);
    virtual void PushIncoming(std::unique_ptr<Message> message);

    MessageList outgoingIn;
    MessageList outgoingOut;
    MessageList incomingIn;
    MessageList incomingOut;
};

// An ordered chain of stages, stage 0 nearest the transport: one Process carries an incoming message through
// stages 0 to n-1 and an outgoing one through n-1 to 0. With no stage it hands everything through unchanged.
class StageChain : public StagedMessageProcessor
{
public:
    QELNET_DECLARE_CLASS()

    void Process() override;
    void ProcessIncoming(std::unique_ptr<Message> message) override;
    void ProcessOutgoing(std::unique_ptr<Message> message) override;

    // Adds a stage at the far end from the transport. The chain owns its stages.
    void AppendStage(std::unique_ptr<StagedMessageProcessor> stage);
    std::size_t GetStageCount() const { return m_stages.size(); }

private:
    std::vector<std::unique_ptr<StagedMessageProcessor>> m_stages;
};
}
