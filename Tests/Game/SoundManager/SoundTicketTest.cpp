/*
 * Checks which entry index each ticket class draws from a group, and when it answers -1 because
 * nothing is left. A helper builds groups over fake sounds, a ticket is bound to one by Init, and
 * repeated Next calls give the sequence to compare. Expectations on random classes hold for any
 * order drawn, except in the last test, which compares two tickets fed by equally seeded
 * generators.
 */
#include "SoundManager/SoundParams.h"
#include "SoundManager/SoundTicket.h"
#include "Game/SoundManager/SoundManagerFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace
{
// A group of n entries over sounds of the recording system.
class SoundTicketTest : public testing::Test
{
protected:
    // The returned reference stays valid when later calls grow m_records, because the vector holds
    // pointers and the groups themselves do not move. The record is made first since the group's
    // constructor and each entry take its address.
    CSoundGroup& Group(int count, bool loop)
    {
        auto record = std::make_unique<SoundGroupRecord>();
        record->params = std::make_unique<SoundParams>();
        record->params->loop = loop;
        record->group = std::make_unique<CSoundGroup>("g", record.get());
        for (int i = 0; i < count; ++i)
        {
            m_sounds.push_back(std::make_unique<TestSupport::FakeSound>(m_system, "s", 100));
            record->group->AddEntry(m_sounds.back().get(), record.get(), nullptr);
        }
        m_records.push_back(std::move(record));
        return *m_records.back()->group;
    }
    // Advances the ticket, so a second call continues where the first one stopped.
    std::vector<std::int32_t> Draws(Sdk::CSoundTicket& ticket, int count)
    {
        std::vector<std::int32_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(ticket.Next());
        return out;
    }

    // Members are destroyed in reverse order: the groups go before the sounds their entries point
    // to, and the sounds before the system they were made with.
    TestSupport::FakeSoundSystem m_system;
    std::vector<std::unique_ptr<TestSupport::FakeSound>> m_sounds;
    std::vector<std::unique_ptr<SoundGroupRecord>> m_records;
    CSoundRandom m_random;
};

// With three entries, the fourth draw returns to 0 when looping. Without the flag it gives -1, and
// so does the draw after it.
TEST_F(SoundTicketTest, ASequenceWrapsOnlyWithTheLoopFlag)
{
    CSoundTicketSequence looping(m_random);
    ASSERT_TRUE(looping.Init(&Group(3, true), nullptr));
    EXPECT_EQ(Draws(looping, 5), (std::vector<std::int32_t>{0, 1, 2, 0, 1}));
    CSoundTicketSequence once(m_random);
    ASSERT_TRUE(once.Init(&Group(3, false), nullptr));
    EXPECT_EQ(Draws(once, 5), (std::vector<std::int32_t>{0, 1, 2, -1, -1}));
}

TEST_F(SoundTicketTest, RandomOfOneIsAlwaysTheFirst)
{
    CSoundTicketRandom ticket(m_random);
    ASSERT_TRUE(ticket.Init(&Group(1, false), nullptr));
    EXPECT_EQ(Draws(ticket, 20), std::vector<std::int32_t>(20, 0));
}

TEST_F(SoundTicketTest, APoolPlaysAPermutationPerCycle)
{
    CSoundTicketRandomPool ticket(m_random);
    ASSERT_TRUE(ticket.Init(&Group(4, true), nullptr));
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        std::vector<std::int32_t> draws = Draws(ticket, 4);
        // The order within a cycle is random, so the draws are sorted; a repeated or skipped index
        // would still show up.
        std::sort(draws.begin(), draws.end());
        EXPECT_EQ(draws, (std::vector<std::int32_t>{0, 1, 2, 3})) << cycle;
    }
}

TEST_F(SoundTicketTest, APoolOnceDrawsEachEntryOnceThenNothing)
{
    CSoundTicketRandomPoolOnce ticket(m_random);
    ASSERT_TRUE(ticket.Init(&Group(4, false), nullptr));
    const std::vector<std::int32_t> draws = Draws(ticket, 4);
    // A set drops duplicates, so size 4 means that the four draws all differed.
    EXPECT_EQ(std::set<std::int32_t>(draws.begin(), draws.end()).size(), 4u);
    EXPECT_EQ(Draws(ticket, 3), std::vector<std::int32_t>(3, -1));
}

