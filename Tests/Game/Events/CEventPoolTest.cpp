/*
 * Checks the per-class listener lists: who is called for an event, and when additions and removals
 * made during a dispatch take effect. A dispatch calls the listeners, hands the event to the
 * history, which logs it, and only then applies the pending changes. Listeners write "name:value"
 * when called and "~name" when destroyed into the same journal as the log lines, so comparing the
 * journal checks the order of all these steps. The lists outlive a test, so each test uses event
 * classes of its own and empties their lists before it ends.
 */
#include "Events/CEventLog.h"
#include "Events/CEventPool.h"

#include "EventTestFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace EventTests;

namespace
{
using Strings = std::vector<std::string>;

// Every test gets an in-memory history (no file), so the moment an event is logged is visible in the journal.
class CEventPoolTest : public testing::Test
{
protected:
    // The journal is cleared before the history is built, so each test starts with no lines from
    // the events that the previous history freed.
    void SetUp() override
    {
        ASSERT_EQ(CEventLog::GetCurrent(), nullptr);
        Journal().clear();
        m_history = std::make_unique<CEventLog>("");
    }
    void TearDown() override { m_history.reset(); }

    // Owns the logged events until TearDown. No test here posts enough to fill the ring, so events
    // read through At are still alive and no free lines mix into the expected journals.
    std::unique_ptr<CEventLog> m_history;
};

// Posts an event whose log moment records the listener count and the index of one listener.
template <typename T>
void PostWatching(int value, const EventLogCallback<T>* watched)
{
    // The callback must be set before Dispatch, which hands the event over. It runs while the
    // event is being described, after the listeners were called and before pending changes are
    // applied, so it sees the list as it stood during the dispatch.
    T* event = new T(value);
    event->m_onDescribe = [watched]()
    {
        Journal().push_back("listed:" + std::to_string(CEventPool<T>::NumListeners()) + " at:" +
                            std::to_string(CEventPool<T>::FindListenerIndex(watched)));
    };
    event->Dispatch();
}

// The listener asks for its own removal from inside its own call, so destroying it at once would
// pull the object away under the running code. The first journal shows the delay: c is still
// called, the log moment still finds three listeners with b at index 1, and "~b" comes last.
TEST_F(CEventPoolTest, ListenerRemovingItselfStaysListedUntilTheEventIsLoggedAndIsDestroyedAfter)
{
    using E = TestEvent<1>;
    auto* first = new RecordingListener<E>("a");
    auto* quitter = new RecordingListener<E>("b", [](auto& self, E&) { CEventPool<E>::RemoveListener(&self); });
    auto* last = new RecordingListener<E>("c");
    CEventPool<E>::AddListener(first);
    CEventPool<E>::AddListener(quitter);
    CEventPool<E>::AddListener(last);

    PostWatching<E>(1, quitter);
    EXPECT_EQ(Journal(), (Strings{"a:1", "b:1", "c:1", "log:1", "listed:3 at:1", "~b"}));
    EXPECT_EQ(CEventPool<E>::NumListeners(), 2u);
    // The gap left by b is closed, so c moves from index 2 to index 1.
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(last), 1);

    Journal().clear();
    Post<E>(2);
    EXPECT_EQ(Journal(), (Strings{"a:2", "c:2", "log:2"}));

    CEventPool<E>::RemoveListener(first);
    CEventPool<E>::RemoveListener(last);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// The new listener waits outside the main list until the dispatch ends. At the log moment of event
// 1 the list still holds one listener, and afterwards the new one is at index 1.
TEST_F(CEventPoolTest, ListenerAddedDuringDispatchGetsTheNextEventNotTheCurrentOne)
{
    using E = TestEvent<2>;
    RecordingListener<E>* late = nullptr;
    auto* adder = new RecordingListener<E>("a",
                                           [&late](auto&, E& event)
                                           {
                                               // Only event 1 adds a listener; without this check
                                               // event 2 would add another one and the test would
                                               // lose its pointer to the first.
                                               if (event.m_value == 1)
                                               {
                                                   late = new RecordingListener<E>("d");
                                                   CEventPool<E>::AddListener(late);
                                               }
                                           });
    CEventPool<E>::AddListener(adder);

    PostWatching<E>(1, adder);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(Journal(), (Strings{"a:1", "log:1", "listed:1 at:0"}));
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(late), 1);

    Journal().clear();
    Post<E>(2);
    EXPECT_EQ(Journal(), (Strings{"a:2", "d:2", "log:2"}));

