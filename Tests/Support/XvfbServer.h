#pragma once  // Tests/Support/XvfbServer.h
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Support/Image.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"

namespace TestSupport
{
// An X server of one test's own: Xvfb on a display it picks itself (-displayfd, which also tells when it accepts
// clients), with one screen of a fixed size and depth. Stopped by its process id (SIGTERM, then SIGKILL when it
// does not end within ServerProcess::DEADLINE); it never touches a server it did not start. Every wait is bounded.
class XvfbServer
{
public:
    struct Options
    {
        int width = 320;
        int height = 240;
        int depth = 24;
        bool keepFramebuffer = false;  // screen 0 kept as a file (-fbdir), read by ReadScreen
        // As Xvfb starts without -noreset: the server regenerates whenever its last client leaves, and drops a
        // connection that arrives meanwhile.
        bool resetWhenLastClientLeaves = false;
    };

    // Why no server can be started here ("Xvfb is not installed ..."), or nothing: the reason to skip a test.
    static std::optional<std::string> Unavailable();

    XvfbServer() = default;
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False (with the reason in outError) when Xvfb cannot be started or names no display within the deadline.
    bool Start(const Options& options, std::string& outError);
    // True when the server has ended (or none runs). Safe to call twice.
    bool Stop();

    // ":N" while running, else empty.
    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_process ? m_process->Pid() : -1; }

    // Starts a program (a path relative to the test executable, as ServerProcess takes it) as a client of this
    // server: DISPLAY names it, SDL uses its x11 driver, and VARNHOLD_HEADLESS and VARNHOLD_D3D9 are unset, in the
    // child only. captureErrors: its standard error joins the output the test reads.
    bool StartClient(ServerProcess& client, const char* relativePath, const std::vector<std::string>& arguments,
                     bool captureErrors = false) const;

    // Screen 0 as it is now, from the framebuffer file; false with the reason when the server was started without
    // keepFramebuffer or the file is not a 24- or 32-bit TrueColor image.
    bool ReadScreen(Image& outImage, std::string& outError) const;

private:
    std::optional<ServerProcess> m_process;
    std::optional<TempFolder> m_folder;
    std::string m_display;
    bool m_framebuffer = false;
};
}
