#include "Events/CEventLog.h"
#include "Events/CEventPool.h"
#include "Events/DescribeText.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int LISTENERS = 8;

class BenchEvent : public CBattleEventInfo<BenchEvent>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::VictoryPoint;
    static constexpr const char* TYPE_NAME = "Bench";

    explicit BenchEvent(std::int32_t value) : m_value(value) {}
    std::int32_t Describe(char* buffer, std::int32_t size) const override
    {
        DescribeText text(buffer, size);
        text.Append(" Warband %d gains %d points", m_value & 1, m_value);
        return text.Length();
    }

    std::int32_t m_value;
};

class CountingListener : public EventLogCallback<BenchEvent>
{
public:
    void OnEvent(BenchEvent& event) override { m_sum += event.m_value; }
    std::int64_t m_sum = 0;
};

// Registers the listeners for one benchmark run and ends them with it, so the class's list starts empty each time.
class ListenerSet
{
public:
    ListenerSet()
    {
        for (CountingListener*& listener : m_listeners)
        {
            listener = new CountingListener();
            CEventPool<BenchEvent>::AddListener(listener);
        }
    }
    ~ListenerSet()
    {
        for (CountingListener* listener : m_listeners)
            CEventPool<BenchEvent>::RemoveListener(listener);
    }
    std::int64_t Sum() const
    {
        std::int64_t sum = 0;
        for (const CountingListener* listener : m_listeners)
            sum += listener->m_sum;
        return sum;
    }

private:
    std::array<CountingListener*, LISTENERS> m_listeners{};
};

void PostEvents(benchmark::State& state)
{
    ListenerSet listeners;
    std::int32_t value = 0;
    for (auto _ : state)
        (new BenchEvent(++value))->Dispatch();
    benchmark::DoNotOptimize(listeners.Sum());
    state.SetItemsProcessed(state.iterations());
}

// No history: each event is deleted as it is logged, so the figure is the allocation, the 8 calls and the list
// bookkeeping.
void BM_DispatchTo8ListenersNoHistory(benchmark::State& state)
{
    if (CEventLog::GetCurrent() != nullptr)
    {
        state.SkipWithError("an event history is already open");
        return;
    }
    PostEvents(state);
}
BENCHMARK(BM_DispatchTo8ListenersNoHistory)->Iterations(1000000);

// With the history: each event is formatted, sent to the debugger output (stderr here) and written and flushed
// to Event.log, and the 101st event back is deleted.
void BM_DispatchTo8ListenersWithEventLog(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-bench-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (::mkdtemp(folder.data()) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        CEventLog history(folder.data());
        if (!history.HasFile())
            state.SkipWithError("Event.log did not open");
        else
            PostEvents(state);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder.data(), ignored);
}
BENCHMARK(BM_DispatchTo8ListenersWithEventLog)->Iterations(20000);
}
