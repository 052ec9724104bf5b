/*
 * Packs each picture's three planes into m_pixels, one 32-bit value per pixel, and posts that copy
 * through the texture, once OnVideoSize has made it.
 */
#include "SoundManager/Video/VideoPicture.h"

#include "SoundManager/Video/VideoTexture.h"

#include <algorithm>
#include <cstring>

void CVideoPicture::OnVideoSize(std::uint32_t width, std::uint32_t height)
{
    // A non-empty m_pixels is the mark that the texture exists.
    if (!m_pixels.empty())
        return;
    if (!m_texture.Create(TEXTURE_NAME, width, height))
        return;
    m_pixels.assign(static_cast<std::size_t>(m_texture.GetWidth()) * m_texture.GetHeight(), 0);
}

void CVideoPicture::OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                            const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride)
{
    if (m_pixels.empty() || yData == nullptr || cbData == nullptr || crData == nullptr)
        return;
    const std::uint32_t width = m_texture.GetWidth();
    const std::uint32_t rows = std::min(m_texture.GetHeight(), yHeight);
    const std::uint32_t columns = std::min(width, yWidth);
    for (std::uint32_t r = 0; r < rows; ++r)
    {
        // The row number is made signed before multiplying, so a negative stride steps backwards:
        // row 2 at stride -640 is offset -1280.
        const std::uint8_t* yRow = yData + static_cast<std::ptrdiff_t>(r) * yStride;
        const std::uint8_t* cbRow = cbData + static_cast<std::ptrdiff_t>(r / 2) * cbStride;
        const std::uint8_t* crRow = crData + static_cast<std::ptrdiff_t>(r / 2) * crStride;
        std::uint32_t* out = m_pixels.data() + static_cast<std::size_t>(r) * width;
        // Two columns and two rows share a chroma sample: columns 6 and 7 both read sample 3. Y
        // 0x51, Cb 0x5A, Cr 0xF0 pack to 0x00515AF0.
        for (std::uint32_t c = 0; c < columns; ++c)
            out[c] = (std::uint32_t{yRow[c]} << 16) | (std::uint32_t{cbRow[c / 2]} << 8) | crRow[c / 2];
    }
    const std::span<std::uint32_t> update = m_texture.NewUpdate();
    // The copy below needs equal sizes; otherwise this picture is not posted.
    if (update.size() != m_pixels.size())
        return;
    std::memcpy(update.data(), m_pixels.data(), m_pixels.size() * sizeof(std::uint32_t));
    m_texture.PostUpdate();
}
