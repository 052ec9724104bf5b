/*
 * Tests the code that starts other programs and replaces the running one, using real processes.
 * Most launch tests write a small shell script into a temporary folder, start it through one or
 * both launchers and poll for the file in which it records its arguments and signal masks. The
 * tests do not wait on launched programs themselves: completion is read from the last line of that
 * file, and leftover children are counted through /proc, which ties the tests to Linux. Calls that
 * would replace or mark the test process itself run in a forked child, which reports through its
 * exit status.
 */
#include "Platform/Win32/ChildProcess.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using TestSupport::TempFolder;

// A program that writes its argv, one "[argument]" per line, and its blocked and ignored signal masks into
// argv.txt beside itself, then "end".
const char* const ARGV_SCRIPT = R"(#!/bin/sh
{
printf '[%s]\n' "$0"
for argument in "$@"; do printf '[%s]\n' "$argument"; done
while IFS= read -r line; do case "$line" in SigBlk*|SigIgn*) printf '%s\n' "$line";; esac; done < /proc/$$/status
printf 'end\n'
} > "${0%/*}/argv.txt"
)";
// The tail of the script's output when no signal is blocked or ignored, in the order in which
// /proc lists the two masks.
const char* const CLEAN_SIGNALS = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nend\n";

// The script is executed directly through its "#!" line, so it needs the execute permission. It
// writes beside itself, so two runs in one folder share the same argv.txt.
std::string WriteArgvScript(const TempFolder& folder, const std::string& name)
{
    const std::string path = folder / name;
    TempFolder::WriteFile(path, ARGV_SCRIPT);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Signals 32 and 33 belong to the C library's thread support, which sets them up in every process itself
// (posix_spawn leaves them ignored): only the others tell whether a child got this process's signal state.
std::string WithoutLibrarySignals(std::string text)
{
    const std::string key = "SigIgn:\t";
    const std::size_t at = text.find(key);
    // Without 16 digits after the key the text goes back unchanged, and the caller's comparison
    // then shows it as it was.
    if (at == std::string::npos || at + key.size() + 16 > text.size())
        return text;
    const unsigned long long ignored = std::stoull(text.substr(at + key.size(), 16), nullptr, 16);
    char masked[17];
    // Signal n is bit n - 1 of the mask, so 32 and 33 are bits 31 and 32. "0000000180001000"
    // becomes "0000000000001000": the two library signals go, while an ignored SIGPIPE (13, bit
    // 12) stays visible.
    std::snprintf(masked, sizeof(masked), "%016llx", ignored & ~((1ull << 31) | (1ull << 32)));
    text.replace(at + key.size(), 16, masked);
    return text;
}

// The program runs on its own: wait for its output to be complete.
std::string WaitForArgv(const TempFolder& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline)
    {
        text = TempFolder::ReadFile(folder / "argv.txt");
        // The script prints "end" last, so a file caught half-written does not pass. The size is
        // tested first because size() - 4 would wrap around on a shorter text.
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0)
            return WithoutLibrarySignals(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After ten seconds the partial text is returned, so the failing comparison shows how far the
    // program got.
    return text;
}

// The script prints $0 first, which is the path it was started by, then one line per argument; an
// empty argument appears as "[]".
std::string ExpectedArgv(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string text = "[" + path + "]\n";
    for (const std::string& argument : arguments)
        text += "[" + argument + "]\n";
    return text + CLEAN_SIGNALS;
}

// Children of this process, zombies included, from /proc.
int CountChildren()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string stat = TempFolder::ReadFile(entry.path().string() + "/stat");
        // The program name stands in parentheses and may itself contain spaces or ")", so fields
        // are read from the last one: "42 (a) b) S 7" gives state S and parent 7. A text without
        // ")" is no process record and is skipped.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        // /proc/self does not add to the count: it describes this process, whose parent is another
        // one.
        if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            ++count;
    }
    return count;
}

