/*
 * Tests small base utilities that do not depend on each other: debug output, clock conversion,
 * fixed-size texts, aligned memory and pool growth steps. Most checks sit at the limits, such as
 * texts longer than their buffer, positions past the end, counts near the 64-bit range and freeing
 * null. Texts that do not fit are cut and stay terminated.
 */
#include "Common/AlignedAlloc.h"
#include "Common/Clock.h"
#include "Common/DebugOutput.h"
#include "Common/FixedString.h"
#include "Common/PoolGrowth.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

namespace
{
TEST(DebugPrint, FormatsIntoTheSharedBufferAndCutsLongTexts)
{
    testing::internal::CaptureStderr();
    Common::DebugPrint("value %d of %s\n", 42, "x");
    // Of the 5000 characters 2047 come out, with no mark where the text was cut.
    Common::DebugPrint("%s", std::string(5000, 'a').c_str());
    // The text is written as it is: %d stays in the output, so this call does no formatting.
    OutputDebugLocked("raw %d");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "value 42 of x\n" + std::string(2047, 'a') + "raw %d");
}

TEST(Clock, ConvertsCountsWithoutOverflowAndNeverGoesBack)
{
    EXPECT_EQ(Common::CounterToMs(1500, 1000), 1500);
    // 2999999 counts at a billion a second are 2.999999 ms, and the fraction is dropped.
    EXPECT_EQ(Common::CounterToMs(2999999, 1000000000), 2);
    // count x 1000 would overflow 64 bits here; the split conversion does not.
    const std::int64_t large = std::numeric_limits<std::int64_t>::max() / 10;
    EXPECT_EQ(Common::CounterToMs(large, 1000000000), large / 1000000);

    std::uint64_t previous = Common::GetTimeMs();
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint64_t now = Common::GetTimeMs();
        // Equal readings are fine, since many calls fall within one millisecond. ASSERT stops at
        // the first step back.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(FixedString1024, FindsAndCutsWithinItsText)
{
    FixedString1024 text("Data/Gui/Layout.xml");
    EXPECT_EQ(text.Find('/'), 4);
    // The start position comes first, and the result still counts from the beginning of the text,
    // so searching from 5 gives 8 and not 3.
    EXPECT_EQ(text.Find(5, '/'), 8);
    EXPECT_EQ(text.Find(9, '/'), -1);
    EXPECT_EQ(text.Find(500, '/'), -1);

    FixedString1024 part;
    // The end is exclusive: 5 to 8 takes the characters at 5, 6 and 7. An end of -1 or past the
    // text means up to its end.
    text.SubString(part, 5, 8);
    EXPECT_STREQ(part.CStr(), "Gui");
    text.SubString(part, 9, -1);
    EXPECT_STREQ(part.CStr(), "Layout.xml");
    text.SubString(part, 9, 5000);
    EXPECT_STREQ(part.CStr(), "Layout.xml");
    text.SubString(part, 8, 8);
    EXPECT_STREQ(part.CStr(), "");

    FixedString1024 longText(std::string(3000, 'z').c_str());
    EXPECT_EQ(longText.Length(), 1023u);
}

TEST(FixedTexts, StartsWithUpperCaseAndJoin)
{
    EXPECT_TRUE(StringStartsWith("", "anything"));
    EXPECT_TRUE(StringStartsWith("GUI.", "GUI.translationtable"));
    EXPECT_FALSE(StringStartsWith("GUI.", "GUI"));
    EXPECT_FALSE(StringStartsWith("gui", "GUI"));

    // A short source on the heap: reading past its terminator would trip the address sanitizer.
    auto source = std::make_unique<char[]>(6);
    // The sixth byte is the terminator.
    std::memcpy(source.get(), "ab-Cd", 6);
    char upper[FixedString1024::SIZE];
    UpperCase1024(source.get(), upper);
    EXPECT_STREQ(upper, "AB-CD");

    char joined[FixedString1024::SIZE] = "Data/";
    // The output comes first and the leading text last, so this gives the third argument followed
    // by the second. The output may also be an input, as here.
    JoinStrings1024(joined, "Config.xml", joined);
    EXPECT_STREQ(joined, "Data/Config.xml");
    JoinStrings1024(joined, std::string(2000, 'q').c_str(), "x");
    // The x and 1022 of the 2000 letters fit before the terminator.
    EXPECT_EQ(std::strlen(joined), 1023u);
    EXPECT_EQ(joined[0], 'x');
}

TEST(AlignedAllocation, KeepsSixteenByteAlignmentAcrossReallocation)
{
    using Common::Mem::Alloc::Aligned;
    auto* block = static_cast<std::uint8_t*>(Aligned::Allocate(24));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    for (int i = 0; i < 24; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    // The block may move, so the returned pointer replaces the old one. Growing keeps the 24 bytes
    // written before, and shrinking to 8 keeps bytes 0 to 7.
    block = static_cast<std::uint8_t*>(Aligned::Reallocate(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(block[i], i);
    block = static_cast<std::uint8_t*>(Aligned::Reallocate(block, 8));
    EXPECT_EQ(block[7], 7);
    Aligned::Free(block);
    Aligned::Free(nullptr);
}

TEST(PoolGrowth, ConstantPoliciesGiveTheirStepWhateverIsInUse)
{
    const Common::Pool::CPoolGrowthConstant constant(0, 1);
    const Common::Pool::CPoolGrowthConstantN<1024> fixed;
    // Calling through the base reference checks that the derived policy answers. Its arguments are
    // the initial size and then the step.
    const Common::Pool::CPoolGrowth& policy = constant;
    EXPECT_EQ(policy.GetInitial(), 0);
    EXPECT_EQ(policy.GetStep(0), 1);
    EXPECT_EQ(policy.GetStep(5000), 1);
    EXPECT_EQ(fixed.GetStep(3), 1024);
}
}
