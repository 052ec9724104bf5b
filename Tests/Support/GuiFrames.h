#pragma once  // Tests/Support/GuiFrames.h
#include "QelGui/Core/GuiSystem.h"

#include <cstdint>

namespace TestSupport
{
// Runs count frames of the GUI of ms milliseconds each, with the updating flag raised as the renderer owner does.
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
