/*
 * Checks QelNet's text helpers, clock texts and log hub against exact expected strings. One clock
 * test installs a fake clock, so its results are fixed numbers, while another reads the real clock
 * and allows some slack. The log tests share the single hub behind Log::GetInstance and attach
 * outputs to it for the length of one test. The file output test joins both halves: the faked wall
 * clock decides the file name as well as the stamp on the line.
 */
#include "NetTestSupport.h"

#include "QelNet/Clock.h"
#include "QelNet/Log.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct SplitCase
{
    const char* name;
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
};
// Empty pieces are kept, so empty text gives one empty piece rather than none. An empty separator
// hands the text back whole.
const SplitCase SPLIT_CASES[] = {
    {"FourParts", "1.2.3.4", ".", {"1", "2", "3", "4"}},
    {"EmptyMiddle", "1..2", ".", {"1", "", "2"}},
    {"EmptyText", "", ".", {""}},
    {"TrailingSeparator", "a.b.", ".", {"a", "b", ""}},
    {"NoSeparator", "abc", ".", {"abc"}},
    {"TwoCharacterSeparator", "a, b, c", ", ", {"a", "b", "c"}},
    {"EmptySeparator", "a.b", "", {"a.b"}},
};
class QelNetSplit : public testing::TestWithParam<SplitCase> {};
TEST_P(QelNetSplit, AppendsThePiecesBetweenSeparators)
{
    // Starts with an element already in place, because Split appends: "1..2" must leave before, 1,
    // an empty piece and 2. A Split that cleared its output would fail every case.
    std::vector<std::string> pieces = {"before"};
    QelNet::Split(GetParam().text, GetParam().separator, pieces);
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), GetParam().pieces.begin(), GetParam().pieces.end());
    EXPECT_EQ(pieces, expected);
}
INSTANTIATE_TEST_SUITE_P(QelNet, QelNetSplit, testing::ValuesIn(SPLIT_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QelNetText, LeftAndRightTakeAtMostTheLength)
{
    EXPECT_EQ(QelNet::Left("abcdef", 2), "ab");
    EXPECT_EQ(QelNet::Right("abcdef", 2), "ef");
    EXPECT_EQ(QelNet::Left("ab", 5), "ab");
    EXPECT_EQ(QelNet::Right("ab", 5), "ab");
    EXPECT_EQ(QelNet::Right("", 1), "");
}

TEST(QelNetClock, WallClockTextsPadMonthDayAndTime)
{
    NetTest::FakeClock clock;
    NetTest::FakeClock::SetUtc(2011, 11, 5, 9, 4, 7);
    EXPECT_EQ(QelNet::GetDateString(), "20111105");
    EXPECT_EQ(QelNet::GetDateTimeString(), "2011-11-05 09:04:07");
    std::uint64_t seconds = 0;
    // Starts at 1 so that the expected 0 proves the call wrote to it.
    std::uint32_t microseconds = 1;
    QelNet::GetTimeOfDay(seconds, microseconds);
    // 15283 days of 86400 seconds since 1970, plus 32647 seconds for 09:04:07.
    EXPECT_EQ(seconds, 1320483847u);
    EXPECT_EQ(microseconds, 0u);
    EXPECT_EQ(QelNet::GetMicroseconds(), 1320483847000000ull);

    NetTest::FakeClock::SetMilliseconds(1234);
    EXPECT_EQ(QelNet::GetMilliseconds(), 1234u);
}

TEST(QelNetClock, RealMillisecondClockFollowsTheMonotonicClock)
{
    const std::uint32_t first = QelNet::GetMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30))
    {
    }
    const std::uint32_t second = QelNet::GetMilliseconds();
    // The unsigned difference stays right even if the counter wraps between the readings. One
    // millisecond of slack is left below the 30 of the loop.
    EXPECT_GE(second - first, 29u);
    EXPECT_LE(second - first, 1000u);
}

TEST(QelNetLog, ThresholdAndCategoriesFilterTheLines)
{
    // No categories are set on this one, so it takes lines from all three; its threshold drops
    // just the Info line.
    NetTest::CapturedLog all(QelNet::LOG_ERROR);
    NetTest::CapturedLog filtered(QelNet::LOG_DEBUG);
    filtered.categories = {"Sockets", "Services"};

    QelNet::Log::GetInstance().Write("Services", QelNet::LOG_WARNING, "warned %d", 3);
    QelNet::Log::Info("Services", "informed");
    QelNet::Log::Error("Connections", "failed");
    // Level 7 has no name of its own; the line still passes both thresholds and is labelled
    // Unknown.
    QelNet::Log::GetInstance().Write("Sockets", 7, "odd level");

    EXPECT_EQ(all.lines, (std::vector<std::string>{"[Warning - Services ] warned 3", "[Error - Connections ] failed",
                             "[Unknown - Sockets ] odd level"}));
    EXPECT_EQ(filtered.lines, (std::vector<std::string>{"[Warning - Services ] warned 3",
                                  "[Info - Services ] informed", "[Unknown - Sockets ] odd level"}));
}

TEST(QelNetLog, LongMessagesAreCutAndReleaseEmptiesTheHub)
{
    NetTest::CapturedLog log;
    const std::string message(5000, 'm');
    QelNet::Log::Error("Buffer", "%s", message.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    // The cut counts the message alone: 4095 of the 5000 characters remain, with the prefix on
    // top.
    EXPECT_EQ(log.lines[0], "[Error - Buffer ] " + std::string(4095, 'm'));

    QelNet::Log::Release();
    QelNet::Log::Error("Buffer", "after release");
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(QelNetLog, FileOutputStartsANewFileAtMidnightUtc)
{
    TestSupport::TempFolder folder;
    NetTest::FakeClock clock;
    QelNet::FileLogOutput output;
    output.folder = folder.Path() + "/";
    // The hub gets the address of a local object, so RemoveOutput has to run before this test
    // returns.
    QelNet::Log::GetInstance().AddOutput(&output);

    // The two writes are one second apart but on different dates, so each must land alone in the
    // file of its own day.
    NetTest::FakeClock::SetUtc(2011, 11, 5, 23, 59, 59);
    QelNet::Log::Error("Transport", "before");
    NetTest::FakeClock::SetUtc(2011, 11, 6, 0, 0, 0);
    QelNet::Log::Error("Transport", "after");
    QelNet::Log::GetInstance().RemoveOutput(&output);

    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "logfile20111105.log"),
        "2011-11-05 23:59:59 - [Error - Transport ] before\n");
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "logfile20111106.log"),
        "2011-11-06 00:00:00 - [Error - Transport ] after\n");

    // Opening a file in a folder that does not exist fails, which leaves just a notice on stdout.
    // The output has left the hub by now, so Write is called directly.
    output.folder = folder.Path() + "/missing/";
    testing::internal::CaptureStdout();
    output.Write("lost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Logfile open error\n");
}
}
