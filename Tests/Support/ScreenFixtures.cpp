/*
 * Builds a Data folder of symbolic links in which the screen scripts alone can be swapped one by
 * one. Script and GuiLua are real folders, since linking either whole would put a test's
 * replacement into the build's data.
 */
#include "Support/ScreenFixtures.h"

#include "Support/LevelFixtures.h"

#include <filesystem>

namespace TestSupport
{
void LinkBuiltDataWithOwnScreenScripts(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(BuiltDataRoot()) / "Data";
    const fs::path data = fs::path(folder) / "Data";
    fs::create_directories(data / "Script" / "GuiLua");
    // Creating a link throws if the name is taken, so the folder must not hold these entries yet.
    for (const fs::directory_entry& entry : fs::directory_iterator(built))
    {
        if (entry.path().filename() != "Script")
            fs::create_directory_symlink(entry.path(), data / entry.path().filename());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "Script"))
    {
        if (entry.path().filename() != "GuiLua")
            fs::create_directory_symlink(entry.path(), data / "Script" / entry.path().filename());
    }
    // Each script is a link of its own; remove it before writing a replacement, as writing through
    // it changes the build's file.
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "Script" / "GuiLua"))
        fs::create_symlink(entry.path(), data / "Script" / "GuiLua" / entry.path().filename());
}
}