// Polls without reaping anything itself. A zombie that nobody collects therefore keeps the count
// above zero until the deadline and gives false.
bool WaitUntilNoChildren()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountChildren() != 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Blocks and ignores signals in the test's thread, as a game or a signal handler may have them: a child must not
// inherit that state.
class UncleanSignals
{
public:
    // The mask belongs to the calling thread, the SIGPIPE action to the whole process; both old
    // values are kept for the destructor.
    UncleanSignals()
    {
        sigset_t blocked;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_mask);
        struct sigaction ignore = {};
        // An ignored signal stays ignored across an exec, whereas a handler is reset to the
        // default, so SIG_IGN is the state a child could inherit.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_pipeAction);
    }
    // Puts back the whole saved mask instead of unblocking SIGUSR2, which may have been blocked
    // before. Runs on an early return from a failed assertion too.
    ~UncleanSignals()
    {
        ::sigaction(SIGPIPE, &m_pipeAction, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }

private:
    sigset_t m_mask = {};
    struct sigaction m_pipeAction = {};
};

struct Launcher
{
    const char* name;
    std::function<bool(const std::string&, const std::vector<std::string>&)> start;
};

// Gives both ways of starting a program one signature, so that table-driven tests cover them
// alike.
const Launcher LAUNCHERS[] = {
    {"StartProcess", &Win32::StartProcess},
    {"PreparedLaunch",
        [](const std::string& path, const std::vector<std::string>& arguments) {
            // The object is destroyed when the lambda returns, possibly while the program still
            // runs, so a launched program must not depend on it.
            auto launch = std::make_unique<Win32::PreparedLaunch>();
            return launch->Prepare(path, arguments) && launch->Launch();
        }},
};

TEST(ChildProcess, PassesEveryArgumentUnchangedWithoutAShellAndAFreshSignalState)
{
    // Exactly PreparedLaunch::MAX_ARGUMENTS, each one something a shell would have changed.
    const std::vector<std::string> arguments = {"two words", "\"double\" quotes", "it's", "$HOME and `id`",
        "a;b|c&&d", "", "back\\slash", "*"};
    for (const Launcher& launcher : LAUNCHERS)
    {
        SCOPED_TRACE(launcher.name);
        // A new folder for each launcher: the argv.txt of the first run would otherwise satisfy
        // the second wait at once.
        TempFolder folder;
        // The space in the name checks that the path, too, is passed on unsplit.
        const std::string script = WriteArgvScript(folder, "print args");
        UncleanSignals unclean;
        ASSERT_TRUE(launcher.start(script, arguments));
        EXPECT_EQ(WaitForArgv(folder), ExpectedArgv(script, arguments));
    }
}

