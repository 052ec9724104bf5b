#include "Platform/CrashHandler/ExceptionHandler.h"

#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CrashHandler
{
namespace
{
// The signals in the order of the per-signal members; the last one stands for both abort() kinds.
constexpr int HANDLED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr const char* SIGNAL_NAMES[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGTRAP", "SIGABRT"};
constexpr std::size_t ABORT_INDEX = 5;
constexpr std::size_t SIGNAL_STACK_SIZE = 256 * 1024;  // the callback runs on it too, and sanitizers widen frames
constexpr int MAX_FRAMES = 64;
constexpr int OTHER_CRASH_WAITS = 1000;  // of 10 ms each
const char* const DUMP_HEADER = "Varnhold crash dump 1";
const char HEX_DIGITS[] = "0123456789abcdef";

std::atomic<ExceptionHandler*> s_current{nullptr};
// The thread whose crash is being dumped; 0 while none is.
std::atomic<pid_t> s_dumpingThread{0};
std::atomic<std::uint64_t> s_idCounter{0};
static_assert(std::atomic<ExceptionHandler*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free, "signal handlers need lock-free atomics");

pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool IsSelected(std::size_t signalIndex, int handlerTypes)
{
    if (signalIndex == ABORT_INDEX)
        return (handlerTypes & (ExceptionHandler::HANDLER_INVALID_PARAMETER | ExceptionHandler::HANDLER_PURECALL)) != 0;
    return (handlerTypes & ExceptionHandler::HANDLER_EXCEPTION) != 0;
}

std::uint64_t Mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Writes lines with write(2) only, remembering whether every byte went out.
class DumpWriter
{
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}

    void Text(const char* text) { Write(text, std::strlen(text)); }
    void Decimal(long value)
    {
        char digits[24];
        std::size_t count = 0;
        unsigned long magnitude =
            value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do
        {
            digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            digits[sizeof(digits) - 1 - count++] = '-';
        Write(digits + sizeof(digits) - count, count);
    }
    void Hex(std::uintptr_t value)
    {
        char digits[2 + 2 * sizeof(value)] = {'0', 'x'};
        for (std::size_t i = 0; i < 2 * sizeof(value); ++i)
            digits[sizeof(digits) - 1 - i] = HEX_DIGITS[(value >> (4 * i)) & 0xF];
        Write(digits, sizeof(digits));
    }
    bool AllWritten() const { return m_allWritten; }

private:
    void Write(const char* bytes, std::size_t length)
    {
        while (length > 0)
        {
            const ssize_t written = ::write(m_fd, bytes, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                m_allWritten = false;
                return;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    int m_fd;
    bool m_allWritten = true;
};

// Ends the process with the signal's default action: a core dump or plain termination, as without a handler.
void DieWithSignal(int signalNumber)
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t own;
    ::sigemptyset(&own);
    ::sigaddset(&own, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);  // inside the handler it is blocked: deliver it now, not on return
    ::raise(signalNumber);
}
}

ExceptionHandler::ExceptionHandler(const std::string& dumpFolder, FilterCallback filter, MinidumpCallback callback,
    void* context, int handlerTypes)
    : m_filter(filter), m_callback(callback), m_context(context)
{
    if (dumpFolder.empty() || dumpFolder.size() >= FOLDER_CAPACITY || dumpFolder.find('\0') != std::string::npos)
    {
        Win32::OutputDebugFormat(
            "ExceptionHandler: unusable dump folder \"%s\" (%zu bytes, at most %zu); no crash handler\n",
            dumpFolder.c_str(), dumpFolder.size(), FOLDER_CAPACITY - 1);
        return;
    }
    std::memcpy(m_dumpFolder, dumpFolder.c_str(), dumpFolder.size() + 1);
    NewDumpId();

    // The first backtrace() loads the unwinder (dlopen, malloc): get that done here, not in a crash.
    void* frames[1];
    ::backtrace(frames, 1);

    ExceptionHandler* none = nullptr;
    if (!s_current.compare_exchange_strong(none, this))
    {
        Win32::OutputDebugFormat(
            "ExceptionHandler: a crash handler is already installed; this one for %s stays inactive\n", m_dumpFolder);
        return;
    }
    m_ownsSlot = true;

    const long systemMinimum = ::sysconf(_SC_SIGSTKSZ);
    const std::size_t stackSize =
        std::max(SIGNAL_STACK_SIZE, systemMinimum > 0 ? static_cast<std::size_t>(systemMinimum) : 0);
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
    {
        Win32::OutputDebugFormat(
            "ExceptionHandler: no signal stack of %zu bytes: %s\n", stackSize, std::strerror(errno));
        Uninstall();
        return;
    }
    m_stack = stack;
    m_stackSize = stackSize;
    stack_t signalStack = {};
    signalStack.ss_sp = m_stack;
    signalStack.ss_size = m_stackSize;
    if (::sigaltstack(&signalStack, &m_previousStack) != 0)
    {
        Win32::OutputDebugFormat("ExceptionHandler: the signal stack was refused: %s\n", std::strerror(errno));
        ::munmap(m_stack, m_stackSize);
        m_stack = nullptr;
        Uninstall();
        return;
    }
    m_stackSet = true;

    struct sigaction action = {};
    action.sa_sigaction = &ExceptionHandler::HandleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second crash signal inside the handler then kills the process at once instead of re-entering it.
    ::sigemptyset(&action.sa_mask);
    for (int signalNumber : HANDLED_SIGNALS)
        ::sigaddset(&action.sa_mask, signalNumber);
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
    {
        if (!IsSelected(i, handlerTypes))
            continue;
        if (::sigaction(HANDLED_SIGNALS[i], &action, &m_previousActions[i]) != 0)
        {
            Win32::OutputDebugFormat(
                "ExceptionHandler: the action for %s was refused: %s\n", SIGNAL_NAMES[i], std::strerror(errno));
            Uninstall();
            return;
        }
        m_replaced[i] = true;
    }
    m_installed = true;
}

ExceptionHandler::~ExceptionHandler()
{
    Uninstall();
}

void ExceptionHandler::Uninstall()
{
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
    {
        if (m_replaced[i])
            ::sigaction(HANDLED_SIGNALS[i], &m_previousActions[i], nullptr);
        m_replaced[i] = false;
    }
    if (m_stackSet)
    {
        stack_t current = {};
        ::sigaltstack(nullptr, &current);
        if (current.ss_sp == m_stack && (current.ss_flags & SS_ONSTACK) == 0)
        {
            ::sigaltstack(&m_previousStack, nullptr);
            ::munmap(m_stack, m_stackSize);
        }
        else
        {
            // Another thread than the installing one: that thread may still point at the stack, so keep it.
            Win32::OutputDebugFormat(
                "ExceptionHandler: removed on another thread than it was installed on; its signal stack stays\n");
        }
        m_stackSet = false;
        m_stack = nullptr;
    }
    if (m_ownsSlot)
        s_current.store(nullptr);
    m_ownsSlot = false;
    m_installed = false;
}

// From here on everything runs in the signal handler: async-signal-safe calls only, nothing allocated or locked.

void ExceptionHandler::HandleSignal(int signalNumber, siginfo_t* info, void* /*userContext*/)
{
    ExceptionHandler* handler = s_current.load();
    const pid_t self = CurrentThreadId();
    pid_t idle = 0;
    if (handler != nullptr && s_dumpingThread.compare_exchange_strong(idle, self))
    {
        handler->HandleCrash(signalNumber, info);
    }
    else if (handler != nullptr && idle != self)
    {
        // Another thread is writing its dump and ends the process when done; a second dump would only race it.
        for (int i = 0; i < OTHER_CRASH_WAITS; ++i)
        {
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    DieWithSignal(signalNumber);
}

void ExceptionHandler::HandleCrash(int signalNumber, const siginfo_t* info)
{
    CrashInfo crash;
    crash.signalNumber = signalNumber;
    crash.code = info != nullptr ? info->si_code : 0;
    // si_addr is only meaningful for a fault the kernel raised; a signal sent by kill or raise has none.
    if (info != nullptr && info->si_code > 0 && signalNumber != SIGABRT)
        crash.faultAddress = info->si_addr;

    if (m_filter != nullptr && !m_filter(m_context, &crash, nullptr))
        return;
    const bool written = WriteDump(crash);
    if (m_callback != nullptr)
        m_callback(m_dumpFolder, m_dumpId, m_context, &crash, nullptr, written);
    NewDumpId();
}

bool ExceptionHandler::WriteDump(const CrashInfo& crash) const
{
    const int fd = ::open(m_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* name = "unknown";
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
    {
        if (HANDLED_SIGNALS[i] == crash.signalNumber)
            name = SIGNAL_NAMES[i];
    }

    DumpWriter out(fd);
    out.Text(DUMP_HEADER);
    out.Text("\nsignal ");
    out.Decimal(crash.signalNumber);
    out.Text(" ");
    out.Text(name);
    out.Text("\ncode ");
    out.Decimal(crash.code);
    out.Text("\naddress ");
    out.Hex(reinterpret_cast<std::uintptr_t>(crash.faultAddress));
    out.Text("\nprocess ");
    out.Decimal(::getpid());
    out.Text("\nthread ");
    out.Decimal(CurrentThreadId());
    out.Text("\nbacktrace\n");
    void* frames[MAX_FRAMES];
    const int frameCount = ::backtrace(frames, MAX_FRAMES);
    ::backtrace_symbols_fd(frames, frameCount, fd);  // its own writes cannot be checked; the next line's can
    out.Text("end\n");
    const bool closed = ::close(fd) == 0;
    return out.AllWritten() && closed;
}

// Signal-safe: used at install and in the handler after a dump.
void ExceptionHandler::NewDumpId()
{
    unsigned char bytes[DUMP_ID_LENGTH / 2] = {};
    bool random = false;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        random = ::read(fd, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
        ::close(fd);
    }
    if (!random)
    {
        // The clock, the process and a counter: distinct enough for the dumps of one user folder.
        struct timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t state = Mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
                                  static_cast<std::uint64_t>(now.tv_nsec));
        state = Mix(state ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ s_idCounter.fetch_add(1));
        for (std::size_t i = 0; i < sizeof(bytes); ++i)
        {
            if (i % 8 == 0)
                state = Mix(state);
            bytes[i] = static_cast<unsigned char>(state >> (8 * (i % 8)));
        }
    }
    for (std::size_t i = 0; i < sizeof(bytes); ++i)
    {
        m_dumpId[2 * i] = HEX_DIGITS[bytes[i] >> 4];
        m_dumpId[2 * i + 1] = HEX_DIGITS[bytes[i] & 0xF];
    }
    m_dumpId[DUMP_ID_LENGTH] = '\0';

    // The folder fits FOLDER_CAPACITY and the path buffer leaves room for "/", the id and ".dmp".
    char* out = m_dumpPath;
    for (const char* part : {static_cast<const char*>(m_dumpFolder), "/", static_cast<const char*>(m_dumpId), ".dmp"})
    {
        const std::size_t length = std::strlen(part);
        std::memcpy(out, part, length);
        out += length;
    }
    *out = '\0';
}
}
