#pragma once  // Tests/Game/Events/EventTestFixtures.h
#include "Events/CEventPool.h"
#include "Events/DescribeText.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Event and listener stand-ins for the framework tests. The listener lists are static per class, so each test
// takes its own TestEvent<N> and leaves its list empty.
namespace EventTests
{
// Everything the fixtures did, in order: "<listener>:<value>" for a call, "~<listener>" for a destruction,
// "log:<value>" when an event is described for the history, "free:<value>" when an event is deleted.
inline std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

inline std::size_t CountInJournal(const std::string& entry)
{
    return static_cast<std::size_t>(std::count(Journal().begin(), Journal().end(), entry));
}

template <int N>
class TestEvent : public CUnitEventInfo<TestEvent<N>>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Death;
    static constexpr const char* TYPE_NAME = "Test";

    explicit TestEvent(int value, std::string text = "") : m_value(value), m_text(std::move(text)) {}
    ~TestEvent() override { Journal().push_back("free:" + std::to_string(m_value)); }

    std::int32_t Describe(char* buffer, std::int32_t size) const override
    {
        Journal().push_back("log:" + std::to_string(m_value));
        if (m_onDescribe)
            m_onDescribe();
        DescribeText text(buffer, size);
        text.Append("value %d", m_value);
        text.AppendText(m_text.c_str());
        return text.Length();
    }

    int m_value;
    std::string m_text;
    std::function<void()> m_onDescribe;  // runs when the history takes the event, before the pending changes
};

template <typename T>
class RecordingListener : public EventLogCallback<T>
{
public:
    using Action = std::function<void(RecordingListener&, T&)>;

    explicit RecordingListener(std::string name, Action action = {})
        : m_name(std::move(name)), m_action(std::move(action))
    {
    }
    ~RecordingListener() override { Journal().push_back("~" + m_name); }

    void OnEvent(T& event) override
    {
        Journal().push_back(m_name + ":" + std::to_string(event.m_value));
        if (m_action)
            m_action(*this, event);
    }

private:
    std::string m_name;
    Action m_action;
};

// Posts an event of class T the way game code does: allocated, dispatched, never deleted by the poster.
template <typename T>
void Post(int value)
{
    (new T(value))->Dispatch();
}
}
