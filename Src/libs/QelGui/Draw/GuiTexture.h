#pragma once  // Src/libs/QelGui/Draw/GuiTexture.h
#include <cstdint>
#include <string>

namespace QelRenderer
{
class Texture;
}

namespace QelGui
{
// A named GUI texture: a renderer texture and the count of its users. The GUI system's texture list holds one
// reference; a record whose count falls back to 1 is released by the system (GuiSystem::GiveBackTexture).
// Main thread.
class GuiTexture
{
public:
    // The record owns its renderer texture, whose deletion its release posts.
    static constexpr std::int32_t STATUS_OWN = 0;
    // The record has no renderer texture of its own to delete: none was made, or the caller's is bound.
    static constexpr std::int32_t STATUS_NOT_OWN = 2;

    explicit GuiTexture(const char* name) : m_name(name != nullptr ? name : "") {}
    GuiTexture(const GuiTexture&) = delete;
    GuiTexture& operator=(const GuiTexture&) = delete;

    // Loads the file of the GUI texture folder through the render thread's default bucket ("DIFFUSE", option 0).
    // False (one log line) without a render thread, for a file name that is absolute or holds a ".."
    // component, for a path that does not fit, or when the bucket makes no texture.
    bool Load(const char* fileName);
    // A 2 x 2 texture of 32-bit ARGB from the 16 bytes of pixels, named after the record. False without a
    // render thread or when no texture is made.
    bool CreateFromPixels(const std::uint8_t* pixels);
    // Binds a renderer texture the caller owns (a render target); the record's release leaves it alone.
    void SetTexture(QelRenderer::Texture* texture);

    // The renderer texture is on the device and reports its size.
    bool IsReady() const;
    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;

    void AddRef() { ++m_refCount; }
    // Only the system calls it: the count without the release rule.
    std::int32_t DropRef() { return --m_refCount; }
    std::int32_t GetRefCount() const { return m_refCount; }
    QelRenderer::Texture* GetTexture() const { return m_texture; }
    std::int32_t GetStatus() const { return m_status; }
    const char* GetName() const { return m_name.c_str(); }

private:
    std::int32_t m_refCount = 1;
    QelRenderer::Texture* m_texture = nullptr;
    std::int32_t m_status = STATUS_NOT_OWN;
    std::string m_name;
};

// Whether a name from a file may become part of a path: not empty, not absolute and without a ".." component.
bool IsSafeRelativeName(const char* name);
// Whether a path holds no ".." component.
bool HasNoParentComponent(const char* path);
}