    CEventPool<E>::RemoveListener(adder);
    CEventPool<E>::RemoveListener(late);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// The list starts as a, b, c, d, e. Removal requests for d and then b are carried out in reverse,
// hence "~b" before "~d", and the survivors a, c, e close up to indices 0, 1, 2.
TEST_F(CEventPoolTest, RemovalsDuringDispatchAreAppliedLatestFirstAndKeepTheOrderOfTheRest)
{
    using E = TestEvent<3>;
    std::vector<RecordingListener<E>*> listeners;
    for (const char* name : {"b", "c", "d", "e"})
        listeners.push_back(new RecordingListener<E>(name));
    // "a" removes d, then b: both are skipped in this dispatch and destroyed b first once it ends.
    auto* remover = new RecordingListener<E>("a",
                                             [&listeners](auto&, E&)
                                             {
                                                 CEventPool<E>::RemoveListener(listeners[2]);
                                                 CEventPool<E>::RemoveListener(listeners[0]);
                                             });
    // The remover is added first so that it is called before the listeners it removes; they must
    // then be skipped although they are still in the list.
    CEventPool<E>::AddListener(remover);
    for (auto* listener : listeners)
        CEventPool<E>::AddListener(listener);

    Post<E>(1);
    EXPECT_EQ(Journal(), (Strings{"a:1", "c:1", "e:1", "log:1", "~b", "~d"}));
    EXPECT_EQ(CEventPool<E>::NumListeners(), 3u);
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(remover), 0);
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(listeners[1]), 1);
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(listeners[3]), 2);

    auto* newcomer = new RecordingListener<E>("f");
    CEventPool<E>::AddListener(newcomer);  // joins the end, after the survivors
    Journal().clear();
    // The remover has to go before the next post, because its callback would pass the already
    // destroyed b and d to RemoveListener again. With no dispatch running it is destroyed at once,
    // so "~a" comes before any call.
    CEventPool<E>::RemoveListener(remover);
    Post<E>(2);
    EXPECT_EQ(Journal(), (Strings{"~a", "c:2", "e:2", "f:2", "log:2"}));

    CEventPool<E>::RemoveListener(listeners[1]);
    CEventPool<E>::RemoveListener(listeners[3]);
    CEventPool<E>::RemoveListener(newcomer);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// Regression guard for a listener added and removed inside one dispatch: it must be destroyed at once and never
