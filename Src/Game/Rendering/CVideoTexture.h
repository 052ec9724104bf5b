#pragma once  // Src/Game/Rendering/CVideoTexture.h
#include <cstdint>
#include <span>

#include "SoundManager/Video/VideoTexture.h"

namespace QelRenderer
{
class RenderThread;
struct BufferUpdate;
class Texture;
}

// The video player's picture target on the device: a dynamic X8R8G8B8 texture of the default bucket, one level,
// at the video's size. Each picture is written into a whole-texture update record and posted to the render thread,
// which copies it into the texture and frees the record. Main thread.
class CVideoTexture : public IVideoTexture
{
public:
    explicit CVideoTexture(QelRenderer::RenderThread& thread) : m_thread(thread) {}
    // Posts the texture's deletion (and frees an update never posted).
    ~CVideoTexture() override;
    CVideoTexture(const CVideoTexture&) = delete;
    CVideoTexture& operator=(const CVideoTexture&) = delete;

    bool Create(const char* name, std::uint32_t width, std::uint32_t height) override;
    std::uint32_t GetWidth() const override;
    std::uint32_t GetHeight() const override;
    std::span<std::uint32_t> NewUpdate() override;
    void PostUpdate() override;

    // Null before Create or after a failed one.
    QelRenderer::Texture* GetTexture() const { return m_texture; }
    std::uint32_t GetPostCount() const { return m_postCount; }

private:
    static constexpr std::int32_t FORMAT_X8R8G8B8 = 22;
    // The device buffer keeps its sides in 16 bits; a decoder hands out far smaller pictures.
    static constexpr std::uint32_t MAX_SIDE = 8192;

    QelRenderer::RenderThread& m_thread;
    QelRenderer::Texture* m_texture = nullptr;
    QelRenderer::BufferUpdate* m_update = nullptr;  // taken by NewUpdate, handed over by PostUpdate
    std::uint32_t m_postCount = 0;
};
