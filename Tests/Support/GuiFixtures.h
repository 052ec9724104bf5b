#pragma once  // Tests/Support/GuiFixtures.h
#include "Flow/IGuiActorHost.h"

#include "QelGui/Core/GuiSystem.h"

#include <cstdint>

namespace TestSupport
{
// The game as the GUI actor sees it: English, 1280 pixels wide, no screenshots.
class DemoGuiHost : public IGuiActorHost
{
public:
    const char* GetLanguage() const override { return "en"; }
    std::uint32_t GetScreenWidth() const override { return 1280; }
    void RequestScreenshot() override {}
};

// count frames of the GUI of ms milliseconds each, as the renderer owner runs them.
inline void RunGuiFrames(QelGui::GuiSystem& gui, int count, std::uint32_t ms)
{
    for (int i = 0; i < count; ++i)
    {
        gui.GetDrawContext().m_frameTime = ms;
        gui.m_updating = 1;
        gui.UpdateFrame();
        gui.m_updating = 0;
    }
}
}
