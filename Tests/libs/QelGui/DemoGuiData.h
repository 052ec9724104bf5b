#pragma once  // Tests/libs/QelGui/DemoGuiData.h
#include "QelGui/Core/GuiSystem.h"

#include <filesystem>
#include <string>

namespace TestSupport
{
// The demo fonts of the built Data folder (file, then the name the game registers it under).
inline const char* const DEMO_FONTS[][2] = {{"GaramondBold16", "DefaultFont"}, {"DroidBold10", "droid"},
    {"Varnhold_Number_01", "Number_01"}, {"Varnhold_Text_01", "Text_01"}, {"Varnhold_Text_02", "Text_02"},
    {"Varnhold_Text_03", "Text_03"}, {"Varnhold_MainTitle", "MainTitle"}, {"Varnhold_Title_01", "Title_01"},
    {"Varnhold_Title_02", "Title_02"}, {"Varnhold_Title_03", "Title_03"}, {"Varnhold_Title_04", "Title_04"},
    {"Varnhold_Codex", "Codex"}};

// Every demo font under its game name, every demo imageset and both demo looks, read from the working folder's
// Data folder. False at the first file that does not load.
inline bool LoadDemoGui(QelGui::GuiSystem& gui)
{
    for (const auto& font : DEMO_FONTS)
    {
        if (!gui.LoadFont(font[1], (std::string("Data/Gui/Fonts/") + font[0] + ".fnt").c_str()))
            return false;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("Data/Gui/Imagesets", error))
    {
        if (gui.LoadImageset(entry.path().c_str()) == nullptr)
            return false;
    }
    return !error && gui.LoadLook("Data/Gui/Looknfeel/GuiEditorProject.look") != nullptr &&
           gui.LoadLook("Data/Gui/Looknfeel/VarnholdPointer.look") != nullptr;
}
}
