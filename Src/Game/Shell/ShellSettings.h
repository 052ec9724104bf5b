#pragma once  // Src/Game/Shell/ShellSettings.h
#include <string>

// The few settings the shell needs before the configuration file is read: where the user folder is and the
// window the game starts with. One place, so the configuration can replace it whole.
struct CShellSettings
{
    std::string userFolder;  // UTF-8, no trailing slash
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;

    // Built on first use: the user folder is $VARNHOLD_USER_DIR when set, else the documents folder +
    // "/Varnhold"; it is created when missing. Main thread.
    static const CShellSettings& Get();
};
