#include "Platform/Havok/BaseSystem.h"

#include "Platform/Havok/ThreadMemory.h"

#include <atomic>

namespace Havok
{
namespace
{
std::atomic<bool> g_started{false};
std::atomic<ErrorReportFunction> g_report{nullptr};
// The starting thread's kit memory, when the start made it (a thread that had its own keeps it).
bool g_ownsStarterMemory = false;
}

bool InitBaseSystem(ErrorReportFunction report)
{
    if (g_started.exchange(true))
        return false;
    g_report.store(report);
    g_ownsStarterMemory = InitThreadMemory("Main");
    return true;
}

void QuitBaseSystem()
{
    if (g_ownsStarterMemory)
        QuitThreadMemory();
    g_ownsStarterMemory = false;
    g_report.store(nullptr);
    g_started.store(false);
}

bool IsBaseSystemStarted()
{
    return g_started.load();
}

void ReportError(const char* text)
{
    const ErrorReportFunction report = g_report.load();
    if (g_started.load() && report != nullptr)
        report(text);
}
}
