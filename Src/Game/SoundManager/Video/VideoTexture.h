#pragma once  // Src/Game/SoundManager/Video/VideoTexture.h
#include <cstdint>
#include <span>

// The video's picture target: one 32-bit texture (X8R8G8B8, one level) that the renderer draws full screen. The
// renderer implements it over its texture and buffer-update calls; tests and the media tool use a CPU image
// (CVideoImageTexture). Main thread only.
class IVideoTexture
{
public:
    virtual ~IVideoTexture() = default;
    // Makes the texture of that name and size. False (one log line) when it cannot be made; called again only
    // after a failure.
    virtual bool Create(const char* name, std::uint32_t width, std::uint32_t height) = 0;
    // The texture's size in pixels; 0 before Create or after a failed one.
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
    // An update for the whole texture: width x height pixels, rows of the texture's width, for the caller to fill.
    // Empty without a texture. Valid until PostUpdate.
    virtual std::span<std::uint32_t> NewUpdate() = 0;
    // Hands the filled update to the renderer, which copies it into the texture.
    virtual void PostUpdate() = 0;
};
