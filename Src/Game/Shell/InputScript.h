#pragma once  // Src/Game/Shell/InputScript.h
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A test seam, like VARNHOLD_USER_DIR: when VARNHOLD_INPUT_SCRIPT names a file, the game reads it at Init and runs
// its lines in order, at most one a frame, after the game actor's update. A line that waits is run again every
// frame until it holds or its time limit passes. Lines:
//   wait state <class>              the current game state or GUI state is of that class ("CStateGameMainMenu")
//   wait gui <path> [text "<t>"]    the GUI object of that full path exists, is not being destroyed, it and its
//                                   parents are visible (and, with text, it shows that text)
//   wait steps <n>                  n fixed steps have run since the line started
//   limit <s>                       the time limit in seconds of the waits after it (120 at first)
//   quit                            the game ends with exit code 0
// Blank lines and lines starting with "#" are skipped. Each line logs "input script: line %d done\n" or
// "input script: line %d timed out: %s\n"; a time-out, or a line the runner does not know, ends the game with exit
// code 3. Input lines (keys, mouse) are not run yet: such a line ends the game the same way. Main thread.
class CInputScript
{
public:
    static constexpr int FAILURE_EXIT_CODE = 3;
    static constexpr std::uint64_t DEFAULT_LIMIT_MS = 120000;
    static constexpr std::size_t MAX_FILE_SIZE = 1 << 20;

    struct Host
    {
        std::function<const char*()> gameState;  // class name of the current game state, or null
        std::function<const char*()> guiState;   // class name of the current GUI state, or null
        std::function<std::uint64_t()> clock;    // milliseconds
        std::function<void(int)> end;            // ends the game with that exit code
        std::function<void(const char*)> log;
    };

    explicit CInputScript(Host host) : m_host(std::move(host)) {}

    // Reads the file; false (one log line, no line to run) when it cannot be read or is over 1 MiB.
    bool Load(const std::string& path);
    void SetText(const std::string& text);
    // One frame: fixedSteps is the count of fixed steps the frame ran.
    void Frame(std::uint32_t fixedSteps);
    bool IsFinished() const { return m_next >= m_lines.size() || m_ended; }

private:
    enum class Result
    {
        Done,
        Waiting,
        Failed,
    };
    Result Run(const std::string& line, std::string& outReason);
    void Log(const char* format, int line, const char* reason = nullptr);
    void End(int code);

    Host m_host;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    bool m_started = false;  // the current line has started waiting
    std::uint64_t m_startMs = 0;
    std::uint64_t m_stepsWaited = 0;
    std::uint64_t m_limitMs = DEFAULT_LIMIT_MS;
    bool m_ended = false;
};
