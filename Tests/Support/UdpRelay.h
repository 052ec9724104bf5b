#pragma once  // Tests/Support/UdpRelay.h
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace TestSupport
{
// A UDP impairment relay for network tests: one socket on 127.0.0.1 between two endpoints on 127.0.0.1. What
// side A sends to the relay goes on to side B and back the other way, dropped (at random or as the test picks),
// duplicated and delayed (so reordered) by a seeded generator. Pumped by the test with its own clock, in the
// same loop as the nodes it connects; it never waits.
class UdpRelay
{
public:
    enum Direction
    {
        A_TO_B = 0,
        B_TO_A = 1,
    };
    struct Impairment
    {
        double dropPercent = 0.0;
        double duplicatePercent = 0.0;
        std::uint32_t minDelay = 0;  // ms, drawn evenly from minDelay to maxDelay for every copy
        std::uint32_t maxDelay = 0;
    };
    // Called for every datagram before the random impairment, with its number in its direction (from 0); true
    // drops it.
    using DropFilter = std::function<bool(Direction, std::uint32_t, const std::vector<std::uint8_t>&)>;

    UdpRelay(std::uint16_t portA, std::uint16_t portB, std::uint32_t seed);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // The relay's own port (0 when its socket could not be made).
    std::uint16_t Port() const { return m_port; }
    void SetImpairment(Direction direction, const Impairment& impairment) { m_impairment[direction] = impairment; }
    void SetDropFilter(DropFilter filter) { m_filter = std::move(filter); }
    // Reads every waiting datagram (at most `maxReads`), schedules it, and sends what is due at `now` (ms).
    void Pump(std::uint32_t now, std::size_t maxReads = 4096);

    std::uint32_t Seen(Direction direction) const { return m_seen[direction]; }
    std::uint32_t Dropped(Direction direction) const { return m_dropped[direction]; }
    std::uint32_t Duplicated(Direction direction) const { return m_duplicated[direction]; }
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    struct Held
    {
        std::uint32_t releaseTime = 0;
        std::uint64_t order = 0;
        Direction direction = A_TO_B;
        std::vector<std::uint8_t> bytes;
    };
    void Schedule(Direction direction, const std::vector<std::uint8_t>& bytes, std::uint32_t now);

    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_ports[2];
    Impairment m_impairment[2];
    DropFilter m_filter;
    std::mt19937 m_random;
    std::vector<Held> m_waiting;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(65536);
    std::uint64_t m_order = 0;
    std::uint32_t m_seen[2] = {0, 0};
    std::uint32_t m_dropped[2] = {0, 0};
    std::uint32_t m_duplicated[2] = {0, 0};
};
}
