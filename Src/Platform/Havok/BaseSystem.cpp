#include "Platform/Havok/BaseSystem.h"

#include <atomic>

namespace Havok
{
namespace
{
std::atomic<bool> g_started{false};
std::atomic<ErrorReportFunction> g_report{nullptr};
}

bool InitBaseSystem(ErrorReportFunction report)
{
    if (g_started.exchange(true))
        return false;
    g_report.store(report);
    return true;
}

void QuitBaseSystem()
{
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
