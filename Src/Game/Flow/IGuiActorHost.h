#pragma once  // Src/Game/Flow/IGuiActorHost.h
#include <cstdint>

// What the GUI actor reads of the game around it (the game implements it). Main thread.
class IGuiActorHost
{
public:
    virtual ~IGuiActorHost() = default;
    // The configured two-letter language, which names the fonts' language folder.
    virtual const char* GetLanguage() const = 0;
    // The width the screen is drawn at, in pixels.
    virtual std::uint32_t GetScreenWidth() const = 0;
    // Asks for the next frame to be saved as a screenshot; nothing where no frame is drawn.
    virtual void RequestScreenshot() = 0;
};
