#pragma once  // Tests/Support/XvfbPrograms.h
#include <chrono>
#include <string>
#include <vector>

#include "Support/XvfbServer.h"

namespace TestSupport
{
// One run of a program as a client of an X server: its arguments, and once ended its exit status and what it
// wrote (standard output and error together).
struct ProgramRun
{
    std::vector<std::string> arguments;
    bool ended = false;
    int status = -1;
    std::string output;
};

// Starts every run of the program (an absolute path) at once as a client of the server, each with a user folder
// of its own (VARNHOLD_USER_DIR), and waits for all of them within the deadline; a run still going then is stopped.
// The runs are polled in turn, so that no child blocks on a full output pipe while another is waited for. False
// with the reasons (and the outputs of the runs that failed) in error when a run does not start, does not end in
// time, or ends with a status other than 0.
bool RunProgramsTogether(const XvfbServer& server, const std::string& program, std::vector<ProgramRun>& runs,
                         std::chrono::seconds deadline, std::string& error);
}
