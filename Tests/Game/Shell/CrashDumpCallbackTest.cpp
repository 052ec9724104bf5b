/*
 * Tests how a crash callback hands a dump's path to a separate reporter program. A shell script
 * stands in for the reporter, PrepareCrashReporter is given its folder, and CrashDumpCallback is
 * then called directly or reached through a real abort in a forked child. The script runs as its
 * own process, so its result is polled for in argv.txt, while the callback's complaints are read
 * from captured stderr.
 */
#include "Shell/CrashDumpCallback.h"

#include "Platform/CrashHandler/ExceptionHandler.h"
#include "Support/TempFolder.h"
#include "Support/Waits.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using TestSupport::TempFolder;

// 32 characters, the same length the last test expects of a real dump's id.
const char* const DUMP_ID = "0123456789abcdef0123456789abcdef";

// A stand-in reporter: writes its argument count and arguments into argv.txt beside itself, then "end".
void WriteReporter(const std::string& path)
{
    TempFolder::WriteFile(path, "#!/bin/sh\n"
                                "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
                                " printf 'end\\n'; } > \"${0%/*}/argv.txt\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Polls every 10 ms; at the deadline it returns whatever was read, so the caller's comparison
// fails and shows the partial text.
std::string WaitForReporterOutput(const TempFolder& folder)
{
    TestSupport::HangDeadline deadline("the crash reporter's argument list");
    std::string text;
    while (!deadline.Passed())
    {
        text = TempFolder::ReadFile(folder / "argv.txt");
        // The shell creates the file before it writes to it, so a read may find it empty or half
        // done. The size test keeps the subtraction from wrapping below zero.
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

class CrashReporterTest : public testing::Test
{
protected:
    TempFolder m_dumps;
    TempFolder m_reporterFolder;
};

TEST_F(CrashReporterTest, StartsTheReporterWithExactlyTheDumpPathAndReturnsWhetherTheDumpWasWritten)
{
    WriteReporter(m_reporterFolder / CRASH_REPORTER_NAME);
    ASSERT_TRUE(PrepareCrashReporter(m_dumps.Path(), m_reporterFolder.Path()));
    for (const bool written : {true, false})
    {
        SCOPED_TRACE(written);
        // The first round's file already ends in "end" and would satisfy the wait at once.
        std::filesystem::remove(m_reporterFolder / "argv.txt");
        EXPECT_EQ(CrashDumpCallback(m_dumps.Path().c_str(), DUMP_ID, nullptr, nullptr, nullptr, written), written);
        EXPECT_EQ(WaitForReporterOutput(m_reporterFolder),
            "1\n[" + m_dumps.Path() + "/" + DUMP_ID + ".dmp]\nend\n");
    }
}

TEST_F(CrashReporterTest, AMissingOrUnusableReporterIsNotStarted)
{
    const std::string reporter = m_reporterFolder / CRASH_REPORTER_NAME;
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string dumpFolder;
    };
    // Each arrange step runs inside the loop, not here. The 4400-character folder exceeds Linux's
    // path limit of 4096 bytes.
    const Case cases[] = {
        {"Missing", [] {}, m_dumps.Path()},
        {"NotExecutable",
            [&] {
                WriteReporter(reporter);
                std::filesystem::permissions(reporter, std::filesystem::perms::owner_read);
            },
            m_dumps.Path()},
        {"DumpFolderTooLong", [&] { WriteReporter(reporter); }, std::string(4400, 'd')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(reporter);
        c.arrange();
        EXPECT_FALSE(PrepareCrashReporter(c.dumpFolder, m_reporterFolder.Path()));
        testing::internal::CaptureStderr();
        // Still true: the result follows the written flag even when no reporter can be started.
        EXPECT_TRUE(CrashDumpCallback(m_dumps.Path().c_str(), DUMP_ID, nullptr, nullptr, nullptr, true));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("CrashDumpCallback: no crash reporter was prepared"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(m_reporterFolder / "argv.txt"));
    }
}

TEST_F(CrashReporterTest, AReporterThatVanishedAfterPreparationIsReportedNotFatal)
{
    const std::string reporter = m_reporterFolder / CRASH_REPORTER_NAME;
    WriteReporter(reporter);
    ASSERT_TRUE(PrepareCrashReporter(m_dumps.Path(), m_reporterFolder.Path()));
    std::filesystem::remove(reporter);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CrashDumpCallback(m_dumps.Path().c_str(), DUMP_ID, nullptr, nullptr, nullptr, false));
    // Read straight after the call, so the message has to be out by the time the callback returns.
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("cannot execute " + reporter), std::string::npos) << errors;
}

TEST_F(CrashReporterTest, IsLookedForBesideTheExecutableOnlyNotInThePathOrCurrentFolder)
{
    WriteReporter(m_reporterFolder / CRASH_REPORTER_NAME);
    const auto previousFolder = std::filesystem::current_path();
    const char* previousPath = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = previousPath != nullptr ? previousPath : "";
    std::filesystem::current_path(m_reporterFolder.Path());
    ::setenv("PATH", m_reporterFolder.Path().c_str(), 1);
    // Kept in a variable so that PATH and the working folder are restored before anything is
    // checked.
    const bool prepared = PrepareCrashReporter(m_dumps.Path());
    ::setenv("PATH", savedPath.c_str(), 1);
    std::filesystem::current_path(previousFolder);
    EXPECT_FALSE(prepared);  // the test runner's folder has no reporter
}

TEST_F(CrashReporterTest, ACrashDumpsAndStartsTheReporterOnTheDump)
{
    WriteReporter(m_reporterFolder / CRASH_REPORTER_NAME);
    // The crash happens in a child, so the test runner survives it.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Exit code 3 is a normal exit, so the WIFSIGNALED check in the parent fails if
        // preparation did.
        if (!PrepareCrashReporter(m_dumps.Path(), m_reporterFolder.Path()))
            ::_exit(3);
        CrashHandler::ExceptionHandler handler(m_dumps.Path(), nullptr, &CrashDumpCallback, nullptr,
            CrashHandler::ExceptionHandler::HANDLER_ALL);
        std::abort();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const std::string output = WaitForReporterOutput(m_reporterFolder);
    const std::string prefix = "1\n[" + m_dumps.Path() + "/";
    ASSERT_EQ(output.rfind(prefix, 0), 0u) << output;
    // Drops the 3 characters of "1\n[" and the 6 of "]\nend\n": an output of 17 characters leaves
    // a path of 8.
    const std::string dumpPath = output.substr(3, output.size() - 3 - std::string("]\nend\n").size());
    // Folder, slash, 32 characters of id and the 4 of ".dmp".
    EXPECT_EQ(dumpPath.size(), m_dumps.Path().size() + 1 + 32 + 4) << dumpPath;
    EXPECT_EQ(TempFolder::ReadFile(dumpPath).rfind("Varnhold crash dump 1\nsignal 6 SIGABRT\n", 0), 0u);
}
}
