/*
 * Crashes forked children on purpose and checks from the parent what ExceptionHandler leaves
 * behind: the wait status, the dump file and the text records written by the callbacks. The record
 * paths, the filter's answer and the protected page are globals set before the fork, so the child
 * inherits them; results come back through files because the child's memory is a copy. A table
 * pairs crashes and handler kinds with the signal and whether a dump is due. The later tests
 * install handlers in the test process itself, without crashing, and compare the signal actions
 * and the alternate stack.
 */
#include "Platform/CrashHandler/ExceptionHandler.h"
#include "Support/TempFolder.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using CrashHandler::CrashInfo;
using CrashHandler::ExceptionHandler;
using TestSupport::TempFolder;

// KnownActions saves the old actions by position in this array, so its order ties a signal to its
// slot in m_saved.
constexpr int ALL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// What the child's callbacks see, set before the fork. Signal handlers only read them.
char g_recordPath[1024];
char g_filterRecordPath[1024];
// Has to be set before RunCrash forks; a later change in the parent would not reach the child.
bool g_filterAnswer = true;
// Its address is what counts: the callbacks compare the context pointer with it, and the value is
// not read.
int g_context = 0;
volatile int* g_protectedPage = nullptr;
// Volatile, so the optimizer cannot treat the recursion as endless and drop or rewrite it.
volatile bool g_keepRecursing = true;

// Uses plain write instead of stdio, because stdio may lock or allocate and this runs inside a
// signal handler.
void WriteText(int fd, const char* text)
{
    ::write(fd, text, std::strlen(text));  // a short write shows as an incomplete record
}

// Formats without printf, which is not signal-safe. Expects zero or a positive value; 134 is
// collected as "431" and then reversed to "134".
void WriteNumber(int fd, int value)
{
    char digits[16];
    int count = 0;
    // Tests the value after the first digit, so 0 still gives "0" and not an empty text.
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[17];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    WriteText(fd, text);
}

