#pragma once  // Src/libs/Common/MessageQueue.h
#include "Platform/Win32/Messages.h"

namespace Common
{
// Receives every message of the game window. Called on the thread that pumps that window (the render thread),
// so implementations only touch thread-safe state. The caller ignores the result.
class IMessageQueue
{
public:
    virtual ~IMessageQueue() = default;
    virtual bool OnMessage(::Win32::HWND window, ::Win32::UINT message, ::Win32::WPARAM wParam,
        ::Win32::LPARAM lParam) = 0;
};
}