// reach the main list (ASan reports any later use of it).
TEST_F(CEventPoolTest, ListenerAddedAndRemovedInOneDispatchIsDestroyedOnceAndNeverListed)
{
    using E = TestEvent<4>;
    auto* owner = new RecordingListener<E>("a",
                                           [](auto&, E& event)
                                           {
                                               if (event.m_value != 1)
                                                   return;
                                               // At the time of its removal this listener is only
                                               // waiting to be added, so no running loop can reach
                                               // it and nothing has to be delayed: "~x" comes
                                               // before "log:1". The waiting entry must go too, or
                                               // the end of the dispatch would list a destroyed
                                               // object.
                                               auto* brief = new RecordingListener<E>("x");
                                               CEventPool<E>::AddListener(brief);
                                               CEventPool<E>::RemoveListener(brief);
                                           });
    CEventPool<E>::AddListener(owner);

    Post<E>(1);
    EXPECT_EQ(Journal(), (Strings{"a:1", "~x", "log:1"}));
    EXPECT_EQ(CEventPool<E>::NumListeners(), 1u);

    Journal().clear();
    // A second event would reach x if it had slipped into the list when the first dispatch ended.
    Post<E>(2);
    EXPECT_EQ(Journal(), (Strings{"a:2", "log:2"}));
    EXPECT_EQ(CountInJournal("~x"), 0u);

    CEventPool<E>::RemoveListener(owner);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// The requests that do not fit in the pending list must still take effect: no target is called for
// this event, and each one is destroyed exactly once. The order of destruction is not checked,
// only the counts.
TEST_F(CEventPoolTest, RemovalsBeyondThePendingCapacityStillUnlinkAndDestroyEveryListener)
{
    using E = TestEvent<5>;
    // One more than the pending list can hold, so the last request arrives when it is full.
    constexpr int TARGETS = static_cast<int>(CEventPool<E>::MAX_PENDING) + 1;
    std::vector<RecordingListener<E>*> targets;
    for (int i = 0; i < TARGETS; ++i)
        targets.push_back(new RecordingListener<E>("t" + std::to_string(i)));
    auto* remover = new RecordingListener<E>("a",
                                             [&targets](auto&, E&)
                                             {
                                                 for (auto* target : targets)
                                                     CEventPool<E>::RemoveListener(target);
                                             });
    CEventPool<E>::AddListener(remover);
    for (auto* target : targets)
        CEventPool<E>::AddListener(target);
    ASSERT_EQ(CEventPool<E>::NumListeners(), static_cast<std::uint32_t>(TARGETS + 1));

    Post<E>(1);
    for (int i = 0; i < TARGETS; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(CountInJournal("t" + std::to_string(i) + ":1"), 0u);
        EXPECT_EQ(CountInJournal("~t" + std::to_string(i)), 1u);
    }
    EXPECT_EQ(CEventPool<E>::NumListeners(), 1u);
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(remover), 0);

    Journal().clear();
    CEventPool<E>::RemoveListener(remover);
    EXPECT_EQ(Journal(), (Strings{"~a"}));
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// A listener posting an event of its own class: the inner dispatch runs and is logged first, and what either
// asked for waits until the outer one ends.
TEST_F(CEventPoolTest, NestedDispatchOfTheSameClassLogsInnerFirstAndAppliesChangesAfterTheOuter)
{
    using E = TestEvent<6>;
    // Assigned inside the callback and used after the dispatch, so it is captured by reference.
    RecordingListener<E>* joiner = nullptr;
    auto* victim = new RecordingListener<E>("b");
    auto* poster = new RecordingListener<E>("a",
                                            [&](auto&, E& event)
                                            {
                                                // Stops the recursion: the inner event 2 calls this
                                                // same listener again, and without the check it
                                                // would post once more and ask for the same changes
                                                // again.
                                                if (event.m_value != 1)
                                                    return;
                                                CEventPool<E>::RemoveListener(victim);
                                                joiner = new RecordingListener<E>("d");
                                                CEventPool<E>::AddListener(joiner);
                                                // The inner dispatch already skips the removed
                                                // victim and does not call the joiner, yet its log
                                                // moment finds two listeners with the victim at
                                                // index 1. The end of the inner dispatch must not
                                                // apply the changes, because the outer one is still
                                                // walking the same list.
                                                PostWatching<E>(2, victim);
                                                Journal().push_back(CEventPool<E>::IsDispatching() ? "outer running"
                                                                                                   : "idle");
                                            });
    CEventPool<E>::AddListener(poster);
    CEventPool<E>::AddListener(victim);

    PostWatching<E>(1, victim);
    EXPECT_EQ(Journal(), (Strings{"a:1", "a:2", "log:2", "listed:2 at:1", "outer running", "log:1", "listed:2 at:1",
                                  "~b"}));
    EXPECT_FALSE(CEventPool<E>::IsDispatching());
    ASSERT_EQ(m_history->Num(), 2);
    // History order is the order of logging, not of posting: event 2 was posted from within event
    // 1 but was logged before it.
    EXPECT_EQ(static_cast<const E*>(m_history->At(0))->m_value, 2);
    EXPECT_EQ(static_cast<const E*>(m_history->At(1))->m_value, 1);

    Journal().clear();
    Post<E>(3);
    EXPECT_EQ(Journal(), (Strings{"a:3", "d:3", "log:3"}));

    CEventPool<E>::RemoveListener(poster);
    CEventPool<E>::RemoveListener(joiner);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// The list holds 256 listeners, l0 to l255. The loop runs to i <= CAPACITY and so makes one more,
// l256, which AddListener leaves out without destroying it.
TEST_F(CEventPoolTest, FullMainListDropsThe257thListener)
{
    using E = TestEvent<7>;
    constexpr std::uint32_t CAPACITY = CEventPool<E>::MAX_LISTENERS;
    std::vector<RecordingListener<E>*> listeners;
    for (std::uint32_t i = 0; i <= CAPACITY; ++i)
    {
        listeners.push_back(new RecordingListener<E>("l" + std::to_string(i)));
        CEventPool<E>::AddListener(listeners.back());
    }
    EXPECT_EQ(CEventPool<E>::NumListeners(), CAPACITY);
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(listeners[CAPACITY - 1]), static_cast<std::int32_t>(CAPACITY - 1));
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(listeners[CAPACITY]), -1);

    Post<E>(1);
    EXPECT_EQ(CountInJournal("l255:1"), 1u);
    EXPECT_EQ(CountInJournal("l256:1"), 0u);
    EXPECT_EQ(Journal().size(), static_cast<std::size_t>(CAPACITY) + 1);  // the calls and the log

    // Removing all 257 must give 257 destruction lines, 256 from the list and one for the listener
    // that never got in.
    Journal().clear();
    for (auto* listener : listeners)
        CEventPool<E>::RemoveListener(listener);  // the dropped one too: its owner still ends it this way
    EXPECT_EQ(CountInJournal("~l256"), 1u);
    EXPECT_EQ(Journal().size(), static_cast<std::size_t>(CAPACITY) + 1);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// RemoveListener takes ownership of whatever listener it is given, listed or not, so a caller can
// end a listener without knowing whether it was ever accepted.
TEST_F(CEventPoolTest, RemovingANeverAddedListenerStillDestroysIt)
{
    using E = TestEvent<8>;
    auto* listed = new RecordingListener<E>("a");
    EXPECT_EQ(CEventPool<E>::FindListenerIndex(listed), -1);  // empty list
    CEventPool<E>::AddListener(listed);
    // A null pointer must be ignored by both calls; the count of 1 below shows that it took no
    // place in the list.
    CEventPool<E>::AddListener(nullptr);
    CEventPool<E>::RemoveListener(nullptr);

    CEventPool<E>::RemoveListener(new RecordingListener<E>("stray"));
    EXPECT_EQ(Journal(), (Strings{"~stray"}));
    EXPECT_EQ(CEventPool<E>::NumListeners(), 1u);

    CEventPool<E>::RemoveListener(listed);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// During a dispatch a listener that is not listed (never added, here) goes at once even with the pending-removal
// list full, and asking twice for a listed one's removal destroys it once.
TEST_F(CEventPoolTest, RemovalsDuringADispatchDestroyUnlistedListenersAtOnceAndListedOnesOnce)
{
    using E = TestEvent<11>;
    // Exactly as many targets as the pending list can hold, so it is full once the remover has
    // gone through them.
    std::vector<RecordingListener<E>*> targets;
    for (std::uint32_t i = 0; i < CEventPool<E>::MAX_PENDING; ++i)
        targets.push_back(new RecordingListener<E>("t" + std::to_string(i)));
    auto* stray = new RecordingListener<E>("stray");
    auto* remover = new RecordingListener<E>("a",
                                             [&](auto&, E&)
                                             {
                                                 for (auto* target : targets)
                                                     CEventPool<E>::RemoveListener(target);
                                                 // The first request is still pending and the target
                                                 // still listed; a second entry for it would destroy
                                                 // it twice.
                                                 CEventPool<E>::RemoveListener(targets[0]);  // asked twice
                                                 CEventPool<E>::RemoveListener(stray);  // pending list full
                                                 // Counted inside the callback, because a count taken
                                                 // after Post could not tell immediate destruction
                                                 // from one delayed to the end of the dispatch.
                                                 Journal().push_back("stray gone:" +
                                                                     std::to_string(CountInJournal("~stray")));
                                             });
    CEventPool<E>::AddListener(remover);
    for (auto* target : targets)
        CEventPool<E>::AddListener(target);

    Post<E>(1);
    EXPECT_EQ(CountInJournal("stray gone:1"), 1u);
    EXPECT_EQ(CountInJournal("~t0"), 1u);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 1u);
    CEventPool<E>::RemoveListener(remover);
    EXPECT_EQ(CEventPool<E>::NumListeners(), 0u);
}

// Each event class keeps its own dispatch state. The inner class has finished, and its event is
// logged, while the outer listener is still running, so its changes need not wait for the outer
// dispatch as they do when both events are of one class.
TEST_F(CEventPoolTest, EventOfAnotherClassPostedDuringADispatchIsLoggedBeforeTheOuterEvent)
{
    using Outer = TestEvent<9>;
    using Inner = TestEvent<10>;
    auto* innerListener = new RecordingListener<Inner>("i");
    auto* outerListener = new RecordingListener<Outer>("o",
                                                       [](auto&, Outer&)
                                                       {
                                                           Post<Inner>(7);
                                                           Journal().push_back(CEventPool<Inner>::IsDispatching()
                                                                                   ? "inner still running"
                                                                                   : "inner done");
                                                       });
    CEventPool<Inner>::AddListener(innerListener);
    CEventPool<Outer>::AddListener(outerListener);

    Post<Outer>(1);
    EXPECT_EQ(Journal(), (Strings{"o:1", "i:7", "log:7", "inner done", "log:1"}));
    // The history mixes event classes, so the casts below hold only for this order: the inner
    // event at index 0 and the outer one at index 1.
    ASSERT_EQ(m_history->Num(), 2);
    EXPECT_EQ(static_cast<const Inner*>(m_history->At(0))->m_value, 7);
    EXPECT_EQ(static_cast<const Outer*>(m_history->At(1))->m_value, 1);

    CEventPool<Inner>::RemoveListener(innerListener);
    CEventPool<Outer>::RemoveListener(outerListener);
    EXPECT_EQ(CEventPool<Inner>::NumListeners() + CEventPool<Outer>::NumListeners(), 0u);
}
}
