#pragma once  // Src/Platform/CrashHandler/ExceptionHandler.h
#include <csignal>
#include <cstddef>
#include <string>

namespace CrashHandler
{
// What the signal told about a crash.
struct CrashInfo
{
    int signalNumber = 0;
    int code = 0;                         // si_code: SEGV_MAPERR, BUS_ADRALN, SI_USER, SI_TKILL, ...
    const void* faultAddress = nullptr;   // the address a kernel-raised fault names; null for a signal sent by a call
};

// Runs in the signal handler before anything is written: false skips the dump and the dump callback.
// assertionInfo is always null here.
using FilterCallback = bool (*)(void* context, const CrashInfo* exceptionInfo, const void* assertionInfo);

// Runs in the signal handler once the dump has been tried: succeeded tells whether "<dumpFolder>/<dumpId>.dmp"
// was written completely. Its result is not acted on: the process dies with the signal either way.
// assertionInfo is always null here.
using MinidumpCallback = bool (*)(const char* dumpFolder, const char* dumpId, void* context,
    const CrashInfo* exceptionInfo, const void* assertionInfo, bool succeeded);

// Catches the crash signals, writes a small text dump into a folder and calls the application back, then lets the
// process die with the signal (default action, re-raised), so exit status and core dumps stay what they would be.
//
// The dump, "<folder>/<id>.dmp", holds one line each: "Varnhold crash dump 1", "signal <n> <name>", "code <n>",
// "address 0x<hex>", "process <pid>", "thread <tid>", then "backtrace", one line per frame from
// backtrace_symbols_fd, and "end". The id is 32 lowercase hexadecimal digits, drawn when the handler is installed
// and again after each dump.
//
// Threads: make and destroy it on the same thread, the main thread; it must outlive every crash it may catch. The
// signal handler (filter, dump and callback) runs on whichever thread crashed. When two threads crash together,
// the first one dumps and the other waits for the process to end (at most 10 s, then it dies with its own signal).
// The alternate signal stack is set for the installing thread only, so a stack overflow is caught on that thread;
// another thread's overflow is caught only on a signal stack of its own. The handler calls only async-signal-safe
// functions, and so must the callbacks: no allocation, stdio or locks.
class ExceptionHandler
{
public:
    // Handler kinds. Invalid-parameter failures and pure-virtual calls both end in abort() here.
    static constexpr int HANDLER_NONE = 0;
    static constexpr int HANDLER_EXCEPTION = 1;          // SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP
    static constexpr int HANDLER_INVALID_PARAMETER = 2;  // SIGABRT
    static constexpr int HANDLER_PURECALL = 4;           // SIGABRT
    static constexpr int HANDLER_ALL = 7;

    static constexpr std::size_t FOLDER_CAPACITY = 4096;  // bytes of the dump folder, terminator included
    static constexpr std::size_t DUMP_ID_LENGTH = 32;

    // Installs the handlers for the kinds named (other bits are ignored). dumpFolder is UTF-8 and must exist when a
    // crash happens; filter and callback may be null; context is passed to both, not owned. At most one handler is
    // installed in the process: when one already is, or the folder is empty or too long, or the system refuses the
    // signal stack or an action, this one logs one line and stays inactive (IsInstalled false, nothing changed).
    ExceptionHandler(const std::string& dumpFolder, FilterCallback filter, MinidumpCallback callback, void* context,
        int handlerTypes);
    // Restores the actions and the signal stack that were in place before.
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    bool IsInstalled() const { return m_installed; }

private:
    static constexpr std::size_t SIGNAL_COUNT = 6;

    static void HandleSignal(int signalNumber, siginfo_t* info, void* userContext);
    void HandleCrash(int signalNumber, const siginfo_t* info);
    bool WriteDump(const CrashInfo& crash) const;
    void NewDumpId();
    void Uninstall();

    char m_dumpFolder[FOLDER_CAPACITY] = {};
    char m_dumpId[DUMP_ID_LENGTH + 1] = {};
    char m_dumpPath[FOLDER_CAPACITY + DUMP_ID_LENGTH + 8] = {};
    FilterCallback m_filter = nullptr;
    MinidumpCallback m_callback = nullptr;
    void* m_context = nullptr;
    struct sigaction m_previousActions[SIGNAL_COUNT] = {};
    bool m_replaced[SIGNAL_COUNT] = {};
    stack_t m_previousStack = {};
    void* m_stack = nullptr;  // mapped, not allocated: the allocator may be what crashed
    std::size_t m_stackSize = 0;
    bool m_stackSet = false;
    bool m_ownsSlot = false;
    bool m_installed = false;
};
}
