#pragma once  // Tests/Fuzz/GuiFuzzSystem.h
// The GUI targets' system: one headless GUI (no render thread) per process on a 1280 x 720 screen, as the GUI tests
// make it, with the built demo looks and fonts loaded once where the data is there, so that layouts clone real
// prototypes and lay out text in real fonts.
#include "FuzzSupport.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace FuzzSupport
{
// The files of the built data's folder (below the data root) with that extension, in name order.
inline std::vector<std::filesystem::path> BuiltFiles(const std::string& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> files;
    const std::string root = BuiltDataRoot();
    if (root.empty())
        return files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Data/" + folder, error))
    {
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline QelGui::GuiSystem& MakeGui(bool withBuiltData)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    gui->SetScreenSize(1280, 720);
    if (withBuiltData)
    {
        for (const auto& look : BuiltFiles("Gui/Looknfeel", ".look"))
            gui->LoadLook(look.c_str());
        for (const auto& font : BuiltFiles("Gui/Fonts", ".fnt"))
            gui->LoadFont(font.stem().c_str(), font.c_str());
    }
    return *gui;
}

// The process's GUI system, made on first use.
inline QelGui::GuiSystem& Gui()
{
    static QelGui::GuiSystem& gui = MakeGui(true);
    return gui;
}

// The GUI system made anew: for inputs that leave what no call takes back (a look stays listed).
inline QelGui::GuiSystem& FreshGui()
{
    QelGui::GuiSystem::DestroyInstance();
    return MakeGui(false);
}

// Frames as the renderer owner runs them: the frame time, the updating flag raised around the update.
inline void RunFrames(QelGui::GuiSystem& gui, int count)
{
    for (int i = 0; i < count; ++i)
    {
        gui.GetDrawContext().m_frameTime = 16;
        gui.m_updating = 1;
        gui.UpdateFrame();
        gui.m_updating = 0;
    }
}

inline QelGui::BaseObj* DrawnRoot(QelGui::GuiSystem& gui)
{
    return gui.GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
}
}
