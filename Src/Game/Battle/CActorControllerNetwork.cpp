/*
 * Records which of the peer's turns have arrived in a small ring, so that a turn boundary can wait
 * until that turn's commands are in the turn buffer.
 */
#include "Battle/CActorControllerNetwork.h"

#include "Battle/GPCommand.h"

void CActorControllerNetwork::Reset()
{
    m_received.fill(ReceivedTurn{});
    m_received[0] = {0, true};
    m_received[1] = {1, true};
    m_nextSlot = 2;
    m_active = false;
    m_lastReceivedTurn = 1;
}

bool CActorControllerNetwork::IsTurnReady(std::int32_t turn)
{
    if (!m_active)
        return false;
    for (const ReceivedTurn& entry : m_received)
    {
        if (entry.received && entry.turn == turn)
            return true;
    }
    return false;
}

void CActorControllerNetwork::ReceiveTurn(std::int32_t turn, std::vector<std::unique_ptr<GPCommand>> commands)
{
    // The oldest entry is overwritten: after Reset, turn 2 goes into slot 2, then turn 3 replaces
    // turn 0.
    m_received[m_nextSlot] = {turn, true};
    m_nextSlot = (m_nextSlot + 1) % RING_SIZE;
    m_lastReceivedTurn = turn;
    for (std::unique_ptr<GPCommand>& command : commands)
    {
        if (command)
            m_turnBuffer.AddCommand(std::move(command), turn);
    }
}
