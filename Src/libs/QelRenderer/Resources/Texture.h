#pragma once  // Src/libs/QelRenderer/Resources/Texture.h
#include <cstdint>

namespace QelRenderer
{
class BufferReference;

// The head of every texture description. The texts are not owned: they live in the bucket's string chunks.
class TextureDesc
{
public:
    // The source, with cook options after a blank (for example "3D/Textures/Blob.tga").
    void SetPath(const char* path) { m_path = path; }
    // The shader parameter name (or a file name for textures updated from a file) and its name hash; a null
    // name hashes to 0.
    void SetName(const char* name);
    void SetOption(std::uint8_t option) { m_option = option; }
    void SetValue(std::uint16_t value) { m_value = value; }

    const char* GetPath() const { return m_path; }
    const char* GetName() const { return m_name; }
    std::uint32_t GetNameHash() const { return m_nameHash; }
    std::uint8_t GetOption() const { return m_option; }
    std::uint16_t GetValue() const { return m_value; }

private:
    const char* m_path = nullptr;
    const char* m_name = nullptr;
    std::uint32_t m_nameHash = 0;
    std::uint16_t m_value = 0;
    std::uint8_t m_option = 1;  // the game clears it for some interface textures
};

// A texture: its buffer (width, height, depth and mip count live there) and its description.
class Texture
{
public:
    BufferReference* m_buffer = nullptr;
    TextureDesc m_desc;
    std::uint32_t m_word = 0;

    // The buffer's ready bit; false without buffer.
    bool IsReady() const;
    // The buffer's size; 0 without buffer.
    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
};
}
