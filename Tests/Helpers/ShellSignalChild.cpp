// A child process for the shell's signal test: the game's process entry, with a frame probe that writes one byte to
// the descriptor given as the only argument once the main loop has run its first frame, so that the parent sends
// its signal while the loop runs. Exits with the process entry's code.
#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Shell/CGame.h"
#include "Shell/ProcessEntry.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
class CReadyProbe : public CGame::IFrameProbe
{
public:
    explicit CReadyProbe(int descriptor) : m_descriptor(descriptor) {}
    void OnFixedStep(const Common::Dt&) override {}
    void OnFrameUpdate(const Common::Dt&) override
    {
        if (m_descriptor < 0)
            return;
        const char ready = 'r';
        [[maybe_unused]] const ssize_t written = write(m_descriptor, &ready, 1);
        close(m_descriptor);
        m_descriptor = -1;
    }
    void OnToggleFullscreen() override {}

private:
    int m_descriptor;
};
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // The shared test user folder may look like a first run from here: no graphics auto-detection.
    CGameConfig::SetLiveFirstRunIgnored(true);
    CReadyProbe probe(std::atoi(argv[1]));
    CGame::GetInstance(false)->SetFrameProbe(&probe);
    return WinMain(std::vector<std::string>{argv[0]});
}
