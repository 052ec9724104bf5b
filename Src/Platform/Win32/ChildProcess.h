#pragma once  // Src/Platform/Win32/ChildProcess.h
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Win32
{
// Starts the program at an absolute path with argv = {path, arguments...}, never through a shell, so spaces and
// quotes in the arguments reach it unchanged. The child gets this process's environment, current folder and
// inherited descriptors, an empty signal mask and default signal actions. It is not waited for: a detached thread
// per child blocks in waitpid on that one pid, so no zombie is left and no other child is reaped by mistake.
// False with one log line when the path is not absolute or the program cannot be executed (missing, not
// executable); the program has then not run. Any thread.
bool StartProcess(const std::string& path, const std::vector<std::string>& arguments);

// The descriptors open in this process now, ascending. A program notes them first thing, so that a later
// ExecuteSelf can hand the new image what it was started with and nothing else. Empty with one log line when
// /proc/self/fd cannot be read. Any thread.
std::vector<int> ListOpenDescriptors();

// Marks every open descriptor but those in keep close-on-exec. Any thread; a descriptor opened meanwhile by
// another thread may be missed.
void SetCloseOnExecExcept(std::span<const int> keep);

// Replaces this process with this very executable (the file /proc/self/exe names, whatever the current folder;
// /proc/self/exe itself when that file is gone) run with exactly the given argument vector, the first entry being
// the new process's argv[0], and the same environment. Every open descriptor but those in keep (standard input,
// output and error when keep is empty) is closed by the exec, so nothing a library opened without close-on-exec
// reaches the new image. The new image starts with no signal blocked (a mask would survive the exec); signal
// actions go back to default as for every exec. Does not return on success. False with one log line when the
// vector is empty or the exec failed, the mask then as before (the descriptors stay marked). Call it with no other
// thread still needing to finish its work: the exec ends them.
bool ExecuteSelf(const std::vector<std::string>& arguments, std::span<const int> keep = {});

// The argument vector of a restart: the first argument exactly as the process was started with it, then
// "--restarted". The other arguments of the first run are not passed on. An empty vector gives an empty first
// argument. Any thread.
std::vector<std::string> BuildRestartArguments(const std::vector<std::string>& argvAsStarted);

// The folder holding this executable (resolved from /proc/self/exe), without a trailing slash except for "/".
// Empty with one log line when it cannot be read. Any thread.
std::string GetExecutableFolder();

// A program launch prepared ahead into fixed buffers, so that Launch can run inside a signal handler: nothing is
// allocated, formatted with the C library or locked once Prepare has returned. Holds about 40 KiB inline; keep one
// in static storage. Prepare and the argument setters are not safe against a concurrent Launch of the same object:
// the owner serialises them.
class PreparedLaunch
{
public:
    // Bytes of the path and of each argument, terminator included: a full path plus a file name.
    static constexpr std::size_t TEXT_CAPACITY = 4352;
    // Arguments after the program name.
    static constexpr std::size_t MAX_ARGUMENTS = 8;

    constexpr PreparedLaunch() = default;
    PreparedLaunch(const PreparedLaunch&) = delete;
    PreparedLaunch& operator=(const PreparedLaunch&) = delete;

    // Copies the program's absolute path and its arguments (argv = {path, arguments...}). Anything prepared before
    // is dropped first. False (nothing prepared) with one log line when the path is not absolute, is not an
    // executable regular file, or a text or the argument count exceeds the capacities. Not signal-safe.
    bool Prepare(const std::string& path, const std::vector<std::string>& arguments);
    // Drops the preparation: Launch then fails.
    void Clear();
    bool IsPrepared() const { return m_prepared; }

    // Async-signal-safe. Sets argument `index` (0 is the first after the program name; [Limit: < the count given
    // to Prepare]) to the concatenation of the parts. False, argument unchanged, when not prepared, the index is out
    // of range, a part is null, or the result does not fit TEXT_CAPACITY. Logs nothing: the caller knows what the
    // argument was for.
    bool SetArgument(std::size_t index, std::span<const char* const> parts);

    // Async-signal-safe. Starts the program through a double fork (the intermediate child exits at once and is
    // reaped here, the program is adopted by init, so no zombie is left in any case) and waits only until the exec
    // has happened, not for the program. Uses _Fork, which runs no fork handlers, so a crash inside the allocator
    // holding its lock cannot deadlock it. The program gets this process's environment, current folder and
    // stdout/stderr, default signal actions and an empty signal mask (a signal handler's mask would otherwise
    // carry over the exec). False when not prepared (silently), or when a pipe, a fork or the exec failed: then
    // one line goes to stderr with write(2), from the process that saw the failure.
    bool Launch() const;

private:
    char m_path[TEXT_CAPACITY] = {};
    char m_arguments[MAX_ARGUMENTS][TEXT_CAPACITY] = {};
    char* m_argv[MAX_ARGUMENTS + 2] = {};  // path, arguments, terminating null
    std::size_t m_argumentCount = 0;
    bool m_prepared = false;
};
}
