/*
 * Checks how an object's named events store, call and drop their callbacks. Subscribing creates
 * the event by name, firing runs its callbacks in order and combines their results, and the tests
 * then look at the trace they left. Callbacks are held by pointer and owned elsewhere, so they
 * must be removed from the event before they are deleted. The tests also cover removal in the
 * middle of a firing, the fixed limits of the tables, and the events the object tree fires itself.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace QelGui;

class QelGuiEvents : public TestSupport::GuiFixture
{
};

// The first callback returns false and the second true, so the true result shows that the results
// are combined and that the first one does not end the firing.
TEST_F(QelGuiEvents, EveryCallbackRunsInOrderAndTheResultsAreOred)
{
    BaseObj* object = Make(Root(), "object");
    TestSupport::FnCallback* first = Trace(object, "Ping", "first", false);
    Trace(object, "Ping", "second", true);
    EXPECT_TRUE(object->SubscribeEvent("Ping", first));  // already there: still once
    EventArgs args;
    EXPECT_TRUE(object->FireEvent("Ping", args));
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first", "second"}));
    m_trace.clear();
    // Names are case-sensitive. Firing a name without subscribers returns false and calls nothing.
    EXPECT_FALSE(object->FireEvent("ping", args));  // another name
    EXPECT_FALSE(object->FireEvent("Nobody", args));
    EXPECT_TRUE(m_trace.empty());
    ASSERT_NE(object->FindEvent("Ping"), nullptr);
    EXPECT_EQ(object->FindEvent("Ping")->Count(), 2u);
    EXPECT_EQ(object->FindEvent("PING"), nullptr);
}

// Changes the callback list from inside a firing, once by a callback removing itself and once by
// one removing a later callback.
TEST_F(QelGuiEvents, ACallbackRemovedDuringAFiringIsNotCalledAndNoneIsSkipped)
{
    BaseObj* object = Make(Root(), "object");
    // Declared before the subscriptions because the lambdas capture them by reference and read
    // them when fired, after On and Trace have filled them in.
    TestSupport::FnCallback* self = nullptr;
    TestSupport::FnCallback* next = nullptr;
    self = On(object, "Ping", [&](EventArgs&) {
        m_trace.push_back("self");
        // Taking itself out moves the later callbacks up, and the next one must still be called.
        object->FindEvent("Ping")->Remove(self);
        return false;
    });
    Trace(object, "Ping", "after self");
    On(object, "Ping", [&](EventArgs&) {
        m_trace.push_back("remover");
        // Taken off the event first and destroyed afterwards, so the event does not hold a pointer
        // to a deleted callback.
        object->FindEvent("Ping")->Remove(next);
        std::erase_if(m_callbacks, [&](const auto& owned) { return owned.get() == next; });  // deleted: never called
        return false;
    });
    next = Trace(object, "Ping", "removed");
    Trace(object, "Ping", "last");
    EventArgs args;
    object->FireEvent("Ping", args);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"self", "after self", "remover", "last"}));
    m_trace.clear();
    object->FireEvent("Ping", args);
    // The removal lasts: "self" is missing from the second firing too.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"after self", "remover", "last"}));
}

// A refused subscription returns false and leaves no event behind. The limits cover the events per
// object, the length of a name and the callbacks per event.
TEST_F(QelGuiEvents, TheTablesLimitsMakeNothingTheyCannotHold)
{
    BaseObj* object = Make(Root(), "object");
    TestSupport::FnCallback callback([](EventArgs&) { return true; });
    // One callback serves for all the names, because this limit counts events and not callbacks.
    for (std::uint32_t i = 0; i < BaseObj::EVENT_CAPACITY; ++i)
        EXPECT_TRUE(object->SubscribeEvent(("Event" + std::to_string(i)).c_str(), &callback));
    // The loop used the names from "Event0" up to the capacity less one, so "Event20" is a new
    // name as long as the capacity is at most 20.
    EXPECT_FALSE(object->SubscribeEvent("Event20", &callback));
    EXPECT_EQ(object->FindEvent("Event20"), nullptr);
    EventArgs args;
    EXPECT_FALSE(object->FireEvent("Event20", args));

    // A fresh object, as the first one has no room left and would refuse any new name for that
    // reason alone.
    BaseObj* other = Make(Root(), "other");
    // 63 characters are accepted and 64 are refused, not cut short.
    const std::string longest(63, 'e');
    EXPECT_TRUE(other->SubscribeEvent(longest.c_str(), &callback));
    EXPECT_FALSE(other->SubscribeEvent((longest + "e").c_str(), &callback));
    EXPECT_EQ(other->FindEvent((longest + "e").c_str()), nullptr);
    EXPECT_FALSE(other->SubscribeEvent(nullptr, &callback));
    EXPECT_FALSE(other->SubscribeEvent("Ping", nullptr));

    // Six separate copies are needed, since the same callback subscribed again would count once.
    TestSupport::FnCallback more[6] = {callback, callback, callback, callback, callback, callback};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(other->SubscribeEvent("Full", &more[i]));
    EXPECT_FALSE(other->SubscribeEvent("Full", &more[5]));
    EXPECT_EQ(other->FindEvent("Full")->Count(), 5u);
}

// Records whether the arguments arrived with their real type. The pointer form of the cast gives
// null for another type and does not throw.
class CTarget
{
public:
    bool OnEvent(EventArgs& args)
    {
        seen = dynamic_cast<ObjEventArgs*>(&args) != nullptr;
        return true;
    }
    bool seen = false;
};

// Binds a member function to an object and lets a handle own the callback while the event just
// points to it.
TEST_F(QelGuiEvents, AMemberCallbackCallsItsObjectAndAHandleOwnsItsCallback)
{
    CTarget target;
    EventCallbackHandle handle(new EventCallbackFunctorMember<CTarget>(&CTarget::OnEvent, &target));
    BaseObj* object = Make(Root(), "object");
    object->SubscribeEvent("Ping", handle.Get());
    ObjEventArgs args(object);
    EXPECT_TRUE(object->FireEvent("Ping", args));
    EXPECT_TRUE(target.seen);
    // Must come before Clear, which gives up the callback the event would otherwise still point
    // to.
    object->FindEvent("Ping")->Remove(handle.Get());
    handle.Clear();
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_FALSE(object->FireEvent("Ping", args));

    EventCallbackFunctorMember<CTarget> empty(nullptr, &target);
    // Without a member function to call, Call reports false and does not touch the target.
    EXPECT_FALSE(empty.Call(args));
}

// The parent's handlers receive the child in the arguments, not the parent.
TEST_F(QelGuiEvents, TheTreeFiresItsAttachAndDetachEvents)
{
    BaseObj* parent = Make(Root(), "parent");
    BaseObj* seen = nullptr;
    On(parent, BaseObj::CHILD_ATTACHED_EVENT, [&](EventArgs& args) {
        seen = dynamic_cast<ObjEventArgs&>(args).m_object;
        return false;
    });
    // Attaching happens inside Make, so the subscription has to be in place before it.
    BaseObj* child = Make(parent, "child");
    EXPECT_EQ(seen, child);
    On(parent, BaseObj::CHILD_DETACHED_EVENT, [&](EventArgs& args) {
        // Fired before the removal: the child is still listed and parented.
        EXPECT_EQ(parent->FindChild("child"), child);
        EXPECT_EQ(dynamic_cast<ObjEventArgs&>(args).m_object->GetParent(), parent);
        m_trace.push_back("detached");
        return false;
    });
    // Destroying the child detaches it from its parent first, which fires the event exactly once.
    m_gui->DestroyObject(child);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"detached"}));
}
}
