#pragma once  // Tests/Support/GuiFixtures.h
#include "Flow/IGuiActorHost.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The shown children of parent that take the pointer (buttons, boxes, lists: texts are as large as their parent)
// whose box, in pixels, ends past right or bottom, each named with its box's end; after a GUI frame placed them.
inline std::vector<std::string> ChildrenPast(QelGui::BaseObj& parent, float right, float bottom)
{
    std::vector<std::string> past;
    const auto& children = parent.GetChildren();
    for (std::uint32_t i = 0; i < children.Count(); ++i)
    {
        QelGui::BaseObj* child = children.At(i);
        if (child == nullptr || !child->m_visible || !child->m_interactEnabled)
            continue;
        const float endX = child->GetPixelPosition().x + child->GetPixelSize().x;
        const float endY = child->GetPixelPosition().y + child->GetPixelSize().y;
        if (endX > right || endY > bottom)
            past.push_back(std::string(child->GetName()) + " to " + std::to_string(endX) + ", " + std::to_string(endY));
    }
    return past;
}
}
