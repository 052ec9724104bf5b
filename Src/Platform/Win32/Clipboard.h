#pragma once  // Src/Platform/Win32/Clipboard.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Win32Types.h"

#include <string_view>

namespace Win32
{
// A global memory block as the clipboard hands it out; valid until CloseClipboard.
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

constexpr unsigned CF_UNICODETEXT = 13;

// Reading the clipboard's text. While SDL's video runs, the text is SDL's clipboard, read on the thread that
// pumps SDL (PumpInputEvents): another thread's OpenClipboard asks that thread and waits at most
// CLIPBOARD_WAIT_MS for its next pump, and fails when none answers; once the pumping thread has ended, the
// opener reads SDL's text itself. Without SDL's video the text is the one the layer keeps (StoreClipboardText).
// One opener at a time, any thread.
constexpr unsigned CLIPBOARD_WAIT_MS = 250;

// Takes the clipboard's text as it is now. FALSE when the clipboard is open already or the pumping thread did
// not answer in time.
BOOL OpenClipboard(HWND owner);
// The text as UTF-16 ending with a zero, for CF_UNICODETEXT while open; null for any other format, a closed
// clipboard or no text.
HGLOBAL GetClipboardData(unsigned format);
// The block's first byte; null for null.
void* GlobalLock(HGLOBAL block);
// FALSE once the block is unlocked (it then has no lock left, as the clipboard's blocks never do).
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block handed out; FALSE when the clipboard was not open.
BOOL CloseClipboard();

// The layer's own text, read while SDL's video does not run; an empty text is no text.
void StoreClipboardText(std::u16string_view text);
// Called by PumpInputEvents on the pumping thread: answers a waiting OpenClipboard with SDL's text.
void ServeClipboardRequest();
}