TEST_F(SoundTicketTest, EmptyGroupsAndDetachedTicketsDrawNothing)
{
    CSoundGroup& empty = Group(0, true);
    CSoundTicketSequence sequence(m_random);
    CSoundTicketRandom random(m_random);
    CSoundTicketRandomPool pool(m_random);
    CSoundTicketRandomPoolOnce once(m_random);
    EXPECT_TRUE(sequence.Init(&empty, nullptr));
    EXPECT_TRUE(random.Init(&empty, nullptr));
    // Only the looping pool refuses an empty group; the other three accept it and simply draw
    // nothing.
    EXPECT_FALSE(pool.Init(&empty, nullptr));
    EXPECT_TRUE(once.Init(&empty, nullptr));
    // The count is 4, so the pool whose Init failed is still attached to the group.
    EXPECT_EQ(empty.m_ticketCount, 4u);
    for (Sdk::CSoundTicket* ticket : std::initializer_list<Sdk::CSoundTicket*>{&sequence, &random, &pool, &once})
        EXPECT_EQ(ticket->Next(), -1);
    // Detach gives back the group's count, from 4 to 2 after two calls, and clears the ticket's
    // group pointer.
    sequence.Detach();
    random.Detach();
    EXPECT_EQ(empty.m_ticketCount, 2u);
    EXPECT_EQ(random.GetGroup(), nullptr);
    EXPECT_FALSE(CSoundTicketSequence(m_random).Init(nullptr, nullptr));
}

// A pick taken back (the ticket by RestorePick, the generator by its copy) leaves every later draw as if it had
// never happened, in each class; the pools are taken back at a cycle's last draw too, where the used set empties.
TEST_F(SoundTicketTest, APickPutBackLeavesTheDrawsAsIfItNeverHappened)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CSoundTicket>(CSoundRandom&)> make;
        bool loop;
    };
    // Only the looping pool needs the loop flag: the comparison draws on past its first cycle,
    // while the others may run dry and then compare -1 with -1.
    const std::vector<Case> cases = {
        {"sequence", [](CSoundRandom& r) { return std::make_unique<CSoundTicketSequence>(r); }, false},
        {"random", [](CSoundRandom& r) { return std::make_unique<CSoundTicketRandom>(r); }, false},
        {"pool", [](CSoundRandom& r) { return std::make_unique<CSoundTicketRandomPool>(r); }, true},
        {"pool once", [](CSoundRandom& r) { return std::make_unique<CSoundTicketRandomPoolOnce>(r); }, false},
    };
    constexpr int ENTRIES = 4;
    for (const Case& c : cases)
        for (int before = 0; before < ENTRIES; ++before)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", put back after " << before << " draws");
            // Equal seeds make both tickets draw alike, so any later difference comes from the
            // pick that was put back. Each ticket has its own generator and group, so neither
            // disturbs the other.
            CSoundRandom plainRandom(7);
            CSoundRandom takenBackRandom(7);
            std::unique_ptr<CSoundTicket> plain = c.make(plainRandom);
            std::unique_ptr<CSoundTicket> takenBack = c.make(takenBackRandom);
            ASSERT_TRUE(plain->Init(&Group(ENTRIES, c.loop), nullptr));
            ASSERT_TRUE(takenBack->Init(&Group(ENTRIES, c.loop), nullptr));
            ASSERT_EQ(Draws(*takenBack, before), Draws(*plain, before));
            CSoundTicketPick pick;
            takenBack->SavePick(pick);
            // The pick covers only the ticket's own state. The generator has moved on as well, so
            // it is copied here and assigned back below into the same object the ticket was made
            // with.
            const CSoundRandom saved = takenBackRandom;
            // At most three of the four entries have been drawn by now, so a real entry must come
            // out and there is something to take back.
            ASSERT_NE(takenBack->Next(), -1);
            takenBack->RestorePick(pick);
            takenBackRandom = saved;
            // Eight draws cover what is left of the cycle and, for the looping pool, at least one
            // full cycle after it, where a wrongly restored used set would show.
            EXPECT_EQ(Draws(*takenBack, 2 * ENTRIES), Draws(*plain, 2 * ENTRIES));
        }
}
}
