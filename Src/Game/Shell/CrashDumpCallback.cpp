#include "Shell/CrashDumpCallback.h"

#include "Common/DebugOutput.h"
#include "Platform/CrashHandler/ExceptionHandler.h"
#include "Platform/Win32/ChildProcess.h"
#include "Platform/Win32/DebugOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
// Written on the main thread before the crash handler exists, read only by the crash callback.
Win32::PreparedLaunch s_reporter;

// "/", the dump id and ".dmp" after the folder.
constexpr std::size_t DUMP_NAME_LENGTH = 1 + CrashHandler::ExceptionHandler::DUMP_ID_LENGTH + 4;

void WriteStderr(const char* text)
{
    Win32::WriteAllSignalSafe(STDERR_FILENO, text, std::strlen(text));
}
}

bool PrepareCrashReporter(const std::string& dumpFolder)
{
    s_reporter.Clear();
    const std::string executableFolder = Win32::GetExecutableFolder();
    if (executableFolder.empty())
        return false;
    return PrepareCrashReporter(dumpFolder, executableFolder);
}

bool PrepareCrashReporter(const std::string& dumpFolder, const std::string& reporterFolder)
{
    s_reporter.Clear();
    if (reporterFolder.empty())
    {
        Common::DebugPrint("PrepareCrashReporter: no folder to find %s in\n", CRASH_REPORTER_NAME);
        return false;
    }
    if (dumpFolder.size() + DUMP_NAME_LENGTH >= Win32::PreparedLaunch::TEXT_CAPACITY)
    {
        Common::DebugPrint("PrepareCrashReporter: dump paths in %s (%zu bytes) would not fit %zu bytes\n",
            dumpFolder.c_str(), dumpFolder.size(), Win32::PreparedLaunch::TEXT_CAPACITY - 1);
        return false;
    }
    std::string reporterPath = reporterFolder;
    if (reporterPath.back() != '/')
        reporterPath += '/';
    reporterPath += CRASH_REPORTER_NAME;
    // The one argument is rewritten with the dump's path at the crash; its capacity was checked above.
    return s_reporter.Prepare(reporterPath, {dumpFolder});
}

// Signal handler context: only fixed buffers, write(2) and the prepared launch.
bool CrashDumpCallback(const char* dumpFolder, const char* dumpId, void* /*context*/,
    const CrashHandler::CrashInfo* /*exceptionInfo*/, const void* /*assertionInfo*/, bool succeeded)
{
    if (!s_reporter.IsPrepared())
    {
        WriteStderr("CrashDumpCallback: no crash reporter was prepared; the crash is not reported\n");
        return succeeded;
    }
    const char* const dumpPath[] = {dumpFolder, "/", dumpId, ".dmp"};
    if (!s_reporter.SetArgument(0, dumpPath))
    {
        WriteStderr("CrashDumpCallback: no dump path for the crash reporter; the crash is not reported\n");
        return succeeded;
    }
    s_reporter.Launch();  // a failure has already been written to stderr by the process that saw it
    return succeeded;
}
