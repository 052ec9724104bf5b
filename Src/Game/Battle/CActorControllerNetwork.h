#pragma once  // Src/Game/Battle/CActorControllerNetwork.h
#include "Battle/CActorController.h"
#include "Battle/GPCommand.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The opponent's warband in a network battle: no local decisions, nothing pending; the peer's turns are filed
// into the turn buffer as they arrive (ReceiveTurn) and the battle's turn step waits until the next turn is
// here. A ring of the last three turns received says which turns are ready; inactive until the battle-ready
// hand-shake, so the first boundary stalls until both sides are ready. Holds no network code. Main thread only.
class CActorControllerNetwork : public CActorController
{
public:
    static constexpr std::size_t RING_SIZE = 3;

    // Reset at once.
    CActorControllerNetwork() { Reset(); }

    // Every ring entry {0, not received}, then turns 0 and 1 received (the first boundary asks for turn 1 and the
    // peer's first packet carries turn 2), next slot 2, inactive, last turn received 1.
    void Reset();
    // Nothing is pending: nothing to file.
    void FlushCommands(std::int32_t) override {}
    // True when active and a ring entry holds the turn as received.
    bool IsTurnReady(std::int32_t turn) override;
    std::int32_t GetType() const override { return 1; }
    bool IsLocal() const override { return false; }

    // Marks the next ring entry {turn, received}, advances the slot, then files the commands in list order for
    // that turn (the turn buffer takes them; null entries are skipped).
    void ReceiveTurn(std::int32_t turn, std::vector<std::unique_ptr<GPCommand>> commands);

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    // The turn of the last ReceiveTurn (1 after Reset), for checking that turns come in sequence.
    std::int32_t GetLastReceivedTurn() const { return m_lastReceivedTurn; }

private:
    struct ReceivedTurn
    {
        std::int32_t turn = 0;
        bool received = false;
    };

    bool m_active = false;
    std::uint32_t m_nextSlot = 0;
    std::array<ReceivedTurn, RING_SIZE> m_received{};
    std::int32_t m_lastReceivedTurn = 0;
};
