/*
 * Runs a server program as a child process and collects its output through a pipe. Start spawns
 * it, and the reading methods append what arrives to m_text through ReadSome. m_pid is positive
 * only while there is a child still to be waited for, which Start, the waiting methods and the
 * destructor rely on. Nothing here removes text from m_text, so the first line can be read again
 * later.
 */
#include "Support/ServerProcess.h"

#include "Support/TestPaths.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

extern char** environ;

namespace TestSupport
{
using Clock = std::chrono::steady_clock;

// SIGKILL cannot be caught, so the blocking wait ends and no zombie process is left behind.
ServerProcess::~ServerProcess()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        ::close(m_output);
}

bool ServerProcess::Start(const char* relativePath, const std::vector<std::string>& arguments, bool captureErrors,
    const std::vector<std::string>& environment)
{
    // One child at a time: a second Start is refused until the first has been waited for.
    if (m_pid > 0)
        return false;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (captureErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string server = FromTestBinary(relativePath);
    std::vector<std::string> texts = {server};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // The pointers go into the strings of texts, so they are taken only once that vector has its
    // final size.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string inherited = *entry;
        // The name keeps its equals sign, so a given "PATH=/x" replaces the inherited PATH but
        // leaves a variable such as PATHS alone.
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        const bool replaced = std::any_of(environment.begin(), environment.end(),
            [&](const std::string& given) { return given.rfind(name, 0) == 0; });
        if (!replaced)
            variables.push_back(inherited);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int result = ::posix_spawn(&m_pid, server.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    m_output = pipeEnds[0];
    if (result != 0)
        m_pid = -1;
    return result == 0;
}

bool ServerProcess::ReadFirstLine(std::string& outLine, std::chrono::milliseconds deadline)
{
    const auto until = Clock::now() + deadline;
    while (m_text.find('\n') == std::string::npos && Clock::now() < until)
    {
        if (!ReadSome(50))
            break;
    }
    // Without a newline by the deadline or the end of output, outLine gets all the text so far and
    // the result is false.
    const std::size_t end = m_text.find('\n');
    outLine = m_text.substr(0, end);
    return end != std::string::npos;
}

bool ServerProcess::ReadListeningPort(std::uint16_t& outPort)
{
    outPort = 0;
    std::string first;
    if (!ReadFirstLine(first))
        return false;
    unsigned port = 0;
    char rest = 0;
    // The extra %c catches anything after the number: "4000" converts one item and passes, "4000x"
    // converts two and is refused.
    if (std::sscanf(first.c_str(), "listening on 127.0.0.1:%u%c", &port, &rest) != 1 || port == 0 || port > 65535)
        return false;
    outPort = static_cast<std::uint16_t>(port);
    return true;
}

void ServerProcess::Drain()
{
    // Takes what is waiting without blocking. The limit of 1000 reads, about 4 MB, stops a server
    // that keeps writing from holding the caller here.
    for (int i = 0; i < 1000; ++i)
    {
        pollfd entry{m_output, POLLIN, 0};
        // Polls for itself because ReadSome also returns true when nothing has come.
        if (m_output < 0 || ::poll(&entry, 1, 0) <= 0 || !ReadSome(0))
            return;
    }
}

bool ServerProcess::Terminate(int& outStatus)
{
    if (m_pid <= 0)
        return false;
    ::kill(m_pid, SIGTERM);
    return WaitForExit(outStatus);
}

bool ServerProcess::WaitForExit(int& outStatus, std::chrono::milliseconds deadline)
{
    if (m_pid <= 0)
        return false;
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until)
    {
        // Reading while waiting keeps the pipe from filling up, which would block the server in a
        // write and stop it from exiting.
        ReadSome(10);
        const pid_t done = ::waitpid(m_pid, &outStatus, WNOHANG);
        if (done == m_pid)
        {
            // The process number may be reused once waited for, so it is cleared before the
            // destructor could signal it.
            m_pid = -1;
            while (ReadSome(10))
            {
            }
            return true;
        }
    }
    // On a timeout m_pid stays set, so the caller may wait again and the destructor still kills
    // the child.
    return false;
}

// False means end of file or a read error; a timeout with no output is true, so callers keep their
// own deadline.
bool ServerProcess::ReadSome(int timeoutMs)
{
    pollfd entry{m_output, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return true;
    char chunk[4096];
    const ssize_t count = ::read(m_output, chunk, sizeof(chunk));
    if (count <= 0)
        return false;
    m_text.append(chunk, static_cast<std::size_t>(count));
    return true;
}
}
