/*
 * Drives CLuaManager with real script files in a temporary folder and judges it by three things:
 * what its calls return, which globals the scripts leave behind, and what reaches the log or the
 * error output. The fixture builds the manager before a test body runs, so a body writes its files
 * first and then loads them. MarkLog sets the point from which NewLog reads, which keeps start-up
 * messages and earlier errors out of a comparison. The last two tests do without the fixture: one
 * builds managers itself to contend for the log's lock, the other checks the number conversions
 * alone.
 */
#include "ScriptFixture.h"

#include "Script/LuaErrorHandler.h"
#include "Script/ScriptNumbers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
class ScriptManager : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }
};

TEST_F(ScriptManager, TheLogIsEmptiedAtStartAndHoldsOnlyTheMissingClassLibraryHere)
{
    // The temporary folder has no class library: both files are reported, and nothing else is written.
    EXPECT_EQ(GetLuaLogPath(), m_folder / "Lua.log");
    const std::string log = Log();
    // Position 0 shows that nothing stands before this message.
    EXPECT_EQ(log.find("error Loading file 'Data/Script/MiddleClass/middleclass.lua': cannot open "), 0u) << log;
    EXPECT_NE(log.find("error Loading file 'Data/Script/MiddleClass/Stateful.lua'"), std::string::npos);
}

TEST_F(ScriptManager, AnUnchangedFileRunsOnceUntilForcedChangedOrReset)
{
    // The script counts its own runs: the global starts as nil, so the first run gives 1 and each
    // further run in the same state adds one.
    Write("Data/a.lua", "runs = (runs or 0) + 1\n");
    EXPECT_TRUE(m_lua->LoadFile("Data/a.lua", false));
    // True means the file is loaded, not that it ran just now, since the count stays at 1.
    EXPECT_TRUE(m_lua->LoadFile("Data/a.lua", false));
    EXPECT_EQ(Number("runs"), 1.0);
    EXPECT_TRUE(m_lua->LoadFile("Data/a.lua", true));
    EXPECT_EQ(Number("runs"), 2.0);

    // Only the time stamp changes, not the text, so the time alone must trigger the rerun. It is
    // moved two seconds by hand because a quick rewrite could land on the same stamp where the
    // file system's clock is coarse.
    const auto path = std::filesystem::path(m_folder / "Data/a.lua");
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_TRUE(m_lua->LoadFile("Data/a.lua", false));
    EXPECT_EQ(Number("runs"), 3.0);

    m_lua->Release();
    EXPECT_EQ(m_lua->GetCacheCount(), 0u);
    m_lua->Init();
    MarkLog();  // the new state misses the class library again
    EXPECT_TRUE(m_lua->LoadFile("Data/a.lua", false));
    EXPECT_EQ(Number("runs"), 1.0);  // a new state, and the file ran again in it
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptManager, ASyntaxErrorIsLoggedWithFileAndLineAndTriedAgain)
{
    Write("Data/x.lua", "a = 1\nb = 2\nc = = 3\n");
    // The file is the same on both passes. If a failed load were cached, the second pass would
    // return true or log nothing.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        MarkLog();
        EXPECT_FALSE(m_lua->LoadFile("Data/x.lua", false));
        EXPECT_EQ(NewLog().find("error Loading file 'Data/x.lua': Data/x.lua:3: "), 0u) << NewLog();
    }
    EXPECT_EQ(m_lua->GetCacheCount(), 0u);
}

TEST_F(ScriptManager, ARunErrorIsLoggedLikeACompileError)
{
    Write("Data/run.lua", "local t = nil\n\nreturn t.x\n");
    EXPECT_FALSE(m_lua->LoadFile("Data/run.lua", false));
    EXPECT_EQ(NewLog().find("error Loading file 'Data/run.lua': Data/run.lua:3: attempt to index"), 0u) << NewLog();
}

TEST_F(ScriptManager, PathsOutsideTheGameFolderAreRefused)
{
    // The file really exists in the game folder, so a loader that merely stripped the leading dots
    // or slash would find it and set the global.
    Write("x.lua", "escaped = true\n");
    for (const char* path : {"../x.lua", "Data/../../x.lua", "/tmp/x.lua", "\\x.lua"})
    {
        SCOPED_TRACE(path);
        MarkLog();
        EXPECT_FALSE(m_lua->LoadFile(path, false));
        // The whole text is compared: one message per path, with the path spelled as the caller
        // gave it.
        EXPECT_EQ(NewLog(), std::string("error Loading file '") + path + "': path leaves the game folder\n");
    }
    EXPECT_TRUE(IsNil("escaped"));
}

TEST_F(ScriptManager, PathsGoThroughTheCaseInsensitiveResolver)
{
    Write("Data/Script/Mixed.lua", "mixed = 1\n");
    EXPECT_TRUE(m_lua->LoadFile("data\\script\\mixed.lua", false));
    EXPECT_EQ(Number("mixed"), 1.0);
}

