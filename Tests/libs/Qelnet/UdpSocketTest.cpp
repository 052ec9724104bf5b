/*
 * Tests the UDP socket wrapper over real loopback traffic: binding, reading, simulated loss and
 * latency, and recovery from socket errors. Datagrams from a raw peer wait in the system until
 * Poll reads them; PopReceived then hands them out one at a time until it returns null. Fake time
 * governs the added latency, while waiting for delivery uses real sleeps. Drops and errors show up
 * only as log lines, so several tests count or search the captured log.
 */
#include "TransportTestSupport.h"

#include "QelNet/UdpSocket.h"

#include <gtest/gtest.h>

#include "Common/CrtRandom.h"
#include "Qelnet/Core/LibraryRandom.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using namespace QelNet;
using NetTest::Bytes;

// A socket on 127.0.0.1:0.
bool OpenLoopback(UdpSocket& socket)
{
    // Has to come before Open, which does the binding.
    socket.SetBindAddress("127.0.0.1");
    return socket.Open(0);
}

std::size_t DrainCount(UdpSocket& socket)
{
    std::size_t count = 0;
    // Empties the queue and discards the datagrams, so a second call counts only what was polled
    // in between.
    while (socket.PopReceived() != nullptr)
        ++count;
    return count;
}

TEST(QelNetUdpSocket, PortZeroBindsAndReportsAFreePort)
{
    UdpSocket socket;
    ASSERT_TRUE(OpenLoopback(socket));
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_NE(socket.GetLocalPort(), 0);

    UdpSocket second;
    second.SetBindAddress("127.0.0.1");
    NetTest::CapturedLog log;
    EXPECT_FALSE(second.Open(socket.GetLocalPort()));  // taken
    EXPECT_FALSE(second.IsOpen());
    // 10048 is the Winsock number for an address already in use.
    EXPECT_NE(log.Joined().find("Udp - bind - Socket error :10048"), std::string::npos) << log.Joined();
}

TEST(QelNetUdpSocket, ReceivesWhatArrivesWithItsSender)
{
    NetTest::FakeClock clock;
    UdpSocket socket;
    ASSERT_TRUE(OpenLoopback(socket));
    NetTest::RawUdp peer;
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {1, 2, 3}));
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {}));  // read and ignored
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {4}));
    // One Poll takes in everything that is waiting. The empty datagram leaves no entry, so {4} is
    // the second one popped.
    socket.Poll();
    DatagramPtr first = socket.PopReceived();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(first->endpoint.ToString(), "127.0.0.1:" + std::to_string(peer.Port()));
    DatagramPtr second = socket.PopReceived();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bytes, (Bytes{4}));
    EXPECT_EQ(socket.PopReceived(), nullptr);
}

TEST(QelNetUdpSocket, LossPercentHundredDropsEveryDatagramAndZeroNone)
{
    NetTest::FakeClock clock;
    NetTest::RawUdp peer;
    for (float loss : {100.0f, 0.0f})
    {
        // A new log and socket for each loss value, so that drops of the first round are not
        // counted in the second.
        NetTest::CapturedLog log;
        UdpSocket socket;
        socket.SetLossPercent(loss);
        ASSERT_TRUE(OpenLoopback(socket));
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {static_cast<std::uint8_t>(i)}));
        // Loopback delivery is not instant on a loaded machine: poll until all 20 are accounted for, bounded.
        std::size_t received = 0;
        std::size_t dropped = 0;
        for (int attempt = 0; attempt < 1000 && received + dropped < 20; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            socket.Poll();
            received += DrainCount(socket);
            // Assigned and not added: the log is counted from its start each time, whereas
            // DrainCount reports only new arrivals.
            dropped = static_cast<std::size_t>(
                std::count(log.lines.begin(), log.lines.end(), "[Debug - Sockets ] Packet Dropped"));
        }
        EXPECT_EQ(received, loss > 0 ? 0u : 20u) << loss;
        EXPECT_EQ(dropped, loss > 0 ? 20u : 0u) << loss;
    }
}

