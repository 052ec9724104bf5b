/*
 * Drives the congestion window with chosen sends, acknowledgements and losses, and reads its
 * public fields after the steps. A send adds its bytes to inFlight and an entry to inFlightList.
 * An acknowledgement takes out the entries at or below its sequence, may grow the window and adds
 * to the round-trip average, while a loss empties the list and goes back to slow start. Times are
 * passed in as plain milliseconds, so no clock is needed. The last test covers the timeout that
 * ReliableChannel derives from the average.
 */
#include "NetTestSupport.h"

#include "QelNet/CongestionControl.h"
#include "QelNet/ReliableChannel.h"

#include <gtest/gtest.h>

namespace
{
using QelNet::CongestionControl;

TEST(QelNetCongestion, FreshWindowTakesTwoFullDatagrams)
{
    CongestionControl control;
    EXPECT_TRUE(control.IsWindowOpen());
    control.OnSend(1, 1200, 0);
    EXPECT_TRUE(control.IsWindowOpen());
    control.OnSend(2, 1200, 0);
    // The fresh window is 2400 bytes, and it counts as closed once the bytes in flight equal it,
    // not only when they exceed it.
    EXPECT_FALSE(control.IsWindowOpen());
    control.OnSend(2, 1200, 5);  // a resend of a tracked sequence is not counted twice
    EXPECT_EQ(control.inFlight, 2400);
    control.OnAck(1, 10);
    EXPECT_TRUE(control.IsWindowOpen());
    // In slow start an acknowledgement adds 1200: 2400 + 1200 = 3600.
    EXPECT_EQ(control.window, 3600);
}

TEST(QelNetCongestion, TheTwoHundredFiftyFifthAcknowledgementEndsSlowStart)
{
    NetTest::CapturedLog log;
    CongestionControl control;
    for (std::uint32_t sequence = 1; sequence <= 255; ++sequence)
    {
        // Each round adds a full 1200 to the window although only 100 bytes were sent, so growth
        // here goes by acknowledgements and not by bytes.
        control.OnSend(sequence, 100, sequence);
        control.OnAck(sequence, sequence + 1);
        if (sequence == 254)
        {
            EXPECT_EQ(control.phase, CongestionControl::PHASE_SLOW_START);
        }
    }
    // The acknowledgement that ends slow start still adds its own 1200, which gives 308400.
    EXPECT_EQ(control.window, 2400 + 255 * 1200);
    EXPECT_EQ(control.phase, CongestionControl::PHASE_AVOIDANCE);
    EXPECT_TRUE(log.Contains("[Debug - Transport ] Congestion Control - Slow END")) << log.Joined();

    // Avoidance: one datagram more per window's worth of acknowledged bytes.
    const std::int32_t window = control.window;
    // 308399 acknowledged bytes are one short of the window, so it stays. The single byte sent
    // next completes the sum, which shows that the count carries over from one acknowledgement to
    // the next.
    control.OnSend(300, static_cast<std::uint32_t>(window - 1), 400);
    control.OnAck(300, 401);
    EXPECT_EQ(control.window, window);
    control.OnSend(301, 1, 402);
    control.OnAck(301, 403);
    EXPECT_EQ(control.window, window + 1200);

    control.OnLoss();
    EXPECT_EQ(control.phase, CongestionControl::PHASE_SLOW_START);
    EXPECT_TRUE(log.Contains("[Debug - Transport ] Congestion Control - Back to slow start"));
}

TEST(QelNetCongestion, LossHalvesWhatWasInFlightIntoTheThreshold)
{
    struct Case
    {
        std::uint32_t inFlight;
        std::int32_t threshold;
    };
    // The threshold is half the bytes in flight but at least 2400: 10000 gives 5000, while 3000
    // would give 1500 and is raised.
    for (const Case& c : {Case{10000, 5000}, Case{3000, 2400}, Case{0, 2400}})
    {
        CongestionControl control;
        // Half of this would be 10000, which no case expects, so a threshold taken from the window
        // instead of the bytes in flight would show.
        control.window = 20000;
        if (c.inFlight > 0)
            control.OnSend(1, c.inFlight, 0);
        control.OnLoss();
        EXPECT_EQ(control.threshold, c.threshold) << c.inFlight;
        EXPECT_EQ(control.window, 1200);
        EXPECT_EQ(control.inFlight, 0);
        EXPECT_TRUE(control.inFlightList.empty());
        // What was in flight is forgotten: its acknowledgement neither grows the window nor gives a sample.
        control.OnAck(1, 50);
        EXPECT_EQ(control.window, 1200);
        EXPECT_EQ(control.averageRtt, -1);
    }
}

TEST(QelNetCongestion, AcknowledgementBelowEveryTrackedSequenceChangesNothing)
{
    CongestionControl control;
    control.OnSend(5, 1200, 0);
    control.OnSend(6, 1200, 0);
    control.OnAck(4, 100);
    EXPECT_EQ(control.window, 2400);
    EXPECT_EQ(control.inFlight, 2400);
    EXPECT_EQ(control.inFlightList.size(), 2u);
    // The average stays at -1 until there is a first sample.
    EXPECT_EQ(control.averageRtt, -1);
}

// After a loss a resend of an older sequence is tracked behind newer ones: the list is out of order, and an
// acknowledgement must still find every tracked sequence at or below it.
TEST(QelNetCongestion, AcknowledgementAfterAnOutOfOrderResendTakesEverySequenceAtOrBelowIt)
{
    CongestionControl control;
    control.OnSend(10, 1000, 0);
    control.OnSend(3, 1000, 0);
    control.OnSend(10, 1000, 0);  // still tracked, behind a lower one
    control.OnSend(3, 1000, 0);
    // Four sends but two distinct sequences, hence 2 * 1000 bytes.
    EXPECT_EQ(control.inFlight, 2000);
    control.OnAck(5, 40);
    ASSERT_EQ(control.inFlightList.size(), 1u);
    EXPECT_EQ(control.inFlightList.front().sequence, 10u);
    EXPECT_EQ(control.inFlight, 1000);
    EXPECT_EQ(control.averageRtt, 40);
    control.OnSend(11, 1000, 50);
    control.OnSend(12, 1000, 50);
    // Takes 10, left over from before, together with 11.
    control.OnAck(11, 60);
    ASSERT_EQ(control.inFlightList.size(), 1u);
    EXPECT_EQ(control.inFlightList.front().sequence, 12u);
}

TEST(QelNetCongestion, AverageRttIsTheIntegerMeanOfTheLastSixtyFourSamples)
{
    CongestionControl control;
    control.OnSend(1, 100, 0);
    control.OnSend(2, 100, 0);
    control.OnSend(3, 100, 0);
    control.OnAck(1, 100);
    control.OnAck(2, 200);
    control.OnAck(3, 301);
    // The samples are 100, 200 and 301; 601 / 3 is cut down to 200.
    EXPECT_EQ(control.averageRtt, 200);

    for (std::uint32_t sequence = 10; sequence < 80; ++sequence)
    {
        control.OnSend(sequence, 10, 1000);
        control.OnAck(sequence, 1010);  // 70 samples of 10 ms push the first three out
    }
    // 73 samples were given in all, and the 64 kept are all from the loop.
    EXPECT_EQ(control.rttSamples.size(), 64u);
    EXPECT_EQ(control.averageRtt, 10);
}

TEST(QelNetCongestion, RetransmissionTimeOutIsFourAveragesWithinItsBounds)
{
    // Without a sample the timeout is 500. Otherwise four averages are held between 300 and 1000:
    // 50 gives 200 and is raised to 300, 400 gives 1600 and is lowered to 1000.
    EXPECT_EQ(QelNet::ReliableChannel::RetransmissionTimeout(-1), 500u);
    EXPECT_EQ(QelNet::ReliableChannel::RetransmissionTimeout(50), 300u);
    EXPECT_EQ(QelNet::ReliableChannel::RetransmissionTimeout(200), 800u);
    EXPECT_EQ(QelNet::ReliableChannel::RetransmissionTimeout(400), 1000u);
}
}
