// The clipboard's text while SDL's video runs: SDL's clipboard, read on the thread that pumps SDL, and a failed open
// when that thread does not answer.
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/OffscreenVideo.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
// The text the clipboard gives now, or "(failed)" when it does not open, "(none)" without text.
std::u16string Read()
{
    if (!::Win32::OpenClipboard(0))
        return u"(failed)";
    ::Win32::HGLOBAL block = ::Win32::GetClipboardData(::Win32::CF_UNICODETEXT);
    const auto* text = static_cast<const char16_t*>(::Win32::GlobalLock(block));
    std::u16string result = text != nullptr ? std::u16string(text) : u"(none)";
    ::Win32::GlobalUnlock(block);
    ::Win32::CloseClipboard();
    return result;
}

TEST(Win32Clipboard, WhileSdlsVideoRunsItIsSdlsTextAskedOfThePumpingThread)
{
    TestSupport::OffscreenVideo video;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ::Win32::StoreClipboardText(u"the layer's own");  // not read while the video runs
    ASSERT_EQ(SDL_SetClipboardText("caf\xC3\xA9 \xE2\x82\xAC"), 0) << SDL_GetError();
    EXPECT_EQ(Read(), u"caf\u00E9 \u20AC");  // no pumping thread known yet: read here

    std::atomic<bool> pumping{true};
    std::atomic<bool> served{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> ending{false};
    std::thread pump([&] {
        while (pumping)
        {
            ::Win32::ServeClipboardRequest();
            served = true;
            std::this_thread::yield();
        }
        stopped = true;
        while (!ending)
            std::this_thread::yield();
    });
    while (!served)
        std::this_thread::yield();
    ASSERT_EQ(SDL_SetClipboardText("from the pump"), 0);
    EXPECT_EQ(Read(), u"from the pump");
    pumping = false;
    while (!stopped)
        std::this_thread::yield();
    EXPECT_EQ(Read(), u"(failed)");  // the pumping thread lives on but no longer answers within the wait
    ending = true;
    pump.join();
    EXPECT_EQ(Read(), u"from the pump");  // the pumping thread has ended: read here again

    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(Read(), u"the layer's own");
    ::Win32::StoreClipboardText(u"");
    EXPECT_EQ(Read(), u"(none)");
}
}