TEST_F(ScriptManager, CallFunctionIsSilentForAnUndefinedGlobalAndLogsOtherFailures)
{
    // The global n is defined but cannot be called, which separates that failure from the silent
    // case of a missing name.
    Run("n = 4; function ok() called = true end; function bad() error('no') end");
    MarkLog();
    EXPECT_FALSE(m_lua->CallFunction("undefined"));
    EXPECT_EQ(NewLog(), "");
    EXPECT_TRUE(m_lua->CallFunction("ok"));
    EXPECT_FALSE(IsNil("called"));
    EXPECT_FALSE(m_lua->CallFunction("n"));
    EXPECT_EQ(NewLog().find("error exec method 'n': attempt to call"), 0u) << NewLog();
    // A new mark keeps the message about n out of the next comparison, which expects its text at
    // position 0.
    MarkLog();
    EXPECT_FALSE(m_lua->CallFunction("bad"));
    EXPECT_EQ(NewLog().find("error exec method 'bad': [string \""), 0u) << NewLog();
}

TEST_F(ScriptManager, TheReadersAcceptTheirTypesAndKeepTheDefaultOtherwise)
{
    Run("one = 1; yes = true; twelve = '12'; half = 2.5; threeHalf = 3.5; swUnitSelected = -1.7; nan = 0/0;"
        "word = 'x'; big = 1e300");
    bool flag = true;
    // Lua counts 1 as true in a condition, but this reader takes only real booleans.
    EXPECT_FALSE(m_lua->GetGlobalBool("one", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(m_lua->GetGlobalBool("yes", flag));

    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. An undefined or non-numeric
    // global leaves the 77 alone, while nan and 1e300 are numbers and so replace it with the
    // invalid mark.
    const struct
    {
        const char* name;
        std::int32_t expected;
    } integers[] = {
        {"twelve", 12}, {"half", 2}, {"threeHalf", 4}, {"undefined", 77}, {"word", 77},
        {"nan", ScriptNumbers::INVALID_INTEGER}, {"big", ScriptNumbers::INVALID_INTEGER},
    };
    for (const auto& c : integers)
    {
        SCOPED_TRACE(c.name);
        std::int32_t value = 77;
        // The result is true even when the default was kept, so a caller cannot tell from it
        // whether a number was read. GetGlobalFloat differs: it returns false for a word.
        EXPECT_TRUE(m_lua->GetGlobalInt(c.name, value));
        EXPECT_EQ(value, c.expected);
    }

    float number = 9.0f;
    EXPECT_TRUE(m_lua->GetGlobalFloat("twelve", number));
    EXPECT_EQ(number, 12.0f);
    EXPECT_FALSE(m_lua->GetGlobalFloat("word", number));
    EXPECT_EQ(number, 12.0f);

    std::string text = "default";
    EXPECT_FALSE(m_lua->GetGlobalString("yes", text));
    EXPECT_EQ(text, "default");
    EXPECT_TRUE(m_lua->GetGlobalString("one", text));
    EXPECT_EQ(text, "1");

    std::int32_t selected = 5;
    EXPECT_TRUE(m_lua->GetSelectedUnitId(selected));
    // The selected unit is truncated, not rounded: -1.7 gives -1, where the nearest integer would
    // be -2.
    EXPECT_EQ(selected, -1);
}

class RecordingHandler : public LuaErrorHandler
{
public:
    // The text is copied into a string, so the record does not depend on the pointer after the
    // call returns.
    void OnLuaError(const char* text) override { errors.emplace_back(text); }
    std::vector<std::string> errors;
};

TEST_F(ScriptManager, LoadBufferHandsTheErrorTextAloneToItsHandler)
{
    RecordingHandler handler;
    EXPECT_FALSE(m_lua->LoadBuffer("x = = 1", &handler));
    EXPECT_FALSE(m_lua->LoadBuffer("error('boom')", &handler));
    EXPECT_TRUE(m_lua->LoadBuffer("fine = 1", &handler));
    ASSERT_EQ(handler.errors.size(), 2u);
    EXPECT_EQ(handler.errors[0].find("[string \"x = = 1\"]:1: "), 0u) << handler.errors[0];
    EXPECT_EQ(handler.errors[1], "[string \"error('boom')\"]:1: boom");
    const std::string log = NewLog();
    // The log adds a prefix that the handler never sees, and its spelling tells the stages apart:
    // "buffer" for a compile error, "Buffer" for a run error.
    EXPECT_EQ(log.find("error Loading buffer 'x = = 1': [string"), 0u) << log;
    EXPECT_NE(log.find("error Loading Buffer 'error('boom')': [string \"error('boom')\"]:1: boom\n"),
              std::string::npos);

    // Later errors of files do not reach the handler of an earlier buffer.
    Write("Data/bad.lua", "x = = 1");
    EXPECT_FALSE(m_lua->LoadFile("Data/bad.lua", false));
    EXPECT_EQ(handler.errors.size(), 2u);
}

TEST_F(ScriptManager, TheAIScriptsRunInNameOrderAndOnlyFilesEndingInLua)
{
    // Written before a.lua, so that creation order differs from name order.
    Write("Data/Script/AI/b.lua", "order = (order or '') .. 'b'\n");
    Write("Data/Script/AI/a.lua", "order = (order or '') .. 'a'\n");
    Write("Data/Script/AI/c.lua.bak", "order = (order or '') .. 'c'\n");
    Write("Data/Script/AI/d.luax", "order = (order or '') .. 'd'\n");
    Write("Data/Script/AI/e.lua.lua", "order = (order or '') .. 'e'\n");  // ".lua" first found before the end
    m_lua->LoadAIScripts();
    m_lua->LoadAIScripts();  // through the cache: nothing runs twice
    std::string order;
    EXPECT_TRUE(m_lua->GetGlobalString("order", order));
    // Wrong order would give "ba", a second run "abab", and a looser name check would add c, d or
    // e.
    EXPECT_EQ(order, "ab");
}

TEST_F(ScriptManager, AMissingAIFolderIsReportedOnTheErrorOutput)
{
    testing::internal::CaptureStderr();
    m_lua->LoadAIScripts();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Couldn't open the directory"), std::string::npos) << error;
}

TEST_F(ScriptManager, MathRandomDrawsFromTheRuntimeGeneratorTheSameOnEveryMachine)
{
    Run("math.randomseed(7); r1 = math.random(); r2 = math.random(10); r3 = math.random(5, 6)");
    // The runtime's generator from seed 7: 61, 17422 ...; r = (v % 32767) / 32767.
    EXPECT_DOUBLE_EQ(Number("r1"), 61.0 / 32767.0);
    // The second draw gives 17422 / 32767 * 10 = 5.31, whose floor plus one is 6.
    EXPECT_EQ(Number("r2"), std::floor(17422.0 / 32767.0 * 10) + 1);
    const double r3 = Number("r3");
    EXPECT_TRUE(r3 == 5.0 || r3 == 6.0);
    EXPECT_FALSE(m_lua->LoadBuffer("math.random(3, 1)", nullptr));
    EXPECT_NE(NewLog().find("interval is empty"), std::string::npos);
}

TEST_F(ScriptManager, OnlyTheListedLibrariesAreOpen)
{
    Run("hasIo = io ~= nil; hasOs = os ~= nil; hasPackage = package ~= nil;"
        "hasAll = coroutine ~= nil and table ~= nil and string ~= nil and math ~= nil and debug ~= nil and xml ~= nil");
    bool value = true;
    for (const char* name : {"hasIo", "hasOs", "hasPackage"})
    {
        EXPECT_TRUE(m_lua->GetGlobalBool(name, value));
        EXPECT_FALSE(value) << name;
    }
    EXPECT_TRUE(m_lua->GetGlobalBool("hasAll", value));
    EXPECT_TRUE(value);
}

// The log is held alone while the manager lives; one that another game holds is left as it is.
TEST(ScriptLog, IsHeldAloneAndLeftAloneWhenAnotherGameHoldsIt)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "Lua.log";
    TestSupport::TempFolder::WriteFile(path, "earlier run");
    ScriptServices services;
    services.userFolder = folder.Path();
    {
        CLuaManager manager(services);
        EXPECT_EQ(TestSupport::TempFolder::ReadFile(path), "");
        // A flock belongs to the open file, not to the process, so a second open here conflicts
        // just as another game would. LOCK_NB makes the attempt fail at once instead of waiting.
        const int other = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    // The first manager is gone by now, so its lock is free and this descriptor can play the other
    // game.
    const int holder = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::write(holder, "theirs", 6), 6);
    testing::internal::CaptureStderr();
    {
        CLuaManager manager(services);
        EXPECT_EQ(GetLuaLogPath(), "");
        LuaLog("mine\n");
    }
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_NE(debug.find("is held by another game"), std::string::npos) << debug;
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(path), "theirs");
    ::close(holder);
}

TEST(ScriptNumbers, IntegersAreNearestEvenOrTruncatedAndInvalidOutsideTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.4 still fits because both conversions drop the fraction, while 2147483648.0 is
    // one too many. INT32_MIN is both a valid result and the mark for invalid input, so the result
    // alone cannot tell them apart.
    const struct
    {
        double value;
        std::int32_t nearest;
        std::int32_t truncated;
    } cases[] = {
        {2.5, 2, 2}, {3.5, 4, 3}, {-1.7, -2, -1}, {-2.5, -2, -2}, {2.4999, 2, 2}, {-0.5, 0, 0},
        {2147483647.4, 2147483647, 2147483647}, {-2147483648.0, INT32_MIN, INT32_MIN},
        {2147483648.0, INT32_MIN, INT32_MIN}, {3e9, INT32_MIN, INT32_MIN}, {1e300, INT32_MIN, INT32_MIN},
        {nan, INT32_MIN, INT32_MIN}, {inf, INT32_MIN, INT32_MIN}, {-inf, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ScriptNumbers::NearestInteger(c.value), c.nearest);
        EXPECT_EQ(ScriptNumbers::TruncatedInteger(c.value), c.truncated);
    }
}
}
