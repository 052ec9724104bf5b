#pragma once  // Src/Game/SoundManager/Video/VideoPicture.h
#include "SoundManager/Video/FrameListener.h"

#include <vector>

class IVideoTexture;

// Puts a video's pictures into the video texture "OGGVIDEO". The texture is made at the first video's size and
// kept for every later video; a picture is written into a pixel copy of the texture that this keeps, over the
// rows and columns both have, and the copy is posted whole. So a smaller picture leaves the rest of the texture as
// the last one left it, and a larger one is cut to the texture. Pixels carry Y, Cb, Cr in their bytes 2, 1, 0; the
// renderer's shader turns them into colour. Main thread only.
class CVideoPicture : public FrameListener
{
public:
    static constexpr const char* TEXTURE_NAME = "OGGVIDEO";

    // The texture is not owned and must outlive this.
    explicit CVideoPicture(IVideoTexture& texture) : m_texture(texture) {}

    // Makes the texture when none exists yet (a refused one is asked for again at the next video); once made,
    // later sizes are ignored.
    void OnVideoSize(std::uint32_t width, std::uint32_t height) override;
    // Nothing without a texture or without planes.
    void OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                 const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride) override;

    bool HasTexture() const { return !m_pixels.empty(); }

private:
    IVideoTexture& m_texture;
    std::vector<std::uint32_t> m_pixels;
};
