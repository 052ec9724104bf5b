// An input script (VARNHOLD_INPUT_SCRIPT) run frame by frame against a game that takes every event, whose clock
// runs five seconds a frame so that waits time out within a few dozen frames.
#include "FuzzSupport.h"

#include "Shell/InputScript.h"

#include <string>

namespace
{
constexpr int MAX_FRAMES = 400;
constexpr std::uint64_t MS_PER_FRAME = 5000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > CInputScript::MAX_FILE_SIZE)
        return 0;  // the file reader refuses these before any line runs
    std::uint64_t now = 0;
    bool ended = false;
    CInputScript::Host host;
    host.gameState = [] { return "CStateGameMainMenu"; };
    host.guiState = [] { return "CStateGuiMainMenu"; };
    host.clock = [&now] { return now; };
    host.end = [&ended](int) { ended = true; };
    host.log = [](const char*) {};
    host.push = [](const SDL_Event&) { return true; };
    host.unitPoint = [](std::int32_t, std::int32_t, float& x, float& y)
    {
        x = 100.0f;
        y = 200.0f;
        return CInputScript::Host::UnitPoint::Shown;
    };
    host.unitCondition = [](std::int32_t, std::int32_t) { return CInputScript::Host::UnitCondition::Standing; };
    host.activablePoint = [](std::int32_t, float& x, float& y)
    {
        x = 300.0f;
        y = 400.0f;
        return CInputScript::Host::UnitPoint::Shown;
    };
    host.stepsPerFrame = [](int) {};
    host.screenshot = [] {};
    CInputScript script(std::move(host));
    script.SetText(std::string(reinterpret_cast<const char*>(data), size));
    for (int frame = 0; frame < MAX_FRAMES && !script.IsFinished() && !ended; ++frame)
    {
        script.Frame(1);
        now += MS_PER_FRAME;
    }
    return 0;
}
