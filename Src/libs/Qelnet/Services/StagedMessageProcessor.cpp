/*
 * Passes messages through an ordered row of stages in both directions. Each stage has an input and
 * an output list per direction; Process empties the inputs, and the base handlers simply forward
 * to the outputs. Incoming messages enter at the first stage and leave at the last, while outgoing
 * ones go from last to first. A chain without stages moves messages straight to its own outputs.
 */
#include "QelNet/StagedMessageProcessor.h"

namespace QelNet
{
QELNET_DEFINE_ROOT_CLASS(StagedMessageProcessor, "StagedMessageProcessor")
QELNET_DEFINE_CLASS(StageChain, "StageChain", StagedMessageProcessor)

namespace
{
void MoveAll(MessageList& from, MessageList& to)
{
    while (!from.empty())
    {
        to.push_back(std::move(from.front()));
        from.pop_front();
    }
}
}

void StagedMessageProcessor::Process()
{
    while (!outgoingIn.empty())
    {
        // Taken off the queue before it is handled, so a handler may push more outgoing messages
        // and they are still handled in this pass.
        std::unique_ptr<Message> message = std::move(outgoingIn.front());
        outgoingIn.pop_front();
        ProcessOutgoing(std::move(message));
    }
    while (!incomingIn.empty())
    {
        std::unique_ptr<Message> message = std::move(incomingIn.front());
        incomingIn.pop_front();
        ProcessIncoming(std::move(message));
    }
}

void StagedMessageProcessor::ProcessIncoming(std::unique_ptr<Message> message)
{
    incomingOut.push_back(std::move(message));
}

void StagedMessageProcessor::ProcessOutgoing(std::unique_ptr<Message> message)
{
    outgoingOut.push_back(std::move(message));
}

void StagedMessageProcessor::PushOutgoing(std::unique_ptr<Message> message)
{
    outgoingIn.push_back(std::move(message));
}

void StagedMessageProcessor::PushIncoming(std::unique_ptr<Message> message)
{
    incomingIn.push_back(std::move(message));
}

void StageChain::ProcessOutgoing(std::unique_ptr<Message> message)
{
    if (m_stages.empty())
        outgoingOut.push_back(std::move(message));
    else
        m_stages.back()->PushOutgoing(std::move(message));
}

void StageChain::ProcessIncoming(std::unique_ptr<Message> message)
{
    if (m_stages.empty())
        incomingOut.push_back(std::move(message));
    else
        m_stages.front()->PushIncoming(std::move(message));
}

// Each stage runs twice per pass: forwards for the incoming side, backwards for the outgoing side.
void StageChain::Process()
{
    // Must run first: it feeds the chain's own inputs, through the overrides above, to the stages
    // at either end.
    StagedMessageProcessor::Process();
    if (m_stages.empty())
        return;
    const std::size_t count = m_stages.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        m_stages[i]->Process();
        if (i + 1 < count)
            MoveAll(m_stages[i]->incomingOut, m_stages[i + 1]->incomingIn);
    }
    // The index is unsigned, so it is tested before it is lowered: a count of 3 visits 2, 1 and 0.
    for (std::size_t i = count; i-- > 0;)
    {
        m_stages[i]->Process();
        if (i > 0)
            MoveAll(m_stages[i]->outgoingOut, m_stages[i - 1]->outgoingIn);
    }
    MoveAll(m_stages.front()->outgoingOut, outgoingOut);
    MoveAll(m_stages.back()->incomingOut, incomingOut);
}

void StageChain::AppendStage(std::unique_ptr<StagedMessageProcessor> stage)
{
    if (stage != nullptr)
        m_stages.push_back(std::move(stage));
}
}
