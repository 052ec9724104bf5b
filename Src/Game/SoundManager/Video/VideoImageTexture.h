#pragma once  // Src/Game/SoundManager/Video/VideoImageTexture.h
#include "SoundManager/Video/VideoTexture.h"

#include <string>
#include <vector>

// A video texture held in memory: a posted update becomes its image at once. For tests and the media tool.
class CVideoImageTexture : public IVideoTexture
{
public:
    bool Create(const char* name, std::uint32_t width, std::uint32_t height) override;
    std::uint32_t GetWidth() const override { return m_width; }
    std::uint32_t GetHeight() const override { return m_height; }
    std::span<std::uint32_t> NewUpdate() override;
    void PostUpdate() override;

    const std::string& GetName() const { return m_name; }
    // The pixels of the last posted update (all 0 before the first), rows of GetWidth.
    const std::vector<std::uint32_t>& GetImage() const { return m_image; }
    std::uint32_t GetCreateCount() const { return m_createCount; }
    std::uint32_t GetPostCount() const { return m_postCount; }

private:
    // Limits what a caller can make us allocate.
    static constexpr std::uint32_t MAX_SIDE = 8192;

    std::string m_name;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::vector<std::uint32_t> m_update;
    std::vector<std::uint32_t> m_image;
    std::uint32_t m_createCount = 0;
    std::uint32_t m_postCount = 0;
};