TEST(ChildProcess, RefusesWhatCannotBeExecutedAndRunsNothing)
{
    TempFolder folder;
    // A valid script lacking just the execute permission. Handing it to a shell would run it and
    // create "ran", which the last check looks for.
    TempFolder::WriteFile(folder / "plain", "#!/bin/sh\ntouch \"${0%/*}/ran\"\n");
    std::filesystem::permissions(folder / "plain",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(folder / "folder");
    // "sh" would be found by a search through PATH, so its refusal shows that none is made. The
    // folder does have execute permission but is not a program.
    const std::string paths[] = {folder / "missing", "sh", "", folder / "plain", folder / "folder"};
    for (const Launcher& launcher : LAUNCHERS)
    {
        for (const std::string& path : paths)
        {
            SCOPED_TRACE(std::string(launcher.name) + " " + path);
            EXPECT_FALSE(launcher.start(path, {"x"}));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST(StartProcess, LeavesNoZombieBehind)
{
    // CountChildren sees the children of the whole test process, so those of earlier tests have to
    // be gone first.
    ASSERT_TRUE(WaitUntilNoChildren()) << "children of earlier tests are still running";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Win32::StartProcess("/bin/sh", {"-c", "exit 3"}));
    EXPECT_TRUE(WaitUntilNoChildren()) << CountChildren() << " children left";
}

// Unlike the StartProcess test, this one does not poll after the launch: the count must be zero
// the moment Launch returns.
TEST(PreparedLaunch, LeavesNoChildOfItsOwnWhileTheProgramRuns)
{
    ASSERT_TRUE(WaitUntilNoChildren()) << "children of earlier tests are still running";
    auto launch = std::make_unique<Win32::PreparedLaunch>();
    ASSERT_TRUE(launch->Prepare("/bin/sh", {"-c", "exit 0"}));  // a child of ours would stay, as a zombie
    ASSERT_TRUE(launch->Launch());
    EXPECT_EQ(CountChildren(), 0);  // the program was handed to init before Launch returned
}

TEST(PreparedLaunch, RefusesArgumentsBeyondItsCapacities)
{
    TempFolder folder;
    const std::string script = WriteArgvScript(folder, "script");
    auto launch = std::make_unique<Win32::PreparedLaunch>();
    // The capacity includes the terminating nul, so the longest argument is one character shorter;
    // adding a single "a" exceeds it.
    const std::string longest(Win32::PreparedLaunch::TEXT_CAPACITY - 1, 'a');
    EXPECT_TRUE(launch->Prepare(script, {longest}));
    EXPECT_FALSE(launch->Prepare(script, {longest + "a"}));
    EXPECT_FALSE(launch->IsPrepared());  // a refused preparation drops the earlier one
    EXPECT_FALSE(launch->Prepare(script, std::vector<std::string>(Win32::PreparedLaunch::MAX_ARGUMENTS + 1, "x")));
    // The length is given because the constructor would otherwise stop at the nul: 3 + 1 + 6 = 10
    // characters. As a C string the argument would reach the program cut to "nul".
    EXPECT_FALSE(launch->Prepare(script, {std::string("nul\0inside", 10)}));
    EXPECT_FALSE(launch->Launch());
}

TEST(PreparedLaunch, SetArgumentReplacesAnArgumentOrLeavesItUnchanged)
{
    TempFolder folder;
    const std::string script = WriteArgvScript(folder, "script");
    auto launch = std::make_unique<Win32::PreparedLaunch>();
    // The parts are joined into a single argument, "/dumps/0123.dmp".
    const char* const parts[] = {"/dumps", "/", "0123", ".dmp"};
    EXPECT_FALSE(launch->SetArgument(0, parts));  // nothing prepared yet

    ASSERT_TRUE(launch->Prepare(script, {"first", "second"}));
    EXPECT_TRUE(launch->SetArgument(1, parts));
    const std::string full(Win32::PreparedLaunch::TEXT_CAPACITY - 1, 'f');
    const char* const exactlyFull[] = {full.c_str()};
    EXPECT_TRUE(launch->SetArgument(0, exactlyFull));

    const std::string beyond = full + "f";
    const char* const tooLong[] = {beyond.c_str()};
    const char* const withNull[] = {"x", nullptr};
    // These refusals must leave argument 0 as it was. The proof comes at the end, when the script
    // prints the full-length text set before them.
    EXPECT_FALSE(launch->SetArgument(0, tooLong));
    EXPECT_FALSE(launch->SetArgument(0, withNull));
    // Two arguments were prepared, so 1 is the last valid index.
    EXPECT_FALSE(launch->SetArgument(2, parts));

    ASSERT_TRUE(launch->Launch());
    EXPECT_EQ(WaitForArgv(folder), ExpectedArgv(script, {full, "/dumps/0123.dmp"}));
}

TEST(PreparedLaunch, ReportsAProgramThatVanishedAfterPreparation)
{
    TempFolder folder;
    const std::string script = WriteArgvScript(folder, "script");
    auto launch = std::make_unique<Win32::PreparedLaunch>();
    ASSERT_TRUE(launch->Prepare(script, {}));
    // Preparation has already accepted the file, so its absence can show up only in the launch.
    // errno 2 is ENOENT.
    std::filesystem::remove(script);
    // Captures at descriptor level, so a message written by a child process is caught as well. The
    // result is kept in a variable so that the capture ends before any check can fail.
    testing::internal::CaptureStderr();
    const bool launched = launch->Launch();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(launched);
    EXPECT_NE(errors.find("PreparedLaunch: cannot execute " + script + " (errno 2)\n"), std::string::npos) << errors;
}

// The name becomes part of the test's name, so it must be unique and consist of letters, digits or
// underscores.
struct RestartCase
{
    std::string name;
    std::vector<std::string> asStarted;
    std::vector<std::string> restart;
};

// Everything after the first argument is dropped and one marker added, so {"Varnhold",
// "--Restarted", "more"} gives {"Varnhold", "--restarted"}. An empty list yields an empty first
// argument.
const RestartCase RESTART_CASES[] = {
    {"ForwardSlashes", {"/opt/varnhold/Varnhold", "-windowed", "--restarted"},
        {"/opt/varnhold/Varnhold", "--restarted"}},
    {"Backslashes", {"C:\\Games\\Varnhold\\Varnhold.exe", "x"}, {"C:\\Games\\Varnhold\\Varnhold.exe", "--restarted"}},
    {"RelativeWithDot", {"./build/Varnhold"}, {"./build/Varnhold", "--restarted"}},
    {"NoSlash", {"Varnhold", "--Restarted", "more"}, {"Varnhold", "--restarted"}},
    {"Empty", {}, {"", "--restarted"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RestartCase; without it, failures would print raw bytes.
void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class BuildRestartArgumentsTest : public testing::TestWithParam<RestartCase> {};

TEST_P(BuildRestartArgumentsTest, KeepsTheFirstArgumentAsStartedAndOnlyAddsTheMarker)
{
    EXPECT_EQ(Win32::BuildRestartArguments(GetParam().asStarted), GetParam().restart);
}

INSTANTIATE_TEST_SUITE_P(Win32, BuildRestartArgumentsTest, testing::ValuesIn(RESTART_CASES),
    [](const auto& info) { return info.param.name; });

TEST(ExecuteSelf, RunsThisExecutableWithTheGivenArguments)
{
    // An empty list is refused and the call returns; a successful one would have replaced the test
    // program.
    EXPECT_FALSE(Win32::ExecuteSelf({}));

    TempFolder folder;
    const std::string output = folder / "output.txt";
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        // "renamed" shows that the executable is not located through its first argument. Listing
        // runs no tests, so the new image does not get here again. If the call returns, _exit(9)
        // reports it without flushing buffers copied from the parent.
        Win32::ExecuteSelf({"renamed", "--gtest_list_tests", "--gtest_filter=ExecuteSelf.*"});
        ::_exit(9);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string listed = TempFolder::ReadFile(output);
    // Repeats this test's own suite and name, so renaming either means changing this text and the
    // filter above.
    EXPECT_NE(listed.find("\nExecuteSelf.\n  RunsThisExecutableWithTheGivenArguments\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("GetExecutableFolder"), std::string::npos) << "the filter argument was lost";
}

TEST(GetExecutableFolder, IsTheAbsoluteFolderOfTheRunningProgram)
{
    const std::string folder = Win32::GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/');
    EXPECT_NE(folder.back(), '/');
    // Names the test executable itself, so renaming that program breaks this check.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/VarnholdTests"));
}
}

namespace
{
// Also false when fcntl fails, so a closed descriptor counts as not marked.
bool IsCloseOnExec(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}
}

// A restart hands the new image what the program was started with: a pipe some library opened later without
// close-on-exec goes with the exec, the descriptors noted at the start stay open across it.
TEST(SetCloseOnExecExcept, MarksEveryDescriptorButTheKeptOnes)
{
    // In a child of its own: the marks would otherwise reach the programs later tests start.
    const pid_t child = ::fork();
    // A failed GoogleTest check in the child would be recorded in the child's memory alone, so it
    // reports through exit codes.
    if (child == 0)
    {
        int kept[2];
        int late[2];
        if (::pipe(kept) != 0 || ::pipe(late) != 0)
            ::_exit(10);
        // Taken after both pipes are open; removing the late one below produces the list that
        // would have been noted before it was opened.
        std::vector<int> noted = Win32::ListOpenDescriptors();
        if (std::find(noted.begin(), noted.end(), late[0]) == noted.end() || !std::is_sorted(noted.begin(), noted.end()))
            ::_exit(11);
        noted.erase(std::remove(noted.begin(), noted.end(), late[0]), noted.end());
        noted.erase(std::remove(noted.begin(), noted.end(), late[1]), noted.end());
        Win32::SetCloseOnExecExcept(noted);
        if (!IsCloseOnExec(late[0]) || !IsCloseOnExec(late[1]))
            ::_exit(12);
        // Standard error was open before either pipe and is in the noted list, so it must stay
        // unmarked like the kept pipe.
        if (IsCloseOnExec(kept[0]) || IsCloseOnExec(kept[1]) || IsCloseOnExec(STDERR_FILENO))
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    // Comparing with the child's id makes sure that status was really filled in before it is
    // decoded.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no pipe, 11: the listing lacks an open descriptor or is unsorted, "
                                         "12: a late descriptor survives the exec, 13: a kept one is closed by it";
}