// Signal-safe records of what the callbacks were given, one "key=value" per line.
bool RecordCallback(const char* dumpFolder, const char* dumpId, void* context, const CrashInfo* crash,
    const void* assertionInfo, bool succeeded)
{
    // Truncates, so a second crash under the same path leaves no remains of an earlier, longer
    // record.
    const int fd = ::open(g_recordPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    WriteText(fd, "folder=");
    WriteText(fd, dumpFolder);
    WriteText(fd, "\nid=");
    WriteText(fd, dumpId);
    WriteText(fd, succeeded ? "\nsucceeded=1" : "\nsucceeded=0");
    WriteText(fd, "\nsignal=");
    WriteNumber(fd, crash->signalNumber);
    WriteText(fd, context == &g_context ? "\ncontext=given" : "\ncontext=other");
    WriteText(fd, assertionInfo == nullptr ? "\nassertion=null\n" : "\nassertion=set\n");
    ::close(fd);
    return true;
}

// The answer decides whether a dump follows: with false, the tests expect neither a dump file nor
// a call of RecordCallback.
bool RecordFilter(void* context, const CrashInfo* crash, const void* /*assertionInfo*/)
{
    const int fd = ::open(g_filterRecordPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    WriteText(fd, "signal=");
    WriteNumber(fd, crash->signalNumber);
    WriteText(fd, context == &g_context ? "\ncontext=given\n" : "\ncontext=other\n");
    ::close(fd);
    return g_filterAnswer;
}

// The page is mapped without any access, so the write faults with SEGV_ACCERR at a known address;
// an unmapped address would give SEGV_MAPERR.
void WriteProtectedPage()
{
    *g_protectedPage = 1;
}

void WriteProtectedPageOnAnotherThread()
{
    // The join keeps the main thread waiting while the other one faults, so the dump has to name a
    // thread other than the main one.
    std::thread(&WriteProtectedPage).join();
}

// Uses up at least 4 KiB of stack per call; with an 8 MiB stack about 2000 calls are enough.
// Inlining is off, and adding frame[0] after the inner call keeps it from becoming a tail call,
// which would reuse the frame and never overflow.
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (g_keepRecursing)
        return Recurse(depth + 1) + frame[0];
    return frame[0];
}

void OverflowStack()
{
    Recurse(0);
}

void ExecuteTrap()
{
    // The table expects SIGILL, as x86 gives for this; some other processors report a different
    // signal.
    __builtin_trap();
}

void Abort()
{
    std::abort();
}

// The signal is a template argument so that the function fits the plain void (*)() of CrashCase,
// which has no room for parameters.
template <int SIGNAL>
void Raise()
{
    ::raise(SIGNAL);
}

// Splits at the first '=', so a path holding another one stays whole: "signal=11" becomes
// record["signal"] == "11". Lines without '=' are skipped.
std::map<std::string, std::string> ReadRecord(const std::string& path)
{
    std::map<std::string, std::string> record;
    std::istringstream lines(TempFolder::ReadFile(path));
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            record[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return record;
}

// A final newline adds no empty element, so the last element of a complete dump is "end".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Pads to 16 digits in the form the dump uses, so a null address reads 0x0000000000000000.
std::string HexAddress(const volatile void* address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%016llx",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// Runs the crash in a forked child with a handler of its own; the test process keeps its actions.
class CrashInChild : public testing::Test
{
protected:
    // Runs before RunCrash forks, so the child finds the paths and the page already in place.
    void SetUp() override
    {
        std::snprintf(g_recordPath, sizeof(g_recordPath), "%s", (m_records / "callback").c_str());
        std::snprintf(g_filterRecordPath, sizeof(g_filterRecordPath), "%s", (m_records / "filter").c_str());
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        g_protectedPage = static_cast<volatile int*>(page);
    }
    void TearDown() override
    {
        ::munmap(const_cast<int*>(g_protectedPage), 4096);
        g_protectedPage = nullptr;
    }

    // The child's wait status; the child exits with 2 when it survived the crash, 3 when nothing was installed.
    int RunCrash(const std::string& dumpFolder, int handlerTypes, void (*crash)(),
        CrashHandler::FilterCallback filter = nullptr)
    {
        // Zero in the child and the child's process id in the parent, where the tests compare it
        // with the ids in the dump.
        m_child = ::fork();
        if (m_child == 0)
        {
            // The child is meant to die by a signal, so core files are turned off to leave none
            // behind.
            const rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Built after the fork, so its signal actions belong to the child alone.
            ExceptionHandler handler(dumpFolder, filter, &RecordCallback, &g_context, handlerTypes);
            if (!handler.IsInstalled())
                ::_exit(3);
            // Normally does not return. If it does, _exit ends the child without running the test
            // framework's exit code or the destructors of the temporary folders, which the parent
            // still needs.
            crash();
            ::_exit(2);
        }
        int status = 0;
        ::waitpid(m_child, &status, 0);
        return status;
    }

    // The order of the entries is unspecified, which does not matter while the tests expect one
    // file at most.
    std::vector<std::string> DumpFolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dumps.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Kept apart from m_records so that a listing of this folder shows nothing but what the
    // handler wrote.
    TempFolder m_dumps;
    TempFolder m_records;
    pid_t m_child = 0;
};

struct CrashCase
{
    std::string name;
    int handlerTypes;
    void (*crash)();
    int signalNumber;
    const char* signalName;
    // False when handlerTypes leaves the signal out; the child must then die from it without a
    // dump or a callback.
    bool dumped;
};

// HANDLER_EXCEPTION covers the five fault signals, while SIGABRT belongs to the invalid parameter
// and pure call kinds. The last two rows cross these kinds to show that a signal outside them is
// left alone.
const CrashCase CRASH_CASES[] = {
    {"InvalidWrite", ExceptionHandler::HANDLER_EXCEPTION, &WriteProtectedPage, SIGSEGV, "SIGSEGV", true},
    {"InvalidWriteOnAnotherThread", ExceptionHandler::HANDLER_ALL, &WriteProtectedPageOnAnotherThread, SIGSEGV,
        "SIGSEGV", true},
    {"StackOverflow", ExceptionHandler::HANDLER_EXCEPTION, &OverflowStack, SIGSEGV, "SIGSEGV", true},
    {"IllegalInstruction", ExceptionHandler::HANDLER_EXCEPTION, &ExecuteTrap, SIGILL, "SIGILL", true},
    {"BusSignal", ExceptionHandler::HANDLER_EXCEPTION, &Raise<SIGBUS>, SIGBUS, "SIGBUS", true},
    {"FloatingPointSignal", ExceptionHandler::HANDLER_EXCEPTION, &Raise<SIGFPE>, SIGFPE, "SIGFPE", true},
    {"TrapSignal", ExceptionHandler::HANDLER_EXCEPTION, &Raise<SIGTRAP>, SIGTRAP, "SIGTRAP", true},
    {"AbortAsInvalidParameter", ExceptionHandler::HANDLER_INVALID_PARAMETER, &Abort, SIGABRT, "SIGABRT", true},
    {"AbortAsPureVirtualCall", ExceptionHandler::HANDLER_PURECALL, &Abort, SIGABRT, "SIGABRT", true},
    {"AbortWithoutItsKind", ExceptionHandler::HANDLER_EXCEPTION, &Abort, SIGABRT, "SIGABRT", false},
    {"TrapWithoutItsKind", ExceptionHandler::HANDLER_INVALID_PARAMETER | ExceptionHandler::HANDLER_PURECALL,
        &Raise<SIGTRAP>, SIGTRAP, "SIGTRAP", false},
};

// Found by the test framework through argument-dependent lookup; without it a failing case would
// be printed as raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrashKindTest : public CrashInChild, public testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, DumpsTheKindsAskedForAndStillDiesWithTheSignal)
{
    const CrashCase& c = GetParam();
    const int status = RunCrash(m_dumps.Path(), c.handlerTypes, c.crash);
    // Dying by the signal is required even after a dump, so the parent process sees a real crash;
    // an exit status of 2 or 3 here comes from RunCrash.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);

    if (!c.dumped)
    {
        EXPECT_TRUE(DumpFolderEntries().empty());
        EXPECT_FALSE(std::filesystem::exists(m_records / "callback"));
        return;
    }
    // A missing key reads as an empty string through operator[], so an incomplete record fails a
    // comparison below instead of throwing.
    std::map<std::string, std::string> record = ReadRecord(m_records / "callback");
    EXPECT_EQ(record["folder"], m_dumps.Path());
    EXPECT_EQ(record["succeeded"], "1");
    EXPECT_EQ(record["signal"], std::to_string(c.signalNumber));
    EXPECT_EQ(record["context"], "given");
    EXPECT_EQ(record["assertion"], "null");
    const std::string id = record["id"];
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Compares the whole listing, so a leftover temporary file would fail as well.
    EXPECT_EQ(DumpFolderEntries(), std::vector<std::string>{id + ".dmp"});

    const std::vector<std::string> lines = SplitLines(TempFolder::ReadFile(m_dumps / (id + ".dmp")));
    // Seven header lines (0 to 6), one frame and "end" make nine.
    ASSERT_GE(lines.size(), 9u) << "the backtrace must hold at least one frame";
    EXPECT_EQ(lines[0], "Varnhold crash dump 1");
    EXPECT_EQ(lines[1], "signal " + std::to_string(c.signalNumber) + " " + c.signalName);
    EXPECT_EQ(lines[4], "process " + std::to_string(m_child));
    EXPECT_EQ(lines[5].rfind("thread ", 0), 0u);
    EXPECT_EQ(lines[6], "backtrace");
    EXPECT_EQ(lines.back(), "end");
    // Stack overflow and the trap are left out of both address checks, since their fault addresses
    // cannot be known beforehand.
    if (c.crash == &WriteProtectedPage || c.crash == &WriteProtectedPageOnAnotherThread)
    {
        EXPECT_EQ(lines[2], "code " + std::to_string(SEGV_ACCERR));
        EXPECT_EQ(lines[3], "address " + HexAddress(g_protectedPage));
    }
    else if (c.crash != &OverflowStack && c.crash != &ExecuteTrap)
    {
        // For a sent signal Linux stores the sender's ids where a fault address would lie, so zero
        // shows that the handler does not print them as an address.
        EXPECT_EQ(lines[3], "address " + HexAddress(nullptr));  // sent by a call: no fault address
    }
    // On Linux the main thread's id equals the process id, which tells the two kinds of case
    // apart.
    const bool onMainThread = lines[5] == "thread " + std::to_string(m_child);
    EXPECT_EQ(onMainThread, c.crash != &WriteProtectedPageOnAnotherThread);
}

// The case name becomes part of the test's name, so it must be unique and hold letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(ExceptionHandler, CrashKindTest, testing::ValuesIn(CRASH_CASES),
    [](const auto& info) { return info.param.name; });

TEST_F(CrashInChild, AFilterSeesTheCrashFirstAndCanSkipTheDump)
{
    // Refusal goes first: both passes share the dump folder, and the file made by the accepting
    // pass would spoil the count of 0.
    for (const bool answer : {false, true})
    {
        SCOPED_TRACE(answer ? "filter accepts" : "filter refuses");
        // Removes a record from an earlier pass, which would otherwise look like a new callback;
        // it does nothing when there is none.
        std::filesystem::remove(m_records / "callback");
        g_filterAnswer = answer;
        const int status = RunCrash(m_dumps.Path(), ExceptionHandler::HANDLER_ALL, &Abort, &RecordFilter);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
        std::map<std::string, std::string> filterRecord = ReadRecord(m_records / "filter");
        EXPECT_EQ(filterRecord["signal"], std::to_string(SIGABRT));
        EXPECT_EQ(filterRecord["context"], "given");
        EXPECT_EQ(std::filesystem::exists(m_records / "callback"), answer);
        EXPECT_EQ(DumpFolderEntries().size(), answer ? 1u : 0u);
    }
}

TEST_F(CrashInChild, AMissingDumpFolderIsReportedAsAFailedDump)
{
    // Just a path inside the temporary folder, never created. The handler still installs, and the
    // callback receives an id even though no file could be written.
    const std::string missing = m_dumps / "gone";
    const int status = RunCrash(missing, ExceptionHandler::HANDLER_EXCEPTION, &WriteProtectedPage);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::map<std::string, std::string> record = ReadRecord(m_records / "callback");
    EXPECT_EQ(record["folder"], missing);
    EXPECT_EQ(record["succeeded"], "0");
    EXPECT_EQ(record["id"].size(), 32u);
}

// Sets a known action on every crash signal for the test and puts the real ones back after it.
class KnownActions
{
public:
    // Does nothing; its address serves as the mark that IsKnown looks for.
    static void Action(int, siginfo_t*, void*) {}

    KnownActions()
    {
        struct sigaction known = {};
        known.sa_sigaction = &Action;
        // SA_RESTART is a second mark, so IsKnown also notices when the function is restored but
        // its flags are not.
        known.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&known.sa_mask);
        for (std::size_t i = 0; i < std::size(ALL_SIGNALS); ++i)
            ::sigaction(ALL_SIGNALS[i], &known, &m_saved[i]);
    }
    ~KnownActions()
    {
        for (std::size_t i = 0; i < std::size(ALL_SIGNALS); ++i)
            ::sigaction(ALL_SIGNALS[i], &m_saved[i], nullptr);
    }
    static bool IsKnown(int signalNumber)
    {
        // Passing no new action makes sigaction a pure query. SA_SIGINFO is tested first because
        // it says which of the two handler fields is in use.
        struct sigaction current = {};
        ::sigaction(signalNumber, nullptr, &current);
        return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &Action &&
               (current.sa_flags & SA_RESTART) != 0;
    }

private:
    struct sigaction m_saved[std::size(ALL_SIGNALS)] = {};
};

TEST(ExceptionHandler, ReplacesTheActionsAndSignalStackAndRestoresThemWhenDestroyed)
{
    // Declared ahead of the handler, so it is destroyed after it and puts the real actions back
    // last.
    KnownActions known;
    TempFolder folder;
    stack_t before = {};
    ::sigaltstack(nullptr, &before);
    {
        ExceptionHandler handler(folder.Path(), nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_ALL);
        ASSERT_TRUE(handler.IsInstalled());
        for (int signalNumber : ALL_SIGNALS)
        {
            SCOPED_TRACE(signalNumber);
            struct sigaction current = {};
            ::sigaction(signalNumber, nullptr, &current);
            EXPECT_FALSE(KnownActions::IsKnown(signalNumber));
            // SA_ONSTACK matters for a stack overflow: the handler could not run on the exhausted
            // stack.
            EXPECT_EQ(current.sa_flags & (SA_SIGINFO | SA_ONSTACK), SA_SIGINFO | SA_ONSTACK);
        }
        stack_t during = {};
        ::sigaltstack(nullptr, &during);
        EXPECT_NE(during.ss_sp, before.ss_sp);
        EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(during.ss_size, 64u * 1024u);
    }
    for (int signalNumber : ALL_SIGNALS)
        EXPECT_TRUE(KnownActions::IsKnown(signalNumber)) << signalNumber;
    stack_t after = {};
    ::sigaltstack(nullptr, &after);
    EXPECT_EQ(after.ss_sp, before.ss_sp);
    EXPECT_EQ(after.ss_size, before.ss_size);
    EXPECT_EQ(after.ss_flags, before.ss_flags);
}

TEST(ExceptionHandler, TouchesOnlyTheSignalsOfItsKinds)
{
    KnownActions known;
    TempFolder folder;
    ExceptionHandler handler(folder.Path(), nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_PURECALL);
    ASSERT_TRUE(handler.IsInstalled());
    EXPECT_FALSE(KnownActions::IsKnown(SIGABRT));
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
        EXPECT_TRUE(KnownActions::IsKnown(signalNumber)) << signalNumber;
}

TEST(ExceptionHandler, InstallsOnlyOneHandlerAtATime)
{
    KnownActions known;
    TempFolder folder;
    // Held by pointer so that it can be destroyed in mid-test, while the second handler has
    // already come and gone.
    auto first = std::make_unique<ExceptionHandler>(folder.Path(), nullptr, nullptr, nullptr,
        ExceptionHandler::HANDLER_EXCEPTION);
    ASSERT_TRUE(first->IsInstalled());
    {
        // Asks for all kinds because SIGABRT is not taken by the first handler, so a change to it
        // could come from this one alone.
        ExceptionHandler second(folder.Path(), nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_ALL);
        EXPECT_FALSE(second.IsInstalled());
        EXPECT_TRUE(KnownActions::IsKnown(SIGABRT));  // the inactive one changed nothing
    }
    EXPECT_FALSE(KnownActions::IsKnown(SIGSEGV));  // and removing it left the first one in place
    first.reset();
    EXPECT_TRUE(KnownActions::IsKnown(SIGSEGV));
    // Shows that destroying the first handler frees the place for a new one.
    ExceptionHandler third(folder.Path(), nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_EXCEPTION);
    EXPECT_TRUE(third.IsInstalled());
}

TEST(ExceptionHandler, StaysInactiveForAnUnusableDumpFolder)
{
    KnownActions known;
    // The second name has exactly FOLDER_CAPACITY characters, so a usable path must be shorter
    // than that.
    for (const std::string& folder : {std::string(), std::string(ExceptionHandler::FOLDER_CAPACITY, 'd')})
    {
        SCOPED_TRACE(folder.size());
        ExceptionHandler handler(folder, nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_ALL);
        EXPECT_FALSE(handler.IsInstalled());
        EXPECT_TRUE(KnownActions::IsKnown(SIGSEGV));
    }
}
}
