// Tests/libs/QelRenderer/Scene/TimeModifierTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/TimeModifier.h"

namespace
{
using QelRenderer::ParameterWriteContext;
using QelRenderer::TimeModifier;

// Checks a clock that grows by the frame's seconds once for each new frame number and is written
// out as one float however often it is asked for. The helper passes the context's address as an
// integer, so a null context arrives as zero and the current time is written unchanged.
float Write(TimeModifier& time, const ParameterWriteContext* context)
{
    float value = -1.0f;
    time.WriteTime(reinterpret_cast<std::uint8_t*>(&value), reinterpret_cast<std::uintptr_t>(context), 0);
    return value;
}

TEST(TimeModifier, AdvancesOncePerFrameByTheFrameSeconds)
{
    TimeModifier time;
    ParameterWriteContext frame;
    frame.frameSeconds = 0.02f;
    frame.gameSeconds = 5.0f;  // not what it counts
    for (std::int32_t n = 1; n <= 3; ++n)
    {
        frame.frameNumber = n;
        const float first = Write(time, &frame);
        EXPECT_EQ(Write(time, &frame), first);  // a second Property in the same frame sees the same time
    }
    // Three frames of 0.02 s make 0.06; had the second write in each frame counted too, the sum
    // would be 0.12.
    EXPECT_NEAR(time.GetTime(), 0.06f, 1e-6f);
    EXPECT_EQ(time.GetLastFrame(), 3);
    EXPECT_EQ(Write(time, nullptr), time.GetTime());
    frame.frameNumber = 2;  // an earlier frame number does not advance it
    EXPECT_EQ(Write(time, &frame), time.GetTime());
}

TEST(TimeModifier, DeclaresOneFloatAndCountsAsPerFrame)
{
    TimeModifier time;
    QelRenderer::ParameterDeclarationList list;
    time.DeclareParameters(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "TIME");
    EXPECT_EQ(list[0].format, 114);
    // Kinds 1 and 2 giving different stamps is what marks the modifier as per-frame.
    EXPECT_NE(time.GetChangeStamp(1), time.GetChangeStamp(2));
    EXPECT_EQ(time.GetChangeStamp(41), 41);
}
}