// The generator's largest draw gives exactly 100: a loss of 100 % drops that datagram too.
TEST(QelNetUdpSocket, LossPercentHundredDropsTheDatagramOfTheLargestDraw)
{
    NetTest::FakeClock clock;
    NetTest::RawUdp peer;
    NetTest::CapturedLog log;
    UdpSocket socket;
    socket.SetLossPercent(100.0f);
    ASSERT_TRUE(OpenLoopback(socket));
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {7}));
    // Done before the loop so that a first-use seeding cannot happen inside Poll and replace the
    // state set there.
    QelNet::LibraryRand();  // the thread's generator seeded
    // The state whose next draw is 32767 (state * 214013 + 2531011 = 0x7FFF0000).
    constexpr std::uint32_t BEFORE_LARGEST_DRAW = 4028364353u;
    std::size_t received = 0;
    for (int attempt = 0; attempt < 1000 && log.lines.empty() && received == 0; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set again before each poll, since a draw moves the state on and it is not known which
        // poll will find the datagram.
        Common::CrtSrand(BEFORE_LARGEST_DRAW);
        socket.Poll();
        received += DrainCount(socket);
    }
    EXPECT_EQ(received, 0u);
    // Exactly one drop: the datagram was seen and discarded, and did not merely fail to arrive.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "[Debug - Sockets ] Packet Dropped"), 1);
}

TEST(QelNetUdpSocket, AddedLatencyReleasesStrictlyAfterItsTime)
{
    NetTest::FakeClock clock;
    NetTest::FakeClock::SetMilliseconds(1000);
    UdpSocket socket;
    socket.SetAddedLatency(200);
    ASSERT_TRUE(OpenLoopback(socket));
    NetTest::RawUdp peer;
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {9}));
    // Read at 1000 with 200 ms added, the datagram is due at 1200. It is still held at 1200 and
    // comes out at 1201.
    socket.Poll();
    EXPECT_EQ(DrainCount(socket), 0u);
    NetTest::FakeClock::SetMilliseconds(1200);
    socket.Poll();
    EXPECT_EQ(DrainCount(socket), 0u);
    NetTest::FakeClock::SetMilliseconds(1201);
    socket.Poll();
    EXPECT_EQ(DrainCount(socket), 1u);
}

TEST(QelNetUdpSocket, PollGoesOnAfterAClosedPortAndAnOversizedDatagram)
{
    NetTest::FakeClock clock;
    NetTest::CapturedLog log;
    UdpSocket socket;
    ASSERT_TRUE(OpenLoopback(socket));
    std::uint16_t closedPort = 0;
    {
        NetTest::RawUdp gone;
        // The port is free again once the block ends and the socket closes, so nobody listens on
        // it.
        closedPort = gone.Port();
    }
    const Bytes ping = {1};
    // UDP reports no refusal at the time of sending, so the call succeeds and the error surfaces
    // in a later call on this socket.
    EXPECT_TRUE(socket.SendTo(Endpoint::Loopback(closedPort), ping.data(), 1));  // the refusal comes back later
    NetTest::RawUdp peer;
    // The oversized datagram is queued ahead of the good one, so a Poll that stopped at the first
    // error would leave {7} unread.
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), Bytes(1201, 0xAB)));
    ASSERT_TRUE(peer.SendTo(socket.GetLocalPort(), {7}));
    socket.Poll();
    DatagramPtr read = socket.PopReceived();
    ASSERT_NE(read, nullptr);
    // The first datagram popped is {7}: the long one is dropped whole and not delivered cut short.
    EXPECT_EQ(read->bytes, (Bytes{7}));
    // 10040 is the Winsock number for a message that is too long.
    EXPECT_TRUE(log.Contains("[Error - Sockets ] Socket error :10040")) << log.Joined();
}

TEST(QelNetUdpSocket, SendToRefusesAnAddressThatIsNotDotted)
{
    NetTest::CapturedLog log;
    UdpSocket socket;
    ASSERT_TRUE(OpenLoopback(socket));
    const Bytes bytes = {1};
    // A host name would first need resolving; the socket refuses it, sends nothing and writes to
    // the log.
    EXPECT_FALSE(socket.SendTo(Endpoint("localhost", 41005, false), bytes.data(), 1));
    EXPECT_FALSE(log.lines.empty());
}
}
