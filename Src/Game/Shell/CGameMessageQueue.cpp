#include "Shell/CGameMessageQueue.h"

#include "Shell/CGame.h"

std::atomic<bool> g_quitRequested{false};

bool CGameMessageQueue::OnMessage(::Win32::HWND, ::Win32::UINT message, ::Win32::WPARAM wParam, ::Win32::LPARAM)
{
    switch (message)
    {
    case ::Win32::WM_DESTROY:
    case ::Win32::WM_QUIT:
        g_quitRequested.store(true);
        break;
    case ::Win32::WM_SYSKEYDOWN:
        if (wParam == ::Win32::VK_RETURN)
        {
            // Never GetInstance: a late Alt+Enter after shutdown would start a second game over the log.
            const CGame::CRunningAccess running = CGame::AccessRunning();
            if (running.Get() != nullptr)
                running.Get()->ToggleFullscreen();
        }
        break;
    default:
        break;
    }
    return false;
}
