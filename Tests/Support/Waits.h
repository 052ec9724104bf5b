#pragma once // Tests/Support/Waits.h
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace TestSupport
{
// How long a test waits for a result the code under test will certainly produce: long enough that only a hang
// reaches it on a busy or small machine, and short enough that the hang fails the test that waited, naming what it
// waited for, well before ctest's limit of a whole suite (300 s) kills the suite without a name.
constexpr std::chrono::seconds HANG_LIMIT{120};

// Reports a wait for what that reached its limit: a failure of the running test in the test program (Waits.cpp); a
// helper program the tests start reports it its own way.
void ReportHang(const std::string& what, std::chrono::milliseconds limit);

// The end of a wait for what, limit after its start: Passed is true from then on, and the first time it is, the
// running test fails naming what was waited for.
class HangDeadline
{
public:
    explicit HangDeadline(std::string what, std::chrono::milliseconds limit = HANG_LIMIT)
        : m_what(std::move(what)), m_end(std::chrono::steady_clock::now() + limit), m_limit(limit)
    {
    }
    bool Passed()
    {
        if (m_reported)
            return true;
        if (std::chrono::steady_clock::now() <= m_end)
            return false;
        m_reported = true;
        ReportHang(m_what, m_limit);
        return true;
    }

private:
    std::string m_what;
    std::chrono::steady_clock::time_point m_end;
    std::chrono::milliseconds m_limit;
    bool m_reported = false;
};

// True once the condition holds, polled every millisecond. When the limit passes first: false, and a failure of the
// running test that names what it waited for.
inline bool WaitFor(
    const std::function<bool()>& condition, const std::string& what, std::chrono::milliseconds limit = HANG_LIMIT)
{
    HangDeadline deadline(what, limit);
    while (!condition())
    {
        if (deadline.Passed())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
}
