#pragma once  // Src/Game/Shell/CrashDumpCallback.h
#include <string>

namespace CrashHandler
{
struct CrashInfo;
}

// The crash reporter's file name. It is only ever looked for in the executable's folder, never through PATH or
// the current folder.
constexpr const char* CRASH_REPORTER_NAME = "CrashReport.exe";

// Gets the crash reporter ready to be started from inside the crash handler: its absolute path and its argument
// buffer are fixed here, since nothing may be allocated at the crash. Call on the main thread before the crash
// handler is made, with the handler's dump folder, and never while a handler is installed. Anything prepared
// before is dropped first. False with one log line when the executable's folder cannot be read, the reporter is
// missing or not executable, or a dump path in that folder would not fit the argument buffer; crashes are then
// still dumped, only not reported.
bool PrepareCrashReporter(const std::string& dumpFolder);
// The same with the reporter looked for in reporterFolder (an absolute folder) instead of the executable's.
bool PrepareCrashReporter(const std::string& dumpFolder, const std::string& reporterFolder);

// The crash handler's callback after a dump. Starts the prepared reporter with one argument, the dump file's full
// path "<dumpFolder>/<dumpId>.dmp", with this process's environment and current folder, and does not wait for it
// to end. Whether or not the dump was written, the reporter is started; when none was prepared, when the path
// does not fit or when the reporter cannot be started, one line goes to stderr (write(2)) and nothing else
// happens. Returns succeeded, i.e. whether the dump was written. Async-signal-safe: runs inside the signal handler
// on the crashing thread, which the crash handler never runs twice at once. context and the crash information
// are not used.
bool CrashDumpCallback(const char* dumpFolder, const char* dumpId, void* context,
    const CrashHandler::CrashInfo* exceptionInfo, const void* assertionInfo, bool succeeded);
