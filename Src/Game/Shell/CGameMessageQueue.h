#pragma once  // Src/Game/Shell/CGameMessageQueue.h
#include "Common/MessageQueue.h"

#include <atomic>

// The shell's receiver of the game window's messages: WM_DESTROY and WM_QUIT set the quit flag, Alt+Enter
// (WM_SYSKEYDOWN with VK_RETURN) toggles full screen of the running game, if one runs; everything else is ignored.
// Runs on the render thread.
class CGameMessageQueue : public Common::IMessageQueue
{
public:
    bool OnMessage(::Win32::HWND window, ::Win32::UINT message, ::Win32::WPARAM wParam,
        ::Win32::LPARAM lParam) override;
};

// Set once (never cleared) by the game window's messages or the main loop; polled by the main loop. Written on the
// render thread, read on the main thread.
extern std::atomic<bool> g_quitRequested;
