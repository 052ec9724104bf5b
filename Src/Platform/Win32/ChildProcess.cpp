/*
 * Starts other programs, or this one again, in three ways. StartProcess spawns a child and gives
 * its pid to a detached thread that waits for it, or to a list swept at the next start when no
 * thread can be made. ExecuteSelf marks descriptors close-on-exec and then replaces the process
 * image. PreparedLaunch splits the work: Prepare checks and copies everything into fixed buffers
 * while allocating is still allowed, SetArgument can rewrite an argument there, and Launch only
 * forks, executes and reads the outcome from a pipe, as a signal handler requires.
 */
#include "Platform/Win32/ChildProcess.h"

#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Win32
{
namespace
{
const char* const SELF_EXECUTABLE = "/proc/self/exe";
const char* const DESCRIPTOR_FOLDER = "/proc/self/fd";

// Children whose reaper thread could not be started; reaped without blocking at the next StartProcess.
std::mutex s_unreapedMutex;
std::vector<pid_t> s_unreaped;

// The caller holds s_unreapedMutex. With WNOHANG, waitpid returns 0 for a child still running,
// which stays listed for a later sweep; a finished child, or one that can no longer be waited for
// (ECHILD), is dropped.
void ReapFinishedUnsafe()
{
    for (std::size_t i = 0; i < s_unreaped.size();)
    {
        const pid_t result = ::waitpid(s_unreaped[i], nullptr, WNOHANG);
        if (result == s_unreaped[i] || (result < 0 && errno == ECHILD))
        {
            // The last entry fills the gap and i stays put, so the moved pid is checked next.
            s_unreaped[i] = s_unreaped.back();
            s_unreaped.pop_back();
        }
        else
        {
            ++i;
        }
    }
}

void ReapInBackground(pid_t pid)
{
    try
    {
        // The pid is captured by value because the detached thread outlives this call.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }).detach();
    }
    catch (const std::system_error& error)
    {
        OutputDebugFormat("StartProcess: no reaper thread for process %d (%s); it is reaped at the next start\n",
            static_cast<int>(pid), error.what());
        std::lock_guard<std::mutex> lock(s_unreapedMutex);
        s_unreaped.push_back(pid);
    }
}

// Signal-safe output: everything below runs inside crash handlers and forked children, where stdio and the
// allocator may be broken or locked.
std::size_t FormatDecimal(long value, char* out, std::size_t capacity)
{
    char digits[24];
    std::size_t count = 0;
    // Negating in unsigned arithmetic also covers the smallest long, whose magnitude no long can
    // hold.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[count++] = '-';
    // The terminator needs a place too: -105 is collected as "501-", 4 characters, and takes a
    // capacity of 5. When the text does not fit, out is left untouched.
    if (count + 1 > capacity)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
    return count;
}

// Writes piece by piece instead of building the line in a buffer, giving for example
// "PreparedLaunch: cannot execute /opt/tool (errno 2)". The error stays a number because strerror
// is not async-signal-safe.
void WriteErrorLine(const char* what, const char* path, int error)
{
    char number[24];
    FormatDecimal(error, number, sizeof(number));
    for (const char* part : {"PreparedLaunch: ", what, " ", path, " (errno ", static_cast<const char*>(number), ")\n"})
        WriteAllSignalSafe(STDERR_FILENO, part, std::strlen(part));
}

// A new program starts with default actions and nothing blocked, whatever this process had set up.
void RestoreDefaultSignals()
{
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);  // no handler of ours may run in the child while they are reset
    // An exec resets caught signals by itself but leaves ignored ones ignored, so those depend on
    // this loop.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    {
        struct sigaction current = {};
        if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_DFL)
            continue;  // also the numbers the C library keeps for itself, which it refuses
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigemptyset(&defaultAction.sa_mask);
        ::sigaction(signalNumber, &defaultAction, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool IsStorable(const std::string& text)
{
    // Strictly below the capacity leaves room for the terminator: 4351 bytes fit, 4352 do not. An
    // embedded null would cut the text short once it is passed on as a C string.
    return text.size() < PreparedLaunch::TEXT_CAPACITY && text.find('\0') == std::string::npos;
}
}

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments)
{
    {
        std::lock_guard<std::mutex> lock(s_unreapedMutex);
        ReapFinishedUnsafe();
    }
    if (path.empty() || path[0] != '/')
    {
        OutputDebugFormat("StartProcess: \"%s\" is not an absolute path\n", path.c_str());
        return false;
    }
    // The entries borrow the strings' buffers, so path and arguments must stay unchanged until the
    // spawn returns. The two extra places are for the path and the closing null.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));  // posix_spawn does not write through them
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    int error = ::posix_spawnattr_init(&attributes);
    if (error != 0)
    {
        OutputDebugFormat("StartProcess: cannot start %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    error = ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
    {
        OutputDebugFormat("StartProcess: cannot start %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    ReapInBackground(pid);
    return true;
}

std::vector<int> ListOpenDescriptors()
{
    std::vector<int> descriptors;
    DIR* folder = ::opendir(DESCRIPTOR_FOLDER);
    if (folder == nullptr)
    {
        OutputDebugFormat("ListOpenDescriptors: cannot read %s: %s\n", DESCRIPTOR_FOLDER, std::strerror(errno));
        return descriptors;
    }
    // The listing includes the descriptor that opendir itself opened; it is closed before the
    // return, so it is left out.
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder))
    {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Rejects "." and "..", where strtol consumes nothing and end stays at the start of the
        // name.
        if (end != entry->d_name && *end == '\0' && number >= 0 && number != own)
            descriptors.push_back(static_cast<int>(number));
    }
    ::closedir(folder);
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

void SetCloseOnExecExcept(std::span<const int> keep)
{
    for (const int descriptor : ListOpenDescriptors())
    {
        if (std::find(keep.begin(), keep.end(), descriptor) != keep.end())
            continue;
        const int flags = ::fcntl(descriptor, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
}

bool ExecuteSelf(const std::vector<std::string>& arguments, std::span<const int> keep)
{
    if (arguments.empty())
    {
        OutputDebugFormat("ExecuteSelf: no argument vector to start %s with\n", SELF_EXECUTABLE);
        return false;
    }
    static constexpr int STANDARD_DESCRIPTORS[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    SetCloseOnExecExcept(keep.empty() ? std::span<const int>(STANDARD_DESCRIPTORS) : keep);
    // Executed by its own path, so the new process is named after the program as a fresh start is, not "exe".
    std::error_code linkError;
    std::string program = std::filesystem::read_symlink(SELF_EXECUTABLE, linkError).string();
    // When the executable was deleted or replaced, the link text ends in " (deleted)" and access
    // fails, so the /proc link itself is used, which still leads to the running file.
    if (linkError || program.empty() || program[0] != '/' || ::access(program.c_str(), X_OK) != 0)
        program = SELF_EXECUTABLE;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);  // buffered output would vanish with this process image
    // The signal mask survives an exec: the new image starts with nothing blocked, as when started afresh.
    sigset_t none;
    sigset_t previous;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &previous);
    ::execv(program.c_str(), argv.data());
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    OutputDebugFormat("ExecuteSelf: cannot execute %s as \"%s\": %s\n", program.c_str(), arguments[0].c_str(),
        std::strerror(error));
    return false;
}

std::vector<std::string> BuildRestartArguments(const std::vector<std::string>& argvAsStarted)
{
    // Restarting a restarted process gives the same two entries again, so the flag does not pile
    // up.
    return {argvAsStarted.empty() ? std::string() : argvAsStarted[0], "--restarted"};
}

std::string GetExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(SELF_EXECUTABLE, error);
    if (error)
    {
        OutputDebugFormat("GetExecutableFolder: cannot read %s: %s\n", SELF_EXECUTABLE, error.message().c_str());
        return {};
    }
    // For /opt/game/bin/app this is /opt/game/bin.
    return executable.parent_path().string();
}

bool PreparedLaunch::Prepare(const std::string& path, const std::vector<std::string>& arguments)
{
    // Dropped before any check, so a refused Prepare leaves Launch failing rather than starting
    // the earlier program.
    Clear();
    if (path.empty() || path[0] != '/')
    {
        OutputDebugFormat("PreparedLaunch: \"%s\" is not an absolute path\n", path.c_str());
        return false;
    }
    if (!IsStorable(path))
    {
        OutputDebugFormat("PreparedLaunch: the path %s (%zu bytes) does not fit %zu bytes\n", path.c_str(), path.size(),
            TEXT_CAPACITY - 1);
        return false;
    }
    if (arguments.size() > MAX_ARGUMENTS)
    {
        OutputDebugFormat(
            "PreparedLaunch: %zu arguments for %s, at most %zu\n", arguments.size(), path.c_str(), MAX_ARGUMENTS);
        return false;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (!IsStorable(arguments[i]))
        {
            OutputDebugFormat("PreparedLaunch: argument %zu for %s (%zu bytes) does not fit %zu bytes\n", i,
                path.c_str(), arguments[i].size(), TEXT_CAPACITY - 1);
            return false;
        }
    }
    // stat follows symbolic links, so a link to a regular file is accepted. The answer holds only
    // for this moment; a file removed later shows up as a failed exec in Launch.
    struct stat status = {};
    const char* refusal = nullptr;
    if (::stat(path.c_str(), &status) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        refusal = "not a regular file";
    else if (::access(path.c_str(), X_OK) != 0)
        refusal = std::strerror(errno);
    if (refusal != nullptr)
    {
        OutputDebugFormat("PreparedLaunch: %s is not an executable file (%s)\n", path.c_str(), refusal);
        return false;
    }

    std::memcpy(m_path, path.c_str(), path.size() + 1);
    // The vector points into this object's own buffers, so a copied object would still refer to
    // the original's texts; the class therefore deletes copying.
    m_argv[0] = m_path;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        std::memcpy(m_arguments[i], arguments[i].c_str(), arguments[i].size() + 1);
        m_argv[i + 1] = m_arguments[i];
    }
    m_argv[arguments.size() + 1] = nullptr;
    m_argumentCount = arguments.size();
    m_prepared = true;
    return true;
}

// Argument texts stay in their buffers but are out of use, since SetArgument and Launch both check
// m_prepared first.
void PreparedLaunch::Clear()
{
    m_prepared = false;
    m_argumentCount = 0;
    m_path[0] = '\0';
    for (char*& entry : m_argv)
        entry = nullptr;
}

bool PreparedLaunch::SetArgument(std::size_t index, std::span<const char* const> parts)
{
    if (!m_prepared || index >= m_argumentCount)
        return false;
    // The first pass only measures, so a refusal leaves the argument as it was.
    std::size_t length = 0;
    for (const char* part : parts)
    {
        if (part == nullptr)
            return false;
        length += std::strlen(part);
        if (length >= TEXT_CAPACITY)
            return false;
    }
    // The parts must not point into this same argument, whose buffer is overwritten while they are
    // copied. m_argv needs no update because the buffer's address stays the same.
    char* out = m_arguments[index];
    for (const char* part : parts)
    {
        const std::size_t partLength = std::strlen(part);
        std::memcpy(out, part, partLength);
        out += partLength;
    }
    *out = '\0';
    return true;
}

// Launch runs in signal handlers: only async-signal-safe calls from here on (_Fork, pipe2, execve, waitpid, read,
// write, close, sigaction, sigprocmask, _exit).
bool PreparedLaunch::Launch() const
{
    if (!m_prepared)
        return false;
    // The exec closes the write end (close-on-exec), so end of file on the read end means the program runs; a
    // failed exec sends its errno through it instead.
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0)
    {
        WriteErrorLine("no pipe to start", m_path, errno);
        return false;
    }
    const pid_t intermediate = ::_Fork();
    if (intermediate < 0)
    {
        WriteErrorLine("cannot fork to start", m_path, errno);
        ::close(execPipe[0]);
        ::close(execPipe[1]);
        return false;
    }
    if (intermediate == 0)
    {
        ::close(execPipe[0]);
        const pid_t program = ::_Fork();
        if (program < 0)
        {
            int error = errno;
            WriteErrorLine("cannot fork to start", m_path, error);
            // Bytes in the pipe make the read in the parent non-zero, so this counts as a failed
            // launch too; the exit status is not looked at.
            WriteAllSignalSafe(execPipe[1], reinterpret_cast<const char*>(&error), sizeof(error));
            ::_exit(1);
        }
        if (program > 0)
            ::_exit(0);  // the program is adopted by init (or a subreaper), which reaps it
        // Done in the child, after both forks, so the launching process keeps its own handlers.
        RestoreDefaultSignals();
        ::execve(m_path, m_argv, environ);
        int error = errno;
        WriteErrorLine("cannot execute", m_path, error);
        WriteAllSignalSafe(execPipe[1], reinterpret_cast<const char*>(&error), sizeof(error));
        ::_exit(127);
    }

    ::close(execPipe[1]);
    // The parent's write end had to be closed first, else the read below would never see end of
    // file. Waiting before reading cannot deadlock, since the few bytes of an errno fit the pipe's
    // buffer. An error other than EINTR, such as ECHILD, ends the loop.
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    int error = 0;
    ssize_t received = 0;
    do
    {
        received = ::read(execPipe[0], &error, sizeof(error));
    } while (received < 0 && errno == EINTR);
    ::close(execPipe[0]);
    // Zero is end of file with no errno sent, taken as a started program; an errno received, such
    // as ENOENT from execve, gives false.
    return received == 0;
}
}
