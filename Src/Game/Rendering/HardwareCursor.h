#pragma once  // Src/Game/Rendering/HardwareCursor.h
#include "SoundManager/Video/VideoCursor.h"

#include <cstdint>
#include <functional>
#include <string>

namespace QelRenderer
{
class RenderThread;
class Texture;
}

// The mouse cursor: an image the device draws in place of the system's, hidden while videos and cut scenes play.
// Each change of image or visibility is handed to the render thread once, by the first frame (Apply) whose image
// has loaded. Owned by the game. Main thread.
class HardwareCursor : public IVideoCursor
{
public:
    static constexpr const char* TEXTURE_OPTIONS = " -u8888 -nomipmap";
    static constexpr const char* TEXTURE_NAME = "DIFFUSE";
    // What hands the image, the two grid numbers (the device takes them as the hot spot) and the visibility on.
    using Poster = std::function<bool(QelRenderer::Texture*, int, int, bool)>;

    // thread [opt]: without one nothing loads and nothing is posted. Hidden, no image.
    explicit HardwareCursor(QelRenderer::RenderThread* thread);

    // Asks the render thread's default bucket for the image at path, uncompressed 32-bit without mipmaps, and
    // keeps it with the grid; posted again at the next Apply once loaded. False (one log line, nothing changed)
    // without a render thread or bucket, or when no texture is made.
    bool Load(const char* path, std::int32_t columns, std::int32_t rows);
    // Posted again at the next Apply.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    bool IsApplied() const { return m_applied; }
    // The frame's part: posts the image when something changed since the last post and it has loaded.
    void Apply();
    // [opt] none before Load.
    QelRenderer::Texture* GetTexture() const { return m_texture; }
    // By default the render thread's PostSetCursor. Tests watch the posts through it.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    // IVideoCursor.
    void Hide() override { SetVisible(false); }
    void Show() override { SetVisible(true); }

private:
    QelRenderer::Texture* m_texture = nullptr;  // the bucket's
    QelRenderer::RenderThread* m_thread = nullptr;
    bool m_visible = false;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    bool m_applied = false;
    std::string m_path;  // the requested path with its options
    Poster m_poster;
};
