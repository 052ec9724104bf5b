#pragma once  // Src/libs/QelGui/Draw/Imageset.h
#include "Common/Containers/CList.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>
#include <string>

namespace QelGui
{
class GuiTexture;
class Imageset;

// A named rectangle of an imageset's texture, shared by reference count: 1 at creation (the imageset's), one
// more for each user (Imageset::AcquireImage), given back with Release; the last Release deletes it. It holds a
// reference of its own on its texture record, so an image whose imageset was deleted while a user still shows
// it goes on drawing from that texture. Main thread.
class Image
{
public:
    // Called at every draw of an image sub-object that shows the image; it may set the draw parameters.
    using DrawCallback = void (*)(Image& image);
    static constexpr std::uint32_t DRAW_PARAMETER_COUNT = 8;

    // rect: pixels of the texture. texture: counted here (one more reference, given back with the image).
    Image(const char* name, Imageset* imageset, GuiTexture* texture, const Math::ScreenRect& rect);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void AddRef() { ++m_refCount; }
    // The last reference deletes the image.
    void Release();
    std::int32_t GetRefCount() const { return m_refCount; }

    // The texture coordinates in the order v top, v bottom, u left, u right: computed on the first call after the
    // texture reports ready and cached; zeros before.
    const float* GetTexCoords();
    // Only once the texture is ready: stores the rectangle and recomputes the texture coordinates.
    void SetRect(const Math::ScreenRect& rect);
    bool IsReady() const;

    const char* GetName() const { return m_name.c_str(); }
    // Null once the imageset was deleted.
    Imageset* GetImageset() const { return m_imageset; }
    void ClearImageset() { m_imageset = nullptr; }
    GuiTexture* GetTexture() const { return m_texture; }
    const Math::ScreenRect& GetRect() const { return m_rect; }

    void SetDrawCallback(DrawCallback callback) { m_drawCallback = callback; }
    DrawCallback GetDrawCallback() const { return m_drawCallback; }
    // The (u, v) of the shown square's corners: top-left, top-right, bottom-right, bottom-left.
    void SetDrawParameters(const float (&parameters)[DRAW_PARAMETER_COUNT]);
    bool HasDrawParameters() const { return m_drawParametersSet; }
    const float* GetDrawParameters() const { return m_drawParameters; }

private:
    ~Image();
    void ComputeTexCoords();

    std::int32_t m_refCount = 1;
    std::string m_name;
    Imageset* m_imageset;
    GuiTexture* m_texture;
    Math::ScreenRect m_rect;
    float m_texCoords[4] = {};
    bool m_computed = false;
    DrawCallback m_drawCallback = nullptr;
    float m_drawParameters[DRAW_PARAMETER_COUNT] = {};
    bool m_drawParametersSet = false;
};

// Named images over one GUI texture record, of which it holds one reference. Made and deleted by the GUI system
// (CreateImageset, LoadImageset, CreateImagesetFromTexture, DeleteImageset). Main thread.
class Imageset
{
public:
    static constexpr std::uint32_t IMAGE_CAPACITY = 512;

    // texture: a reference the imageset takes over.
    Imageset(const char* name, GuiTexture* texture) : m_texture(texture), m_name(name != nullptr ? name : "") {}
    // Drops the imageset's reference on each image (an image still shown lives on, unlinked) and gives the
    // texture reference back to the GUI system.
    ~Imageset();
    Imageset(const Imageset&) = delete;
    Imageset& operator=(const Imageset&) = delete;

    // Appends a new image unless one of that name exists (true in both cases); false, with one log line, for a
    // null name or a full list.
    bool AddImage(const char* name, const Math::ScreenRect& rect);
    bool HasImage(const char* name) const;
    // The image with one more reference, or null.
    Image* AcquireImage(const char* name);
    Image* FindImage(const char* name) const;

    const char* GetName() const { return m_name.c_str(); }
    GuiTexture* GetTexture() const { return m_texture; }
    std::uint32_t GetImageCount() const { return m_images.Count(); }

private:
    GuiTexture* m_texture;
    CList<Image*, IMAGE_CAPACITY> m_images;
    std::string m_name;
};
}
