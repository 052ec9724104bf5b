/*
 * Gives callers the clipboard's text as a snapshot that lasts from open to close. OpenClipboard
 * fills the snapshot from the stored text, from SDL directly, or through a request that the
 * pumping thread answers in ServeClipboardRequest. GetClipboardData builds a block from it on
 * demand, and CloseClipboard drops both. One shared ClipboardState carries all this and its mutex
 * guards the fields, so GetClipboardData returns a block only after a successful open.
 */
#include "Platform/Win32/Clipboard.h"

#include "Platform/Win32/Unicode.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Win32
{
struct GlobalBlock
{
    std::u16string text;
};

namespace
{
struct ClipboardState
{
    std::mutex mutex;
    std::condition_variable answered;
    bool open = false;
    std::optional<std::u16string> snapshot;  // the text taken at the open; none: no text
    std::unique_ptr<GlobalBlock> block;
    std::u16string stored;
    bool pumpKnown = false;
    std::thread::id pumpThread;
    std::uint64_t requested = 0;  // requests asked and answered, counted
    std::uint64_t served = 0;
    std::optional<std::u16string> answer;
};

ClipboardState& State()
{
    static ClipboardState state;
    return state;
}

// A pumping thread that ends answers no more (a render thread that stops, for one): until another thread pumps,
// an OpenClipboard reads SDL's text itself instead of waiting on a thread that is gone.
struct PumpThreadEnd
{
    ~PumpThreadEnd()
    {
        ClipboardState& state = State();
        const std::lock_guard lock(state.mutex);
        if (state.pumpKnown && state.pumpThread == std::this_thread::get_id())
            state.pumpKnown = false;
    }
};

bool VideoRuns()
{
    const VideoLock lock;
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Call on the pumping thread.
std::optional<std::u16string> ReadSdlText()
{
    const VideoLock lock;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() == SDL_FALSE)
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return std::nullopt;
    std::u16string converted = Utf8ToUtf16(text);
    SDL_free(text);
    if (converted.empty())
        return std::nullopt;
    return converted;
}
}

void StoreClipboardText(std::u16string_view text)
{
    ClipboardState& state = State();
    const std::lock_guard lock(state.mutex);
    state.stored.assign(text);
}

void ServeClipboardRequest()
{
    ClipboardState& state = State();
    // Constructed on a thread's first call, so its destructor runs when that thread ends and
    // withdraws pumpKnown.
    thread_local PumpThreadEnd pumpThreadEnd;
    {
        const std::lock_guard lock(state.mutex);
        state.pumpKnown = true;
        state.pumpThread = std::this_thread::get_id();
        if (state.served == state.requested)
            return;
    }
    // Read with the mutex released, so openers can still add requests while SDL is asked.
    std::optional<std::u16string> text = ReadSdlText();
    const std::lock_guard lock(state.mutex);
    state.answer = std::move(text);
    // Answers every request counted so far, also one that came in during the read: with served at
    // 3 and requested at 5, tickets 4 and 5 are both released.
    state.served = state.requested;
    state.answered.notify_all();
}

BOOL OpenClipboard(HWND)
{
    ClipboardState& state = State();
    std::unique_lock lock(state.mutex);
    if (state.open)
        return 0;
    std::optional<std::u16string> text;
    if (!VideoRuns())
    {
        if (!state.stored.empty())
            text = state.stored;
    }
    else if (!state.pumpKnown || state.pumpThread == std::this_thread::get_id())
    {
        lock.unlock();
        text = ReadSdlText();
        lock.lock();
        // The mutex was free during the read, so another thread may have opened the clipboard
        // meanwhile and the flag must be checked again.
        if (state.open)
            return 0;
    }
    else
    {
        // The wait below gives up the mutex, which the pumping thread needs to answer. After a
        // timeout the request stays counted, so the next pump still answers it.
        const std::uint64_t ticket = ++state.requested;
        if (!state.answered.wait_for(lock, std::chrono::milliseconds(CLIPBOARD_WAIT_MS),
                [&state, ticket] { return state.served >= ticket; }))
            return 0;
        // One answer can wake several openers; the first to get the mutex opens and the others
        // fail here.
        if (state.open)
            return 0;
        text = state.answer;
    }
    state.open = true;
    state.snapshot = std::move(text);
    return 1;
}

HGLOBAL GetClipboardData(unsigned format)
{
    ClipboardState& state = State();
    const std::lock_guard lock(state.mutex);
    if (!state.open || format != CF_UNICODETEXT || !state.snapshot.has_value())
        return nullptr;
    // Built at the first call of an open and reused, so repeated calls return the same pointer.
    if (state.block == nullptr)
        state.block = std::make_unique<GlobalBlock>(GlobalBlock{*state.snapshot});
    return state.block.get();
}

void* GlobalLock(HGLOBAL block)
{
    return block != nullptr ? block->text.data() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL)
{
    return 0;
}

BOOL CloseClipboard()
{
    ClipboardState& state = State();
    const std::lock_guard lock(state.mutex);
    if (!state.open)
        return 0;
    state.open = false;
    state.snapshot.reset();
    state.block.reset();
    return 1;
}
}
