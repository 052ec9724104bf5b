/*
 * Runs a program several times in parallel on one X server and gathers each exit status and
 * output. All children are started first, then polled in rotation until they have ended or the
 * deadline passes; leftovers are terminated before the results are collected. The user folders,
 * the children and the caller's runs are matched by index.
 */
#include "Support/XvfbPrograms.h"

#include "Platform/Win32/OffscreenVideo.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace TestSupport
{
bool RunProgramsTogether(const XvfbServer& server, const std::string& program, std::vector<ProgramRun>& runs,
                         std::chrono::seconds deadline, std::string& error)
{
    error.clear();
    // Declared before the children and so destroyed after them: a folder outlives the process that
    // uses it.
    std::deque<TempFolder> users(runs.size());
    std::vector<std::unique_ptr<ServerProcess>> children;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        children.push_back(std::make_unique<ServerProcess>());
        // Must be in place before StartClient, since the child takes its environment when it is
        // spawned.
        const ScopedEnvironment user("VARNHOLD_USER_DIR", users[i].Path().c_str());
        if (!server.StartClient(*children[i], program.c_str(), runs[i].arguments, true))
        {
            error = "run " + std::to_string(i) + " of \"" + program + "\" does not start";
            return false;  // the children already started are killed with their objects
        }
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    const auto running = [&runs] {
        return std::any_of(runs.begin(), runs.end(), [](const ProgramRun& run) { return !run.ended; });
    };
    // The deadline is checked only between rounds. With five runs going, a round may take five
    // waits of 200 ms, so the loop can end about a second late.
    while (std::chrono::steady_clock::now() < until && running())
    {
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (!runs[i].ended)
                runs[i].ended = children[i]->WaitForExit(runs[i].status, std::chrono::milliseconds(200));
    }
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        if (!runs[i].ended)
        {
            // The status is discarded and the run stays marked as not ended, so it is reported as
            // late even if it exits properly now.
            int ignored = 0;
            children[i]->Terminate(ignored);  // before its X server goes
        }
        runs[i].output = children[i]->Output();
        if (!runs[i].ended || runs[i].status != 0)
            error += "run " + std::to_string(i) + (runs[i].ended ? " ended with status " + std::to_string(runs[i].status)
                                                                 : std::string(" did not end in time")) +
                     ":\n" + runs[i].output + "\n";
    }
    return error.empty();
}
}
