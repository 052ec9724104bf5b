/*
 * Checks how the event history keeps, describes and frees the events dispatched while it exists,
 * and which log file it writes them to. An event posted without listeners goes through dispatch
 * straight to the current history. A shared journal shows when it was logged and freed, and the
 * log file is read back from a temporary folder. A history becomes current when constructed and is
 * no longer current once destroyed, so many tests put it in an inner block and check what remains
 * after it.
 */
#include "Events/CEventLog.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"

#include "EventTestFixtures.h"
#include "Support/FakeEventSubjects.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace EventTests;

namespace
{
// Classes of these tests have no listeners; they only go through the dispatch to the history.
using LoggedEvent = TestEvent<100>;

class CEventLogTest : public testing::Test
{
protected:
    // The asserts are fatal, so the test body does not run when an earlier test left a history or
    // battle behind. The journal is cleared because the tests compare its whole contents or its
    // size.
    void SetUp() override
    {
        ASSERT_EQ(CEventLog::GetCurrent(), nullptr);
        ASSERT_EQ(GetEventContext().battle, nullptr);
        Journal().clear();
    }
    void TearDown() override { EXPECT_EQ(CEventPool<LoggedEvent>::NumListeners(), 0u); }
};

// freed counts the events deleted while the history still exists, which is posted minus num: 250
// posted and 100 kept gives 150.
struct RingCase
{
    const char* name;
    int posted;
    std::int32_t num;
    // Slot of the oldest event. It stays 0 until the ring is full, then moves on by one for each
    // event: 250 posts overwrite 150 times, and 150 % 100 is 50.
    std::int32_t head;
    int oldest;  // value of the event at index 0
    std::size_t freed;
};
const RingCase RING_CASES[] = {
    {"Empty", 0, 0, 0, 0, 0},
    {"One", 1, 1, 0, 1, 0},
    {"Full", 100, 100, 0, 1, 0},
    {"The101stDeletesTheFirst", 101, 100, 1, 2, 1},
    {"After250", 250, 100, 50, 151, 150},
};
class CEventLogRingTest : public CEventLogTest, public testing::WithParamInterface<RingCase> {};

TEST_P(CEventLogRingTest, KeepsTheLast100EventsOldestFirstAndDeletesTheRest)
{
    const RingCase& c = GetParam();
    {
        CEventLog history("");
        EXPECT_EQ(CEventLog::GetCurrent(), &history);
        for (int i = 1; i <= c.posted; ++i)
            Post<LoggedEvent>(i);
        EXPECT_EQ(history.Num(), c.num);
        EXPECT_EQ(history.GetHead(), c.head);
        // At counts from the oldest event, not from slot 0: after 250 posts index 0 holds value
        // 151 and index 99 holds value 250.
        for (std::int32_t i = 0; i < history.Num(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(static_cast<const LoggedEvent*>(history.At(i))->m_value, c.oldest + i);
        }
        // The boundary between kept and deleted must be exact: after 101 posts event 2 is still
        // alive and event 1 has been deleted once.
        EXPECT_EQ(CountInJournal("free:" + std::to_string(c.oldest)), 0u);
        if (c.freed > 0)
        {
            EXPECT_EQ(CountInJournal("free:" + std::to_string(c.oldest - 1)), 1u);
        }
        EXPECT_EQ(Journal().size(), static_cast<std::size_t>(c.posted) + c.freed);  // one log line each
    }
    EXPECT_EQ(CEventLog::GetCurrent(), nullptr);
    // Each event ends with one log line and one free line, whether a newer one pushed it out or it
    // went with the ring: 101 posts give 202 lines.
    EXPECT_EQ(Journal().size(), static_cast<std::size_t>(c.posted) * 2);  // the rest go with the history
}
INSTANTIATE_TEST_SUITE_P(CEventLog, CEventLogRingTest, testing::ValuesIn(RING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Dispatch takes ownership of the event in this case too. The journal holds the free line alone,
// so no description was made first.
TEST_F(CEventLogTest, WithoutAHistoryLoggingDeletesTheEventUndescribed)
{
    Post<LoggedEvent>(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"free:1"}));  // ASan reports it if it leaked instead
}

struct StepCase
{
    const char* name;
    std::optional<std::int32_t> battleStep;
    const char* line;
};
const StepCase STEP_CASES[] = {
    {"OutsideABattle", std::nullopt, "EVENT Test Step -1: value 1\n"},
    {"AtTheBattlesStep", 5120, "EVENT Test Step 5120: value 1\n"},
    {"AtTheFirstStep", 0, "EVENT Test Step 0: value 1\n"},
};
class CEventLogStepTest : public CEventLogTest, public testing::WithParamInterface<StepCase> {};

TEST_P(CEventLogStepTest, WritesTheTypeNameAndTheBattleStepBeforeTheText)
{
    const StepCase& c = GetParam();
    TestSupport::TempFolder folder;
    std::optional<TestSupport::FakeEventBattle> battle;
    // This asks whether a step is given, not whether it is nonzero, so the step 0 case still gets
    // a battle. Only the nullopt case runs without one, and its line shows -1.
    if (c.battleStep)
    {
        battle.emplace();
        battle->m_step = *c.battleStep;
    }
    {
        CEventLog history(folder.Path());
        Post<LoggedEvent>(1);
    }
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"), c.line);
}
INSTANTIATE_TEST_SUITE_P(CEventLog, CEventLogStepTest, testing::ValuesIn(STEP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is read while the history still has it open, so a line is found there only if it was
// flushed when written. The text planted beforehand must be gone as soon as the history is
// constructed.
TEST_F(CEventLogTest, WritesOneFlushedLinePerEventToAFileANewHistoryTruncates)
{
    TestSupport::TempFolder folder;
    TestSupport::TempFolder::WriteFile(folder / "Event.log", "left by the last run\n");
    {
        CEventLog history(folder.Path());
        EXPECT_TRUE(history.HasFile());
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"), "");
        Post<LoggedEvent>(1);
        Post<LoggedEvent>(2);
        (new LoggedEvent(3, " 100% %s %d"))->Dispatch();  // a text from elsewhere is never a format
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"),
                  "EVENT Test Step -1: value 1\nEVENT Test Step -1: value 2\nEVENT Test Step -1: value 3 100% %s %d\n");
    }
    {
        CEventLog history(folder.Path());
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"), "");
    }
    // The first history released Event.log at the end of its block, so the second could open it
    // again and had no need of the fallback name.
    EXPECT_FALSE(std::filesystem::exists(folder / "Event2.log"));
}

// A done save is posted as the order-failure event's code 28; its line says it was done, a refused one failed.
TEST_F(CEventLogTest, ADoneSaveIsLoggedAsDoneWithItsNameAndARefusedOneAsAFailure)
{
    TestSupport::TempFolder folder;
    {
        CEventLog history(folder.Path());
        // The order matters: the log is split at its first line break, so the done save must be
        // posted first and the refused one second.
        for (const EFailedAction code : {EFailedAction::SaveSucess, EFailedAction::CantSaveOnFight})
        {
            auto* event = new CEventActionFailed;
            event->m_code = static_cast<std::int32_t>(code);
            std::snprintf(event->m_text, sizeof(event->m_text), "ford1");
            event->Dispatch();
        }
    }
    const std::string log = TestSupport::TempFolder::ReadFile(folder / "Event.log");
    const std::size_t newline = log.find('\n');
    // Without a line break, newline + 1 would wrap to 0 and refused would hold the whole log, so
    // the test stops here.
    ASSERT_NE(newline, std::string::npos) << log;
    const std::string done = log.substr(0, newline);
    const std::string refused = log.substr(newline + 1);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(done.rfind("EVENT Save Done Step -1: ", 0), 0u) << done;
    // The suffix " (ford1)" is 8 characters long.
    EXPECT_EQ(done.substr(done.size() - 8), " (ford1)") << done;
    EXPECT_EQ(refused.rfind("EVENT Action Failed Step -1: ", 0), 0u) << refused;
    EXPECT_EQ(refused.find("ford1"), std::string::npos) << refused;
}

TEST_F(CEventLogTest, CutsALineAt2048Characters)
{
    TestSupport::TempFolder folder;
    {
        CEventLog history(folder.Path());
        (new LoggedEvent(1, std::string(5000, 'x')))->Dispatch();
    }
    const std::string contents = TestSupport::TempFolder::ReadFile(folder / "Event.log");
    ASSERT_EQ(contents.size(), CEventLog::LINE_SIZE);  // 2047 characters and the line break
    // The text before the filler takes 27 characters, so 2020 of the 5000 x characters fit before
    // the line break.
    EXPECT_EQ(contents.substr(0, 28), "EVENT Test Step -1: value 1x");
    EXPECT_EQ(contents.substr(contents.size() - 2), "x\n");
}

TEST_F(CEventLogTest, FallsBackToEvent2LogWhenEventLogCannotBeOpened)
{
    TestSupport::TempFolder folder;
    // A directory that already has the file's name makes opening it for writing fail.
    std::filesystem::create_directory(folder / "Event.log");
    {
        CEventLog history(folder.Path());
        EXPECT_TRUE(history.HasFile());
        Post<LoggedEvent>(1);
    }
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event2.log"), "EVENT Test Step -1: value 1\n");
}

TEST_F(CEventLogTest, KeepsEventsWithoutAFileWhenNeitherLogOpens)
{
    TestSupport::TempFolder folder;
    std::filesystem::create_directory(folder / "Event.log");
    std::filesystem::create_directory(folder / "Event2.log");
    CEventLog history(folder.Path());
    EXPECT_FALSE(history.HasFile());
    Post<LoggedEvent>(1);
    EXPECT_EQ(history.Num(), 1);
    // Read while the history is alive, so there is no free line yet: the event was described and
    // kept although nothing could be written.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"log:1"}));
}
}

namespace
{
// Both histories are alive at once here, unlike in the truncation test, so the second finds
// Event.log taken. Event 2 appears only in the second one's file, which shows that the history
// constructed last receives the events.
TEST_F(CEventLogTest, ASecondGameOnTheSameFolderWritesEvent2LogAndLeavesTheFirstOnesLogAlone)
{
    TestSupport::TempFolder folder;
    {
        CEventLog first(folder.Path());
        ASSERT_TRUE(first.HasFile());
        Post<LoggedEvent>(1);
        {
            CEventLog second(folder.Path());
            EXPECT_TRUE(second.HasFile());
            Post<LoggedEvent>(2);
        }
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"), "EVENT Test Step -1: value 1\n");
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event2.log"), "EVENT Test Step -1: value 2\n");
    }
    // Once released, the next game takes Event.log again and empties it.
    CEventLog next(folder.Path());
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "Event.log"), "");
}
}
