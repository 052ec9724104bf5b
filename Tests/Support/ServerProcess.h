#pragma once  // Tests/Support/ServerProcess.h
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Support/Waits.h"

namespace TestSupport
{
// A test server executable started as a child process, with its standard output (and, when asked, its standard
// error) on a pipe that the test reads. The child inherits the test's environment (VARNHOLD_NET_LOCAL_ADDRESSES
// among it). Every wait is bounded by a deadline; a child still running when the object goes is killed.
class ServerProcess
{
public:
    // A bound, not a wait: only a hang reaches it (a sanitized child that parses a large hostile file needs over
    // 10 s on a loaded machine).
    static constexpr std::chrono::milliseconds DEADLINE = HANG_LIMIT;

    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the executable (a path relative to the test executable's folder, as the build passes them).
    // environment: "NAME=value" entries that replace or add to the inherited ones.
    bool Start(const char* relativePath, const std::vector<std::string>& arguments, bool captureErrors = false,
        const std::vector<std::string>& environment = {});
    // Reads the output until it holds a whole line or the deadline passes (a child with a slow start-up may be
    // given a longer one).
    bool ReadFirstLine(std::string& outLine, std::chrono::milliseconds deadline = DEADLINE);
    // Reads the first line and takes the port from "listening on 127.0.0.1:PORT". False (with the line in the
    // output) for any other first line.
    bool ReadListeningPort(std::uint16_t& outPort);
    // Reads what the child wrote so far without waiting, so a chatty child never blocks on a full pipe.
    void Drain();
    // Waits (bounded) for the process to end by itself and collects the rest of the output.
    bool WaitForExit(int& outStatus, std::chrono::milliseconds deadline = DEADLINE);
    // SIGTERM to the process id, then WaitForExit.
    bool Terminate(int& outStatus);

    pid_t Pid() const { return m_pid; }
    const std::string& Output() const { return m_text; }

private:
    // False at the end of the output.
    bool ReadSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_text;
};
}
